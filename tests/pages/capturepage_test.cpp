// SPDX-License-Identifier: GPL-3.0-or-later
// The capture and append page driven with QTest on real files: which start
// buttons it offers, creating over an existing file, appending (boot mark,
// ESD), the image texts, the configuration lists, the stop buttons and a
// target inside the source. Every file written is checked with wimlib-imagex.
#include "pages/capturepage.h"

#include "common/errortext.h"
#include "common/language.h"
#include "imaging/taskrun.h"
#include "metadata/imagexml.h"
#include "pagedriver.h"
#include "pages/core/imagenames.h"
#include "support/testenv.h"
#include "wimfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QString L(int n)
{
    return GetLanguageString(n);
}

// Paths of the shared inputs: a source tree, a two-image file, an ESD, and the parts of one split
// file.
struct Fixtures {
    QString root, source, twoImages, esd;
    QStringList parts;
};

// Builds the inputs on first call through a function-local static, so every test in the binary
// shares them and they are made only once. Tests that write to one of them work on a copy made
// with copyOf, so the originals stay as built.
const Fixtures& Files()
{
    static const Fixtures f = [] {
        Fixtures x;
        x.root = MakeTestDir(QStringLiteral("capturefiles"));
        x.source = x.root + QStringLiteral("/source");
        // Later tests look for /a.txt, /sub, /sub/b.txt and /r0.bin in captures of a tree made
        // this way.
        MakeSourceTree(x.source, 3, 64 * 1024);
        x.twoImages = x.root + QStringLiteral("/two.wim");
        x.esd = x.root + QStringLiteral("/solid.esd");
        // The append test expects this file to hold two images, since one append makes its image
        // 3.
        WriteImageFile(x.source, x.twoImages, 2, 2);
        // After one append the ESD test expects two images and LZMS compression, so this file
        // starts with a single image.
        WriteImageFile(x.source, x.esd, 3);
        const QString whole = x.root + QStringLiteral("/whole.wim");
        WriteImageFile(x.source, whole, 0);
        // Splits a third file into parts of at most 100 KiB. SetUp asserts exactly three parts,
        // and the split-part case uses the first one.
        x.parts = SplitImageFile(whole, x.root + QStringLiteral("/install.swm"), 100 * 1024);
        return x;
    }();
    return f;
}

// Reads the whole file, or returns an empty array when it can't be opened. It is used to compare a
// file byte for byte before and after an operation. A missing file and an empty one compare equal.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// wimlib-imagex's own check of a file Kestrel wrote.
bool Verifies(const QString& wim)
{
    QString out;
    // Runs with a two-minute timeout. A nonzero code fails the current test with the tool's output
    // and also returns false, so callers can wrap the call in ASSERT.
    const int code = RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("verify"), wim}, 120000, &out);
    EXPECT_EQ(code, 0) << out.toStdString();
    return code == 0;
}

// With image 0 the index is left off, so the output covers the whole file. The exit code is
// ignored: a failed run yields whatever was captured, and the value checks then fail.
QString Info(const QString& wim, int image = 0)
{
    QStringList args{QStringLiteral("info"), wim};
    if (image)
        args << QString::number(image);
    QString out;
    RunTool(QStringLiteral("wimlib-imagex"), args, 60000, &out);
    return out;
}

// Lists the paths stored in one image, one per line with empty lines dropped, in the form
// /sub/b.txt that the tests match.
QStringList Dir(const QString& wim, int image)
{
    QString out;
    RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("dir"), wim, QString::number(image)}, 60000, &out);
    return out.split(u'\n', Qt::SkipEmptyParts);
}

// The "Key: value" line of wimlib-imagex info output, value only.
QString InfoValue(const QString& info, const QString& key)
{
    // Only a line that starts with the key directly followed by a colon matches. "Image Count:
    // 3" gives "3" after trimming, and the first match wins. Without a match the result is empty.
    for (const QString& line : info.split(u'\n')) {
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}

// Each test gets a fresh, shown CapturePage and its own scratch directory. Shared inputs come from
// Files().
class CapturePageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An unusable environment skips the test with the reason reported instead of failing it.
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        // Stops the test before any page exists when the split fixture did not come out as three
        // parts.
        ASSERT_EQ(Files().parts.size(), 3);
        m_page = std::make_unique<CapturePage>();
        // The page must be shown so that isVisible on the start and stop buttons reflects the
        // page's own state.
        m_page->show();
        m_dir = MakeTestDir(QStringLiteral("capture"));
    }

    void TearDown() override
    {
        // A worker may outlive a test, for example after a forced stop, so the page is destroyed
        // only once the shared worker is idle. A skipped test never made a page and has nothing to
        // wait for.
        if (m_page)
            WaitUntil([] { return !TaskWorker().isRunning(); });
        m_page.reset();
    }

    // Children are found by object name. A wrong name yields null, and the test then crashes when
    // it uses the widget.
    QLineEdit* field(const char* name) { return m_page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return m_page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QCheckBox* box(const char* name) { return m_page->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    QComboBox* combo(const char* name) { return m_page->findChild<QComboBox*>(QString::fromLatin1(name)); }
    QString info() { return m_page->messageBox()->toPlainText(); }

    // The page reacts to edits of these fields, so the start buttons and messages follow the texts
    // set here.
    void choose(const QString& source, const QString& target)
    {
        field("sourceFolder")->setText(source);
        field("targetFile")->setText(target);
    }

    // Clicks a start button and waits until the page is idle again.
    void runAndWait(const char* start)
    {
        // A failed ASSERT here returns only from this helper, so the calling test goes on with the
        // lines that follow.
        QTest::mouseClick(button(start), Qt::LeftButton);
        // Idle means three things: the shared worker has stopped, the page no longer reports
        // capturing, and the start button is shown again in place of its stop button.
        ASSERT_TRUE(WaitUntil([this, start] {
            return !TaskWorker().isRunning() && !m_page->isCapturing() && button(start)->isVisible();
        }));
    }

    // QFile::copy fails when the copy already exists, so each name is used once per test. The
    // expectation then reports that failure.
    QString copyOf(const QString& file, const QString& name)
    {
        const QString copy = m_dir + u'/' + name;
        EXPECT_TRUE(QFile::copy(file, copy));
        return copy;
    }

    std::unique_ptr<CapturePage> m_page;
    QString m_dir;
};

TEST_F(CapturePageTest, StartButtonsFollowSourceAndTarget)
{
    // 4096 bytes of 'x', not an image file, for the unreadable-target case.
    const QString junk = m_dir + QStringLiteral("/junk.wim");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    const QString src = Files().source;
    // Each case names the start buttons expected to be enabled and whether the log shows the L(78)
    // text. Only the split-part case expects that text.
    const struct {
        const char* what;
        QString source, target;
        bool create, append, splitMessage;
    } cases[] = {
        {"missing source", m_dir + QStringLiteral("/nothing"), m_dir + QStringLiteral("/new.wim"), false, false, false},
        {"missing target folder", src, m_dir + QStringLiteral("/no/new.wim"), false, false, false},
        {"new file", src, m_dir + QStringLiteral("/new.wim"), true, false, false},
        {"target is a folder", src, m_dir, false, false, false},
        {"existing image file", src, Files().twoImages, true, true, false},
        {"split part", src, Files().parts[0], true, false, true},
        {"unreadable target", src, junk, true, false, false},
    };
    for (const auto& c : cases) {
        // Clearing the log and emptying both fields first makes each case produce its own state
        // and messages, not inherit those of the case before.
        m_page->messageBox()->clear();
        choose(QString(), QString());
        choose(c.source, c.target);
        // Per the table, create is offered for a new file in an existing folder, an existing
        // image, a split part and an unreadable file. It is not offered for a missing source, a
        // missing folder or a folder as target. Append is offered only for the readable two-image
        // file.
        EXPECT_EQ(button("create")->isEnabled(), c.create) << c.what;
        EXPECT_EQ(button("append")->isEnabled(), c.append) << c.what;
        EXPECT_EQ(info().contains(L(78)), c.splitMessage) << c.what;
    }
}

TEST_F(CapturePageTest, CreateOverAnExistingFileAsksFirst)
{
    // Works on a copy and keeps its bytes so that the No answer can be checked for leaving it as
    // it was.
    const QString target = copyOf(Files().twoImages, QStringLiteral("old.wim"));
    const QByteArray before = Bytes(target);
    choose(Files().source, target);
    field("imageName")->setText(QStringLiteral("fresh"));
    {
        // Scoped to this block so that its No answer cannot reach the later run, which gets its
        // own Yes answerer.
        BoxAnswerer no({QMessageBox::No});
        QTest::mouseClick(button("create"), Qt::LeftButton);
        // Exactly one question comes before anything starts, and No must start no worker.
        ASSERT_EQ(no.count(), 1);
        EXPECT_EQ(no.titles().value(0), L(148));
        EXPECT_TRUE(no.texts().value(0).startsWith(L(305)));
    }
    EXPECT_FALSE(TaskWorker().isRunning());
    EXPECT_EQ(Bytes(target), before) << "No leaves the file untouched";

    BoxAnswerer yes({QMessageBox::Yes});
    runAndWait("create");
    const QStringList lines = info().split(u'\n');
    // The log must hold a line that is exactly L(85) followed by L(21), the finished-run line the
    // other tests also look for.
    EXPECT_TRUE(lines.contains(L(85) + L(21))) << info().toStdString();
    EXPECT_TRUE(Verifies(target));
    const QString all = Info(target);
    // Creating replaces the file: the two old images are gone, and the one image left is named
    // fresh.
    EXPECT_EQ(InfoValue(all, QStringLiteral("Image Count")), QStringLiteral("1"));
    EXPECT_EQ(InfoValue(Info(target, 1), QStringLiteral("Name")), QStringLiteral("fresh"));
    // No temporary sibling with the extra suffix is left beside the target after a finished run.
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".kestrel-new")));
    // The target is now a readable image file, so append becomes available.
    EXPECT_TRUE(button("append")->isEnabled()) << "the new file now offers append";
}

TEST_F(CapturePageTest, AppendMakesImageThreeWithTextsAndBootMark)
{
    const QString target = copyOf(Files().twoImages, QStringLiteral("append.wim"));
    choose(Files().source, target);
    field("imageName")->setText(QStringLiteral("third"));
    field("imageDescription")->setText(QStringLiteral("the third one"));
    field("displayName")->setText(QStringLiteral("Third"));
    field("displayDescription")->setText(QStringLiteral("shown third"));
    combo("flags")->setEditText(QStringLiteral("Professional"));
    box("bootImage")->setChecked(true);
    runAndWait("append");

    // Each step line is followed by L(21) and a newline, with blank lines before the first step
    // and before the last. endsWith checks the order of the whole tail and ignores anything logged
    // earlier.
    const QString ok = L(21) + u'\n';
    const QString expected = u'\n' + L(79) + u'\n' + L(11) + ok + L(13) + ok + L(12) + ok + L(81) + ok + L(83) + ok +
                             L(16) + ok + L(17) + ok + L(18) + ok + u'\n' + L(84) + ok;
    EXPECT_TRUE(info().endsWith(expected)) << info().toStdString();
    EXPECT_TRUE(Verifies(target));
    const QString all = Info(target);
    EXPECT_EQ(InfoValue(all, QStringLiteral("Image Count")), QStringLiteral("3"));
    // With bootImage checked, the boot index points at the appended image, 3.
    EXPECT_EQ(InfoValue(all, QStringLiteral("Boot Index")), QStringLiteral("3"));
    const QString third = Info(target, 3);
    EXPECT_EQ(InfoValue(third, QStringLiteral("Name")), QStringLiteral("third"));
    EXPECT_EQ(InfoValue(third, QStringLiteral("Description")), QStringLiteral("the third one"));
    EXPECT_EQ(InfoValue(third, QStringLiteral("Display Name")), QStringLiteral("Third"));
    EXPECT_EQ(InfoValue(third, QStringLiteral("Display Description")), QStringLiteral("shown third"));
    EXPECT_EQ(InfoValue(third, QStringLiteral("Flags")), QStringLiteral("Professional"));

    // The same name again: refused before the file is opened, the line in
    // the log, the file as it was.
    runAndWait("append");
    EXPECT_TRUE(info().contains(NameTakenText(QStringLiteral("third"), 3))) << info().toStdString();
    // The log ends with the L(84) step failed with L(22), followed by the EEXIST error text.
    EXPECT_TRUE(info().endsWith(L(84) + L(22) + u'\n' + ErrnoText(EEXIST) + u'\n')) << info().toStdString();
    EXPECT_EQ(InfoValue(Info(target), QStringLiteral("Image Count")), QStringLiteral("3"));
}

// Records the flags of every open for writing, so that the test sees how the
// worker opened the ESD.
decltype(ImagingApi.WIMCreateFile) g_realCreate = nullptr;
// 0xFFFFFFFF means no open for writing has been seen yet. compare_exchange_strong stores only the
// first such open's flags, so later opens cannot overwrite them. The value is atomic because the
// worker thread writes it while the test thread reads it.
std::atomic<DWORD> g_firstWriteFlags{0xFFFFFFFF};
// Forwards every call unchanged to the saved real function and only records the flags.
HANDLE RecordingCreate(const char16_t* path, DWORD access, DWORD disposition, DWORD flags, DWORD compression,
                       DWORD* result)
{
    // Only opens that ask for write access are recorded; opens for reading alone are skipped.
    if (access & WIM_GENERIC_WRITE) {
        DWORD none = 0xFFFFFFFF;
        g_firstWriteFlags.compare_exchange_strong(none, flags);
    }
    return g_realCreate(path, access, disposition, flags, compression, result);
}

TEST_F(CapturePageTest, AppendToAnEsdKeepsLzms)
{
    const QString target = copyOf(Files().esd, QStringLiteral("append.esd"));
    choose(Files().source, target);
    // Starting from index 1 shows that the page itself changes the choice: afterwards it must read
    // 3, the index the other tests use for LZMS.
    combo("compression")->setCurrentIndex(1);
    g_firstWriteFlags = 0xFFFFFFFF;
    g_realCreate = ImagingApi.WIMCreateFile;
    ImagingApi.WIMCreateFile = &RecordingCreate;
    runAndWait("append");
    // Still reached if runAndWait's ASSERT fails, because that ASSERT returns only from the
    // helper.
    ImagingApi.WIMCreateFile = g_realCreate;

    EXPECT_EQ(combo("compression")->currentIndex(), 3);
    // The first write open carries exactly WIM_FLAG_ALLOW_LZMS.
    EXPECT_EQ(g_firstWriteFlags.load(), DWORD(WIM_FLAG_ALLOW_LZMS)) << "opened for LZMS at the first attempt";
    EXPECT_TRUE(Verifies(target));
    const QString all = Info(target);
    EXPECT_EQ(InfoValue(all, QStringLiteral("Image Count")), QStringLiteral("2"));
    EXPECT_EQ(InfoValue(all, QStringLiteral("Compression")), QStringLiteral("LZMS"));
}

TEST_F(CapturePageTest, EmptyTextsAndTheFlagsPromptWriteNoElement)
{
    const struct {
        const char* what;
        QString name, flags; // flags empty: the box left at its prompt line
        bool hasName, hasFlags;
    } cases[] = {
        {"nothing typed", QString(), QString(), false, false},
        {"name and flags", QStringLiteral("n"), QStringLiteral("Custom"), true, true},
    };
    // Numbers the targets so each case writes a file of its own.
    int n = 0;
    for (const auto& c : cases) {
        const QString target = m_dir + QStringLiteral("/texts%1.wim").arg(++n);
        choose(Files().source, target);
        field("imageName")->setText(c.name);
        field("imageDescription")->setText(QStringLiteral("described"));
        // Index 0 is the prompt line, which must write no FLAGS element.
        if (c.flags.isEmpty())
            combo("flags")->setCurrentIndex(0);
        else
            combo("flags")->setEditText(c.flags);
        runAndWait("create");
        ASSERT_TRUE(Verifies(target)) << c.what;
        ImageXmlSession xml;
        ASSERT_EQ(xml.open(target, ImageXmlSession::Access::Read, 1), ImageXmlSession::Stage::Ready) << c.what;
        // An empty name writes no NAME element, while the description is written in both cases.
        EXPECT_EQ(xml.imageElement().child("NAME").empty(), !c.hasName) << c.what;
        EXPECT_EQ(xml.imageElement().child("FLAGS").empty(), !c.hasFlags) << c.what;
        EXPECT_STREQ(xml.imageElement().child_value("DESCRIPTION"), "described") << c.what;
        if (c.hasFlags) {
            EXPECT_EQ(QString::fromUtf8(xml.imageElement().child_value("FLAGS")), c.flags);
        }
    }
}

TEST_F(CapturePageTest, ExclusionListLeavesFilesOutUnlessSwitchedOff)
{
    // The configuration table is shared global state, so it is saved here and restored after the
    // loop.
    const QString saved = ConfigurationTableText();
    // One exact path and one wildcard, with lines ended by CRLF.
    SetConfigurationText(QStringLiteral("[ExclusionList]\r\n\\sub\\b.txt\r\n*.bin\r\n"));
    // First with the list in force, then with noConfiguration checked, which must capture
    // everything.
    for (const bool noConfiguration : {false, true}) {
        const QString target = m_dir + (noConfiguration ? QStringLiteral("/all.wim") : QStringLiteral("/less.wim"));
        choose(Files().source, target);
        box("noConfiguration")->setChecked(noConfiguration);
        runAndWait("create");
        ASSERT_TRUE(Verifies(target));
        const QStringList paths = Dir(target, 1);
        // The top file and the /sub folder stay in both runs. Only /sub/b.txt and /r0.bin depend
        // on the list.
        EXPECT_TRUE(paths.contains(QStringLiteral("/a.txt")));
        EXPECT_TRUE(paths.contains(QStringLiteral("/sub")));
        EXPECT_EQ(paths.contains(QStringLiteral("/sub/b.txt")), noConfiguration);
        EXPECT_EQ(paths.contains(QStringLiteral("/r0.bin")), noConfiguration);
    }
    SetConfigurationText(saved);
}

// Closes the gate just before the real capture, as a stop question would, so
// that the worker is certainly halted in its first callback when the test
// presses the stop button.
// The test presses stop only once the gate is closed: a stop answered before
// would open the gate, and the close after it would halt the worker for good.
decltype(ImagingApi.WIMCaptureImage) g_realCapture = nullptr;
// Set on the worker thread and polled on the test thread, hence atomic.
std::atomic<bool> g_gateClosed{false};
HANDLE GateClosingCapture(HANDLE wim, const char16_t* path, DWORD flags)
{
    // The flag is raised only after the gate is closed, so the test's wait cannot see it before
    // that.
    OperationGate().reset();
    g_gateClosed = true;
    return g_realCapture(wim, path, flags);
}

// Installs the hook for the life of the object and restores the real function when it goes out of
// scope, including when an ASSERT ends the test early.
struct CaptureEntryGuard {
    CaptureEntryGuard()
    {
        g_realCapture = ImagingApi.WIMCaptureImage;
        ImagingApi.WIMCaptureImage = &GateClosingCapture;
    }
    ~CaptureEntryGuard() { ImagingApi.WIMCaptureImage = g_realCapture; }
};

TEST_F(CapturePageTest, StopButtonsLeaveNoFileBehindAndTheOldOneUnchanged)
{
    CaptureEntryGuard guard;
    const QString old = copyOf(Files().twoImages, QStringLiteral("keep.wim"));
    const QString pristine = copyOf(Files().twoImages, QStringLiteral("pristine.wim"));
    const struct {
        const char* what;
        int compression;
        bool existing;                       // over the old file, else a new name
        QMessageBox::StandardButton answer;  // LZX: Ok / Cancel; LZMS: Yes safe, No forced, Cancel go on
        bool stopped;
    } cases[] = {
        {"LZX safe stop over an old file", 2, true, QMessageBox::Ok, true},
        {"LZMS safe stop of a new file", 3, false, QMessageBox::Yes, true},
        {"LZMS forced stop of a new file", 3, false, QMessageBox::No, true},
        {"LZMS question answered go on", 3, false, QMessageBox::Cancel, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old-file case reuses one copy; each new-file case gets a fresh numbered name.
        const QString target = c.existing ? old : m_dir + QStringLiteral("/stopped%1.wim").arg(++n);
        choose(Files().source, target);
        combo("compression")->setCurrentIndex(c.compression);
        // Over an existing file the overwrite question comes first and is answered Yes, then the
        // stop question. A new file gets only the stop question.
        BoxAnswerer answers(c.existing ? std::deque{QMessageBox::Yes, c.answer} : std::deque{c.answer});
        g_gateClosed = false;
        QTest::mouseClick(button("create"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([this] { return button("createStop")->isVisible() && g_gateClosed.load(); }));
        EXPECT_FALSE(field("sourceFolder")->isEnabled()) << "the page is locked";
        EXPECT_TRUE(button("createStop")->isEnabled());
        EXPECT_FALSE(button("create")->isVisible());
        QTest::mouseClick(button("createStop"), Qt::LeftButton);
        // The last box recorded must be the stop question, checked by its title and text.
        ASSERT_GE(answers.count(), 1);
        EXPECT_EQ(answers.titles().last(), L(122));
        EXPECT_TRUE(answers.texts().last().startsWith(L(177)));
        // The page unlocks first. After a forced stop the worker may still run, which the next
        // wait covers.
        ASSERT_TRUE(WaitUntil([this] { return !m_page->isCapturing() && button("create")->isVisible(); }));
        EXPECT_TRUE(field("sourceFolder")->isEnabled());
        EXPECT_FALSE(button("createStop")->isVisible());
        // A forced stop leaves the worker to end on its own; the page holds
        // its start buttons until it has.
        ASSERT_TRUE(WaitUntil([this] {
            return !TaskWorker().isRunning() && !TaskWorker().hasAbandoned() && button("create")->isEnabled();
        }));
        // The temporary sibling may disappear only once the worker has ended, so its removal is
        // waited for.
        ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(target + QStringLiteral(".kestrel-new")); }));
        const QStringList lines = info().split(u'\n');
        if (c.stopped) {
            EXPECT_TRUE(lines.contains(L(20))) << info().toStdString();
            // A stopped run did not get to the end.
            EXPECT_LT(m_page->findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 100);
            if (c.existing) {
                // A safe stop over the old file leaves it byte for byte equal to the untouched
                // copy.
                EXPECT_EQ(Bytes(target), Bytes(pristine));
                EXPECT_TRUE(Verifies(target));
            } else {
                EXPECT_FALSE(QFile::exists(target)) << "no partial file";
            }
            // Only a forced stop also logs the L(283) text.
            if (c.answer == QMessageBox::No) {
                EXPECT_TRUE(info().contains(L(283)));
            }
        } else {
            // Answering Cancel lets the run go on to the finished-run line and a valid file.
            EXPECT_TRUE(lines.contains(L(85) + L(21))) << info().toStdString();
            EXPECT_TRUE(Verifies(target));
        }
    }
}

// A worker let go by a forced stop may go on for a while (one that
// compresses a large chunk ends only when the chunk is done). A start in the
// meantime must not wait for it on the window's thread: it says why it
// starts nothing, and the page holds its start buttons until that worker has
// ended, then works as before.
TEST_F(CapturePageTest, StartAfterAForcedStopNeverWaitsForTheAbandonedWorker)
{
    struct Latch {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        void release()
        {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
    };
    // Shared by the worker's lambda and the Release guard, so it stays alive for whichever of them
    // ends last.
    auto latch = std::make_shared<Latch>();
    ASSERT_TRUE(TaskWorker().start([latch] {
        std::unique_lock lock(latch->mutex);
        latch->opened.wait(lock, [&] { return latch->open; });
    }));
    // Marks the worker as let go, as a forced stop does, while it is still blocked.
    TaskWorker().abandon();
    // Its destructor releases the worker even when an ASSERT ends the test early, so TearDown's
    // wait for the worker can finish.
    struct Release {
        std::shared_ptr<Latch> latch;
        ~Release() { latch->release(); }
    } release{latch};

    const QString target = m_dir + QStringLiteral("/after.wim");
    choose(Files().source, target);
    ASSERT_TRUE(button("create")->isEnabled());
    // Were the click to wait for the worker, it would never return.
    QTest::mouseClick(button("create"), Qt::LeftButton);
    // The worker is still marked abandoned, which shows the click returned without waiting for it
    // to end.
    EXPECT_TRUE(TaskWorker().hasAbandoned()) << "the click waited for the worker";
    EXPECT_FALSE(m_page->isCapturing());
    // Instead of starting, the page logs L(604) and writes no file.
    EXPECT_TRUE(info().contains(L(604))) << info().toStdString();
    EXPECT_FALSE(QFile::exists(target));

    // The buttons go disabled at once and stay so across event processing while the worker blocks.
    m_page->holdStartsUntilLastOperationEnded({button("create"), button("append")});
    EXPECT_FALSE(button("create")->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(button("create")->isEnabled()) << "enabled while the worker still runs";
    // Once the worker ends, the buttons come back and the abandoned mark is cleared.
    latch->release();
    ASSERT_TRUE(WaitUntil([this] { return button("create")->isEnabled(); }));
    EXPECT_FALSE(TaskWorker().hasAbandoned());

    // After that the page captures normally again.
    runAndWait("create");
    EXPECT_TRUE(info().endsWith(L(85) + L(21) + u'\n')) << info().toStdString();
    EXPECT_TRUE(Verifies(target));
}

// After a capture the row tells the finished run: every file counted and
// done, nothing left to wait for, and the time it took. The count stayed
// "0/0" while wimlib counted no file without being asked to.
TEST_F(CapturePageTest, ProgressRowTellsTheFinishedRun)
{
    // Runs with 2 and 3, the compression indices for LZX and LZMS.
    for (const int compression : {2, 3}) {
        SCOPED_TRACE(compression == 3 ? "LZMS" : "LZX");
        const QString target = m_dir + QStringLiteral("/counted%1.wim").arg(compression);
        choose(Files().source, target);
        combo("compression")->setCurrentIndex(compression);
        runAndWait("create");
        // Lets queued label updates from the last progress report land before the labels are read.
        QCoreApplication::processEvents();
        const auto text = [this](const char* name) {
            return m_page->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        // The L(53) prefix, escaped so that its characters aren't read as regex syntax, is
        // followed by two counts without leading zeros, as in 12/12. "0/0" does not match.
        const QRegularExpression count(QStringLiteral("^%1([1-9][0-9]*)/([1-9][0-9]*)$")
                                           .arg(QRegularExpression::escape(L(53))));
        const QRegularExpressionMatch m = count.match(text("fileCount"));
        ASSERT_TRUE(m.hasMatch()) << text("fileCount").toStdString();
        // Every counted file was done: both numbers are equal.
        EXPECT_EQ(m.captured(1), m.captured(2));
        // Nothing remains, shown as zero time, while the elapsed label may show any hh:mm:ss.
        EXPECT_EQ(text("remaining"), L(52) + QStringLiteral("00:00:00"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\d\\d:\\d\\d:\\d\\d$")
                                           .arg(QRegularExpression::escape(L(51))))
                        .match(text("elapsed"))
                        .hasMatch())
            << text("elapsed").toStdString();
        EXPECT_EQ(m_page->findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 100);
    }
}

TEST_F(CapturePageTest, TargetInsideTheSourceIsNotCapturedIntoItself)
{
    // A fresh tree in the scratch directory, because the target is written inside it.
    const QString source = m_dir + QStringLiteral("/tree");
    MakeSourceTree(source, 2, 32 * 1024);
    const QString target = source + QStringLiteral("/sub/self.wim");
    // The trailing slash on the source must not stop the page from seeing that the target lies
    // inside it.
    choose(source + u'/', target);
    runAndWait("create");
    ASSERT_TRUE(Verifies(target));
    QStringList paths = Dir(target, 1);
    EXPECT_TRUE(paths.contains(QStringLiteral("/sub/b.txt")));
    // The file being written must not appear in its own image.
    EXPECT_FALSE(paths.filter(QStringLiteral("self.wim")).size()) << paths.join(u' ').toStdString();

    // Over the file it wrote, and appended to it.
    BoxAnswerer yes({QMessageBox::Yes});
    runAndWait("create");
    runAndWait("append");
    ASSERT_TRUE(Verifies(target));
    // The overwrite leaves one image and the append adds the second. Neither image holds the
    // target file.
    EXPECT_EQ(InfoValue(Info(target), QStringLiteral("Image Count")), QStringLiteral("2"));
    for (int image : {1, 2}) {
        paths = Dir(target, image);
        EXPECT_TRUE(paths.contains(QStringLiteral("/a.txt")));
        EXPECT_TRUE(paths.filter(QStringLiteral("self.wim")).isEmpty()) << paths.join(u' ').toStdString();
    }
}

} // namespace
