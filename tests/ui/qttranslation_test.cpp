// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/language.h"
#include "imaging/resources.h"
#include "ui/doubleclickdialogs.h"
#include "ui/qttranslation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <gtest/gtest.h>

namespace {

QString yes()
{
    return QCoreApplication::translate("QPlatformTheme", "&Yes");
}

// Qt's standard buttons follow the interface: Chinese under the built-in
// language, back to Qt's English after a switch to English.
TEST(QtTranslation, FollowsTheInterfaceLanguage)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
        GTEST_SKIP() << "Qt's Chinese translation is not installed (qt6-translations-l10n)";
    UseCarriedLanguage();
    LoadBuiltInLanguage();
    EXPECT_TRUE(InstallQtTranslation().endsWith(QStringLiteral("qtbase_zh_CN.qm")));
    EXPECT_NE(yes(), QStringLiteral("&Yes"));
    EXPECT_TRUE(yes().contains(QStringLiteral("是"))) << yes().toStdString();

    ASSERT_TRUE(LoadLanguageFromFile(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/English.INI")));
    EXPECT_TRUE(InstallQtTranslation().isEmpty());
    EXPECT_EQ(yes(), QStringLiteral("&Yes"));
    LoadBuiltInLanguage();
}

// The double-click run shows its boxes without the main window: their
// standard buttons are in the interface's language too.
TEST(QtTranslation, DoubleClickRunHasQtsTextsInTheInterfaceLanguage)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
        GTEST_SKIP() << "Qt's Chinese translation is not installed (qt6-translations-l10n)";
    const auto ok = [] { return QCoreApplication::translate("QPlatformTheme", "OK"); };
    // Start from Qt's English, as a fresh process does.
    ASSERT_TRUE(LoadLanguageFromFile(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/English.INI")));
    InstallQtTranslation();
    UseCarriedLanguage();
    LoadBuiltInLanguage();
    ASSERT_EQ(ok(), QStringLiteral("OK"));

    RegisterWidgetDoubleClickDialogs();
    EXPECT_NE(ok(), QStringLiteral("OK"));
    EXPECT_TRUE(ok().contains(QStringLiteral("确定"))) << ok().toStdString();
    RegisterDoubleClickDialogs(nullptr);

    ASSERT_TRUE(LoadLanguageFromFile(QStringLiteral(KESTREL_SOURCE_DIR "/resources/lang/English.INI")));
    InstallQtTranslation();
    LoadBuiltInLanguage();
}

} // namespace
