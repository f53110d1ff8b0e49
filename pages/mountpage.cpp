// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, texts, the file and folder fields, the image number and the
// enabling of the mount and apply page. The operations are in
// mountpageactions.cpp and mountpageapply.cpp.
#include "pages/mountpage.h"
#include "pages/pagetext.h"

#include "common/desktop.h"
#include "common/errortext.h"
#include "common/language.h"
#include "common/settings.h"
#include "imaging/binding.h"
#include "imaging/taskrun.h"
#include "metadata/infobox.h"
#include "pages/core/mountlogic.h"
#include "ui/configtexteditor.h"
#include "ui/drawing.h"
#include "ui/pickers.h"
#include "ui/sharedcontrols.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace {

// Every entry this page appends to the log ends with this pair, so entries written one after
// another never run together.
const QString kLineBreak = QStringLiteral("\r\n");
// This text index is shown when read-write was asked for but the named, existing image file
// carries no write bit (see the end of imageFileChanged).
constexpr int kReadOnlyFileText = 374;
// This text index is put in front of the folder path when the shell cannot open a folder (see
// openFolder).
constexpr int kFolderNotOpened = 378;

// The Windows read-only attribute: no write permission bit at all. (Root may
// write anyway, so the access check would not tell.)
bool IsReadOnlyFile(const QString& path)
{
    // A path that does not exist counts as read-only here. imageFileChanged calls this only after
    // IsExistingFile has succeeded, so that result never reaches the check box.
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    // Any one of the three write bits makes the file writable. For example, mode 0444 has none of
    // them, so the function returns true.
    return !(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}

} // namespace

// Only digit strings pass, and the empty string passes too, so the field can be cleared while
// typing. A sign, space or separator is rejected as Invalid, not held as Intermediate. The cursor
// position is not used.
QValidator::State ImageNumberSpin::validate(QString& text, int&) const
{
    for (const QChar c : text) {
        if (!c.isDigit())
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

int ImageNumberSpin::valueFromText(const QString& text) const
{
    bool ok = false;
    // The text is parsed as 64-bit, so a digit run too long for int still clamps to maximum()
    // instead of wrapping. A text that does not parse, or a negative number, gives 0. For example,
    // with maximum 4 the text 99 gives 4.
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < 0)
        return 0;
    return n > maximum() ? maximum() : int(n);
}

void ImageNumberSpin::fixup(QString& text) const
{
    // An empty text becomes 0, the lowest value valueFromText can give.
    if (text.isEmpty())
        text = QStringLiteral("0");
}

void ImageNumberSpin::showNumber(int n)
{
    setValue(n);
    // The text is compared after setValue and rewritten only if it still differs. This makes the
    // field show the plain decimal form of n, for example 3 after a typed 03.
    if (lineEdit()->text() != QString::number(n))
        lineEdit()->setText(QString::number(n));
}

MountPage::MountPage(QWidget* parent) : KestrelPage(kPageMount, parent)
{
    // The widgets must exist before connectControls wires them and before the settings below are
    // copied into the check boxes.
    buildControls();
    connectControls();
    setupTask();
    // Only these five check boxes are restored from the settings. Any nonzero stored value counts
    // as checked.
    const Settings& s = AppSettings();
    m_dblOpenDir->setChecked(s.dblClickOpenDir != 0);
    m_dblUnmount->setChecked(s.dblClickUnMountImage != 0);
    m_dblHeaderAll->setChecked(s.dblClickUnMountAll != 0);
    m_clearHint->setChecked(s.clearHint != 0);
    m_openWhenDone->setChecked(s.autoOpenPath != 0);
    m_stopButton->hide();
    setProgressVisible(false);
    // The file field is still empty here. This call leaves the read-write box disabled and the
    // image number at 1 with range 1..1, disabled, before the texts are set.
    imageFileChanged();
    // The machine's mounts are listed on the worker when the page is first
    // shown: a dead mount can take seconds to answer.
    retext();
    // The buttons start from the empty fields and the empty snapshot. The list of mounts is filled
    // later by pageShown.
    updateButtons();
}

MountPage::~MountPage()
{
    // The worker reads m_task until it returns: let it finish (stopping it
    // when it runs) before the record goes away.
    if (m_applyRunning && TaskWorker().isRunning()) {
        RequestCancel(m_task);
        OperationGate().set();
        TaskWorker().join();
    }
    // A mount step cannot be stopped; it reads the record until it returns.
    if (m_mountBusy && TaskWorker().isRunning())
        TaskWorker().join();
    // The poster is cleared last, once no worker is still running on the record.
    m_task.Poster = nullptr;
}

void MountPage::buildControls()
{
    // u is the one spacing unit for the margins, the gaps, the width of the number field and the
    // padding of the list rows.
    const int u = LayoutUnit();
    // Not fixed: as wide as the window when the tab row makes that wider,
    // and the window as large as the texts of the language need.
    setMinimumSize(pageSize());
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(u, u, u, u);
    top->setSpacing(u);

    // This builds one titled group that holds a path edit and its browse button. The edit gets
    // stretch 1, so the button keeps its natural width. A typed path is capped at 511 characters.
    auto fieldGroup = [this](QGroupBox*& group, QLineEdit*& edit, QPushButton*& browse, const char* name) {
        group = new QGroupBox(this);
        auto* row = new QHBoxLayout(group);
        edit = new QLineEdit(group);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(511);
        browse = new QPushButton(group);
        row->addWidget(edit, 1);
        row->addWidget(browse);
        return group;
    };
    auto* fields = new QHBoxLayout;
    // Both groups get stretch 1, so the file and folder fields split the row evenly.
    fields->addWidget(fieldGroup(m_fileGroup, m_fileEdit, m_fileBrowse, "imageFile"), 1);
    fields->addWidget(fieldGroup(m_folderGroup, m_folderEdit, m_folderBrowse, "targetFolder"), 1);
    m_fileBrowse->setObjectName(QStringLiteral("browseFile"));
    m_folderBrowse->setObjectName(QStringLiteral("browseFolder"));
    top->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    m_indexLabel = new QLabel(this);
    m_indexSpin = new ImageNumberSpin(this);
    m_indexSpin->setObjectName(QStringLiteral("imageNumber"));
    m_indexSpin->setMinimumWidth(10 * u);
    auto makeButton = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    m_mountButton = makeButton("mount");
    m_unmountButton = makeButton("unmount");
    m_refreshButton = makeButton("refresh");
    m_applyButton = makeButton("apply");
    m_stopButton = makeButton("stop");
    m_configButton = makeButton("configuration");
    buttons->addWidget(m_indexLabel);
    buttons->addWidget(m_indexSpin);
    buttons->addStretch(1);
    // The order of this list sets the left-to-right order of the buttons after the stretch.
    for (QPushButton* b : {m_mountButton, m_unmountButton, m_refreshButton, m_applyButton, m_stopButton, m_configButton})
        buttons->addWidget(b);
    top->addLayout(buttons);

    // Check boxes in a grid of their group, row by row.
    auto addBox = [](QGroupBox* group, QGridLayout* grid, int row, int column, const char* name) {
        auto* box = new QCheckBox(group);
        box->setObjectName(QString::fromLatin1(name));
        grid->addWidget(box, row, column);
        return box;
    };
    auto* options = new QHBoxLayout;
    m_options1Group = new QGroupBox(this);
    auto* o1 = new QGridLayout(m_options1Group);
    m_cleanInvalid = addBox(m_options1Group, o1, 0, 0, "cleanInvalidMounts");
    m_dblOpenDir = addBox(m_options1Group, o1, 0, 1, "doubleClickOpensFolder");
    m_dblUnmount = addBox(m_options1Group, o1, 1, 0, "doubleClickUnmounts");
    m_dblHeaderAll = addBox(m_options1Group, o1, 1, 1, "headerUnmountsAll");
    m_options2Group = new QGroupBox(this);
    auto* o2 = new QGridLayout(m_options2Group);
    m_readWrite = addBox(m_options2Group, o2, 0, 0, "readWrite");
    m_clearSecurity = addBox(m_options2Group, o2, 0, 1, "clearSecurity");
    m_clearHint = addBox(m_options2Group, o2, 0, 2, "clearBeforeTask");
    m_openWhenDone = addBox(m_options2Group, o2, 1, 0, "openWhenDone");
    m_noConfig = addBox(m_options2Group, o2, 1, 1, "noConfiguration");
    // With stretch 2 against 3, the second group, which has a row of three boxes, gets the larger
    // share of the width.
    options->addWidget(m_options1Group, 2);
    options->addWidget(m_options2Group, 3);
    top->addLayout(options);

    m_componentLine = new QLabel(this);
    m_componentLine->setObjectName(QStringLiteral("componentLine"));
    // The heading colour goes into this label's own palette, so only this line changes colour.
    QPalette blue = m_componentLine->palette();
    blue.setColor(QPalette::WindowText, BrushColor(kBrushHeading));
    m_componentLine->setPalette(blue);
    top->addWidget(m_componentLine);

    top->addLayout(m_progressRow.build(this));

    m_listGroup = new QGroupBox(this);
    auto* listLayout = new QVBoxLayout(m_listGroup);
    m_list = new QTreeWidget(m_listGroup);
    m_list->setObjectName(QStringLiteral("mountedImages"));
    m_list->setColumnCount(kColumnCount);
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The last section does not stretch. The two path columns share the spare width, while the
    // lock, number and read-write columns stay as narrow as their contents.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(kColLock, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(kColImageFile, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(kColMountPath, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(kColIndex, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(kColReadWrite, QHeaderView::ResizeToContents);
    // The header double-click connected in connectControls acts on these sections.
    m_list->header()->setSectionsClickable(true);
    listLayout->addWidget(m_list);
    // The list and the log share the rest of the page by their stretch, not
    // by the size their contents would like.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    messageBox()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Yet never fewer than five rows of the list (the lock marks of five
    // mounts) and five lines of the log.
    const int row = std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight)) + u / 2;
    m_list->setMinimumHeight(m_list->header()->sizeHint().height() + 5 * row + 2 * m_list->frameWidth());
    messageBox()->setMinimumHeight(5 * fontMetrics().lineSpacing() + 2 * messageBox()->frameWidth() + u);
    // The list gets stretch 2 and the log group gets stretch 3, so the list takes two fifths of
    // the spare height and the log three fifths.
    top->addWidget(m_listGroup, 2);

    m_infoGroup = new QGroupBox(this);
    auto* infoLayout = new QVBoxLayout(m_infoGroup);
    // The message box belongs to the base page. It is re-parented so that it sits inside this
    // group under its title.
    messageBox()->setParent(m_infoGroup);
    infoLayout->addWidget(messageBox());
    top->addWidget(m_infoGroup, 3);
}

void MountPage::connectControls()
{
    // The image info is reloaded before the buttons are decided, because updateButtons reads the
    // part count and compression that imageFileChanged has just refilled.
    connect(m_fileEdit, &QLineEdit::textChanged, this, [this] {
        imageFileChanged();
        updateButtons();
    });
    connect(m_folderEdit, &QLineEdit::textChanged, this, &MountPage::updateButtons);
    // textChanged fires on each edit of the text, even one that maps to the same number, so every
    // change reaches imageNumberChanged.
    connect(m_indexSpin, &QSpinBox::textChanged, this, &MountPage::imageNumberChanged);
    connect(m_fileBrowse, &QPushButton::clicked, this, [this] {
        // An empty result leaves the field as it was.
        const QString file = PickOpenFile(this, L(132), L(133), QStringLiteral("*.WIM;*.SWM;*.ESD"),
                                          m_fileEdit->text());
        if (!file.isEmpty())
            m_fileEdit->setText(file);
    });
    connect(m_folderBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = PickFolder(this, L(38), L(345), m_folderEdit->text());
        if (!folder.isEmpty())
            m_folderEdit->setText(folder);
    });
    connect(m_mountButton, &QPushButton::clicked, this, &MountPage::mountImage);
    connect(m_unmountButton, &QPushButton::clicked, this, &MountPage::unmountFromButton);
    connect(m_refreshButton, &QPushButton::clicked, this, &MountPage::refreshList);
    connect(m_applyButton, &QPushButton::clicked, this, &MountPage::applyImage);
    connect(m_stopButton, &QPushButton::clicked, this, &MountPage::stopApply);
    connect(m_configButton, &QPushButton::clicked, this, [this] { ConfigTextEditor(this); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &MountPage::rowDoubleClicked);
    // Only a click on a row copies it into the boxes: the list also gets a
    // current row when it takes the focus back after an operation, and the
    // boxes must keep what the user typed or the last mount made.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // Clicks are ignored while an operation runs, so the fields keep the values that operation
        // started from.
        if (!item || isBusy())
            return;
        m_fileEdit->setText(item->text(kColImageFile));
        m_folderEdit->setText(item->text(kColMountPath));
    });
    connect(m_readWrite, &QCheckBox::toggled, this, [this](bool on) {
        // Only user toggles record the wish. imageFileChanged raises the guard while it sets the
        // box itself, so a forced uncheck for a read-only file is not remembered, and the box
        // turns on again once a writable file is named.
        if (!m_readWriteGuard)
            m_readWriteWish = on;
    });
    connect(m_list->header(), &QHeaderView::sectionDoubleClicked, this, [this] {
        // The section that was double-clicked does not matter. Only the option box decides whether
        // anything is unmounted.
        if (m_dblHeaderAll->isChecked())
            unmountAllUnlocked();
    });
}

void MountPage::retext()
{
    // This can run again on a language change, so every text is set here, including the texts of
    // rows that already exist.
    m_fileGroup->setTitle(L(59));
    m_folderGroup->setTitle(L(60));
    m_listGroup->setTitle(L(61));
    m_options2Group->setTitle(L(63));
    m_options1Group->setTitle(L(64));
    m_infoGroup->setTitle(L(65));
    m_fileBrowse->setText(L(62));
    m_folderBrowse->setText(L(62));
    m_indexLabel->setText(L(75));
    m_mountButton->setText(L(57));
    m_unmountButton->setText(L(56));
    m_refreshButton->setText(L(58));
    m_applyButton->setText(L(54));
    m_configButton->setText(L(55));
    m_stopButton->setText(L(76));
    m_cleanInvalid->setText(L(66));
    m_dblOpenDir->setText(L(67));
    m_dblUnmount->setText(L(68));
    m_dblHeaderAll->setText(L(69));
    m_clearSecurity->setText(L(70));
    m_clearHint->setText(L(71));
    m_readWrite->setText(L(72));
    m_openWhenDone->setText(L(73));
    m_noConfig->setText(L(74));
    m_list->setHeaderLabels({L(33), L(34), L(35), L(36), L(37)});
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        // Each row keeps its read-write flag as user data in this column, so its text can be
        // rebuilt in the new language without listing the mounts again.
        item->setText(kColReadWrite, L(item->data(kColReadWrite, Qt::UserRole).toBool() ? 23 : 24));
    }
    m_componentLine->setText(L(77) + DescribeImagingComponents());
    // The progress row is given the task record so that its texts match the state of that task.
    m_progressRow.retext(m_task);
    // Until the next action the message box shows the page's help text.
    if (!isApplying()) {
        m_infoShown = false;
        KestrelPage::retext();
    }
}

void MountPage::setImageFile(const QString& path)
{
    m_fileEdit->setText(path);
}

void MountPage::setDirectory(const QString& path)
{
    m_folderEdit->setText(path);
}

void MountPage::pageShown()
{
    // Only the first showing lists the machine's mounts. After that, the operations and Refresh
    // keep the list current, and a later showing only updates the buttons.
    if (!m_listed) {
        m_listed = true;
        listMounts();
    }
    updateButtons();
}

void MountPage::dropFile(const QString& path, const QPoint& pos)
{
    auto inside = [pos, this](QWidget* w) {
        // pos is in page coordinates, so the widget's rectangle is mapped into the page before the
        // test.
        return QRect(w->mapTo(this, QPoint(0, 0)), w->size()).contains(pos);
    };
    const QFileInfo info(path);
    // A file dropped on the file group goes through SetFieldFromDrop with the three image
    // extensions. A folder dropped on the folder group is taken as it is. Any other drop is
    // ignored.
    if (inside(m_fileGroup) && !info.isDir())
        SetFieldFromDrop(m_fileEdit, path, {QStringLiteral("WIM"), QStringLiteral("ESD"), QStringLiteral("SWM")});
    else if (inside(m_folderGroup) && info.isDir())
        m_folderEdit->setText(path);
}

void MountPage::updateButtons()
{
    // While applying or locked, the buttons stay as the running operation left them. runMountWork
    // calls this method again after it unlocks.
    if (isApplying() || isLocked())
        return;
    MountPageInputs in;
    in.imageFile = m_fileEdit->text();
    in.folder = m_folderEdit->text();
    // The part count and compression come from the last successful GetImageFileInfo. When the file
    // could not be read, they are the zeroed values imageFileChanged set.
    in.totalParts = m_fileInfo.TotalParts;
    in.compressionType = m_fileInfo.CompressionType;
    in.canMount = HasMountFunctions();
    // The rules are in DecideMountPageButtons, which also sees the snapshot of mounts. This method
    // only gathers its inputs.
    const MountPageButtons b = DecideMountPageButtons(in, m_snapshot);
    m_mountButton->setEnabled(b.mount);
    m_unmountButton->setEnabled(b.unmount);
    m_applyButton->setEnabled(b.apply);
}

void MountPage::releaseImageInfo()
{
    m_images.clear();
    m_imageInfoLoaded = false;
    // Signals are blocked so that resetting the field does not re-enter imageNumberChanged.
    const QSignalBlocker block(m_indexSpin);
    m_indexSpin->setRange(1, 1);
    m_indexSpin->setValue(1);
}

void MountPage::imageFileChanged()
{
    const QString path = m_fileEdit->text();
    // While a path is typed it names missing files; the user's choice stands
    // until an existing file forbids it.
    const bool forbidden = IsExistingFile(path) && IsReadOnlyFile(path);
    {
        // The guard keeps the toggled handler from taking this programmatic change as the user's
        // wish.
        m_readWriteGuard = true;
        // For example, with the wish on and a file of mode 0444, the box is unchecked but the wish
        // stays on. Naming a writable file afterwards checks the box again.
        m_readWrite->setChecked(m_readWriteWish && !forbidden);
        m_readWriteGuard = false;
    }
    // With no file named there is nothing to mount either way.
    m_readWrite->setEnabled(!forbidden && !path.trimmed().isEmpty());
    {
        // The number field is reset and locked first. It is reopened below only if the file
        // reports at least one image.
        const QSignalBlocker block(m_indexSpin);
        m_indexSpin->setRange(1, 1);
        m_indexSpin->setValue(1);
        m_indexSpin->setReadOnly(true);
        m_indexSpin->setEnabled(false);
    }

    // All image info is dropped before reading, so a failed read leaves none of the previous
    // file's details behind.
    m_fileInfo = WIMFILEINFO{};
    m_images.clear();
    m_imageInfoLoaded = false;
    bool ok = false;
    int error = 0;
    const bool exists = IsExistingFile(path);
    if (exists) {
        // errno is zeroed before each call, so a value left by earlier code is not reported as
        // this call's error.
        errno = 0;
        const uint32_t count = GetImageFileInfo(path, m_fileInfo);
        error = errno;
        if (count > 0) {
            const QSignalBlocker block(m_indexSpin);
            // Only a file with more than one image lets the number change. The range reaches one
            // past each end, for example 0..4 for three images, so the arrows can step past the
            // first or last image. The count is capped so that adding one cannot overflow int.
            m_indexSpin->setEnabled(count > 1);
            m_indexSpin->setRange(0, int(std::min<uint32_t>(count, INT_MAX - 1)) + 1);
            m_indexSpin->setValue(1);
            m_indexSpin->setReadOnly(false);
            // This makes one empty record per image for ReadImageInfo to fill.
            m_images.assign(count, WIMIMAGEINFO{});
            errno = 0;
            ok = ReadImageInfo(path, m_fileInfo, m_images);
            error = errno;
        }
    }
    // After a successful read, the details of image 1 are shown and the log is scrolled back to
    // its top.
    if (ok) {
        m_imageInfoLoaded = true;
        showInfoBox(true);
        showDetails(1);
        messageBox()->moveCursor(QTextCursor::Start);
        messageBox()->verticalScrollBar()->setValue(0);
    } else {
        // The log is cleared only if it no longer shows the help text.
        releaseImageInfo();
        if (m_infoShown)
            clearInfoBox();
        // A file that is there but cannot be read says why.
        if (exists && error != 0) {
            showInfoBox(false);
            appendToLog(path + kLineBreak + L(22) + QStringLiteral(": ") + ErrnoText(error) + kLineBreak);
        }
    }
    // The warning appears only when read-write was asked for. A read-only file with the wish off
    // stays silent.
    if (forbidden && m_readWriteWish) {
        showInfoBox(false);
        appendToLog(L(kReadOnlyFileText) + kLineBreak);
    }
}

void MountPage::imageNumberChanged()
{
    // This skips the call that showNumber itself causes, and any change while no image info is
    // loaded or the file has no images.
    if (m_numberGuard || !m_imageInfoLoaded || m_fileInfo.ImageCount == 0)
        return;
    // The typed text and the image count go to WrapImageNumber. Its result is written back, so the
    // field shows the image whose details follow.
    const uint32_t n = WrapImageNumber(m_indexSpin->text(), m_fileInfo.ImageCount);
    m_numberGuard = true;
    m_indexSpin->showNumber(int(n));
    m_numberGuard = false;
    showInfoBox(true);
    // The details start at their first line, wherever the log was.
    const int start = messageBox()->document()->characterCount() - 1;
    showDetails(n);
    QTextCursor at(messageBox()->document());
    at.setPosition(std::max(0, start));
    messageBox()->setTextCursor(at);
    messageBox()->ensureCursorVisible();
}

void MountPage::showDetails(uint32_t index)
{
    // Each line from ShowImageDetails is appended with its own line break. index is the image
    // number as the field shows it, starting at 1.
    for (const QString& line : ShowImageDetails(m_fileInfo, m_images, index, false))
        appendToLog(line + QStringLiteral("\r\n"));
}

uint32_t MountPage::imageNumber() const
{
    // A value of 0, which the widened range allows, is taken as image 1.
    return m_indexSpin->value() > 0 ? uint32_t(m_indexSpin->value()) : 1;
}

void MountPage::showInfoBox(bool clearIfAsked)
{
    // The first call after the help text was shown always clears, whatever clearIfAsked says.
    // Later calls clear only when asked and the clear-before-task box is checked.
    if (!m_infoShown) {
        // The help text makes way for the log.
        m_infoShown = true;
        clearInfoBox();
        return;
    }
    if (clearIfAsked && m_clearHint->isChecked())
        clearInfoBox();
}

void MountPage::clearInfoBox()
{
    messageBox()->clear();
}



void MountPage::openFolder(const QString& folder)
{
    // On failure, the log gets the text and the folder path, after the help text has been cleared
    // away if it was still shown.
    if (!OpenFolderInShell(folder)) {
        showInfoBox(false);
        appendToLog(L(kFolderNotOpened) + folder + kLineBreak);
    }
}
