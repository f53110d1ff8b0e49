// SPDX-License-Identifier: GPL-3.0-or-later
// The mount and apply page driven with QTest on real image files: enabling,
// the image number, applying with its questions and its stop button.
#include "pages/mountpage.h"

#include "common/language.h"
#include "imaging/taskrun.h"
#include "pagedriver.h"
#include "pages/core/mountlogic.h"
#include "support/testenv.h"
#include "wimfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QScrollBar>
#include <QProgressBar>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Returns the interface text with number n through GetLanguageString, so every expectation below
// compares against the page's own wording rather than literal English.
QString L(int n)
{
    return GetLanguageString(n);
}

// Image files shared by the tests of this file, written once.
struct Fixtures {
    // root holds every generated file; source is the tree all images are captured from; wim,
    // threeImages and esd are single image files written from that tree with different
    // WriteImageFile arguments.
    QString root, source, wim, threeImages, esd;
    // Paths of the split set in order; SetUp requires exactly three, and tests index them as parts
    // 0 to 2.
    QStringList parts;
};

// Built on the first call through a function-local static, so the image files are written once per
// test process and shared by every test; a test that must delete or change one of them works on a
// copy in its own m_dir.
const Fixtures& Files()
{
    static const Fixtures f = [] {
        Fixtures x;
        x.root = MakeTestDir(QStringLiteral("pagefiles"));
        x.source = x.root + QStringLiteral("/source");
        MakeSourceTree(x.source, 3, 96 * 1024);
        x.wim = x.root + QStringLiteral("/one.wim");
        x.threeImages = x.root + QStringLiteral("/three.wim");
        x.esd = x.root + QStringLiteral("/solid.esd");
        WriteImageFile(x.source, x.wim, 2);
        WriteImageFile(x.source, x.threeImages, 1, 3);
        WriteImageFile(x.source, x.esd, 3);
        // The whole image is written only to be split; with 120 KiB parts the split has to yield
        // the three parts that SetUp asserts.
        const QString whole = x.root + QStringLiteral("/whole.wim");
        WriteImageFile(x.source, whole, 0);
        x.parts = SplitImageFile(whole, x.root + QStringLiteral("/install.swm"), 120 * 1024);
        return x;
    }();
    return f;
}

class MountPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails where the page test environment cannot run, passing the reason
        // from PageTestSetupProblem to the test output.
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        // A change to the source tree size or the part size that gives another part count fails
        // here once, instead of as an index error inside later tests.
        ASSERT_EQ(Files().parts.size(), 3);
        m_page = std::make_unique<MountPage>();
        m_page->show();
        // Nothing may start a file manager from a test.
        box("openWhenDone")->setChecked(false);
        box("doubleClickOpensFolder")->setChecked(false);
        // Each test gets its own scratch folder for targets and copies, while the images from
        // Files() stay shared.
        m_dir = MakeTestDir(QStringLiteral("page"));
    }

    void TearDown() override
    {
        // Waits for TaskWorker to be idle before destroying the page, so a test that ends early
        // leaves no task running into the next test.
        if (m_page)
            WaitUntil([] { return !TaskWorker().isRunning(); });
        m_page.reset();
    }

    QLineEdit* field(const char* name) { return m_page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return m_page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QCheckBox* box(const char* name) { return m_page->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    // The page's message log as plain text, which the outcome checks read.
    QString info() { return m_page->messageBox()->toPlainText(); }

    // QLineEdit::setText still emits textChanged, so the page re-evaluates its buttons and image
    // information just as it does after typing.
    void choose(const QString& file, const QString& folder)
    {
        field("imageFile")->setText(file);
        field("targetFolder")->setText(folder);
    }

    // Clicks apply and waits until the worker has ended and the page is idle.
    void applyAndWait()
    {
        QTest::mouseClick(button("apply"), Qt::LeftButton);
        // The apply button being visible again marks the moment the page has taken back control
        // after the worker ended; waiting on the worker alone could read the page before it has
        // switched back.
        ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && button("apply")->isVisible(); }));
    }

    // Expected log of a successful apply: a heading and a blank line, then groups of step lines,
    // each with the same status text appended, with blank lines between the groups and the overall
    // line last. Because it is compared as a whole line list, any step that reports differently,
    // or an extra or missing line, fails the test.
    static QString successLog()
    {
        const QString ok = L(21) + u'\n';
        return L(10) + u'\n' + u'\n' + L(11) + ok + L(12) + ok + L(13) + ok + L(14) + ok + u'\n' + L(15) + ok + u'\n' +
               L(16) + ok + L(17) + ok + L(18) + ok + u'\n' + L(19) + ok;
    }

    std::unique_ptr<MountPage> m_page;
    QString m_dir;
};

struct ButtonCase {
    const char* name;
    int file;         // 0 plain WIM, 1 first split part, 2 ESD, 3 missing
    bool folderEmpty; // else it holds one file
    // Expected enabled state of the mount and apply buttons; mount is expected only where
    // HasMountFunctions also holds.
    bool mount, apply;
};

class MountPageButtons : public MountPageTest, public testing::WithParamInterface<ButtonCase> {};

// Picks one of four files and an empty or non-empty target folder for each row, then checks the
// buttons; unmount stays disabled in every row because nothing has been mounted.
TEST_P(MountPageButtons, FollowTheFileAndTheFolder)
{
    const ButtonCase& c = GetParam();
    // Order matches ButtonCase::file; the last path is never created, so it names a missing file.
    const QString files[] = {Files().wim, Files().parts.value(0), Files().esd, m_dir + QStringLiteral("/gone.wim")};
    const QString folder = m_dir + QStringLiteral("/target");
    QDir().mkpath(folder);
    if (!c.folderEmpty) {
        QFile f(folder + QStringLiteral("/present.txt"));
        // Opening for write creates an empty file, which is enough to make the folder count as
        // non-empty.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    choose(files[c.file], folder);
    // On a system without mount functions the PlainFile row expects a disabled mount button too.
    EXPECT_EQ(button("mount")->isEnabled(), c.mount && HasMountFunctions());
    EXPECT_EQ(button("apply")->isEnabled(), c.apply);
    EXPECT_FALSE(button("unmount")->isEnabled());
}

// Only a plain WIM into an empty folder allows mounting; apply is allowed for a split part, the
// ESD and a non-empty folder, and refused only for the missing file. The naming lambda turns each
// row's name into its test name.
INSTANTIATE_TEST_SUITE_P(Table, MountPageButtons,
                         testing::Values(ButtonCase{"PlainFile", 0, true, true, true},
                                         ButtonCase{"SplitPart", 1, true, false, true},
                                         ButtonCase{"LzmsFile", 2, true, false, true},
                                         ButtonCase{"NonEmptyFolder", 0, false, false, true},
                                         ButtonCase{"MissingFile", 3, true, false, false}),
                         [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(MountPageTest, ImageNumberWrapsAroundAndShowsThatImage)
{
    choose(Files().threeImages, m_dir);
    auto* spin = m_page->findChild<QSpinBox*>(QStringLiteral("imageNumber"));
    ASSERT_TRUE(spin);
    ASSERT_TRUE(spin->isEnabled());
    auto* edit = spin->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    // Choosing a three-image file starts on image 1 and reports it in the log.
    EXPECT_TRUE(info().contains(L(90) + QStringLiteral("Image 1")));

    struct {
        const char* typed;
        const char* shown;
    } const typed[] = {{"", "3"}, {"0", "3"}, {"4", "1"}, {"2", "2"}};
    for (const auto& t : typed) {
        // Typing over the selection replaces the number in one keystroke.
        edit->selectAll();
        // An empty entry means erasing with Backspace, since keyClicks with an empty string would
        // send no key at all.
        if (*t.typed)
            QTest::keyClicks(edit, QString::fromLatin1(t.typed));
        else
            QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(spin->text(), QString::fromLatin1(t.shown)) << "typed '" << t.typed << "'";
        EXPECT_TRUE(info().contains(L(75) + QString::fromLatin1(t.shown))) << info().toStdString();
    }

    // The arrow keys wrap as well: Up from 3 gives 1 and Down from 1 gives 3, and the log follows
    // each change.
    spin->setValue(3);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), QStringLiteral("1"));
    EXPECT_TRUE(info().contains(L(90) + QStringLiteral("Image 1")));
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->text(), QStringLiteral("3"));
    EXPECT_TRUE(info().contains(L(90) + QStringLiteral("Image 3")));

    // One image: nothing to choose.
    field("imageFile")->setText(Files().wim);
    // A single-image file disables the spin box and resets it to 1.
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_EQ(spin->value(), 1);
}

TEST_F(MountPageTest, ApplyLogsEveryStepOfTheSequence)
{
    const QString target = m_dir + QStringLiteral("/target");
    QDir().mkpath(target);
    choose(Files().wim, target);
    ASSERT_TRUE(button("apply")->isEnabled());
    // Answers No to any question that comes; the zero count afterwards proves that no question was
    // asked.
    BoxAnswerer answers({QMessageBox::No});
    applyAndWait();
    EXPECT_EQ(answers.count(), 0) << "an empty folder needs no question";
    EXPECT_EQ(info().split(u'\n'), successLog().split(u'\n'));
    // The applied folder must hold exactly the tree the image was captured from.
    EXPECT_EQ(ListTree(target), ListTree(Files().source));
    // The overall line stays in view when the list comes back, and nothing
    // is left to wait for.
    QCoreApplication::processEvents();
    const QScrollBar* bar = m_page->messageBox()->verticalScrollBar();
    // If the log fit without scrolling, the maximum would be 0 and the next check would hold
    // whatever the scroll position was.
    EXPECT_GT(bar->maximum(), 0) << "the log fits: this check would show nothing";
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(m_page->findChild<QLabel*>(QStringLiteral("remaining"))->text(), L(52) + QStringLiteral("00:00:00"));
    // The list is back whole, and the log keeps room for several lines.
    EXPECT_FALSE(m_page->findChild<QProgressBar*>(QStringLiteral("progress"))->isVisible());
    const QTreeWidget* list = m_page->findChild<QTreeWidget*>(QStringLiteral("mountedImages"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    // The list's rectangle, mapped into page coordinates, must lie wholly inside the page.
    EXPECT_TRUE(m_page->rect().contains(QRect(list->mapTo(m_page.get(), QPoint(0, 0)), list->size())));
    // At least five lines of the log's own font must fit.
    EXPECT_GE(m_page->messageBox()->height(), 5 * m_page->messageBox()->fontMetrics().lineSpacing());
    EXPECT_TRUE(m_page->isEnabled());
    EXPECT_TRUE(button("refresh")->isEnabled());
    EXPECT_FALSE(button("stop")->isVisible());
}

TEST_F(MountPageTest, FolderWithAnEmptySubfolderAsksBeforeOverwriting)
{
    const QString target = m_dir + QStringLiteral("/target");
    // A folder that holds only an empty subfolder still counts as non-empty, so the page has to
    // ask before applying.
    QDir().mkpath(target + QStringLiteral("/inner"));
    choose(Files().wim, target);
    {
        // The inner block ends this answerer before the next one is created, so only the later Yes
        // answerer is in force for the second apply.
        BoxAnswerer answers({QMessageBox::No});
        QTest::mouseClick(button("apply"), Qt::LeftButton);
        // The question arrives through the event loop after the click; waits up to 10000 ms for
        // exactly one.
        ASSERT_TRUE(WaitUntil([&answers] { return answers.count() == 1; }, 10000));
        EXPECT_EQ(answers.titles().value(0), L(43));
        EXPECT_EQ(answers.texts().value(0), L(39) + u'\n' + L(40) + u'\n' + L(41) + u'\n' + u'\n' + L(42));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(TaskWorker().isRunning());
    // After No, no apply started: the log has no heading and the target still holds only the
    // subfolder.
    EXPECT_FALSE(info().contains(L(10)));
    EXPECT_EQ(ListTree(target), QStringList{QStringLiteral("inner")});

    // Same folder again, answered Yes: the apply goes ahead and logs just as into an empty folder.
    BoxAnswerer yes({QMessageBox::Yes});
    applyAndWait();
    EXPECT_EQ(yes.count(), 1);
    EXPECT_EQ(info().split(u'\n'), successLog().split(u'\n'));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/sub/b.txt")));
}

// The overall line of a failed apply names the failure's own cause, not
// what the steps that clean up after it left behind.
TEST_F(MountPageTest, OverallLineOfAFailedApplyNamesTheFirstCause)
{
    const QString target = m_dir + QStringLiteral("/target");
    QDir().mkpath(target);
    QStringList parts;
    // Copies the split set into the scratch folder so that removing a part leaves the shared files
    // whole.
    for (const QString& part : Files().parts) {
        parts << m_dir + u'/' + QFileInfo(part).fileName();
        ASSERT_TRUE(QFile::copy(part, parts.last()));
    }
    ASSERT_EQ(parts.size(), 3);
    // Without the middle part the page still accepts the first part, and the failure happens while
    // applying.
    ASSERT_TRUE(QFile::remove(parts.at(1)));
    choose(parts.at(0), target);
    ASSERT_TRUE(button("apply")->isEnabled());
    applyAndWait();
    const QStringList lines = info().split(u'\n');
    // The overall line is the L(19) text with L(22) appended, and the failure's cause is the line
    // right after it.
    const qsizetype overall = lines.indexOf(L(19) + L(22));
    ASSERT_GT(overall, 0) << info().toStdString();
    ASSERT_LT(overall + 1, lines.size());
    const QString cause = lines.at(overall + 1);
    EXPECT_FALSE(cause.isEmpty()) << info().toStdString();
    // The same cause stood under the step that failed first.
    const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral(".*") + QRegularExpression::escape(L(22)) + u'$'));
    ASSERT_GE(first, 0);
    ASSERT_LT(first, overall);
    EXPECT_EQ(lines.at(first + 1), cause) << info().toStdString();
}

// Choosing the last part rather than the first still applies the whole set, with the same log and
// tree as a plain file, while mount stays disabled.
TEST_F(MountPageTest, ThirdPartOfASplitSetAppliesTheSet)
{
    const QString target = m_dir + QStringLiteral("/target");
    QDir().mkpath(target);
    choose(Files().parts[2], target);
    EXPECT_FALSE(button("mount")->isEnabled());
    ASSERT_TRUE(button("apply")->isEnabled());
    applyAndWait();
    EXPECT_EQ(info().split(u'\n'), successLog().split(u'\n'));
    EXPECT_EQ(ListTree(target), ListTree(Files().source));
}

// Closes the gate just before the real apply, as a stop question would, so
// that the worker is certainly halted in its first callback when the test
// presses the stop button.
decltype(ImagingApi.WIMApplyImage) g_realApply = nullptr;
// Replaces WIMApplyImage in ImagingApi: resets OperationGate, then calls the saved real function
// with the same arguments and returns its result.
BOOL GateClosingApply(HANDLE image, const char16_t* path, DWORD flags)
{
    OperationGate().reset();
    return g_realApply(image, path, flags);
}

// Installs the hook on construction and restores the saved pointer on destruction, so even a
// failed assertion leaves the real entry in place for later tests.
struct ApplyEntryGuard {
    ApplyEntryGuard()
    {
        g_realApply = ImagingApi.WIMApplyImage;
        ImagingApi.WIMApplyImage = &GateClosingApply;
    }
    ~ApplyEntryGuard() { ImagingApi.WIMApplyImage = g_realApply; }
};

TEST_F(MountPageTest, StopAskedThenContinuedFinishesThenStoppedAborts)
{
    ApplyEntryGuard guard;
    const QString target = m_dir + QStringLiteral("/target");
    QDir().mkpath(target);
    choose(Files().wim, target);

    // Two runs into a freshly emptied target, first answering No to the stop question, then Yes.
    for (const bool stop : {false, true}) {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        QTest::mouseClick(button("apply"), Qt::LeftButton);
        // The stop button becoming visible marks that the apply has started.
        ASSERT_TRUE(WaitUntil([this] { return button("stop")->isVisible(); }));
        EXPECT_FALSE(field("imageFile")->isEnabled()) << "the page is locked while the apply runs";
        EXPECT_TRUE(button("stop")->isEnabled());
        ASSERT_TRUE(TaskWorker().isRunning());
        BoxAnswerer answer({stop ? QMessageBox::Yes : QMessageBox::No});
        QTest::mouseClick(button("stop"), Qt::LeftButton);
        // The question is asked within the click itself, so the count is checked right after it
        // without waiting.
        EXPECT_EQ(answer.count(), 1);
        EXPECT_EQ(answer.titles().value(0), L(122));
        EXPECT_TRUE(answer.texts().value(0).startsWith(L(175)));
        ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && button("apply")->isVisible(); }));
        const QStringList lines = info().split(u'\n');
        // No: the apply continues and ends as a full success with the complete tree.
        if (!stop) {
            EXPECT_EQ(lines, successLog().split(u'\n'));
            EXPECT_EQ(ListTree(target), ListTree(Files().source));
        } else {
            // An abort reports the overall failure without an error text,
            // then the user's stop; every handle is still closed.
            ASSERT_GE(lines.size(), 3);
            EXPECT_EQ(lines[lines.size() - 3], L(19) + L(22));
            EXPECT_EQ(lines[lines.size() - 2], L(20));
            // The L(15) step fails, while the L(16) and L(18) steps still log the L(21) status, so
            // those later steps ran after the abort.
            EXPECT_TRUE(lines.contains(L(15) + L(22)));
            EXPECT_TRUE(lines.contains(L(16) + L(21)));
            EXPECT_TRUE(lines.contains(L(18) + L(21)));
        }
        // After either answer the page unlocks its fields and hides the stop button again.
        EXPECT_TRUE(field("imageFile")->isEnabled());
        EXPECT_FALSE(button("stop")->isVisible());
    }
}

// Holds the worker in its open step until the gate is set again, which the
// closing page does only after asking the worker to stop; records what the
// apply call then returned.
decltype(ImagingApi.WIMCreateFile) g_realCreate = nullptr;
// Set by the first worker-thread call, so only one open is ever held.
std::atomic<bool> g_heldInOpen{false};
// Stays -1 until the apply call returns, then holds its BOOL result.
std::atomic<int> g_applyResult{-1};
HANDLE OpenAfterTheGate(const char16_t* path, DWORD access, DWORD disposition, DWORD flags, DWORD compression,
                        DWORD* result)
{
    // exchange returns the previous value, so only the first open on a thread other than the GUI
    // thread resets the gate and blocks on it; opens on the GUI thread pass straight through.
    if (QThread::currentThread() != QCoreApplication::instance()->thread() && !g_heldInOpen.exchange(true)) {
        OperationGate().reset();
        OperationGate().wait();
    }
    return g_realCreate(path, access, disposition, flags, compression, result);
}
// Calls the real apply and records its result, so the test can still read it after the page is
// gone.
BOOL RecordingApply(HANDLE image, const char16_t* path, DWORD flags)
{
    const BOOL ok = g_realApply(image, path, flags);
    g_applyResult = ok;
    return ok;
}

// Resets both globals before installing the hooks, so values left by an earlier test cannot
// satisfy the wait; the destructor restores both entries.
struct OpenHoldGuard {
    OpenHoldGuard()
    {
        g_heldInOpen = false;
        g_applyResult = -1;
        g_realCreate = ImagingApi.WIMCreateFile;
        g_realApply = ImagingApi.WIMApplyImage;
        ImagingApi.WIMCreateFile = &OpenAfterTheGate;
        ImagingApi.WIMApplyImage = &RecordingApply;
    }
    ~OpenHoldGuard()
    {
        ImagingApi.WIMCreateFile = g_realCreate;
        ImagingApi.WIMApplyImage = g_realApply;
    }
};

TEST_F(MountPageTest, ClosingThePageWhileTheFileOpensStopsTheApply)
{
    const QString target = m_dir + QStringLiteral("/target");
    QDir().mkpath(target);
    choose(Files().wim, target);
    OpenHoldGuard guard;
    QTest::mouseClick(button("apply"), Qt::LeftButton);
    // Waits until the worker is blocked inside the open.
    ASSERT_TRUE(WaitUntil([] { return g_heldInOpen.load(); }));
    // The page asks for the stop before the worker has registered its
    // callback; the stop must survive that step.
    m_page.reset();
    // Checked at once, with no wait: destroying the page must already have ended the worker.
    EXPECT_FALSE(TaskWorker().isRunning());
    // The apply ran but returned FALSE, and the target does not match the source tree; both trees
    // are joined into strings so a failure prints them.
    EXPECT_EQ(g_applyResult.load(), FALSE);
    EXPECT_NE(ListTree(target).join(u' ').toStdString(), ListTree(Files().source).join(u' ').toStdString());
}

TEST_F(MountPageTest, ReadWriteChoiceSurvivesTypingAndOnlyAReadOnlyFileClearsIt)
{
    EXPECT_FALSE(box("readWrite")->isEnabled()) << "offered with no file named";
    // Setting the state of a disabled box still takes effect, so there is a choice whose survival
    // the next steps can check.
    box("readWrite")->setChecked(true);
    // Typed key by key, the path names missing files on the way.
    QTest::keyClicks(field("imageFile"), Files().wim);
    ASSERT_EQ(field("imageFile")->text(), Files().wim);
    EXPECT_TRUE(box("readWrite")->isEnabled());
    EXPECT_TRUE(box("readWrite")->isChecked()) << "typing the path cleared read-write";

    const QString copy = m_dir + QStringLiteral("/locked.wim");
    ASSERT_TRUE(QFile::copy(Files().wim, copy));
    // Read permission only, for everyone, so the page treats the copy as a file it cannot write.
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    choose(copy, m_dir);
    EXPECT_FALSE(box("readWrite")->isEnabled());
    EXPECT_FALSE(box("readWrite")->isChecked());
    // The last log line must be the L(374) text, giving the reason the box was cleared.
    EXPECT_TRUE(info().endsWith(L(374) + u'\n')) << "the page did not say why: " << info().toStdString();

    // Back on a writable file, the box is enabled again and the earlier choice returns, so the
    // page keeps the user's choice apart from the forced clear.
    field("imageFile")->setText(Files().wim);
    EXPECT_TRUE(box("readWrite")->isEnabled());
    EXPECT_TRUE(box("readWrite")->isChecked()) << "the user's choice came not back";
    // Emptied, the box rests, keeping the choice for the next file.
    field("imageFile")->clear();
    EXPECT_FALSE(box("readWrite")->isEnabled());
    field("imageFile")->setText(Files().wim);
    EXPECT_TRUE(box("readWrite")->isChecked());
}

TEST_F(MountPageTest, AFileThatIsNoImageSaysSoInTheInterfaceLanguage)
{
    const QString junk = m_dir + QStringLiteral("/junk.wim");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of one repeated character: the file opens but cannot be read as an image.
        f.write(QByteArray(4096, 'x'));
    }
    field("imageFile")->setText(junk);
    ASSERT_FALSE(L(372).isEmpty());
    EXPECT_TRUE(info().contains(L(372))) << info().toStdString();
    // The page must show its own text, not a system error string, for the failed read.
    EXPECT_FALSE(info().contains(QStringLiteral("Exec format error"))) << info().toStdString();
}

TEST_F(MountPageTest, UnmountOfAFolderThatIsNotMountedSaysSo)
{
    choose(Files().wim, m_dir);
    EXPECT_FALSE(button("unmount")->isEnabled());
    // Calls the slot directly because the button is disabled, and QTest does not deliver a click
    // to a disabled button.
    m_page->unmountFromButton();
    QCoreApplication::processEvents();
    // The log holds exactly these two lines and nothing else.
    EXPECT_EQ(info(), L(26) + u'\n' + L(27) + u'\n');
}

TEST_F(MountPageTest, DroppedImageFileNeedsTheFileFieldAndAnImageExtension)
{
    QDir().mkpath(m_dir + QStringLiteral("/folder"));
    const QString text = m_dir + QStringLiteral("/notes.txt");
    QFile(text).open(QIODevice::WriteOnly);
    const QString upper = m_dir + QStringLiteral("/COPY.WIM");
    ASSERT_TRUE(QFile::copy(Files().wim, upper));

    // Builds mime data with one local file URL and sends a drag-enter and then a drop to the page,
    // positioned at the centre of the given field in page coordinates; which field receives the
    // path depends on that position.
    auto drop = [this](const QString& path, QWidget* over) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint pos = over->mapTo(m_page.get(), over->rect().center());
        // Qt delivers a drop only to a widget that accepted the drag first.
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_page.get(), &enter);
        QDropEvent event(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_page.get(), &event);
    };
    // A text file dropped on the image field is refused.
    drop(text, field("imageFile"));
    EXPECT_TRUE(field("imageFile")->text().isEmpty());
    // An image dropped on the folder field fills neither field.
    drop(upper, field("targetFolder"));
    EXPECT_TRUE(field("imageFile")->text().isEmpty());
    EXPECT_TRUE(field("targetFolder")->text().isEmpty());
    // The upper-case .WIM extension is accepted on the image field.
    drop(upper, field("imageFile"));
    EXPECT_EQ(field("imageFile")->text(), upper);
    // A folder dropped on the folder field is taken as the target.
    drop(m_dir + QStringLiteral("/folder"), field("targetFolder"));
    EXPECT_EQ(field("targetFolder")->text(), m_dir + QStringLiteral("/folder"));
}

} // namespace
