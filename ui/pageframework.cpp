// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pageframework.h"

#include "common/language.h"
#include "imaging/taskcontext.h"
#include "ui/drawing.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <array>

namespace {

constexpr int kTextLastOperationEnding = 604; // "上一个操作仍在结束…"
constexpr int kEndingWatchInterval = 100;     // ms

// One slot per page, empty until RegisterPageFactory fills it; a function-local static, so
// registration works from init code that runs before the window is built.
std::array<PageFactory, kPageCount>& Factories()
{
    static std::array<PageFactory, kPageCount> factories;
    return factories;
}

// Widgets that only hold other controls: the lock walks into them instead of
// disabling them, so that their children keep states of their own.
bool IsContainer(const QWidget* w)
{
    // The meta-object must match exactly: a plain QWidget or QFrame counts, but a subclass such as
    // QLabel does not; group boxes, stacked widgets and splitters also count through their
    // subclasses.
    const QMetaObject* mo = w->metaObject();
    return mo == &QWidget::staticMetaObject || mo == &QFrame::staticMetaObject
           || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QStackedWidget*>(w)
           || qobject_cast<const QSplitter*>(w);
}

QString FirstLocalFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    // Only the first URL counts: a drop whose first item is not a local file is refused even if
    // later ones are.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return QString();
    return urls.first().toLocalFile();
}

} // namespace

bool IsResizablePage(int index)
{
    return index == kPageBrowser || index == kPageHelp;
}

int HelpTextNumber(int index)
{
    // For example, page 3 gives 4 while page 5 gives 5, because page 4 has no text of its own.
    if (index < 0 || index >= kPageCount || index == kPageBrowser || index == kPageHelp)
        return 0;
    return index < kPageBrowser ? index + 1 : index;
}

void PageLock::collect(QWidget* parent, QWidget* keepEnabled)
{
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Separate windows, the kept widget and labels are neither disabled nor recorded.
        if (!w || w->isWindow() || w == keepEnabled || qobject_cast<QLabel*>(w))
            continue;
        if (IsContainer(w)) {
            collect(w, keepEnabled);
            continue;
        }
        // WA_Disabled is the widget's own state, whatever its parents are.
        m_controls.append({w, !w->testAttribute(Qt::WA_Disabled)});
        w->setEnabled(false);
    }
}

void PageLock::lock(QWidget* page, const QList<QWidget*>& frameControls, QWidget* keepEnabled)
{
    // A second lock is ignored, so the states saved by the first are not overwritten with disabled
    // ones.
    if (m_locked || !page)
        return;
    m_controls.clear();
    m_frame.clear();
    collect(page, keepEnabled);
    // Frame controls keep no saved state: unlock enables each one again.
    for (QWidget* w : frameControls) {
        if (w) {
            m_frame.append(w);
            w->setEnabled(false);
        }
    }
    m_locked = true;
}

void PageLock::unlock()
{
    if (!m_locked)
        return;
    for (const Saved& s : m_controls) {
        // QPointer becomes null for widgets destroyed while locked; those are skipped.
        if (s.widget)
            s.widget->setEnabled(s.enabled);
    }
    for (const QPointer<QWidget>& w : m_frame) {
        if (w)
            w->setEnabled(true);
    }
    m_controls.clear();
    m_frame.clear();
    m_locked = false;
}

KestrelPage::KestrelPage(int pageNumber, QWidget* parent)
    : QWidget(parent), m_pageNumber(pageNumber), m_messageBox(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("Panel%1").arg(pageNumber));
    setAcceptDrops(true);
    // The help page gets the white brush, the others the background brush, as in its TABPAGES
    // record.
    SetBrushColour(this, QPalette::Window, pageNumber == kPageHelp ? kBrushWhite : kBrushBackground);
    m_messageBox->setObjectName(QStringLiteral("messageBox"));
    m_messageBox->setReadOnly(true);
    m_messageBox->setFont(MainFont());
    m_messageBox->setAcceptDrops(false);
    SetBrushColour(m_messageBox, QPalette::Base, kBrushWhite);
    SetBrushColour(m_messageBox, QPalette::Text, kBrushBlack);
}

KestrelPage::~KestrelPage() = default;

void KestrelPage::retext()
{
    showHelpText();
}

void KestrelPage::setImageFile(const QString&) {}
void KestrelPage::setDirectory(const QString&) {}
void KestrelPage::pageShown() {}
void KestrelPage::pageHidden() {}
void KestrelPage::dropFile(const QString&, const QPoint&) {}

void KestrelPage::showHelpText()
{
    m_messageBox->setPlainText(TabPages()[m_pageNumber].helpText.join(u'\n'));
    // Moves the cursor to the start so the help shows from its first line.
    m_messageBox->moveCursor(QTextCursor::Start);
}

void KestrelPage::lockPage()
{
    if (m_lock.isLocked())
        return;
    // The message box is passed as keepEnabled, so the log stays scrollable while the page is
    // locked.
    m_lock.lock(this, m_frameControls, m_messageBox);
    // Emitted only on a real change, since both lockPage and unlockPage return early otherwise.
    emit lockChanged(true);
}

void KestrelPage::unlockPage()
{
    if (!m_lock.isLocked())
        return;
    m_lock.unlock();
    emit lockChanged(false);
}

void LockPage(KestrelPage* page)
{
    if (page)
        page->lockPage();
}

void UnlockPage(KestrelPage* page)
{
    if (page)
        page->unlockPage();
}

void KestrelPage::routeDropsToPage()
{
    // Drops are turned off in every descendant, nested ones too, then on for the page, so a drop
    // over any child reaches the page's handlers.
    for (QWidget* w : findChildren<QWidget*>())
        w->setAcceptDrops(false);
    setAcceptDrops(true);
}

QSize KestrelPage::pageSize()
{
    const int u = LayoutUnit();
    // With a layout unit of 4, a page is 912 × 448 pixels.
    return QSize(228 * u, 112 * u);
}

void KestrelPage::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter and move both accept only drags carrying a local file; anything else is refused over
    // the whole page.
    if (!FirstLocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void KestrelPage::dragMoveEvent(QDragMoveEvent* event)
{
    if (!FirstLocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void KestrelPage::dropEvent(QDropEvent* event)
{
    const QString path = FirstLocalFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // The position is in the page's coordinates, because the children refuse drops.
    dropFile(path, event->position().toPoint());
}

TABPAGES::TABPAGES()
{
    for (int i = 0; i < kPageCount; ++i) {
        m_pages[i].pageNumber = i;
        m_pages[i].className = QStringLiteral("Panel%1").arg(i);
        m_pages[i].background = BrushColor(i == kPageHelp ? kBrushWhite : kBrushBackground);
    }
}

TABPAGES& TabPages()
{
    static TABPAGES table;
    return table;
}

void RegisterPageFactory(int index, PageFactory factory)
{
    // Indexes outside 0 to 8 are dropped without notice.
    if (index >= 0 && index < kPageCount)
        Factories()[size_t(index)] = std::move(factory);
}

PageFactory PageFactoryFor(int index)
{
    if (index < 0 || index >= kPageCount)
        return {};
    return Factories()[size_t(index)];
}

void KestrelPage::holdStartsUntilLastOperationEnded(const QList<QWidget*>& starts)
{
    // Nothing is held or logged unless a stopped worker is still ending.
    if (!TaskWorker().hasAbandoned())
        return;
    for (QWidget* start : starts) {
        // Only starts enabled now are held, so releasing never enables one that was already off.
        if (start && start->isEnabled()) {
            start->setEnabled(false);
            m_heldStarts.append(start);
        }
    }
    appendToLog(GetLanguageString(kTextLastOperationEnding) + u'\n');
    // The timer is made once per page and restarted on each call.
    if (!m_endingWatch) {
        m_endingWatch = new QTimer(this);
        m_endingWatch->setInterval(kEndingWatchInterval);
        // Checks the worker every 100 ms; the held starts come back on the first tick after it has
        // ended.
        connect(m_endingWatch, &QTimer::timeout, this, [this] {
            if (!TaskWorker().hasAbandoned())
                releaseHeldStarts();
        });
    }
    m_endingWatch->start();
}

void KestrelPage::releaseHeldStarts()
{
    m_endingWatch->stop();
    // Ended: joining it takes no time.
    TaskWorker().waitForAbandoned(std::chrono::milliseconds(0));
    for (const QPointer<QWidget>& start : std::as_const(m_heldStarts)) {
        if (start)
            start->setEnabled(true);
    }
    m_heldStarts.clear();
}

bool KestrelPage::lastOperationStillEnding()
{
    if (!TaskWorker().hasAbandoned())
        return false;
    appendToLog(GetLanguageString(kTextLastOperationEnding) + u'\n');
    return true;
}

void KestrelPage::appendToLog(const QString& text)
{
    QTextCursor cursor(m_messageBox->document());
    cursor.movePosition(QTextCursor::End);
    QString plain = text;
    // Only CR LF pairs become line breaks; a lone CR is inserted as it stands.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cursor.insertText(plain);
    scrollLogToEnd();
}

void KestrelPage::scrollLogToEnd()
{
    m_messageBox->moveCursor(QTextCursor::End);
    // After the cursor move, the scrollbar is also set to its maximum to keep the last line in
    // view.
    m_messageBox->verticalScrollBar()->setValue(m_messageBox->verticalScrollBar()->maximum());
}
