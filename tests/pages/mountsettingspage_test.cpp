// SPDX-License-Identifier: GPL-3.0-or-later
// The mount settings page driven with QTest on real image files: the rules
// of its four boxes, the image number, change detection, applying and
// clearing (checked in the file with wimlib-imagex), and the consent box of
// the double-click mount.
#include "pages/mountsettingspage.h"

#include "app/doubleclickmount.h"
#include "common/language.h"
#include "common/settings.h"
#include "pages/core/mountapproval.h"
#include "support/testenv.h"
#include "ui/doubleclickdialogs.h"
#include "wimfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QStringDecoder>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns the interface text with number n through GetLanguageString, so the checks compare
// against the page's own wording.
QString L(int n)
{
    return GetLanguageString(n);
}

class MountSettingsPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        m_dir = MakeTestDir(QStringLiteral("mountsettings"));
        // The images are rebuilt for every test, because several tests write mount settings into
        // them.
        MakeSourceTree(m_dir + QStringLiteral("/source"));
        m_wim = m_dir + QStringLiteral("/one.wim");
        m_three = m_dir + QStringLiteral("/three.wim");
        ASSERT_TRUE(WriteImageFile(m_dir + QStringLiteral("/source"), m_wim, 2));
        ASSERT_TRUE(WriteImageFile(m_dir + QStringLiteral("/source"), m_three, 1, 3));
        m_page = std::make_unique<MountSettingsPage>();
        m_page->show();
    }

    void TearDown() override { m_page.reset(); }

    QLineEdit* field(const char* name) { return m_page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return m_page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QCheckBox* box(const char* name) { return m_page->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    QSpinBox* number() { return m_page->findChild<QSpinBox*>(QStringLiteral("imageNumber")); }
    // Processes pending events first, so log text the page has queued is in place before it is
    // read.
    QString info()
    {
        QCoreApplication::processEvents();
        return m_page->messageBox()->toPlainText();
    }
    // Selects the whole editor text before typing, so the typed digits replace the number instead
    // of being inserted into it.
    void setNumber(const QString& text)
    {
        QLineEdit* edit = number()->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The file's XML as wimlib reads it (UTF-16LE with byte-order mark).
    QString imageXml(const QString& file)
    {
        const QString out = m_dir + QStringLiteral("/extracted.xml");
        EXPECT_EQ(RunTool(QStringLiteral("wimlib-imagex"),
                          {QStringLiteral("info"), file, QStringLiteral("--extract-xml"), out}),
                  0);
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringDecoder decode(QStringConverter::Utf16LE);
        return decode(f.readAll());
    }

    QString m_dir, m_wim, m_three;
    std::unique_ptr<MountSettingsPage> m_page;
};

// One click on a box; the expected state of the commit and delete-folder
// boxes afterwards.
struct BoxStep {
    const char* click; // "readWrite", "autoUnmount", "deleteFolder" or "commit"
    // Expected state after the click: commit checked, commit enabled, delete checked, delete
    // enabled.
    bool commitChecked, commitEnabled, deleteChecked, deleteEnabled;
};

TEST_F(MountSettingsPageTest, BoxRulesFollowReadWriteAndAutoUnmount)
{
    field("imageFile")->setText(m_wim);
    ASSERT_TRUE(m_page->isEditable());
    EXPECT_FALSE(box("commit")->isEnabled());
    EXPECT_FALSE(box("deleteFolder")->isEnabled());
    // Each step starts from the state the previous one left. Together they show that delete-folder
    // depends only on auto-unmount, while commit needs both read-write and auto-unmount.
    const BoxStep steps[] = {
        {"autoUnmount", false, false, false, true}, // without read-write nothing is committed
        {"readWrite", false, true, false, true},
        {"commit", true, true, false, true},
        {"deleteFolder", true, true, true, true},
        {"autoUnmount", false, false, false, false}, // off: both unchecked
        {"autoUnmount", false, true, true, true},    // on: delete-folder comes back as remembered,
                                                     // commit as stored (off)
        {"commit", true, true, true, true},
        {"readWrite", false, false, true, true}, // read-write off unchecks and disables commit
    };
    int i = 0;
    for (const BoxStep& s : steps) {
        // Names the step and the clicked box in every failure message.
        SCOPED_TRACE(testing::Message() << "step " << i++ << " clicks " << s.click);
        QTest::mouseClick(box(s.click), Qt::LeftButton);
        EXPECT_EQ(box("commit")->isChecked(), s.commitChecked);
        EXPECT_EQ(box("commit")->isEnabled(), s.commitEnabled);
        EXPECT_EQ(box("deleteFolder")->isChecked(), s.deleteChecked);
        EXPECT_EQ(box("deleteFolder")->isEnabled(), s.deleteEnabled);
    }
}

TEST_F(MountSettingsPageTest, ImageNumberWrapsAndOneImageKeepsItDisabled)
{
    field("imageFile")->setText(m_wim);
    EXPECT_FALSE(number()->isEnabled());
    // A single-image file still fills in the image name.
    EXPECT_FALSE(field("imageName")->text().isEmpty());

    field("imageFile")->setText(m_three);
    ASSERT_TRUE(number()->isEnabled());
    EXPECT_EQ(number()->value(), 1);
    // Wraps as on the mount page: 0 gives 3 and 4 gives 1.
    setNumber(QStringLiteral("0"));
    EXPECT_EQ(number()->value(), 3);
    setNumber(QStringLiteral("4"));
    EXPECT_EQ(number()->value(), 1);
    // Name and description can only be read here, not edited.
    EXPECT_TRUE(field("imageName")->isReadOnly());
    EXPECT_TRUE(field("imageDescription")->isReadOnly());
    // A changed number is a change to apply; going back to the stored one is not.
    setNumber(QStringLiteral("2"));
    EXPECT_TRUE(button("applySettings")->isEnabled());
    setNumber(QStringLiteral("1"));
    EXPECT_FALSE(button("applySettings")->isEnabled());
}

TEST_F(MountSettingsPageTest, ApplyStoresTheSettingsAndReloadShowsThem)
{
    field("imageFile")->setText(m_three);
    // Nothing is stored yet, so neither apply nor clear is possible before something changes.
    EXPECT_FALSE(button("applySettings")->isEnabled());
    EXPECT_FALSE(button("clearSettings")->isEnabled());
    // A quoted path with a space plus a %MountDir% placeholder, to show the command is stored
    // unchanged.
    const QString command = QStringLiteral("\"/opt/my tools/run.sh\" %MountDir%");
    QTest::keyClicks(field("mountCommand"), command);
    QTest::keyClicks(field("unmountCommand"), QStringLiteral("/bin/sync"));
    QTest::keyClicks(field("mountFolder"), m_dir + QStringLiteral("/mnt"));
    QTest::mouseClick(box("readWrite"), Qt::LeftButton);
    QTest::mouseClick(box("autoUnmount"), Qt::LeftButton);
    QTest::mouseClick(box("commit"), Qt::LeftButton);
    setNumber(QStringLiteral("2"));
    ASSERT_TRUE(button("applySettings")->isEnabled());
    QTest::mouseClick(button("applySettings"), Qt::LeftButton);
    // The log confirms the store with the L(179) text followed by L(21).
    EXPECT_TRUE(info().contains(L(179) + L(21))) << info().toStdString();
    EXPECT_FALSE(button("applySettings")->isEnabled());
    EXPECT_TRUE(button("clearSettings")->isEnabled());
    // What the user stores here is approved for the double-click.
    MOUNTSETTINGS stored;
    ReadMountSettings(m_three, stored);
    EXPECT_EQ(stored.MountRunCmd, command);
    EXPECT_TRUE(IsMountCommandApproved(m_three, stored));

    // Reads the XML back through wimlib-imagex, apart from the page: image 2 as the mount id, the
    // command verbatim, commit set and CLEARDIR 0 because delete-folder was never checked.
    const QString xml = imageXml(m_three);
    EXPECT_TRUE(xml.contains(QStringLiteral("MOUNTID=\"2\""))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<MOUNTRUNCMD>\"/opt/my tools/run.sh\" %MountDir%</MOUNTRUNCMD>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("COMMIT=\"1\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("CLEARDIR=\"0\"")));

    // A fresh page shows what the file stores.
    m_page = std::make_unique<MountSettingsPage>();
    field("imageFile")->setText(m_three);
    EXPECT_EQ(field("mountCommand")->text(), command);
    EXPECT_EQ(field("unmountCommand")->text(), QStringLiteral("/bin/sync"));
    EXPECT_EQ(field("mountFolder")->text(), m_dir + QStringLiteral("/mnt"));
    EXPECT_EQ(number()->value(), 2);
    EXPECT_TRUE(box("readWrite")->isChecked());
    EXPECT_TRUE(box("commit")->isChecked());
    // Commit is enabled because the stored read-write and auto-unmount are both on.
    EXPECT_TRUE(box("commit")->isEnabled());
    EXPECT_FALSE(box("deleteFolder")->isChecked());
    EXPECT_FALSE(button("applySettings")->isEnabled());
    // Commands and folder compare ignoring case; anything else counts.
    field("unmountCommand")->setText(QStringLiteral("/BIN/SYNC"));
    EXPECT_FALSE(button("applySettings")->isEnabled());
    field("unmountCommand")->setText(QStringLiteral("/bin/sync -f"));
    EXPECT_TRUE(button("applySettings")->isEnabled());
}

TEST_F(MountSettingsPageTest, ClearRemovesTheSettingsAndKeepsNothingChecked)
{
    // Settings are written straight into the file, bypassing the page, with auto-unmount and
    // ClearDir set.
    MOUNTSETTINGS s;
    s.MountRunCmd = QStringLiteral("/bin/true");
    s.MountPath = QStringLiteral("/tmp/somewhere");
    s.AutoUnmount = 1;
    s.ClearDir = 1;
    ASSERT_TRUE(WriteMountSettings(m_wim, s));
    field("imageFile")->setText(m_wim);
    // Delete-folder shows checked because the file stores ClearDir as 1.
    EXPECT_TRUE(box("deleteFolder")->isChecked());
    ASSERT_TRUE(button("clearSettings")->isEnabled());
    QTest::mouseClick(button("clearSettings"), Qt::LeftButton);
    EXPECT_TRUE(info().contains(L(180) + L(21))) << info().toStdString();
    for (const char* name : {"mountCommand", "unmountCommand", "mountFolder"})
        EXPECT_TRUE(field(name)->text().isEmpty()) << name;
    for (const char* name : {"readWrite", "autoUnmount", "commit", "deleteFolder"})
        EXPECT_FALSE(box(name)->isChecked()) << name;
    EXPECT_FALSE(box("commit")->isEnabled());
    EXPECT_FALSE(box("deleteFolder")->isEnabled());
    EXPECT_FALSE(button("clearSettings")->isEnabled());
    EXPECT_FALSE(button("applySettings")->isEnabled());
    // The file's XML no longer holds the command or the folder rule, and HasImageMountCommand
    // agrees.
    const QString xml = imageXml(m_wim);
    EXPECT_FALSE(xml.contains(QStringLiteral("MOUNTRUNCMD"))) << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("CLEARDIR")));
    EXPECT_FALSE(HasImageMountCommand(m_wim));
}

TEST_F(MountSettingsPageTest, FilesThatCannotBeChangedAreShownOnly)
{
    // A missing file, a file that is no image and a part of a split set:
    // nothing to edit, and the page says why.
    const QString big = m_dir + QStringLiteral("/big");
    MakeSourceTree(big, 2, 200000);
    // Splitting at 150000 bytes an image of the larger tree must give at least two parts.
    ASSERT_TRUE(WriteImageFile(big, m_dir + QStringLiteral("/big.wim"), 0));
    const QStringList parts = SplitImageFile(m_dir + QStringLiteral("/big.wim"), m_dir + QStringLiteral("/part.swm"), 150000);
    ASSERT_GE(parts.size(), 2);
    // Each path with the number of the text the lock label must then show.
    const struct {
        QString path;
        int reason;
    } cases[] = {{m_dir + QStringLiteral("/missing.wim"), 621},
                 {m_dir + QStringLiteral("/source/a.txt"), 624},
                 {parts.at(0), 622}};
    auto* reason = m_page->findChild<QLabel*>(QStringLiteral("lockReason"));
    ASSERT_NE(reason, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        field("imageFile")->setText(c.path);
        EXPECT_FALSE(m_page->isEditable());
        EXPECT_FALSE(box("readWrite")->isEnabled());
        EXPECT_FALSE(box("autoUnmount")->isEnabled());
        // Typing into the command field still leaves apply disabled, since nothing can be stored
        // for this file.
        QTest::keyClicks(field("mountCommand"), QStringLiteral("x"));
        EXPECT_FALSE(button("applySettings")->isEnabled());
        EXPECT_TRUE(reason->isVisible());
        EXPECT_EQ(reason->text(), L(c.reason));
        EXPECT_FALSE(reason->text().isEmpty());
    }
    // Back on an editable file the page is editable again and the lock label is hidden.
    field("imageFile")->setText(m_wim);
    EXPECT_TRUE(m_page->isEditable());
    EXPECT_FALSE(reason->isVisible()) << "an editable file needs no reason";
}

TEST(MountConsentBox, ShowsFileAndCommandsAsStoredAndDefaultsToCancel)
{
    if (!PageTestSetupProblem().isEmpty())
        GTEST_SKIP() << PageTestSetupProblem().toStdString();
    // The box is only built by BuildMountConsentBox and never shown, so its text and buttons can
    // be read directly.
    QMessageBox box;
    MountConsentQuestion q;
    q.imageFile = QStringLiteral("/home/u/Downloads/x.wim");
    q.mountCommand = QStringLiteral("\"%MountDir%/setup\" -q");
    q.folder = QStringLiteral("/home/u/mnt");
    BuildMountConsentBox(box, q);
    EXPECT_TRUE(box.text().contains(QStringLiteral("/home/u/Downloads/x.wim")));
    EXPECT_TRUE(box.text().contains(QStringLiteral("\"%MountDir%/setup\" -q")));
    // No unmount command is set, so the line that starts with L(188) must be absent.
    EXPECT_FALSE(box.text().contains(L(188))) << "no empty unmount line";
    // Cancel is the default button, so pressing Enter does not run the command.
    EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Cancel));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), L(403));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), L(404));
    // Yes runs the command, No only mounts, and Cancel or Escape cancels.
    EXPECT_EQ(MountConsentFromButton(QMessageBox::Yes), MountConsent::Run);
    EXPECT_EQ(MountConsentFromButton(QMessageBox::No), MountConsent::MountOnly);
    EXPECT_EQ(MountConsentFromButton(QMessageBox::Cancel), MountConsent::Cancel);
    EXPECT_EQ(MountConsentFromButton(QMessageBox::Escape), MountConsent::Cancel);

    // Rebuilding the same box with an unmount command adds that line after its L(188) prefix.
    q.unmountCommand = QStringLiteral("b --now");
    BuildMountConsentBox(box, q);
    EXPECT_TRUE(box.text().contains(L(188) + QStringLiteral("b --now")));
}

// The question says what the run does to the image and its folder.
TEST(MountConsentBox, SaysHowTheImageIsMountedAndWhatHappensToTheFolder)
{
    if (!PageTestSetupProblem().isEmpty())
        GTEST_SKIP() << PageTestSetupProblem().toStdString();
    // Each case sets the four flags of the question and lists texts that must and must not appear.
    struct Case {
        const char* name;
        bool newFolder, readWrite, savesChanges, removesFolder;
        QStringList shown, notShown;
    };
    // The folder line is the L(186) text followed by the path.
    const QString folder = L(186) + QStringLiteral("/srv/mnt");
    // The first case expects the folder line to end right after the path; the new-folder case
    // expects L(552) appended to it instead.
    const Case cases[] = {
        {"read-only into its own folder", false, false, false, false, {folder + u'\n', L(551)},
         {L(549), L(550), L(552), L(553)}},
        {"read-write, saved back, folder removed", false, true, true, true, {L(549), L(553)}, {L(550), L(551)}},
        {"read-write, not saved", false, true, false, false, {L(550)}, {L(549), L(551), L(553)}},
        {"a new folder in the base", true, false, false, true, {folder + L(552), L(553)}, {}},
    };
    for (const Case& c : cases) {
        MountConsentQuestion q;
        q.imageFile = QStringLiteral("/x.wim");
        q.mountCommand = QStringLiteral("./run.sh");
        q.folder = QStringLiteral("/srv/mnt");
        q.newFolder = c.newFolder;
        q.readWrite = c.readWrite;
        q.savesChanges = c.savesChanges;
        q.removesFolder = c.removesFolder;
        QMessageBox box;
        BuildMountConsentBox(box, q);
        for (const QString& text : c.shown)
            EXPECT_TRUE(box.text().contains(text)) << c.name << ": " << text.toStdString();
        for (const QString& text : c.notShown)
            EXPECT_FALSE(box.text().contains(text)) << c.name << ": " << text.toStdString();
    }
}

} // namespace
