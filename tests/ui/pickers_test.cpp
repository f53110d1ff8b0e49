// SPDX-License-Identifier: GPL-3.0-or-later
#include "uitestutil.h"

#include "common/language.h"
#include "support/testenv.h"
#include "ui/pickers.h"
#include "ui/qttranslation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

// "fileNameEdit" is the object name of the name box inside Qt's own (non-native) file dialog; the
// tests read and type the chosen path through it.
QLineEdit* NameBox(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Each test loads the default language and gets a new folder from MakeTestDir, so remembered
// folders and created names start from a known place.
class PickersTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLanguageFromFile(DefaultLanguageFile()));
        m_dir = MakeTestDir(QStringLiteral("pick"));
    }
    QString m_dir;
};

TEST_F(PickersTest, NewFolderButtonTwiceMakesNumberedName)
{
    QString boxAfterSecond;
    // The handler is set up before the picker call because that call blocks until the dialog
    // closes. The handler must end the dialog with accept or reject, or the call never returns.
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(m_dir);
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("newFolderButton"));
        ASSERT_NE(button, nullptr);
        // The button text is checked against the Chinese label, which shows that the default
        // language reached Qt's dialog.
        EXPECT_EQ(button->text(), QStringLiteral("新建文件夹"));
        // Two clicks in the same folder give "新建文件夹" and then "新建文件夹 (2)". The second click leaves
        // the full path of the new folder in the name box, and accept returns that path.
        button->click();
        button->click();
        boxAfterSecond = NameBox(dialog)->text();
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString picked = PickFolder(nullptr, QStringLiteral("title"), GetLanguageString(345));
    const QString first = m_dir + QStringLiteral("/新建文件夹");
    const QString second = m_dir + QStringLiteral("/新建文件夹 (2)");
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_TRUE(QFileInfo(second).isDir());
    EXPECT_EQ(boxAfterSecond, second);
    EXPECT_EQ(picked, second);
    // For a folder pick, the remembered folder is the one the dialog showed (m_dir), not the
    // folder that was picked.
    EXPECT_EQ(RememberedFolder(PickerKind::Folder), m_dir);
}

TEST_F(PickersTest, FileOrFolderTakesTypedFolderAndFile)
{
    ASSERT_TRUE(QDir(m_dir).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(WriteUtf16File(m_dir + QStringLiteral("/sub/a.wim"), QStringLiteral("x")));
    // Each call types into the name box and accepts. Relative text is read against m_dir and
    // absolute text is taken as it is.
    const auto typeAndOpen = [this](const QString& typed) {
        WhenModal([this, typed](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(m_dir);
            NameBox(dialog)->setText(typed);
            static_cast<QDialog*>(dialog)->accept();
        });
        return PickFileOrFolder(nullptr);
    };
    // "sub/" gives m_dir/sub with no trailing slash. A picked folder becomes the remembered folder
    // itself, while a picked file (next pair) leaves its containing folder, here sub again.
    EXPECT_EQ(typeAndOpen(QStringLiteral("sub/")), m_dir + QStringLiteral("/sub"));
    EXPECT_EQ(RememberedFolder(PickerKind::FileOrFolder), m_dir + QStringLiteral("/sub"));
    EXPECT_EQ(typeAndOpen(m_dir + QStringLiteral("/sub/a.wim")), m_dir + QStringLiteral("/sub/a.wim"));
    EXPECT_EQ(RememberedFolder(PickerKind::FileOrFolder), m_dir + QStringLiteral("/sub"));

    // A cancelled dialog gives nothing and keeps the remembered folder.
    WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(PickFileOrFolder(nullptr).isEmpty());
    EXPECT_EQ(RememberedFolder(PickerKind::FileOrFolder), m_dir + QStringLiteral("/sub"));
}

// Only one modal is handled and name.WIM already exists, so the call returns only if the picker
// does not ask before overwriting.
TEST_F(PickersTest, SaveProposesNameWithFirstExtensionAndNeverAsks)
{
    const QString existing = m_dir + QStringLiteral("/name.WIM");
    ASSERT_TRUE(WriteUtf16File(existing, QStringLiteral("x")));
    QString proposed;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        proposed = NameBox(dialog)->text();
        dialog->setDirectory(m_dir);
        NameBox(dialog)->setText(QStringLiteral("name.WIM"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // The proposed name is the default name "name" plus the first pattern's extension ".WIM", read
    // from the box before anything is typed.
    EXPECT_EQ(PickSaveFile(nullptr, QStringLiteral("t"), QStringLiteral("WIM"), QStringLiteral("*.WIM;*.ESD"), QStringLiteral("name")),
              existing);
    EXPECT_EQ(proposed, QStringLiteral("name.WIM"));
    EXPECT_EQ(RememberedFolder(PickerKind::SaveFile), m_dir);
}

// The save picker starts where the field's name points, not in the home
// folder or wherever the last pick went; an empty field leaves it to the
// remembered folder.
TEST_F(PickersTest, SaveStartsInTheFolderOfItsField)
{
    QDir(m_dir).mkpath(QStringLiteral("field"));
    QDir(m_dir).mkpath(QStringLiteral("last"));
    // The two rounds run in order. Round one starts in field/ and picks last/out.wim, which makes
    // last/ the remembered folder. Round two has an empty field, so it must start in last/.
    for (const QString& field : {m_dir + QStringLiteral("/field/target.wim"), QString()}) {
        SCOPED_TRACE(field.toStdString());
        QString started;
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            started = dialog->directory().absolutePath();
            dialog->setDirectory(m_dir + QStringLiteral("/last"));
            NameBox(dialog)->setText(QStringLiteral("out.wim"));
            static_cast<QDialog*>(dialog)->accept();
        });
        EXPECT_EQ(PickSaveFile(nullptr, QStringLiteral("t"), QStringLiteral("WIM"), QStringLiteral("*.WIM"),
                               QStringLiteral("name"), field),
                  m_dir + QStringLiteral("/last/out.wim"));
        EXPECT_EQ(started, field.isEmpty() ? m_dir + QStringLiteral("/last") : m_dir + QStringLiteral("/field"));
    }
}

TEST_F(PickersTest, OpenStartsInRememberedFolder)
{
    const QString file = m_dir + QStringLiteral("/image.wim");
    ASSERT_TRUE(WriteUtf16File(file, QStringLiteral("x")));
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        dialog->setDirectory(m_dir);
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();
    });
    // selectFile picks the file directly. Accepting remembers m_dir for OpenFile, and the second
    // dialog is expected to start there without setDirectory.
    EXPECT_EQ(PickOpenFile(nullptr, QStringLiteral("t"), QStringLiteral("WIM"), QStringLiteral("*.WIM;*.SWM")), file);
    QString startedIn;
    WhenModal([&](QWidget* w) {
        startedIn = qobject_cast<QFileDialog*>(w)->directory().absolutePath();
        qobject_cast<QDialog*>(w)->reject();
    });
    EXPECT_TRUE(PickOpenFile(nullptr, QStringLiteral("t"), QStringLiteral("WIM"), QStringLiteral("*.WIM")).isEmpty());
    EXPECT_EQ(startedIn, m_dir);
    EXPECT_EQ(RememberedFolder(PickerKind::OpenFile), m_dir);
}

// Only the filter "*.WIM;*.SWM" is given, so the enabled rows a.wim and b.WIM show that matching
// ignores case. c.txt must stay disabled, or the list holds three names.
TEST_F(PickersTest, OpenListsLowerCaseFilesForUpperCasePattern)
{
    for (const char* name : {"a.wim", "b.WIM", "c.txt"})
        ASSERT_TRUE(WriteUtf16File(m_dir + u'/' + QString::fromLatin1(name), QStringLiteral("x")));
    QStringList listed;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // The model is Qt's own QFileSystemModel inside the non-native dialog. With no object
        // name, findChild returns the first one found.
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        dialog->setDirectory(m_dir);
        // The model fills in batches from its own thread, and its "loaded"
        // signal can come for the folder the dialog started in; wait for the
        // rows themselves instead.
        const auto collect = [&] {
            listed.clear();
            const QModelIndex root = model->index(m_dir);
            for (int r = 0; r < model->rowCount(root); ++r) {
                const QModelIndex i = model->index(r, 0, root);
                // Entries the filter refuses stay in the model, disabled.
                if (model->flags(i) & Qt::ItemIsEnabled)
                    listed << model->fileName(i);
            }
            return listed.size() >= 2;
        };
        // qWaitFor keeps calling collect for up to 5000 ms until at least two enabled rows exist;
        // collect rebuilds the list on each try.
        EXPECT_TRUE(QTest::qWaitFor(collect, 5000));
        dialog->reject();
    });
    EXPECT_TRUE(PickOpenFile(nullptr, QStringLiteral("t"), QStringLiteral("WIM"), QStringLiteral("*.WIM;*.SWM")).isEmpty());
    listed.sort();
    EXPECT_EQ(listed, QStringList({QStringLiteral("a.wim"), QStringLiteral("b.WIM")}));
}

// True for any character in the CJK Unified Ideographs block, U+4E00 to U+9FFF. It is used only to
// tell that a text is Chinese, not what it says.
bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// Qt's dialog as the pickers open it, in the Chinese interface: the size,
// type and date of each row show whole, in the interface's language, and a
// filter name that shows its pattern is not given it twice.
TEST_F(PickersTest, DialogShowsItsColumnsWholeInTheInterfaceLanguage)
{
    // RestoreLocale's destructor puts back the default locale taken before InstallQtTranslation,
    // so later tests see it again even when an ASSERT below returns early.
    const QLocale before;
    InstallQtTranslation();
    struct RestoreLocale {
        QLocale locale;
        ~RestoreLocale() { QLocale::setDefault(locale); }
    } restore{before};
    ASSERT_TRUE(QDir(m_dir).mkdir(QStringLiteral("一个相当长的文件夹名称")));
    const QString file = m_dir + QStringLiteral("/install.ico");
    // A file of 40000 characters gives the size column a longer text than a near-empty file would,
    // so the width check is not trivial.
    ASSERT_TRUE(WriteUtf16File(file, QString(40000, u'x')));
    struct Seen {
        QStringList filters;
        QStringList cut;
        QString type;
        QString date;
        bool loaded = false;
    } seen;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        seen.filters = dialog->nameFilters();
        dialog->setDirectory(m_dir);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        const auto rowOf = [&]() -> QModelIndex {
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r) {
                if (model->index(r, 0, root).data().toString() == QStringLiteral("install.ico"))
                    return model->index(r, 0, root);
            }
            return {};
        };
        // The root must hold exactly two rows: the long folder and install.ico. Folders still show
        // under the *.ICO filter.
        seen.loaded = QTest::qWaitFor([&] { return rowOf().isValid() && model->rowCount(view->rootIndex()) == 2; }, 5000);
        QTest::qWait(50); // the header takes the new rows' widths on its next layout
        const QModelIndex row = rowOf();
        seen.type = row.siblingAtColumn(2).data().toString();
        seen.date = row.siblingAtColumn(3).data().toString();
        QHeaderView* header = view->header();
        // Columns 1 to 3 are size, type and date. Each section must be at least as wide as its
        // widest cell text and must end inside the viewport, so it is neither cut nor scrolled out
        // of view.
        for (int column = 1; column < 4; ++column) {
            int widest = 0;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r) {
                const QString text = model->index(r, column, root).data().toString();
                widest = std::max(widest, view->fontMetrics().horizontalAdvance(text));
            }
            const int end = header->sectionViewportPosition(column) + header->sectionSize(column);
            if (header->sectionSize(column) < widest || end > view->viewport()->width())
                seen.cut << model->headerData(column, Qt::Horizontal).toString();
        }
        // The name column is checked only against the long folder name, the widest name in the
        // listing.
        if (header->sectionSize(0) < view->fontMetrics().horizontalAdvance(QStringLiteral("一个相当长的文件夹名称")))
            seen.cut << QStringLiteral("name");
        // The places on the left ("计算机", the home folder) show whole too.
        if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
            for (int r = 0; r < sidebar->model()->rowCount(); ++r) {
                const QModelIndex place = sidebar->model()->index(r, 0);
                // A place fits when its left edge plus the icon width plus its text width stays
                // within the sidebar viewport.
                if (sidebar->visualRect(place).left() + sidebar->iconSize().width() +
                        sidebar->fontMetrics().horizontalAdvance(place.data().toString()) >
                    sidebar->viewport()->width())
                    seen.cut << place.data().toString();
            }
        }
        dialog->reject();
    });
    // Uses the save picker only for its dialog; the handler rejects it, so the empty result is
    // ignored.
    PickSaveFile(nullptr, GetLanguageString(205), GetLanguageString(206), QStringLiteral("*.ICO"), QStringLiteral("x"));
    // The filter list holds just the language string, with no "(*.ICO)" added, so a name that
    // already shows its pattern does not show it twice.
    EXPECT_EQ(seen.filters, QStringList{GetLanguageString(206)});
    ASSERT_TRUE(seen.loaded);
    EXPECT_TRUE(seen.cut.isEmpty()) << seen.cut.join(u',').toStdString();
    EXPECT_TRUE(hasChinese(seen.type)) << seen.type.toStdString();
    const QDateTime changed = QFileInfo(file).lastModified();
    // Compares against the zh_CN short format of the file's modification time, so the date follows
    // the interface locale, not the system one.
    EXPECT_EQ(seen.date, QLocale(QStringLiteral("zh_CN")).toString(changed, QLocale::ShortFormat));
}

TEST(Pickers, FirstPatternExtension)
{
    EXPECT_EQ(FirstPatternExtension(QStringLiteral("*.WIM;*.ESD")), QStringLiteral(".WIM"));
    EXPECT_EQ(FirstPatternExtension(QStringLiteral("*.INI")), QStringLiteral(".INI"));
    EXPECT_EQ(FirstPatternExtension(QStringLiteral("*")), QString());
    // "*CFG" has no "*." form and is skipped, so the next pattern gives ".TXT". A bare "*" gives
    // no extension at all.
    EXPECT_EQ(FirstPatternExtension(QStringLiteral("*CFG;*.TXT")), QStringLiteral(".TXT"));
}

TEST(Pickers, NewFolderNeedsAnExistingParent)
{
    const QString dir = MakeTestDir(QStringLiteral("nf"));
    // Both a missing parent folder and an empty name yield an empty path.
    EXPECT_TRUE(MakeNewFolder(dir + QStringLiteral("/missing"), QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(MakeNewFolder(dir, QString()).isEmpty());
    ASSERT_TRUE(WriteUtf16File(dir + QStringLiteral("/x"), QStringLiteral("file")));
    // A file named x also counts as taken, so the new folder gets the first free numbered name, "x
    // (2)".
    EXPECT_EQ(MakeNewFolder(dir, QStringLiteral("x")), dir + QStringLiteral("/x (2)"));
}

} // namespace
