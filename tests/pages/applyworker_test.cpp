// SPDX-License-Identifier: GPL-3.0-or-later
// The apply worker without a window: the step log, split sets, the flags and
// the exclusion lists, on real image files.
#include "pages/core/applyworker.h"

#include "common/language.h"
#include "common/settings.h"
#include "imaging/taskrun.h"
#include "support/testenv.h"
#include "wimfixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

// Shorthand for GetLanguageString, so the expected log lines are built from the same language
// strings that the worker's log is compared against.
QString L(int n)
{
    return GetLanguageString(n);
}

// The information box of a run without a display: updates arrive on the
// worker thread.
struct LogWindow : TaskWindow {
    // Guards text: appendText is called on the worker thread while the test thread reads the log
    // through lines().
    std::mutex mutex;
    QString text;
    // Only the appended log is checked, so replacing the text and progress updates are dropped.
    void setText(const QString&) override {}
    void appendText(const QString& t) override
    {
        std::lock_guard lock(mutex);
        text += t;
    }
    void setPercent(int, const QString&) override {}
    // Returns a copy taken under the lock, so the test can split and compare it while the worker
    // may still append.
    QString lines()
    {
        std::lock_guard lock(mutex);
        return text;
    }
};

// Each test gets its own folder with a source and a target, and a task whose info box is m_log and
// whose open-folder event only records the folder.
class ApplyWorkerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // When the environment cannot run page tests, every test is skipped with the reason
        // instead of failing.
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        m_root = MakeTestDir(QStringLiteral("apply"));
        m_source = m_root + QStringLiteral("/source");
        m_target = m_root + QStringLiteral("/target");
        // Only the target is made here; each test builds its own source tree.
        QDir().mkpath(m_target);
        m_task.InfoBox = &m_log;
        // Records the folder instead of opening one, so tests can check whether the worker reached
        // the opening step and with which folder.
        m_task.Events.openFolder = [this](const QString& f) { m_opened = f; };
    }

    // fileInfo is read from the file itself, so split sets report their real part number and part
    // count; openWhenDone is on so m_opened shows whether a finished run asked to open the target.
    ApplyRequest request(const QString& file, uint32_t index = 1)
    {
        ApplyRequest r;
        r.imageFile = file;
        r.targetFolder = m_target;
        r.imageIndex = index;
        GetImageFileInfo(file, r.fileInfo);
        r.openWhenDone = true;
        return r;
    }

    // False only if the apply did not start or the worker was still busy after 120 seconds; a run
    // that started and failed still gives true, and its outcome is in m_task.Succeeded and the
    // log. The confirm callback always says yes.
    bool run(const ApplyRequest& r)
    {
        if (StartApply(m_task, r, [] { return true; }, {}) != ApplyStart::Started)
            return false;
        return TaskWorker().waitFor(std::chrono::seconds(120));
    }

    // The log the Part's sequence gives for a complete, successful apply.
    static QString successLog()
    {
        // Lines end with CR LF; the blank lines fall at fixed places, so split on "\r\n" the L(11)
        // line is index 2 and the L(14) line index 5, the indexes the failure tests check.
        const QString br = QStringLiteral("\r\n");
        // The text appended after each step that succeeded.
        const QString ok = L(21) + br;
        return L(10) + br + br + L(11) + ok + L(12) + ok + L(13) + ok + L(14) + ok + br + L(15) + ok + br + L(16) + ok +
               L(17) + ok + L(18) + ok + br + L(19) + ok;
    }

    QString m_root, m_source, m_target, m_opened;
    LogWindow m_log;
    OperationTask m_task;
};

TEST_F(ApplyWorkerTest, FullApplyLogsEveryStepAndExtractsTheTree)
{
    MakeSourceTree(m_source);
    const QString wim = m_root + QStringLiteral("/x.wim");
    ASSERT_TRUE(WriteImageFile(m_source, wim, 2));
    ASSERT_TRUE(run(request(wim)));
    EXPECT_TRUE(m_task.Succeeded);
    // Compared as split lists so that a mismatch points at the differing line.
    EXPECT_EQ(m_log.lines().split(QStringLiteral("\r\n")), successLog().split(QStringLiteral("\r\n")));
    EXPECT_EQ(ListTree(m_target), ListTree(m_source));
    QFile b(m_target + QStringLiteral("/sub/b.txt"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray("bravo bravo\n"));
    // openWhenDone was set, so a successful run asks to open exactly the target folder.
    EXPECT_EQ(m_opened, m_target);
    // The operation gate is not left set once the run has ended.
    EXPECT_FALSE(OperationGate().isSet());
}

TEST_F(ApplyWorkerTest, ImageNumberAboveCountFailsOnTheLoadLine)
{
    MakeSourceTree(m_source);
    const QString wim = m_root + QStringLiteral("/x.wim");
    ASSERT_TRUE(WriteImageFile(m_source, wim, 1));
    ASSERT_TRUE(run(request(wim, 2)));
    EXPECT_FALSE(m_task.Succeeded);
    const QStringList lines = m_log.lines().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 9);
    // Index 5 is the L(14) line of successLog; here it ends with L(22) in place of the success
    // text.
    EXPECT_EQ(lines[5], L(14) + L(22));
    // The load failure skips the apply and the image handle but still undoes
    // the callback and the file, then reports the whole as failed.
    EXPECT_TRUE(lines.contains(L(17) + L(21)));
    EXPECT_TRUE(lines.contains(L(18) + L(21)));
    EXPECT_FALSE(lines.contains(L(15) + L(21)));
    EXPECT_FALSE(lines.contains(L(16) + L(21)));
    EXPECT_TRUE(lines.contains(L(19) + L(22)));
    // A failed run asks to open nothing and extracts nothing.
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(ListTree(m_target).isEmpty());
}

TEST_F(ApplyWorkerTest, MissingTemporaryFolderIsCreatedWithItsParents)
{
    MakeSourceTree(m_source);
    const QString wim = m_root + QStringLiteral("/x.wim");
    ASSERT_TRUE(WriteImageFile(m_source, wim, 1));
    ApplyRequest r = request(wim);
    // Three levels that do not exist yet, so the worker must create the parents too.
    r.tempFolder = m_root + QStringLiteral("/temp/a/b");
    ASSERT_TRUE(run(r));
    EXPECT_TRUE(m_task.Succeeded);
    EXPECT_TRUE(QFileInfo(m_root + QStringLiteral("/temp/a/b")).isDir());
    // Creating the folder adds no line: the log is exactly the success log.
    EXPECT_EQ(m_log.lines(), successLog());
}

class ApplySplitSetTest : public ApplyWorkerTest {
protected:
    void SetUp() override
    {
        ApplyWorkerTest::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so this check keeps the
        // split set from being built in a skipped test.
        if (IsSkipped())
            return;
        // Incompressible files of a size each so that every part holds one.
        MakeSourceTree(m_source, 3, 96 * 1024);
        const QString wim = m_root + QStringLiteral("/whole.wim");
        ASSERT_TRUE(WriteImageFile(m_source, wim, 0));
        // Three files of 96 KiB (98304 bytes) against a 120 KiB (122880 bytes) part size: two
        // files would need 196608, so each part holds one file and the set has three parts.
        m_parts = SplitImageFile(wim, m_root + QStringLiteral("/install.swm"), 120 * 1024);
        ASSERT_EQ(m_parts.size(), 3) << m_parts.join(u' ').toStdString();
    }
    QStringList m_parts;
};

TEST_F(ApplySplitSetTest, ThirdPartAppliesTheWholeSet)
{
    ApplyRequest r = request(m_parts[2]);
    ASSERT_EQ(r.fileInfo.PartNumber, 3);
    ASSERT_EQ(r.fileInfo.TotalParts, 3);
    ASSERT_TRUE(run(r));
    EXPECT_TRUE(m_task.Succeeded) << m_log.lines().toStdString();
    EXPECT_EQ(m_log.lines(), successLog());
    // Starting from part 3 leaves the task's ImagePath on the first part of the set.
    EXPECT_EQ(m_task.ImagePath, m_parts[0]);
    EXPECT_EQ(ListTree(m_target), ListTree(m_source));
    EXPECT_EQ(QFileInfo(m_target + QStringLiteral("/r2.bin")).size(), 96 * 1024);
}

TEST_F(ApplySplitSetTest, MissingSecondPartFailsOnTheOpenLine)
{
    ApplyRequest r = request(m_parts[0]);
    // fileInfo was read from part 1 before part 2 is removed.
    ASSERT_TRUE(QFile::remove(m_parts[1]));
    ASSERT_TRUE(run(r));
    EXPECT_FALSE(m_task.Succeeded);
    const QStringList lines = m_log.lines().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    // The open step fails, so no later step such as L(12) succeeds, yet the final L(19) line still
    // reports the failure.
    EXPECT_EQ(lines[2], L(11) + L(22));
    EXPECT_TRUE(lines.contains(L(19) + L(22)));
    EXPECT_FALSE(lines.contains(L(12) + L(21)));
    EXPECT_TRUE(ListTree(m_target).isEmpty());
}

TEST_F(ApplySplitSetTest, DerivedNameThatIsNotPartOneFailsOnTheOpenLine)
{
    // "other3.swm" leads to "other.swm", which is part 2 of the set: applying
    // it as a first part would mix up parts, so the open step refuses.
    const QString third = m_root + QStringLiteral("/other3.swm");
    // The name derived from other3.swm exists, but holds part 2, not part one.
    ASSERT_TRUE(QFile::copy(m_parts[2], third));
    ASSERT_TRUE(QFile::copy(m_parts[1], m_root + QStringLiteral("/other.swm")));
    ASSERT_TRUE(run(request(third)));
    EXPECT_FALSE(m_task.Succeeded);
    const QStringList lines = m_log.lines().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2], L(11) + L(22));
    EXPECT_TRUE(ListTree(m_target).isEmpty());
}

// The flags the worker hands to the layer, seen by a pass-through entry.
std::atomic<DWORD> g_seenFlags{0};
// Keeps the layer's own entry so RecordingApply can call through and the apply still happens.
decltype(ImagingApi.WIMApplyImage) g_realApply = nullptr;
BOOL RecordingApply(HANDLE image, const char16_t* path, DWORD flags)
{
    // Atomic because the entry runs on the worker thread while the test reads the value after the
    // run.
    g_seenFlags = flags;
    return g_realApply(image, path, flags);
}

TEST_F(ApplyWorkerTest, SecurityAndUnixDataChooseTheApplyFlags)
{
    MakeSourceTree(m_source);
    const QString wim = m_root + QStringLiteral("/x.wim");
    ASSERT_TRUE(WriteImageFile(m_source, wim, 1));
    g_realApply = ImagingApi.WIMApplyImage;
    // Replaced for the whole loop and put back at the end, so later tests see the real entry.
    ImagingApi.WIMApplyImage = &RecordingApply;
    for (const bool clear : {false, true}) {
        for (const bool unixData : {false, true}) {
            // An empty target each time keeps the runs alike.
            QDir(m_target).removeRecursively();
            QDir().mkpath(m_target);
            ApplyRequest r = request(wim);
            r.clearSecurity = clear;
            r.unixData = unixData;
            // Reset, so a run that never reaches the apply leaves 0 and fails the check.
            g_seenFlags = 0;
            EXPECT_TRUE(run(r));
            // All four combinations: clearing security gives 0xB0, otherwise 0x80, and Unix data
            // adds WIM_FLAG_UNIX_DATA; clear=true with unixData=false must give exactly 0xB0.
            EXPECT_EQ(g_seenFlags.load(), (clear ? 0xB0u : 0x80u) | (unixData ? WIM_FLAG_UNIX_DATA : 0u));
            EXPECT_TRUE(m_task.Succeeded);
        }
    }
    ImagingApi.WIMApplyImage = g_realApply;
}

TEST_F(ApplyWorkerTest, ExclusionListSkipsRootFilesUnlessSwitchedOff)
{
    MakeSourceTree(m_source);
    QDir().mkpath(m_source + QStringLiteral("/Windows"));
    // One pagefile.sys at the root and one under Windows, so an exclusion of the root file alone
    // can be told apart from one matching the name anywhere.
    for (const char* name : {"/pagefile.sys", "/Windows/pagefile.sys"}) {
        QFile f(m_source + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("swap");
    }
    const QString wim = m_root + QStringLiteral("/x.wim");
    ASSERT_TRUE(WriteImageFile(m_source, wim, 1));
    for (const bool noConfig : {false, true}) {
        QDir(m_target).removeRecursively();
        QDir().mkpath(m_target);
        ApplyRequest r = request(wim);
        // A trailing separator in the typed target must not shift the root.
        r.targetFolder = m_target + u'/';
        // noConfiguration switches the exclusion list off.
        r.noConfiguration = noConfig;
        ASSERT_TRUE(run(r));
        EXPECT_TRUE(m_task.Succeeded);
        // The root pagefile.sys comes out only when the list is off; the one under Windows and
        // a.txt come out either way.
        EXPECT_EQ(QFile::exists(m_target + QStringLiteral("/pagefile.sys")), noConfig);
        EXPECT_TRUE(QFile::exists(m_target + QStringLiteral("/Windows/pagefile.sys")));
        EXPECT_TRUE(QFile::exists(m_target + QStringLiteral("/a.txt")));
    }
}

TEST_F(ApplyWorkerTest, NonEmptyTargetAsksAndNoLeavesItAlone)
{
    MakeSourceTree(m_source);
    const QString wim = m_root + QStringLiteral("/x.wim");
    ASSERT_TRUE(WriteImageFile(m_source, wim, 1));
    // A non-empty target makes StartApply ask before starting.
    QDir().mkpath(m_target + QStringLiteral("/keep"));
    int asked = 0;
    // Answering no returns Declined after a single question, writes no log and leaves only "keep"
    // in the target.
    EXPECT_EQ(StartApply(m_task, request(wim), [&asked] { ++asked; return false; }, {}), ApplyStart::Declined);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_EQ(ListTree(m_target), QStringList{QStringLiteral("keep")});

    ApplyRequest missing = request(wim);
    missing.targetFolder = m_root + QStringLiteral("/nowhere");
    // A target folder that does not exist gives NotStarted without asking, so the count stays 1.
    EXPECT_EQ(StartApply(m_task, missing, [&asked] { ++asked; return true; }, {}), ApplyStart::NotStarted);
    EXPECT_EQ(asked, 1);
}

} // namespace
