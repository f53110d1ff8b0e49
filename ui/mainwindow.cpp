// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow.h"

#include "common/language.h"
#include "ui/drawing.h"
#include "ui/languagewidgets.h"
#include "ui/qttranslation.h"
#include "ui/mountnotice.h"
#include "ui/pageframework.h"
#include "ui/sharedcontrols.h"
#include "ui/tabstrip.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

// Builds the frame (tab strip, language box and stay-on-top box over a page stack), creates every
// page, sets all texts and fixes the window size; then fills the image or folder fields from the
// first page's request and shows that page.
MainWindow::MainWindow(const RunMode& mode, const CommandLine& cmd, const ImageNameLookup& lookup)
{
    InitDrawingResources();
    setObjectName(QStringLiteral("Kestrel"));
    setWindowIcon(ProgramIcon());
    setFont(MainFont());
    SetBrushColour(this, QPalette::Window, kBrushBackground);

    const int u = LayoutUnit();
    m_tabs = new TabStrip(this);
    m_languageBox = new QComboBox(this);
    m_languageBox->setObjectName(QStringLiteral("languageBox"));
    m_languageBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_stayOnTop = new QCheckBox(this);
    m_stayOnTop->setObjectName(QStringLiteral("stayOnTop"));
    m_stack = new QStackedWidget(this);
    // One empty tab per page; retextFrame sets the captions once the pages exist.
    for (int i = 0; i < kPageCount; ++i)
        m_tabs->addTab(QString());

    auto* strip = new QHBoxLayout;
    m_stripLayout = strip;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(u);
    strip->addWidget(m_tabs, 1, Qt::AlignBottom);
    strip->addWidget(m_languageBox, 0, Qt::AlignVCenter);
    strip->addWidget(m_stayOnTop, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    // With a layout unit of 8, each margin is 8 / 4 + 1 = 3 pixels.
    layout->setContentsMargins(u / 4 + 1, u / 4 + 1, u / 4 + 1, u / 4 + 1);
    layout->setSpacing(0);
    layout->addLayout(strip);
    layout->addWidget(m_stack, 1);

    // The retext loop below calls page(i) without a null check, so every page has to exist first;
    // buildPages adds one for each index.
    buildPages();
    FillLanguageList(m_languageBox);
    // Kept so that languageChosen ignores a currentIndexChanged for the language already active.
    m_lastLanguageIndex = m_languageBox->currentIndex();
    retextFrame();
    for (int i = 0; i < kPageCount; ++i)
        page(i)->retext();
    fitPagesToTexts();

    // Connected only after the list is filled and the texts are set, so filling the language box
    // does not call languageChosen.
    connect(m_languageBox, &QComboBox::currentIndexChanged, this, &MainWindow::languageChosen);
    connect(m_stayOnTop, &QCheckBox::toggled, this, &MainWindow::setStayOnTop);
    connect(m_tabs, &QTabBar::currentChanged, this, &MainWindow::showPage);

    // The pages' area is fixed by the layout unit (a page whose controls need
    // more raises it); the strip row decides the width when it is wider.
    m_fixedSize = minimumSizeHint();
    // m_fixedSize is the size the non-resizable pages keep; showPage and languageChosen reuse it.
    setFixedSize(m_fixedSize);
    centreAt(m_fixedSize);

    const PageRequest request = ChooseFirstPage(mode, cmd, lookup);
    // A path that is neither an existing file nor a folder fills nothing; the requested page is
    // still shown.
    if (!request.path.isEmpty()) {
        const QFileInfo info(request.path);
        if (info.isFile()) {
            for (int p : {kPageMount, kPageExport, kPageInfo, kPageShellExec})
                page(p)->setImageFile(request.path);
        } else if (info.isDir()) {
            for (int p : {kPageMount, kPageCapture})
                page(p)->setDirectory(request.path);
        }
    }
    showPage(request.page);
}

// The page table is process-wide and outlives this window; only records pointing at this window
// are cleared, so none keeps a pointer to the pages destroyed with it.
MainWindow::~MainWindow()
{
    for (int i = 0; i < kPageCount; ++i) {
        if (TabPages()[i].parent == this) {
            TabPages()[i].window = nullptr;
            TabPages()[i].parent = nullptr;
        }
    }
}

// Record i, stack widget i and tab i all stand for the same page, because pages are added in index
// order.
void MainWindow::buildPages()
{
    const QSize size = KestrelPage::pageSize();
    const QList<QWidget*> frame = {m_tabs, m_languageBox, m_stayOnTop};
    for (int i = 0; i < kPageCount; ++i) {
        TabPageRecord& record = TabPages()[i];
        record.parent = this;
        record.font = MainFont();
        record.rectangle = QRect(QPoint(0, 0), size);
        record.title = GetLanguageString(i);
        record.helpText = HelpText(HelpTextNumber(i));
        KestrelPage* p = nullptr;
        // A registered factory builds the real page; no factory, an empty one, or one returning
        // null leads to the placeholder.
        if (const PageFactory factory = PageFactoryFor(i))
            p = factory(m_stack);
        if (!p) {
            // Not built yet: the page holds its help text only.
            p = new KestrelPage(i, m_stack);
            auto* fill = new QVBoxLayout(p);
            fill->setContentsMargins(LayoutUnit(), LayoutUnit(), LayoutUnit(), LayoutUnit());
            fill->addWidget(p->messageBox());
        }
        p->setObjectName(record.className);
        p->setMinimumSize(size);
        p->setFrameControls(frame);
        // Run after the page has built its children, so every child that exists now hands its
        // drops to the page.
        p->routeDropsToPage();
        record.window = p;
        m_stack->addWidget(p);
    }
}

void MainWindow::fitPagesToTexts()
{
    // A page is at least the page size, and larger where its layout needs
    // more room for the texts of the language: an explicit minimum size
    // would otherwise hide the layout's own from the window.
    for (int i = 0; i < kPageCount; ++i) {
        KestrelPage* p = page(i);
        if (!p)
            continue;
        QSize least = KestrelPage::pageSize();
        if (QLayout* own = p->layout()) {
            // Every layout of the page, nested ones and those of its group
            // boxes, still holds the sizes of the old texts: a page measured
            // through them kept the last language's width.
            for (QLayout* inner : p->findChildren<QLayout*>())
                inner->invalidate();
            own->invalidate();
            // For example, a page whose layout needs 240 units of width gets 240 × 112 units
            // instead of 228 × 112.
            least = least.expandedTo(own->minimumSize());
        }
        p->setMinimumSize(least);
    }
}

KestrelPage* MainWindow::page(int index) const
{
    // Null for an index outside the stack or a stack widget that is not a KestrelPage.
    return qobject_cast<KestrelPage*>(m_stack->widget(index));
}

void MainWindow::retextFrame()
{
    for (int i = 0; i < kPageCount; ++i) {
        TabPages()[i].title = GetLanguageString(i);
        TabPages()[i].helpText = HelpText(HelpTextNumber(i));
        // Captions are plain text: "&" is no shortcut marker here.
        m_tabs->setTabText(i, QString(TabPages()[i].title).replace(u'&', QStringLiteral("&&")));
    }
    m_stayOnTop->setText(GetLanguageString(307).replace(u'&', QStringLiteral("&&")));
    setWindowTitle(ProgramTitle());
}

void MainWindow::retextAll()
{
    retextFrame();
    for (int i = 0; i < kPageCount; ++i)
        page(i)->retext();
    fitPagesToTexts();
    m_stayOnTop->update();
    m_languageBox->update();
    m_tabs->update();
}

void MainWindow::languageChosen(int index)
{
    // A negative index means no entry is selected; the same index means nothing changed.
    if (index < 0 || index == m_lastLanguageIndex)
        return;
    m_lastLanguageIndex = index;
    SwitchLanguage(m_languageBox->itemData(index).toString());
    // Qt's own texts are installed again after the switch so they follow the new language.
    InstallQtTranslation();
    retextAll();
    // Other captions need another width; the fixed size follows them.
    // Every cached size (the strip row's, the page stack's) would give the
    // old width.
    m_stack->updateGeometry();
    for (QLayout* inner : findChildren<QLayout*>())
        inner->invalidate();
    m_fixedSize = minimumSizeHint();
    // On a resizable page only the lower bound moves and the window stays resizable; on a fixed
    // page the new size is set and the window recentred only when its size differs.
    if (IsResizablePage(m_current)) {
        setMinimumSize(m_fixedSize);
    } else if (size() != m_fixedSize) {
        setFixedSize(m_fixedSize);
        centreAt(m_fixedSize);
    }
}

void MainWindow::showPage(int index)
{
    // Out-of-range requests are clamped: 12 shows page 8, -1 shows page 0.
    index = std::clamp(index, 0, kPageCount - 1);
    const int previous = m_current;
    // Skipped only when both the remembered page and the stack agree, so a stack on another index
    // is still brought in line.
    if (previous == index && m_stack->currentIndex() == index)
        return;
    if (previous >= 0)
        page(previous)->pageHidden();
    m_current = index;
    {
        // Blocks currentChanged so that setting the tab here does not call showPage again.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    m_stack->setCurrentIndex(index);

    if (IsResizablePage(index)) {
        setMinimumSize(m_fixedSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // A maximised or full-screen window coming from a resizable page is restored first, before
        // the fixed size is applied.
        if (previous >= 0 && IsResizablePage(previous) && (isMaximized() || isFullScreen()))
            showNormal();
        // Recentred only when the size really changed, so moving between fixed pages leaves the
        // window where it is.
        const bool resized = size() != m_fixedSize;
        setFixedSize(m_fixedSize);
        if (resized)
            centreAt(m_fixedSize);
    }
    page(index)->pageShown();
}

void MainWindow::centreAt(const QSize& size)
{
    // Falls back to the primary screen while the window has none; with no screen at all the window
    // is not moved.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect r(QPoint(), size);
    // For example, an available area of 1920 × 1040 at (0, 0) and an 800 × 600 window put the
    // top-left at (560, 220).
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
}

void MainWindow::setStayOnTop(bool on)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags hides a top-level window.
    if (visible)
        show();
}

// A single locked page is enough to refuse closing; stack entries that are not pages are skipped.
bool MainWindow::anyPageLocked() const
{
    for (int i = 0; i < kPageCount; ++i) {
        if (page(i) && page(i)->isLocked())
            return true;
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // An operation is running: closing now would abandon its files.
    if (anyPageLocked()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

QWidget* MainWindow::showMountNotice(bool mountingAvailable)
{
    if (mountingAvailable)
        return nullptr;
    // A toast is shown only when mounting is unavailable; the toast widget is returned, or null
    // when nothing is shown.
    return ShowToast(this, GetLanguageString(344), 3000);
}

namespace {

// Shows each page in turn, lets events run so it is laid out and painted, and saves a grab of the
// whole window as pageN.png; returns 1 if any save failed, else 0.
int WriteScreenshots(MainWindow& window, const QString& folder)
{
    QDir().mkpath(folder);
    int failures = 0;
    for (int i = 0; i < kPageCount; ++i) {
        window.showPage(i);
        QApplication::processEvents();
        if (!window.grab().save(QDir(folder).filePath(QStringLiteral("page%1.png").arg(i))))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int RunMainWindow(int& argc, char** argv, RunMode mode)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    QApplication::setWindowIcon(ProgramIcon());
    InstallQtTranslation();
    InitDrawingResources();
    MainWindow window(mode, GetCommandLine());
    window.show();
    const QString shots = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    // With the variable set the program only writes the screenshots and returns, without the
    // notice or the event loop.
    if (!shots.isEmpty())
        return WriteScreenshots(window, shots);
    window.showMountNotice(MountingAvailable());
    QApplication::exec();
    // The process's exit code is always 0.
    return 0;
}
