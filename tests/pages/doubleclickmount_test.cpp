// SPDX-License-Identifier: GPL-3.0-or-later
// The double-click mount of an image file that carries its own commands:
// the consent before a stored command runs, the run with real FUSE mounts
// (environment, commit on the automatic unmount, removal of the folder),
// the fall-backs to the main window and the safe removal of a mount folder.
// Every test unmounts what it mounted, also when it fails.
#include "app/doubleclickmount.h"

#include "common/language.h"
#include "common/registry.h"
#include "common/settings.h"
#include "imaging/mountlist.h"
#include "metadata/mountsettings.h"
#include "pages/core/mountapproval.h"
#include "pages/core/mountoperations.h"
#include "pages/mountsettingspage.h"
#include "support/testenv.h"
#include "wimfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <optional>
#include <unistd.h>

namespace {

// Answers the consent question with a fixed answer and counts the questions.
struct FakeDialogs : DoubleClickDialogs {
    MountConsent answer = MountConsent::Cancel;
    int asked = 0;
    QString shownCommand;
    MountConsentQuestion question;
    QStringList failures;
    MountConsent askConsent(const MountConsentQuestion& q) override
    {
        ++asked;
        shownCommand = q.mountCommand;
        question = q;
        return answer;
    }
    void showFailure(const QString& text) override { failures << text; }
};

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class DoubleClickTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        m_dir = MakeTestDir(QStringLiteral("doubleclick"));
        MakeSourceTree(m_dir + QStringLiteral("/source"));
        m_wim = m_dir + QStringLiteral("/image.wim");
        ASSERT_TRUE(WriteImageFile(m_dir + QStringLiteral("/source"), m_wim, 2));
        m_log = m_dir + QStringLiteral("/log.txt");
        m_savedSettings = AppSettings();
        AppSettings().autoMountPath = m_dir + QStringLiteral("/auto");
        AppSettings().wimTempPath = m_dir + QStringLiteral("/temp");
        // A program in a folder with a blank, so that the command quotes it.
        const QString tools = m_dir + QStringLiteral("/my tools");
        QDir().mkpath(tools);
        m_script = tools + QStringLiteral("/record.sh");
        QFile script(m_script);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "printf '%s\\n%s\\n%s\\n%s\\n' \"$1\" \"$2\" \"$CurrDir\" \"$(pwd)\" > \"$3\"\n"
                     "echo added > \"$1/added.txt\"\n");
        script.close();
        QFile::setPermissions(m_script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_command = QStringLiteral("\"%1\" %MountDir% %WimFile% %2").arg(m_script, m_log);
        RegisterDoubleClickDialogs(&m_dialogs);
    }

    void TearDown() override
    {
        RegisterDoubleClickDialogs(nullptr);
        // Only the mounts this test made: every one is below its own folder.
        if (!m_dir.isEmpty()) {
            for (const MountEntry& m : GetMountedImages()) {
                if (!m.mountPath.startsWith(m_dir + u'/'))
                    continue;
                if (!UnmountImageAt(m, false).ok)
                    RunTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), m.mountPath},
                            20000);
            }
            AppSettings() = m_savedSettings;
        }
    }

    void store(const MOUNTSETTINGS& s) { ASSERT_TRUE(WriteMountSettings(m_wim, s, AppSettings().wimTempPath)); }

    int mountsBelowDir()
    {
        int n = 0;
        for (const MountEntry& m : GetMountedImages())
            n += m.mountPath.startsWith(m_dir + u'/');
        return n;
    }

    QString m_dir, m_wim, m_log, m_script, m_command;
    Settings m_savedSettings;
    FakeDialogs m_dialogs;
};

// The cases that make real FUSE mounts. The skip is in SetUp: GTEST_SKIP in a
// helper returns only from the helper, and the test would go on to fail.
class DoubleClickFuseTest : public DoubleClickTest {
protected:
    void SetUp() override
    {
        const QString why = FuseProblem();
        if (!why.isEmpty())
            GTEST_SKIP() << "no FUSE mounts here: " << why.toStdString();
        DoubleClickTest::SetUp();
    }
};

TEST_F(DoubleClickFuseTest, RunsTheCommandAfterConsentCommitsAndRemovesTheFolder)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    s.MountRW = s.AutoUnmount = s.Commit = s.ClearDir = 1;
    store(s);
    m_dialogs.answer = MountConsent::Run;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_EQ(m_dialogs.asked, 1);
    EXPECT_EQ(m_dialogs.shownCommand, m_command) << "the question shows the command unexpanded";
    EXPECT_EQ(m_dialogs.question.folder, m_dir + QStringLiteral("/auto"));
    EXPECT_TRUE(m_dialogs.question.newFolder);
    EXPECT_TRUE(m_dialogs.question.savesChanges);
    EXPECT_TRUE(m_dialogs.question.removesFolder);
    EXPECT_TRUE(m_dialogs.failures.isEmpty()) << m_dialogs.failures.join(u'\n').toStdString();

    const QStringList lines = ReadText(m_log).split(u'\n');
    ASSERT_GE(lines.size(), 4) << ReadText(m_log).toStdString();
    const QString folder = lines[0];
    EXPECT_TRUE(folder.startsWith(m_dir + QStringLiteral("/auto/Wim"))) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith(QStringLiteral(".tmp"))) << folder.toStdString();
    EXPECT_EQ(lines[1], m_wim);
    EXPECT_EQ(lines[2], m_dir + QStringLiteral("/my tools")) << "CurrDir is the program's folder";
    EXPECT_EQ(lines[3], folder) << "the command runs in the mount folder";
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder is removed after the unmount";
    EXPECT_EQ(mountsBelowDir(), 0);
    QString listing;
    ASSERT_EQ(RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("dir"), m_wim, QStringLiteral("1")}, 60000,
                      &listing),
              0);
    EXPECT_TRUE(listing.contains(QStringLiteral("/added.txt"))) << "the unmount committed: " << listing.toStdString();
    EXPECT_EQ(RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("verify"), m_wim}), 0);

    // The approval outlives the run's own commit: it runs without a
    // question, even where nobody could be asked.
    QFile::remove(m_log);
    RegisterDoubleClickDialogs(nullptr);
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_TRUE(QFileInfo::exists(m_log));
    EXPECT_EQ(mountsBelowDir(), 0);

    // A changed command is another pair: asked again, and cancelled here.
    RegisterDoubleClickDialogs(&m_dialogs);
    QFile::remove(m_log);
    s.UnmountRunCmd = QStringLiteral("/bin/true");
    store(s);
    m_dialogs.answer = MountConsent::Cancel;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_EQ(m_dialogs.asked, 2);
    EXPECT_FALSE(QFileInfo::exists(m_log));
    EXPECT_EQ(mountsBelowDir(), 0);
}

TEST_F(DoubleClickFuseTest, MountOnlyMountsAndRunsNothing)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    s.MountPath = m_dir + QStringLiteral("/mnt");
    s.AutoUnmount = s.ClearDir = 1;
    store(s);
    m_dialogs.answer = MountConsent::MountOnly;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_EQ(m_dialogs.asked, 1);
    EXPECT_TRUE(IsStillMounted(s.MountPath)) << "the image stays mounted for the user to look at";
    EXPECT_TRUE(QFileInfo::exists(s.MountPath + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_log));
    EXPECT_FALSE(IsMountCommandApproved(m_wim, s));
    // Nothing may delete a folder an image is mounted in.
    EXPECT_FALSE(RemoveMountFolder(s.MountPath));
    EXPECT_TRUE(QFileInfo::exists(s.MountPath + QStringLiteral("/a.txt")));
}

// With nothing stored, an image without its own mount folder mounts below
// the default base: a folder a normal user can make (run as one, this is
// the case an installed program failed).
TEST_F(DoubleClickFuseTest, DefaultMountBaseServesAnImageWithoutItsOwnFolder)
{
    ResetSettingsToDefaults(QString());
    const QString base = AppSettings().autoMountPath;
    ASSERT_EQ(base, DefaultAutoMountPath());
    ASSERT_TRUE(base.startsWith(XdgStateHome() + u'/')) << base.toStdString();
    AppSettings().wimTempPath = m_dir + QStringLiteral("/temp");
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    s.AutoUnmount = s.ClearDir = 1;
    store(s);
    m_dialogs.answer = MountConsent::MountOnly;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_TRUE(m_dialogs.failures.isEmpty()) << m_dialogs.failures.join(u'\n').toStdString();
    std::optional<MountEntry> mounted;
    for (const MountEntry& m : GetMountedImages()) {
        if (m.mountPath.startsWith(base + u'/'))
            mounted = m;
    }
    ASSERT_TRUE(mounted) << "nothing is mounted below " << base.toStdString();
    EXPECT_TRUE(QFileInfo::exists(mounted->mountPath + QStringLiteral("/a.txt")));
    EXPECT_TRUE(UnmountImageAt(*mounted, false).ok);
}

// "Run mount and unmount handling" off: the file mounts as set and its
// folder opens, but no stored command runs, approved or not, and nothing is
// asked.
TEST_F(DoubleClickFuseTest, HandlingSwitchedOffMountsWithoutRunningCommands)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    s.MountPath = m_dir + QStringLiteral("/mnt");
    store(s);
    ASSERT_TRUE(ApproveMountCommand(m_wim, s));
    AppSettings().unMountAutoRunCmd = 0;
    m_dialogs.answer = MountConsent::Run;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_EQ(m_dialogs.asked, 0);
    EXPECT_TRUE(IsStillMounted(s.MountPath));
    EXPECT_FALSE(QFileInfo::exists(m_log)) << "the command ran";
    EXPECT_TRUE(m_dialogs.failures.isEmpty()) << m_dialogs.failures.join(u'\n').toStdString();
}

TEST_F(DoubleClickTest, CancelAndNoDisplayMountNothing)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    s.MountPath = m_dir + QStringLiteral("/mnt");
    s.AutoUnmount = 1;
    store(s);
    m_dialogs.answer = MountConsent::Cancel;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_EQ(m_dialogs.asked, 1);

    RegisterDoubleClickDialogs(nullptr);
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1) << "no window opens on an unapproved command";
    EXPECT_EQ(m_dialogs.asked, 1);

    EXPECT_FALSE(QFileInfo::exists(m_log));
    EXPECT_FALSE(QFileInfo::exists(s.MountPath)) << "nothing is prepared before the consent";
    EXPECT_EQ(mountsBelowDir(), 0);
}

TEST_F(DoubleClickTest, FilesItCannotMountOpenTheMainWindow)
{
    // No command: the main window, without a question.
    EXPECT_EQ(RunDoubleClickMount(m_wim), 0);
    // Not an image file, even with the settings of one inside.
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    store(s);
    const QString renamed = m_dir + QStringLiteral("/not-an-image.wim");
    QFile in(m_wim);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    bytes[0] = 'X';
    QFile out(renamed);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    EXPECT_EQ(RunDoubleClickMount(renamed), 0);
    // No mount functions bound.
    auto saved = ImagingApi.WIMMountImage;
    ImagingApi.WIMMountImage = nullptr;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 0);
    ImagingApi.WIMMountImage = saved;
    EXPECT_EQ(m_dialogs.asked, 0);
    EXPECT_FALSE(QFileInfo::exists(m_log));
}

// An approval holds for the file as it was approved, not for its path: a
// relative command runs a program inside the image.
TEST_F(DoubleClickTest, ApprovalIsBoundToTheImageNotThePath)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = QStringLiteral("./run.sh");
    s.MountPath = m_dir + QStringLiteral("/mnt");
    s.AutoUnmount = s.ClearDir = 1;
    store(s);
    ASSERT_TRUE(ApproveMountCommand(m_wim, s));
    EXPECT_TRUE(IsMountCommandApproved(m_wim, s));

    // The unchanged file runs without a question (the mount may fail where
    // there is no FUSE, and the image holds no run.sh: neither asks).
    RunDoubleClickMount(m_wim);
    EXPECT_EQ(m_dialogs.asked, 0);
    EXPECT_EQ(mountsBelowDir(), 0);

    MOUNTSETTINGS other = s;
    other.MountRW = other.Commit = 1;
    EXPECT_FALSE(IsMountCommandApproved(m_wim, other)) << "another way of mounting is another approval";

    // Another image saved at the same path with the same command.
    const QString otherSource = m_dir + QStringLiteral("/other");
    MakeSourceTree(otherSource, 1, 100);
    const QString b = m_dir + QStringLiteral("/b.wim");
    ASSERT_TRUE(WriteImageFile(otherSource, b, 2));
    ASSERT_TRUE(WriteMountSettings(b, s, AppSettings().wimTempPath));
    ASSERT_TRUE(QFile::remove(m_wim));
    ASSERT_TRUE(QFile::rename(b, m_wim));
    EXPECT_FALSE(IsMountCommandApproved(m_wim, s));
    m_dialogs.answer = MountConsent::Cancel;
    EXPECT_EQ(RunDoubleClickMount(m_wim), 1);
    EXPECT_EQ(m_dialogs.asked, 1) << "a different image at the approved path asks again";
    EXPECT_EQ(mountsBelowDir(), 0);

    // An approval of the command text alone, as stored before, no longer counts.
    QByteArray commands = s.MountRunCmd.toUtf8();
    commands.append('\0');
    const QString fileName = QString::fromLatin1(
        QCryptographicHash::hash(QFileInfo(m_wim).canonicalFilePath().toUtf8(), QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(WriteRegistryText(QString::fromUtf16(kApprovedCommandsSubKey), fileName,
                                  QString::fromLatin1(QCryptographicHash::hash(commands, QCryptographicHash::Sha256).toHex())));
    EXPECT_FALSE(IsMountCommandApproved(m_wim, s));
}

// Approvals stand in a group of their own in the settings file, not in a
// [Software] group beside the settings; approving one file drops those of
// files that are gone, and the approvals kept where earlier versions kept
// them still count until then.
TEST_F(DoubleClickTest, ApprovalsHaveAGroupOfTheirOwnAndGoWithTheirFiles)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = QStringLiteral("./run.sh");
    store(s);
    const QString gone = m_dir + QStringLiteral("/gone.wim");
    ASSERT_TRUE(QFile::copy(m_wim, gone));
    const QString kept = m_dir + QStringLiteral("/kept.wim");
    ASSERT_TRUE(QFile::copy(m_wim, kept));

    // An approval as an earlier version stored it.
    const QString valueName = QString::fromLatin1(
        QCryptographicHash::hash(QFileInfo(m_wim).canonicalFilePath().toUtf8(), QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(ApproveMountCommand(m_wim, s));
    const std::optional<QString> value = ReadRegistryText(QString::fromUtf16(kApprovedCommandsSubKey), valueName);
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(DeleteRegistryKey(QString::fromUtf16(kApprovedCommandsSubKey)));
    ASSERT_TRUE(WriteRegistryText(QString::fromUtf16(kOldApprovedCommandsSubKey), valueName, *value));
    EXPECT_TRUE(IsMountCommandApproved(m_wim, s)) << "an approval stored before still counts";

    ASSERT_TRUE(ApproveMountCommand(gone, s));
    ASSERT_TRUE(ApproveMountCommand(kept, s));
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(ApproveMountCommand(m_wim, s));
    EXPECT_TRUE(IsMountCommandApproved(m_wim, s));
    EXPECT_TRUE(IsMountCommandApproved(kept, s));

    QFile conf(SettingsFilePath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(conf.readAll());
    EXPECT_FALSE(text.contains(QStringLiteral("[Software]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[ApprovedMountCommands]"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QFileInfo(m_dir).canonicalFilePath() + QStringLiteral("/gone.wim")))
        << text.toStdString();
    const auto nameOf = [](const QString& path) {
        return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    const QStringList names = RegistryValueNames(QString::fromUtf16(kApprovedCommandsSubKey));
    const QString goneName = nameOf(QFileInfo(m_dir).canonicalFilePath() + QStringLiteral("/gone.wim"));
    EXPECT_FALSE(names.contains(goneName)) << text.toStdString();
    EXPECT_FALSE(names.contains(goneName + QStringLiteral(".file")));
    EXPECT_TRUE(names.contains(nameOf(QFileInfo(kept).canonicalFilePath()) + QStringLiteral(".file")));
}

// Every failure box of the run speaks the interface's language.
TEST_F(DoubleClickTest, FailuresAreInTheInterfaceLanguage)
{
    const QString blocker = m_dir + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        const char* language;
        const char* noBase; // the start of each failure in that language
        const char* noFolder;
    };
    for (const Case c : {Case{"Default", "建立基础挂载目录失败", "无法建立挂载目录："},
                         Case{"English", "Creating the mount base folder failed", "The mount folder cannot be made:"}}) {
        ASSERT_TRUE(LoadLanguageFromFile(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/%1.INI")
                                             .arg(QString::fromLatin1(c.language))));
        m_dialogs.failures.clear();
        // No mount folder of its own, and no base folder can be made.
        AppSettings().autoMountPath = blocker + QStringLiteral("/auto");
        MOUNTSETTINGS s;
        s.MountRunCmd = m_command;
        store(s);
        m_dialogs.answer = MountConsent::MountOnly;
        EXPECT_EQ(RunDoubleClickMount(m_wim), 0);
        ASSERT_EQ(m_dialogs.failures.size(), 1) << c.language;
        EXPECT_TRUE(m_dialogs.failures[0].startsWith(QString::fromUtf8(c.noBase))) << m_dialogs.failures[0].toStdString();
        EXPECT_TRUE(m_dialogs.failures[0].endsWith(blocker + QStringLiteral("/auto")));

        // A mount folder of its own that cannot be made.
        m_dialogs.failures.clear();
        s.MountPath = blocker + QStringLiteral("/mnt");
        store(s);
        EXPECT_EQ(RunDoubleClickMount(m_wim), 0);
        ASSERT_EQ(m_dialogs.failures.size(), 1) << c.language;
        EXPECT_TRUE(m_dialogs.failures[0].startsWith(QString::fromUtf8(c.noFolder))) << m_dialogs.failures[0].toStdString();
        EXPECT_TRUE(m_dialogs.failures[0].endsWith(s.MountPath));
    }
    LoadLanguageFromFile(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/Default.INI"));
}

TEST_F(DoubleClickTest, FolderRemovalNeverFollowsLinks)
{
    const QString outside = m_dir + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QFile::copy(m_script, outside + QStringLiteral("/keep.sh"));
    const QString folder = m_dir + QStringLiteral("/Wim1.tmp");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "/sub/link").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/keep.sh").constData(),
                        QFile::encodeName(folder + "/file-link").constData()),
              0);
    EXPECT_TRUE(RemoveMountFolder(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.sh")));

    // A link to a folder is not a folder to remove.
    const QString link = m_dir + QStringLiteral("/link-to-outside");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(RemoveMountFolder(link));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.sh")));
}

} // namespace

namespace {

TEST_F(DoubleClickFuseTest, MountedFileIsShownOnThePageButNotEditable)
{
    MOUNTSETTINGS s;
    s.MountRunCmd = m_command;
    s.MountPath = m_dir + QStringLiteral("/mnt");
    store(s);
    m_dialogs.answer = MountConsent::MountOnly;
    ASSERT_EQ(RunDoubleClickMount(m_wim), 1);
    ASSERT_TRUE(IsStillMounted(s.MountPath));
    MountSettingsPage page;
    page.setImageFile(m_wim);
    EXPECT_FALSE(page.isEditable());
    EXPECT_EQ(page.storedSettings().MountedIndex, 1u);
    auto* command = page.findChild<QLineEdit*>(QStringLiteral("mountCommand"));
    EXPECT_EQ(command->text(), m_command);
    EXPECT_TRUE(command->isReadOnly());
    EXPECT_FALSE(page.findChild<QCheckBox*>(QStringLiteral("readWrite"))->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("clearSettings"))->isEnabled());
    QTest::mouseClick(page.findChild<QCheckBox*>(QStringLiteral("autoUnmount")), Qt::LeftButton);
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("applySettings"))->isEnabled());
    // The page says why its controls are greyed.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("lockReason"))->text(), GetLanguageString(623));
}

} // namespace
