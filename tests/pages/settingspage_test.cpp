// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page in the main window with the real pages: saving, the
// saved values coming back, the folder checks, drops, the mirrored boxes on
// the other pages, and a clean run from the page.
#include "ui/settingspage.h"

#include "app/commandline.h"
#include "common/language.h"
#include "common/registry.h"
#include "common/settings.h"
#include "common/systemwidth.h"
#include "pagedriver.h"
#include "pages/pagetext.h"
#include "pages/registerpages.h"
#include "support/testenv.h"
#include "ui/mainwindow.h"
#include "wimfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the settings page inside a real main window with every page registered, and checks what
// it writes to the registry store and the settings file. Each test starts with the settings file
// removed and the settings reloaded, and keeps a copy of AppSettings that TearDown puts back.
// Widgets are reached by object name through the child lookups. The tests cover saving at both box
// states, restoring the saved values, a mount base that cannot be made, drops on the folder
// fields, the confirmed cleaning on a worker, and the width check behind the extension buttons.
QString Stored(const QString& name)
{
    return ReadRegistryText(QString::fromUtf16(kSettingsSubKey), name).value_or(QStringLiteral("(missing)"));
}

// A missing value reads as 999, so it fails every comparison against the 0, 1 or compress numbers
// the tests expect instead of passing as a zero.
uint32_t StoredNumber(const QString& name)
{
    return ReadRegistryNumber(QString::fromUtf16(kSettingsSubKey), name).value_or(999);
}

// Each test gets a fresh main window opened on the settings page, built from freshly registered
// page factories.
class SettingsPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        PageTestSetupProblem();
        // Removing the file before loading keeps a save from an earlier test from leaking into the
        // values this test starts with.
        QFile::remove(SettingsFilePath());
        LoadSettings(QCoreApplication::applicationDirPath());
        // Saving changes the global AppSettings (the save test reads clearHint from it), so a copy
        // is kept for TearDown.
        m_saved = AppSettings();
        m_dir = MakeTestDir(QStringLiteral("settings"));
        // The window builds its pages through these factories; TearDown empties every slot again.
        RegisterKestrelPages();
        CommandLine cmd;
        cmd.args = QStringList{QStringLiteral("Kestrel")};
        // The command line carries only the program name, so the window opens with no task to run.
        m_window = std::make_unique<MainWindow>(RunMode{}, cmd);
        m_window->showPage(kPageSettings);
        m_window->show();
        // Lets the show and page switch be handled before the page is looked up.
        QCoreApplication::processEvents();
        // qobject_cast gives null if the page is missing or of another class, and the ASSERT then
        // stops the test before any use.
        m_page = qobject_cast<SettingsPage*>(m_window->page(kPageSettings));
        ASSERT_TRUE(m_page);
    }
    void TearDown() override
    {
        // The window and all its pages are gone before the factory slots are emptied and the
        // settings restored.
        m_window.reset();
        for (int i = 0; i < kPageCount; ++i)
            RegisterPageFactory(i, {});
        AppSettings() = m_saved;
        // Deleting the file again leaves the next test, or the next program run, without this
        // test's saves.
        QFile::remove(SettingsFilePath());
    }

    // Looks up by object name on the settings page only; an unknown name gives null, which the
    // tests then dereference.
    template <typename T>
    T* child(const char* name) const
    {
        return m_page->findChild<T*>(QString::fromLatin1(name));
    }
    QCheckBox* box(const char* name) const { return child<QCheckBox>(name); }
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
    // Same lookup on another page, used to check the boxes that mirror the settings.
    QCheckBox* boxOn(int page, const char* name) const
    {
        return m_window->page(page)->findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    QString log() const { return m_page->messageBox()->toPlainText(); }
    // Sends enter then drop to the page itself, at the centre of the target widget mapped into
    // page coordinates, so the page must work out which field lies under the point.
    void drop(const QString& path, QWidget* at)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint pos = at->mapTo(m_page, at->rect().center());
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_page, &enter);
        // A rejected enter makes the ASSERT leave drop early, so no drop event is sent.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_page, &event);
    }

    Settings m_saved;
    QString m_dir;
    std::unique_ptr<MainWindow> m_window;
    SettingsPage* m_page = nullptr;
};

// The object names of the settings boxes; kValueNames holds the stored value names in the same
// order.
const char* const kBoxes[] = {"clearHint",          "dblClickOpenDir", "unMountAutoRunCmd", "dblClickUnMountImage",
                              "dblClickUnMountAll", "autoOpenPath",    "unixData"};
const char* const kValueNames[] = {"ClearHint",          "DblClickOpenDir", "UnMountAutoRunCmd", "DblClickUnMountImage",
                                   "DblClickUnMountAll", "AutoOpenPath",    "UnixData"};

TEST_F(SettingsPageTest, SaveWritesEveryValueAndMirrorsTheOtherPages)
{
    EXPECT_FALSE(m_page->logShown()) << "the help text shows while the page is idle";
    // Every box flips, at two different starting states, so that no value
    // can pass by staying at its default.
    for (int round = 0; round < 2; ++round) {
        // Round 0 turns every box off and round 1 turns every box on, so each stored value must
        // change between the rounds.
        const bool on = round == 1;
        for (const char* name : kBoxes)
            box(name)->setChecked(on);
        const QString mountBase = m_dir + QStringLiteral("/base%1").arg(round);
        // The temp folder sits two levels below the test folder, so the save has to create the
        // missing parent as well.
        const QString temp = m_dir + QStringLiteral("/deep/temp%1").arg(round);
        edit("mountBaseFolder")->setText(mountBase);
        edit("tempFolder")->setText(temp);
        child<QComboBox>("compressType")->setCurrentIndex(round);
        QTest::mouseClick(child<QPushButton>("saveSettings"), Qt::LeftButton);

        for (const char* value : kValueNames)
            EXPECT_EQ(StoredNumber(QString::fromLatin1(value)), on ? 1u : 0u) << value;
        // The combo index is stored plus one: index 0 stores 1, index 1 stores 2.
        EXPECT_EQ(StoredNumber(QStringLiteral("CompressType")), uint32_t(round + 1));
        EXPECT_EQ(Stored(QStringLiteral("AutoMountPath")), mountBase);
        EXPECT_EQ(Stored(QStringLiteral("WimTempPath")), temp);
        // The language is stored as an empty text, not left out, which would read as "(missing)".
        EXPECT_EQ(Stored(QStringLiteral("Language")), QString());
        EXPECT_TRUE(QFileInfo(mountBase).isDir());
        EXPECT_TRUE(QFileInfo(temp).isDir());
        EXPECT_EQ(AppSettings().clearHint, on ? 1u : 0u);

        // The boxes of the other pages that show the same options follow.
        EXPECT_EQ(boxOn(kPageMount, "doubleClickOpensFolder")->isChecked(), on);
        EXPECT_EQ(boxOn(kPageMount, "doubleClickUnmounts")->isChecked(), on);
        EXPECT_EQ(boxOn(kPageMount, "headerUnmountsAll")->isChecked(), on);
        EXPECT_EQ(boxOn(kPageMount, "openWhenDone")->isChecked(), on);
        for (int page : {kPageMount, kPageCapture, kPageExport})
            EXPECT_EQ(boxOn(page, "clearBeforeTask")->isChecked(), on) << page;
    }
    // After both rounds the file holds the second save, where every box was on.
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("ClearHint=dword:00000001"));
    EXPECT_TRUE(m_page->logShown());
    // The log must hold text 229 directly followed by text 21.
    EXPECT_TRUE(log().contains(L(229) + L(21))) << log().toStdString();
}

TEST_F(SettingsPageTest, DefaultsBringBackTheSavedValues)
{
    // Taken before any widget changes, since the button restores from the stored settings, not
    // from the widgets.
    const Settings before = AppSettings();
    for (const char* name : kBoxes)
        box(name)->setChecked(false);
    edit("mountBaseFolder")->setText(QStringLiteral("/elsewhere"));
    edit("tempFolder")->setText(QStringLiteral("/elsewhere/too"));
    child<QComboBox>("compressType")->setCurrentIndex(0);
    QTest::mouseClick(child<QPushButton>("defaultSettings"), Qt::LeftButton);
    // Every box comes back checked, so the stored settings have all these options on at this
    // point.
    for (const char* name : kBoxes)
        EXPECT_TRUE(box(name)->isChecked()) << name;
    EXPECT_EQ(edit("mountBaseFolder")->text(), before.autoMountPath);
    EXPECT_EQ(edit("tempFolder")->text(), before.wimTempPath);
    // Mirrors the plus-one storage checked in the save test.
    EXPECT_EQ(child<QComboBox>("compressType")->currentIndex(), int(before.compressType) - 1);
    // The file was removed in SetUp, so its absence shows the restore wrote nothing.
    EXPECT_FALSE(QFileInfo::exists(SettingsFilePath())) << "restoring writes nothing";
    EXPECT_TRUE(log().contains(L(228) + L(21))) << log().toStdString();
}

TEST_F(SettingsPageTest, AnUnwritableMountBaseStillSavesTheValues)
{
    // A folder below a file can never be made, whoever runs the test.
    const QString blocker = m_dir + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Creating this folder fails because its parent is a plain file.
    const QString mountBase = blocker + QStringLiteral("/base");
    edit("mountBaseFolder")->setText(mountBase);
    edit("tempFolder")->setText(m_dir + QStringLiteral("/temp"));
    box("autoOpenPath")->setChecked(false);
    // Called directly rather than through the button.
    m_page->saveSettings();
    // The values are stored even though the folder could not be made.
    EXPECT_EQ(Stored(QStringLiteral("AutoMountPath")), mountBase);
    EXPECT_EQ(StoredNumber(QStringLiteral("AutoOpenPath")), 0u);
    // Texts 255 and 256 appear on consecutive lines, 257 does not appear, and text 21 ends the
    // log.
    EXPECT_TRUE(log().contains(L(255) + u'\n' + L(256))) << log().toStdString();
    EXPECT_FALSE(log().contains(L(257)));
    EXPECT_TRUE(log().trimmed().endsWith(L(21)));
}

TEST_F(SettingsPageTest, DropsFillTheFieldUnderThePointAndOnlyWithFolders)
{
    const QString before = edit("mountBaseFolder")->text();
    const QString file = m_dir + QStringLiteral("/a.wim");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A file dropped on a field is refused, leaving the field unchanged.
    drop(file, edit("mountBaseFolder"));
    EXPECT_EQ(edit("mountBaseFolder")->text(), before) << "a file changes nothing";
    // A folder dropped on the save button lands in neither field.
    drop(m_dir, child<QPushButton>("saveSettings"));
    EXPECT_EQ(edit("mountBaseFolder")->text(), before);
    EXPECT_NE(edit("tempFolder")->text(), m_dir) << "a folder dropped outside the fields changes nothing";
    drop(m_dir, edit("tempFolder"));
    EXPECT_EQ(edit("tempFolder")->text(), m_dir);
    drop(m_dir, edit("mountBaseFolder"));
    EXPECT_EQ(edit("mountBaseFolder")->text(), m_dir);
    // Drops only fill fields; nothing is saved.
    EXPECT_FALSE(QFileInfo::exists(SettingsFilePath()));
}

TEST_F(SettingsPageTest, CleaningRunsOnAWorkerAndLogsTheStep)
{
    const QString temp = m_dir + QStringLiteral("/temp");
    // A nested folder with a file checks that cleaning removes whole subtrees, not just top-level
    // files.
    QDir().mkpath(temp + QStringLiteral("/old/older"));
    QFile f(temp + QStringLiteral("/old/older/x.tmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    edit("tempFolder")->setText(temp);
    // The question comes first; No leaves everything.
    {
        BoxAnswerer no({QMessageBox::No});
        // Declining the question makes cleanFolder return false and start no work.
        EXPECT_FALSE(m_page->cleanFolder(SettingsPage::WorkFolder::Temporary));
        EXPECT_EQ(no.count(), 1);
        EXPECT_EQ(no.titles().value(0), L(221));
        // Text 232 appears only in the mount base question, as checked at the end of this test.
        EXPECT_FALSE(no.texts().value(0).contains(L(232))) << "the temporary folder spares nothing";
    }
    EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("/old")));
    {
        BoxAnswerer yes({QMessageBox::Yes});
        // Accepting returns true as soon as the worker starts; the page stays locked until
        // isCleaning turns false.
        ASSERT_TRUE(m_page->cleanFolder(SettingsPage::WorkFolder::Temporary));
        EXPECT_TRUE(m_page->isLocked()) << "the page waits for the worker, locked";
        ASSERT_TRUE(WaitUntil([this] { return !m_page->isCleaning(); }));
    }
    // The temp folder itself remains; only its contents are removed.
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(log().contains(L(225) + L(21))) << log().toStdString();
    EXPECT_FALSE(m_page->isLocked());

    // The mount base question names the mounted folders it spares.
    edit("mountBaseFolder")->setText(m_dir + QStringLiteral("/missing"));
    BoxAnswerer yesAgain({QMessageBox::Yes});
    ASSERT_TRUE(m_page->cleanFolder(SettingsPage::WorkFolder::MountBase));
    ASSERT_TRUE(WaitUntil([this] { return !m_page->isCleaning(); }));
    EXPECT_TRUE(yesAgain.texts().value(0).contains(L(232)));
    // For this step the log holds text 224 followed by text 22, not 21.
    EXPECT_TRUE(log().contains(L(224) + L(22))) << "a missing folder fails: " << log().toStdString();
}

TEST(SettingsPageWidth, RegisterButtonsFollowTheSystemWidth)
{
    // Each case gives the machine name, whether the build is 64-bit, and whether the two match.
    struct Case {
        const char* machine;
        bool build64;
        bool usable;
    } const cases[] = {
        {"x86_64", true, true}, {"x86_64", false, false}, {"i686", false, true},
        {"i686", true, false},  {"aarch64", false, true}, {"", false, true},
    };
    // An empty machine name counts as usable, as does aarch64 for a 32-bit build.
    for (const Case& c : cases)
        EXPECT_EQ(BuildMatchesSystemWidth(QString::fromLatin1(c.machine), c.build64), c.usable) << c.machine;
    // The page asks the same check with the running machine and the build's own width.
    EXPECT_EQ(SettingsPage::ExtensionButtonsUsable(), BuildMatchesSystemWidth(SystemMachine()));
}

} // namespace
