// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/settings.h"
#include "common/registry.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Raw values written under this subkey land where LoadSettings reads them, so tests can store text
// of any type or length.
const QString kKey = QString::fromUtf16(kSettingsSubKey);
// Passed to every load. DefaultFoldersBelongToTheUser checks that no default lies under it.
const QString kAppDir = QStringLiteral("/opt/kestrel/x64");

class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Removing the file before and after each test means every test starts with no stored
        // values.
        QFile::remove(SettingsFilePath());
        // Saved because DefaultFoldersBelongToTheUser changes XDG_STATE_HOME, and TearDown writes
        // it back.
        m_state = qgetenv("XDG_STATE_HOME");
    }
    void TearDown() override
    {
        QFile::remove(SettingsFilePath());
        ::setenv("XDG_STATE_HOME", m_state.constData(), 1);
    }
    QByteArray m_state;
};

TEST_F(SettingsTest, NoFileGivesTheDefaults)
{
    // Set beforehand to show whether loading overwrites the language when nothing is stored.
    AppSettings().language = QStringLiteral("untouched");
    LoadSettings(kAppDir);
    const Settings& s = AppSettings();
    // Each of the six flags defaults to 1.
    for (uint32_t flag : {s.autoOpenPath, s.dblClickUnMountAll, s.dblClickUnMountImage, s.unMountAutoRunCmd,
                          s.dblClickOpenDir, s.clearHint})
        EXPECT_EQ(flag, 1u);
    EXPECT_EQ(s.autoMountPath, DefaultAutoMountPath());
    EXPECT_EQ(s.wimTempPath, SystemTempPath());
    EXPECT_TRUE(s.wimTempPath.endsWith(u'/'));
    EXPECT_EQ(s.compressType, 3u);
    EXPECT_EQ(s.language, QStringLiteral("untouched")) << "the language name is not reset";
    EXPECT_FALSE(QFileInfo::exists(SettingsFilePath())) << "reading must not create the file";
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip)
{
    Settings in;
    in.autoOpenPath = 0;
    in.dblClickUnMountAll = 7; // any non-zero flag is saved as set
    in.dblClickUnMountImage = 0;
    in.unMountAutoRunCmd = 1;
    in.dblClickOpenDir = 0;
    in.clearHint = 0;
    in.autoMountPath = QDir::homePath() + QStringLiteral("/mounts");
    in.wimTempPath = QDir::homePath() + QStringLiteral("/wimtemp/");
    in.language = QStringLiteral("English");
    in.compressType = 4;
    // Saving also creates the mount base folder, which the next line checks.
    SaveSettings(in);
    EXPECT_TRUE(QFileInfo(in.autoMountPath).isDir()) << "saving creates the mount base folder";

    // Resetting first ensures the values checked below come from the file, not from state left in
    // memory.
    ResetSettingsToDefaults(kAppDir);
    LoadSettings(kAppDir);
    const Settings& s = AppSettings();
    EXPECT_EQ(s.autoOpenPath, 0u);
    // The 7 saved above is loaded back as 1.
    EXPECT_EQ(s.dblClickUnMountAll, 1u);
    EXPECT_EQ(s.dblClickUnMountImage, 0u);
    EXPECT_EQ(s.unMountAutoRunCmd, 1u);
    EXPECT_EQ(s.dblClickOpenDir, 0u);
    EXPECT_EQ(s.clearHint, 0u);
    EXPECT_EQ(s.autoMountPath, in.autoMountPath);
    EXPECT_EQ(s.wimTempPath, in.wimTempPath);
    EXPECT_EQ(s.language, QStringLiteral("English"));
    EXPECT_EQ(s.compressType, 4u);
}

TEST_F(SettingsTest, ReadRulesForStoredValues)
{
    struct Case {
        uint32_t stored;
        uint32_t expected;
    };
    // Stored values above 4 read as 4, including one with only the high bit set, while 0 and 4
    // stay as they are.
    for (Case c : {Case{9, 4}, Case{0, 0}, Case{4, 4}, Case{0x80000000u, 4}}) {
        WriteSettingNumber(QStringLiteral("CompressType"), c.stored);
        LoadSettings(kAppDir);
        EXPECT_EQ(AppSettings().compressType, c.expected) << "stored " << c.stored;
    }

    WriteSettingNumber(QStringLiteral("ClearHint"), 5);
    LoadSettings(kAppDir);
    // Only non-zero is required here, not the exact stored 5.
    EXPECT_NE(AppSettings().clearHint, 0u);
}

TEST_F(SettingsTest, PathsExpandEnvironmentAndLanguageDoesNot)
{
    ::setenv("KESTREL_T_BASE", "/data/wim", 1);
    // Path values have %NAME% expanded: "%KESTREL_T_BASE%/mnt" becomes "/data/wim/mnt".
    WriteRegistryText(kKey, QStringLiteral("AutoMountPath"), QStringLiteral("%KESTREL_T_BASE%/mnt"));
    WriteRegistryText(kKey, QStringLiteral("WimTempPath"), QStringLiteral("%KESTREL_T_BASE%/tmp/"));
    WriteRegistryText(kKey, QStringLiteral("Language"), QStringLiteral("%KESTREL_T_BASE%"));
    LoadSettings(kAppDir);
    EXPECT_EQ(AppSettings().autoMountPath, QStringLiteral("/data/wim/mnt"));
    EXPECT_EQ(AppSettings().wimTempPath, QStringLiteral("/data/wim/tmp/"));
    EXPECT_EQ(AppSettings().language, QStringLiteral("%KESTREL_T_BASE%"));
}

TEST_F(SettingsTest, OverlongTextKeepsTheDefault)
{
    // The length limit lies between these two values: 511 characters are accepted, and 512 are
    // rejected, leaving the default.
    WriteRegistryText(kKey, QStringLiteral("AutoMountPath"), QString(511, u'a'));
    WriteRegistryText(kKey, QStringLiteral("WimTempPath"), QString(512, u'b'));
    LoadSettings(kAppDir);
    EXPECT_EQ(AppSettings().autoMountPath, QString(511, u'a'));
    EXPECT_EQ(AppSettings().wimTempPath, SystemTempPath());
}

TEST_F(SettingsTest, ValueOfTheWrongTypeGivesTheDefault)
{
    // A number stored as text, and a path stored as a number, both fall back to their defaults.
    WriteRegistryText(kKey, QStringLiteral("CompressType"), QStringLiteral("1"));
    WriteSettingNumber(QStringLiteral("AutoMountPath"), 1);
    LoadSettings(kAppDir);
    EXPECT_EQ(AppSettings().compressType, 3u);
    EXPECT_EQ(AppSettings().autoMountPath, DefaultAutoMountPath());
}

// The default folders are the user's own: a normal user can make them, and
// mount into them, wherever the program is installed.
TEST_F(SettingsTest, DefaultFoldersBelongToTheUser)
{
    const QString state = MakeTestDir(QStringLiteral("state"));
    ::setenv("XDG_STATE_HOME", QFile::encodeName(state).constData(), 1);
    LoadSettings(kAppDir);
    const Settings& s = AppSettings();
    // The default mount folder is XDG_STATE_HOME + "/kestrel/MountPath".
    EXPECT_EQ(s.autoMountPath, state + QStringLiteral("/kestrel/MountPath"));
    for (const QString& folder : {s.autoMountPath, s.wimTempPath}) {
        EXPECT_FALSE(folder.startsWith(kAppDir)) << folder.toStdString();
        ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(::access(QFile::encodeName(folder).constData(), W_OK), 0) << folder.toStdString();
        if (folder == s.autoMountPath) {
            // Only the mount folder's owner is checked; the temp folder only has to be writable.
            EXPECT_EQ(st.st_uid, ::getuid());
        }
    }

    // A relative XDG_STATE_HOME is ignored, as the base directory rules say.
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    // A relative value is ignored, so the default falls back to the home folder's ".local/state".
    EXPECT_EQ(DefaultAutoMountPath(), QDir::homePath() + QStringLiteral("/.local/state/kestrel/MountPath"));

    // A stored value still wins, %NAME% expanded.
    ::setenv("KESTREL_T_MOUNTS", QFile::encodeName(state).constData(), 1);
    WriteRegistryText(kKey, QStringLiteral("AutoMountPath"), QStringLiteral("%KESTREL_T_MOUNTS%/mine"));
    LoadSettings(kAppDir);
    EXPECT_EQ(AppSettings().autoMountPath, state + QStringLiteral("/mine"));
}

TEST_F(SettingsTest, DeleteSettingFallsBackToTheDefault)
{
    WriteSettingNumber(QStringLiteral("AutoOpenPath"), 0);
    DeleteSetting(QStringLiteral("AutoOpenPath"));
    // Once the stored 0 is deleted, the read returns the supplied default of 1.
    EXPECT_EQ(ReadSettingNumber(QStringLiteral("AutoOpenPath"), 1), 1u);
}

} // namespace
