// SPDX-License-Identifier: GPL-3.0-or-later
// The real pages in the main window, switched between the built-in Chinese
// texts and English and back: after every switch every page fits the window,
// with nothing out of sight, and shows the new language.
#include "app/commandline.h"
#include "common/appdirectory.h"
#include "common/language.h"
#include "common/settings.h"
#include "imaging/resources.h"
#include "pages/registerpages.h"
#include "support/testenv.h"
#include "ui/mainwindow.h"
#include "ui/pageframework.h"
#include "wimfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Each test gets a fresh main window, built in English from a temporary app directory. TearDown
// puts back the settings, the directory and the default texts, so later tests start as before.
class LanguageSwitchTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        // The process-wide settings and application directory are saved before this test changes
        // them, so TearDown can restore them.
        m_saved = AppSettings();
        m_savedDir = ApplicationDirectory();
        const QString appDir = MakeTestDir(QStringLiteral("app"));
        QDir(appDir).mkpath(QStringLiteral("Languages"));
        // switchTo later looks up "English" by its text in the window's language box. A failed
        // copy stops SetUp before any window is built.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/English.INI"),
                                appDir + QStringLiteral("/Languages/English.INI")));
        SetApplicationDirectory(appDir);
        UseCarriedLanguage();
        // English is chosen and loaded before the pages are registered and the window is built, so
        // the window starts in English. The first switch in the test is therefore a real change.
        AppSettings().language = QStringLiteral("English");
        LoadLanguage();
        RegisterKestrelPages();
        CommandLine cmd;
        cmd.args = QStringList{QStringLiteral("Kestrel")};
        m_window = std::make_unique<MainWindow>(RunMode{}, cmd);
        m_window->show();
        // Lets the shown window lay itself out before any geometry is measured.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, before its page factories are replaced by empty ones.
        m_window.reset();
        for (int i = 0; i < kPageCount; ++i)
            RegisterPageFactory(i, {});
        AppSettings() = m_saved;
        if (!m_savedDir.isEmpty())
            SetApplicationDirectory(m_savedDir);
        // Loads Default.INI from the source tree, so later tests see the default texts whatever
        // language this test ends in.
        LoadLanguageFromFile(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/Default.INI"));
    }

    void switchTo(const QString& language)
    {
        // From the first page, where the window has its fixed size.
        m_window->showPage(kPageMount);
        QCoreApplication::processEvents();
        QComboBox* box = m_window->languageBox();
        // An empty name means index 0, the built-in texts. Any other name is found by its text,
        // and a missing one gives -1, which fails the assertion with that name.
        const int index = language.isEmpty() ? 0 : box->findText(language);
        ASSERT_GE(index, 0) << language.toStdString();
        box->setCurrentIndex(index);
        QCoreApplication::processEvents();
    }

    // What of the page lies outside the window, one line per control.
    QStringList outOfSight(int page)
    {
        m_window->showPage(page);
        QCoreApplication::processEvents();
        QStringList out;
        const QRect window = m_window->rect();
        KestrelPage* p = m_window->page(page);
        for (QWidget* w : p->findChildren<QWidget*>()) {
            // Only visible buttons, line edits, combo boxes and trees are checked. Widgets hidden
            // within the window are skipped.
            if (!w->isVisibleTo(m_window.get()) || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                                     qobject_cast<QComboBox*>(w) || qobject_cast<QTreeWidget*>(w)))
                continue;
            // The widget's rectangle in window coordinates. For example, a 100x30 control at
            // 700,10 in a 760-wide window ends at x 800, so contains() fails and the control is
            // reported.
            const QRect r(w->mapTo(m_window.get(), QPoint(0, 0)), w->size());
            if (!window.contains(r))
                out << QStringLiteral("page %1: %2 \"%3\" at %4,%5 %6x%7 outside %8x%9")
                           .arg(page)
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height())
                           .arg(window.width())
                           .arg(window.height());
            // A button's text is cut where it is narrower than its text needs.
            if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty() &&
                                                                   button->width() < button->sizeHint().width())
                out << QStringLiteral("page %1: \"%2\" is cut: %3 of %4")
                           .arg(page)
                           .arg(button->text())
                           .arg(button->width())
                           .arg(button->sizeHint().width());
            // A list's columns are within the list itself.
            if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
                const QHeaderView* header = tree->header();
                // Hidden columns are not counted, and single-column lists are skipped. The +1
                // allows one pixel of slack: a 401-pixel header passes in a 400-pixel viewport,
                // while 402 is reported.
                const int columns = header->count() - header->hiddenSectionCount();
                if (columns > 1 && header->length() > tree->viewport()->width() + 1)
                    out << QStringLiteral("page %1: the columns of %2 need %3 of %4")
                               .arg(page)
                               .arg(tree->objectName())
                               .arg(header->length())
                               .arg(tree->viewport()->width());
            }
        }
        return out;
    }

    // The elapsed-time label of each page with a progress row.
    std::vector<QLabel*> progressLabels()
    {
        std::vector<QLabel*> labels;
        for (int page = 0; page < kPageCount; ++page) {
            if (auto* label = m_window->page(page)->findChild<QLabel*>(QStringLiteral("elapsed")))
                labels.push_back(label);
        }
        // Exactly three pages must have a label named "elapsed". With any other count the test
        // fails, but the labels found are still returned.
        EXPECT_EQ(labels.size(), 3u);
        return labels;
    }

    Settings m_saved;
    QString m_savedDir;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(LanguageSwitchTest, EveryPageFitsTheWindowAfterEverySwitch)
{
    // Text 0 is read while English is loaded, so later comparisons show which language is active.
    const QString englishTab = GetLanguageString(0);
    // Starting from English, each step is a real change, and the last step covers switching back
    // to the built-in texts.
    for (const QString& language : {QString(), QStringLiteral("English"), QString()}) {
        SCOPED_TRACE(language.isEmpty() ? "built-in" : language.toStdString());
        // The figures of a finished run stay, under the new language's words.
        const QString figures = QStringLiteral("00:00:07");
        // Before the switch, each label holds the current language's text 51 followed by the
        // figures. Afterwards it must hold the new language's text 51 with the same figures.
        for (QLabel* label : progressLabels())
            label->setText(GetLanguageString(51) + figures);
        switchTo(language);
        for (QLabel* label : progressLabels())
            EXPECT_EQ(label->text(), GetLanguageString(51) + figures);
        // Text 0 matches the English one exactly when English was chosen.
        EXPECT_EQ(GetLanguageString(0) == englishTab, !language.isEmpty());
        QStringList problems;
        // Every page is measured before the check, so one failure lists all problems together.
        for (int page = 0; page < kPageCount; ++page)
            problems << outOfSight(page);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}

} // namespace
