// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, texts, fields, the image number and the enabling of the
// export, split and optimise page. Starting and stopping the tasks is in
// exportpageactions.cpp.
#include "pages/exportpage.h"
#include "pages/pagetext.h"

#include "common/settings.h"
#include "imaging/taskrun.h"
#include "metadata/infobox.h"
#include "pages/core/mountlogic.h"
#include "ui/drawing.h"
#include "ui/languagewidgets.h"
#include "ui/pickers.h"
#include "ui/sharedcontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Extensions that SetFieldFromDrop accepts for a file dropped on the source or the target field.
const QStringList kImageExtensions = {QStringLiteral("WIM"), QStringLiteral("ESD"), QStringLiteral("SWM")};

// A button shows "&" only when it is doubled ("Optimise & Convert").
QString ButtonText(const QString& text)
{
    // The text is copied because replace() changes the string in place; for example "Optimise &
    // Convert" becomes "Optimise && Convert".
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

// Language string number of the task's name, used for the heading and the Start button; Export is
// the default case.
int TaskName(ExportTask task)
{
    switch (task) {
    case ExportTask::Split: return 117;
    case ExportTask::Optimize: return 361;
    default: return 114;
    }
}

} // namespace

ExportPage::ExportPage(QWidget* parent) : KestrelPage(kPageExport, parent)
{
    buildControls();
    connectControls();
    setupTask();
    const Settings& s = AppSettings();
    m_clearHint->setChecked(s.clearHint != 0);
    // The stored compression is clamped to 1..4 and then turned into a list index of 0..3; for
    // example, 0 gives 0, 2 gives 1 and 7 gives 3.
    m_rememberedCompression = int(std::clamp<uint32_t>(s.compressType, 1, 4)) - 1;
    FillCompressTypeList(m_compression, m_rememberedCompression);
    m_compression->setCurrentIndex(m_rememberedCompression);
    m_stopButton->hide();
    setProgressVisible(false);
    retext();
    // sourceChanged reads the file and sets the image number range before chooseTask lays out the
    // Export controls.
    sourceChanged();
    chooseTask(ExportTask::Export);
}

ExportPage::~ExportPage()
{
    // The worker reads m_task until it returns.
    if (m_running && TaskWorker().isRunning()) {
        RequestCancel(m_task);
        OperationGate().set();
        TaskWorker().join();
    }
    // The poster is cleared only after the worker can no longer post through it.
    m_task.Poster = nullptr;
}

void ExportPage::buildControls()
{
    const int u = LayoutUnit();
    setMinimumSize(pageSize());
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(u, u, u, u);
    top->setSpacing(u / 2 + 1);

    // Builds one titled field row; the browse button's object name is the field's name with
    // "browse_" in front.
    auto fieldGroup = [this](QGroupBox*& group, QLineEdit*& edit, QPushButton*& browse, const char* name) {
        group = new QGroupBox(this);
        auto* row = new QHBoxLayout(group);
        edit = new QLineEdit(group);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(511);
        browse = new QPushButton(group);
        browse->setObjectName(QStringLiteral("browse_") + QString::fromLatin1(name));
        row->addWidget(edit, 1);
        row->addWidget(browse);
        return group;
    };
    top->addWidget(fieldGroup(m_sourceGroup, m_sourceEdit, m_sourceBrowse, "source"));
    top->addWidget(fieldGroup(m_targetGroup, m_targetEdit, m_targetBrowse, "target"));

    auto* middle = new QHBoxLayout;
    m_imageGroup = new QGroupBox(this);
    auto* imageGrid = new QGridLayout(m_imageGroup);
    m_indexLabel = new QLabel(m_imageGroup);
    m_indexSpin = new QSpinBox(m_imageGroup);
    m_indexSpin->setObjectName(QStringLiteral("imageNumber"));
    // Wrapping lets the arrows go round. Value 0 shows the special text set in retext() and means
    // no single image: the boot mark then needs a file of one image.
    m_indexSpin->setWrapping(true);
    m_indexSpin->setMinimumWidth(8 * u);
    m_hint = new QLabel(m_imageGroup);
    m_hint->setWordWrap(true);
    QPalette blue = m_hint->palette();
    blue.setColor(QPalette::WindowText, BrushColor(kBrushHeading));
    m_hint->setPalette(blue);
    m_nameLabel = new QLabel(m_imageGroup);
    m_nameEdit = new QLineEdit(m_imageGroup);
    m_nameEdit->setObjectName(QStringLiteral("imageName"));
    m_descriptionLabel = new QLabel(m_imageGroup);
    m_descriptionEdit = new QLineEdit(m_imageGroup);
    m_descriptionEdit->setObjectName(QStringLiteral("imageDescription"));
    // They show the chosen image; the export keeps the image's own texts.
    m_nameEdit->setReadOnly(true);
    m_descriptionEdit->setReadOnly(true);
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(m_indexSpin);
    numberRow->addStretch(1);
    imageGrid->addWidget(m_indexLabel, 0, 0);
    imageGrid->addLayout(numberRow, 0, 1);
    imageGrid->addWidget(m_hint, 1, 0, 1, 2);
    imageGrid->addWidget(m_nameLabel, 2, 0);
    imageGrid->addWidget(m_nameEdit, 2, 1);
    imageGrid->addWidget(m_descriptionLabel, 3, 0);
    imageGrid->addWidget(m_descriptionEdit, 3, 1);
    imageGrid->setColumnStretch(1, 1);
    middle->addWidget(m_imageGroup, 1);

    m_taskGroup = new QGroupBox(this);
    auto* taskLayout = new QVBoxLayout(m_taskGroup);
    auto* taskRow = new QHBoxLayout;
    // Kept so that showTaskControls can move the heading within the row.
    m_taskRow = taskRow;
    m_heading = new QLabel(m_taskGroup);
    m_heading->setObjectName(QStringLiteral("taskHeading"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setAutoFillBackground(true);
    QPalette heading = m_heading->palette();
    heading.setColor(QPalette::Window, BrushColor(kBrushHeading));
    heading.setColor(QPalette::WindowText, BrushColor(kBrushWhite));
    m_heading->setPalette(heading);
    m_heading->setMinimumHeight(2 * u);
    taskRow->addWidget(m_heading, 1);
    // The order follows ExportTask's values (Export, Split, Optimize), which index m_taskButtons
    // and the task arrays below.
    const char* taskNames[3] = {"taskExport", "taskSplit", "taskOptimize"};
    for (int i = 0; i < 3; ++i) {
        m_taskButtons[i] = new QPushButton(m_taskGroup);
        m_taskButtons[i]->setObjectName(QString::fromLatin1(taskNames[i]));
        taskRow->addWidget(m_taskButtons[i], 1);
    }
    taskLayout->addLayout(taskRow);
    auto* settingsRow = new QHBoxLayout;
    m_compressionLabel = new QLabel(m_taskGroup);
    m_compression = new QComboBox(m_taskGroup);
    m_compression->setObjectName(QStringLiteral("compression"));
    m_partSizeLabel = new QLabel(m_taskGroup);
    m_partSize = new QLineEdit(m_taskGroup);
    m_partSize->setObjectName(QStringLiteral("partSize"));
    m_partSize->setMaxLength(10);
    // At most 10 digits, and the validator keeps values between 0 and INT_MAX.
    m_partSize->setValidator(new QIntValidator(0, 2147483647, m_partSize));
    m_partSize->setMinimumWidth(6 * u);
    settingsRow->addWidget(m_compressionLabel);
    settingsRow->addWidget(m_compression, 1);
    settingsRow->addWidget(m_partSizeLabel);
    settingsRow->addWidget(m_partSize, 1);
    taskLayout->addLayout(settingsRow);
    auto* boxes = new QGridLayout;
    auto addBox = [this, boxes](int row, int column, const char* name) {
        auto* box = new QCheckBox(m_taskGroup);
        box->setObjectName(QString::fromLatin1(name));
        boxes->addWidget(box, row, column);
        return box;
    };
    m_boot = addBox(0, 0, "boot");
    m_allowDuplicates = addBox(0, 1, "allowDuplicates");
    m_clearHint = addBox(1, 0, "clearBeforeTask");
    m_noConfig = addBox(1, 1, "noConfiguration");
    taskLayout->addLayout(boxes);
    auto* buttons = new QHBoxLayout;
    m_startButton = new QPushButton(m_taskGroup);
    m_startButton->setObjectName(QStringLiteral("start"));
    m_stopButton = new QPushButton(m_taskGroup);
    m_stopButton->setObjectName(QStringLiteral("stop"));
    buttons->addStretch(1);
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_stopButton);
    taskLayout->addLayout(buttons);
    middle->addWidget(m_taskGroup, 1);
    top->addLayout(middle);

    top->addLayout(m_progressRow.build(this));

    m_infoGroup = new QGroupBox(this);
    auto* infoLayout = new QVBoxLayout(m_infoGroup);
    // The page's message box is moved into the info group; it shows the help text first and the
    // log later.
    messageBox()->setParent(m_infoGroup);
    messageBox()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    infoLayout->addWidget(messageBox());
    top->addWidget(m_infoGroup, 1);
}

void ExportPage::connectControls()
{
    // A new source rereads the file; target and part size changes only recheck the inputs.
    connect(m_sourceEdit, &QLineEdit::textChanged, this, &ExportPage::sourceChanged);
    connect(m_targetEdit, &QLineEdit::textChanged, this, &ExportPage::checkExportInputs);
    connect(m_partSize, &QLineEdit::textChanged, this, &ExportPage::checkExportInputs);
    connect(m_indexSpin, &QSpinBox::valueChanged, this, &ExportPage::imageNumberChanged);
    // Changes made by code (under m_inputsGuard), index -1 and changes while the list is disabled
    // are ignored, so m_rememberedCompression keeps only the user's own choice.
    connect(m_compression, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_inputsGuard || index < 0 || !m_compression->isEnabled())
            return;
        m_rememberedCompression = index;
        checkExportInputs();
    });
    // Remembered only while the box is enabled, so a box disabled and unchecked by code does not
    // overwrite the user's choice.
    connect(m_boot, &QCheckBox::toggled, this, [this](bool on) {
        if (m_boot->isEnabled())
            m_rememberedBoot = on;
    });
    connect(m_allowDuplicates, &QCheckBox::toggled, this, [this](bool on) {
        if (m_allowDuplicates->isEnabled())
            m_rememberedDuplicates = on;
    });
    connect(m_sourceBrowse, &QPushButton::clicked, this, [this] {
        const QString file = PickOpenFile(this, L(132), L(133), QStringLiteral("*.WIM;*.SWM;*.ESD"));
        if (!file.isEmpty())
            m_sourceEdit->setText(file);
    });
    connect(m_targetBrowse, &QPushButton::clicked, this, [this] {
        // Split targets offer SWM first, and a target compression of 3 offers ESD first.
        QString pattern = QStringLiteral("*.WIM;*.ESD;*.SWM");
        if (m_taskKind == ExportTask::Split)
            pattern = QStringLiteral("*.SWM;*.WIM");
        else if (m_targetCompression == 3)
            pattern = QStringLiteral("*.ESD;*.WIM");
        // The suggested name is the source's base name; the current target text is also passed on.
        const QString file =
            PickSaveFile(this, L(120), L(133), pattern, QFileInfo(m_sourceEdit->text()).completeBaseName(),
                         m_targetEdit->text());
        if (!file.isEmpty())
            m_targetEdit->setText(file);
    });
    const ExportTask tasks[3] = {ExportTask::Export, ExportTask::Split, ExportTask::Optimize};
    for (int i = 0; i < 3; ++i)
        connect(m_taskButtons[i], &QPushButton::clicked, this, [this, t = tasks[i]] { chooseTask(t); });
    connect(m_startButton, &QPushButton::clicked, this, &ExportPage::startTask);
    connect(m_stopButton, &QPushButton::clicked, this, &ExportPage::stopTask);
}

void ExportPage::retext()
{
    m_imageGroup->setTitle(L(127));
    m_taskGroup->setTitle(L(130));
    m_infoGroup->setTitle(L(65));
    m_sourceBrowse->setText(L(62));
    m_targetBrowse->setText(L(62));
    m_indexLabel->setText(L(75));
    m_indexSpin->setSpecialValueText(L(357));
    m_hint->setText(L(128));
    m_nameLabel->setText(L(129));
    m_descriptionLabel->setText(L(91));
    m_taskButtons[0]->setText(ButtonText(L(114)));
    m_taskButtons[1]->setText(ButtonText(L(117)));
    m_taskButtons[2]->setText(ButtonText(L(361)));
    m_compressionLabel->setText(L(96));
    m_partSizeLabel->setText(L(131));
    m_boot->setText(L(98));
    m_clearHint->setText(L(99));
    m_noConfig->setText(L(100));
    m_allowDuplicates->setText(L(362));
    m_stopButton->setText(L(76));
    {
        // The guard keeps the refill from storing a remembered compression. The previous index is
        // restored only if it still exists in the new list.
        m_inputsGuard = true;
        const int selected = m_compression->currentIndex();
        FillCompressTypeList(m_compression, m_rememberedCompression);
        if (selected >= 0 && selected < m_compression->count())
            m_compression->setCurrentIndex(selected);
        m_inputsGuard = false;
    }
    // Both arrays are indexed by int(m_taskKind), like m_taskButtons.
    static const int sourceTitles[3] = {115, 118, 358};
    static const int targetTitles[3] = {116, 119, 359};
    const int t = int(m_taskKind);
    m_sourceGroup->setTitle(L(sourceTitles[t]));
    m_targetGroup->setTitle(L(targetTitles[t]));
    m_heading->setText(L(TaskName(m_taskKind)));
    m_startButton->setText(ButtonText(L(TaskName(m_taskKind))));
    m_progressRow.retext(m_task);
    // The base help text is rewritten only while no task runs and the log has not replaced it.
    if (!m_running && !m_infoShown)
        KestrelPage::retext();
}

void ExportPage::setImageFile(const QString& path)
{
    m_sourceEdit->setText(path);
}

void ExportPage::dropFile(const QString& path, const QPoint& pos)
{
    // pos is in page coordinates, so each group's rectangle is mapped to the page before the test.
    auto inside = [pos, this](QWidget* w) {
        return QRect(w->mapTo(this, QPoint(0, 0)), w->size()).contains(pos);
    };
    const QFileInfo info(path);
    if (inside(m_sourceGroup)) {
        // The source takes only existing files; the target takes any path, since the target may
        // not exist yet.
        if (info.isFile())
            SetFieldFromDrop(m_sourceEdit, path, kImageExtensions);
    } else if (inside(m_targetGroup)) {
        SetFieldFromDrop(m_targetEdit, path, kImageExtensions);
    }
}

void ExportPage::chooseTask(ExportTask task)
{
    m_taskKind = task;
    showTaskControls();
}

void ExportPage::showTaskControls()
{
    const bool exporting = m_taskKind == ExportTask::Export;
    m_nameEdit->clear();
    m_descriptionEdit->clear();
    m_nameEdit->setEnabled(exporting);
    m_descriptionEdit->setEnabled(exporting);
    // The number box is enabled only when exporting from a file with more than one image.
    m_indexSpin->setEnabled(exporting && m_fileInfo.ImageCount > 1);
    {
        // Signals are blocked so that setting the state from code does not reach the toggled
        // handler.
        const QSignalBlocker block(m_allowDuplicates);
        m_allowDuplicates->setEnabled(exporting);
        m_allowDuplicates->setChecked(exporting && m_rememberedDuplicates);
    }
    for (int i = 0; i < 3; ++i)
        m_taskButtons[i]->setVisible(i != int(m_taskKind));
    // The heading stands in the place of the current task's hidden button,
    // so that the other two keep theirs whichever task is chosen.
    m_taskRow->removeWidget(m_heading);
    // Example: with Split chosen, the row export, split, optimize plus heading becomes export,
    // heading, split (hidden), optimize, because the heading is inserted at the hidden button's
    // index.
    m_taskRow->insertWidget(m_taskRow->indexOf(m_taskButtons[int(m_taskKind)]), m_heading, 1);
    const bool withCompression = m_taskKind != ExportTask::Split;
    m_compressionLabel->setVisible(withCompression);
    m_compression->setVisible(withCompression);
    m_partSizeLabel->setVisible(!withCompression);
    m_partSize->setVisible(!withCompression);
    m_boot->setVisible(true);
    {
        const QSignalBlocker block(m_boot);
        // Example: with value 0 and a file of 3 images this is false, so the boot mark stays
        // disabled.
        const bool oneImage = m_indexSpin->value() != 0 || m_fileInfo.ImageCount == 1;
        const QString folder = QFileInfo(m_targetEdit->text()).absolutePath();
        const bool bootable = exporting && oneImage && !m_targetEdit->text().isEmpty() && QFileInfo(folder).isDir();
        m_boot->setEnabled(bootable);
        m_boot->setChecked(bootable && m_rememberedBoot);
    }
    // m_images is indexed from 0 while the number box counts from 1; numbers beyond the list leave
    // the texts empty.
    if (exporting && m_indexSpin->value() > 0 && uint32_t(m_indexSpin->value()) <= m_images.size()) {
        m_nameEdit->setText(m_images[m_indexSpin->value() - 1].Name);
        m_descriptionEdit->setText(m_images[m_indexSpin->value() - 1].Description);
    }
    // retext() updates the titles for the task, and checkExportInputs() then updates the enabling.
    retext();
    checkExportInputs();
}

void ExportPage::checkExportInputs()
{
    // Nothing is rechecked while a task runs or the page is locked.
    if (m_running || isLocked())
        return;
    ExportInputs in;
    in.task = m_taskKind;
    in.source = m_sourceEdit->text();
    in.target = m_targetEdit->text();
    in.totalParts = m_fileInfo.TotalParts;
    in.compressionType = m_fileInfo.CompressionType;
    // A negative or unreadable part size is taken as 0.
    in.partMegabytes = uint64_t(std::max(0, ReadNumber(m_partSize)));
    in.boxCompression = uint32_t(std::max(0, m_rememberedCompression));
    const ExportInputState s = CheckExportInputs(in);
    m_inputsGuard = true;
    m_compression->setEnabled(s.compressionEnabled);
    // The suggested compression is applied only when the list holds that index, and under the
    // guard so that it is not remembered.
    if (int(s.targetCompression) < m_compression->count())
        m_compression->setCurrentIndex(int(s.targetCompression));
    m_inputsGuard = false;
    m_targetCompression = s.targetCompression;
    m_startButton->setEnabled(s.start);
    // The boot mark needs the target's folder.
    if (m_taskKind == ExportTask::Export) {
        const QSignalBlocker block(m_boot);
        const bool oneImage = m_indexSpin->value() != 0 || m_fileInfo.ImageCount == 1;
        const bool bootable = oneImage && !in.target.isEmpty() && QFileInfo(QFileInfo(in.target).absolutePath()).isDir();
        // The box is touched only when its enabling changes, so a check the user changed while the
        // box stayed enabled is kept.
        if (bootable != m_boot->isEnabled()) {
            m_boot->setEnabled(bootable);
            m_boot->setChecked(bootable && m_rememberedBoot);
        }
    }
    // Written once for a source and task, not at every key press.
    const QString messageKey = s.message ? QString::number(s.message) + u'|' + in.source : QString();
    if (s.message != 0 && messageKey != m_messageShownFor) {
        showInfoBox(true);
        appendToLog(L(s.message) + u'\n');
    }
    m_messageShownFor = messageKey;
}

void ExportPage::sourceChanged()
{
    const QString path = m_sourceEdit->text();
    // The old file's information is dropped first, so an unreadable file leaves everything empty.
    m_fileInfo = WIMFILEINFO{};
    m_images.clear();
    bool ok = false;
    if (IsExistingFile(path)) {
        // Only a file with at least one image is read further; a failed ReadImageInfo clears the
        // image list again.
        const uint32_t count = GetImageFileInfo(path, m_fileInfo);
        if (count > 0) {
            m_images.assign(count, WIMIMAGEINFO{});
            ok = ReadImageInfo(path, m_fileInfo, m_images);
            if (!ok)
                m_images.clear();
        }
    }
    {
        const QSignalBlocker block(m_indexSpin);
        // Signals are blocked so that imageNumberChanged does not run here; the range is capped at
        // INT_MAX, and 0 (every image) is selected.
        m_indexSpin->setRange(0, ok ? int(std::min<uint32_t>(m_fileInfo.ImageCount, INT_MAX)) : 0);
        m_indexSpin->setValue(0);
    }
    m_nameEdit->clear();
    m_descriptionEdit->clear();
    // A readable file replaces the log with its summary; otherwise, a log already shown is only
    // cleared.
    if (ok) {
        showInfoBox(false);
        messageBox()->clear();
        for (const QString& line : ShowImageFileSummary(m_fileInfo))
            appendToLog(line + u'\n');
        messageBox()->verticalScrollBar()->setValue(0);
    } else if (m_infoShown) {
        messageBox()->clear();
    }
    showTaskControls();
}

void ExportPage::imageNumberChanged()
{
    // Nothing is shown when there is no readable file.
    if (m_fileInfo.ImageCount == 0)
        return;
    const int n = m_indexSpin->value();
    showInfoBox(false);
    messageBox()->clear();
    if (n > 0) {
        for (const QString& line : ShowImageDetails(m_fileInfo, m_images, uint32_t(n), true))
            appendToLog(line + u'\n');
    } else {
        for (const QString& line : ShowImageFileSummary(m_fileInfo))
            appendToLog(line + u'\n');
    }
    messageBox()->verticalScrollBar()->setValue(0);
    // Only Export shows the image's texts and depends on the image number for the boot mark.
    if (m_taskKind == ExportTask::Export)
        showTaskControls();
}

void ExportPage::showInfoBox(bool clearIfAsked)
{
    // The first call only switches the box from the help text to the log, whatever the argument;
    // later calls clear it only when asked and the user's box is checked.
    if (!m_infoShown) {
        // The help text makes way for the log.
        m_infoShown = true;
        messageBox()->clear();
        return;
    }
    if (clearIfAsked && m_clearHint->isChecked())
        messageBox()->clear();
}

