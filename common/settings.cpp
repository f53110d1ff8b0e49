// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/settings.h"

#include "common/envexpand.h"
#include "common/registry.h"
#include "common/textutil.h"

#include <QDir>

namespace {

// Every value this file reads or writes lives at the settings file's top level.
const QString kSubKey = QString::fromUtf16(kSettingsSubKey);

// Pairs a stored value name with the Settings member it fills, so reset, load, normalisation and
// save all loop over one table in one order.
struct FlagValue {
    const char16_t* name;
    uint32_t Settings::*field;
};

constexpr FlagValue kFlags[] = {
    {u"AutoOpenPath", &Settings::autoOpenPath},
    {u"DblClickUnMountAll", &Settings::dblClickUnMountAll},
    {u"DblClickUnMountImage", &Settings::dblClickUnMountImage},
    {u"UnMountAutoRunCmd", &Settings::unMountAutoRunCmd},
    {u"DblClickOpenDir", &Settings::dblClickOpenDir},
    {u"ClearHint", &Settings::clearHint},
    {u"UnixData", &Settings::unixData},
};

// Cache behind SystemTempPath; it stays empty until it is first asked for or until a reset fills
// it.
QString systemTemp;

// Nothing when the value is missing, is a number or is too long, so the caller keeps its default;
// otherwise environment references are expanded before the result is cut to kPathUnits.
std::optional<QString> readExpanded(const char16_t* name)
{
    std::optional<QString> raw = ReadRegistryText(kSubKey, QString::fromUtf16(name));
    if (!raw)
        return std::nullopt;
    return CutToUnits(ExpandEnvironmentText(*raw), kPathUnits);
}

} // namespace

Settings& AppSettings()
{
    // Function-local static: built on the first call and shared by every caller afterwards.
    static Settings record;
    return record;
}

QString SystemTempFolder()
{
    QString path = QDir::tempPath();
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

const QString& SystemTempPath()
{
    if (systemTemp.isEmpty())
        systemTemp = SystemTempFolder();
    return systemTemp;
}

QString XdgStateHome()
{
    const QString set = qEnvironmentVariable("XDG_STATE_HOME");
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
}

QString DefaultAutoMountPath()
{
    return XdgStateHome() + QStringLiteral("/kestrel/MountPath");
}

void ResetSettingsToDefaults(const QString& /*appDir*/)
{
    // Resets every flag, both paths and the compression type; the language keeps whatever it held
    // before.
    Settings& s = AppSettings();
    for (const FlagValue& f : kFlags)
        s.*f.field = 1;
    s.autoMountPath = CutToUnits(DefaultAutoMountPath(), kPathUnits);
    systemTemp = SystemTempFolder();
    s.wimTempPath = systemTemp;
    s.compressType = 3;
}

void LoadSettings(const QString& appDir)
{
    // Starting from the defaults means any value that is missing, or of the wrong type in the
    // file, keeps its default.
    ResetSettingsToDefaults(appDir);
    Settings& s = AppSettings();
    if (auto v = readExpanded(u"AutoMountPath"))
        s.autoMountPath = *v;
    if (auto v = readExpanded(u"WimTempPath"))
        s.wimTempPath = *v;
    if (auto v = ReadRegistryText(kSubKey, QStringLiteral("Language")))
        s.language = CutToUnits(*v, 256);
    // Clamped to 4: a stored 7 becomes 4, a stored 0 stays 0, and a missing value gives 3.
    s.compressType = std::min<uint32_t>(ReadSettingNumber(QStringLiteral("CompressType"), 3), 4);
    // Flags are taken as stored, not reduced to 0 or 1.
    for (const FlagValue& f : kFlags)
        s.*f.field = ReadSettingNumber(QString::fromUtf16(f.name), 1);
}

uint32_t ReadSettingNumber(const QString& valueName, uint32_t defaultValue)
{
    // Any failure of ReadRegistryNumber, such as a missing file or a text value under this name,
    // yields the default.
    return ReadRegistryNumber(kSubKey, valueName).value_or(defaultValue);
}

void WriteSettingNumber(const QString& valueName, uint32_t number)
{
    WriteRegistryNumber(kSubKey, valueName, number);
}

void DeleteSetting(const QString& valueName)
{
    DeleteRegistryValue(kSubKey, valueName);
}

void SaveSettings(const Settings& values)
{
    Settings s = values;
    s.autoMountPath = CutToUnits(s.autoMountPath, kPathUnits);
    s.wimTempPath = CutToUnits(s.wimTempPath, kPathUnits);
    for (const FlagValue& f : kFlags)
        s.*f.field = s.*f.field ? 1 : 0;
    // The folder is created at its expanded path, while the unexpanded text is what gets stored.
    if (!s.autoMountPath.isEmpty())
        QDir().mkpath(ExpandEnvironmentText(s.autoMountPath));

    WriteRegistryText(kSubKey, QStringLiteral("Language"), s.language);
    WriteRegistryText(kSubKey, QStringLiteral("AutoMountPath"), s.autoMountPath);
    WriteRegistryText(kSubKey, QStringLiteral("WimTempPath"), s.wimTempPath);
    for (const FlagValue& f : kFlags)
        WriteSettingNumber(QString::fromUtf16(f.name), s.*f.field);
    WriteSettingNumber(QStringLiteral("CompressType"), s.compressType);
    // The process record becomes the normalised copy, so readers see what was written rather than
    // what was passed in.
    AppSettings() = s;
}
