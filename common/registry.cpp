// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringView>

namespace {

// ReadRegistryText refuses a text of this many characters or more, so the longest text it returns
// has 511.
constexpr int kTextUnits = 512; // 1,024 bytes with the terminator
constexpr QStringView kNumberPrefix = u"dword:";

// Builds the QSettings key: the top-level sub-key in any letter case gives the bare value name, so
// "software\kestrel" and "AutoOpenPath" give "AutoOpenPath", while "Software\Other" gives
// "Software/Other/AutoOpenPath".
QString keyFor(const QString& subKey, const QString& valueName)
{
    if (subKey.compare(QStringView(kSettingsSubKey), Qt::CaseInsensitive) == 0)
        return valueName;
    QString group = subKey;
    group.replace(u'\\', u'/');
    return group + u'/' + valueName;
}

// Nothing when the file does not exist or the key is absent; a value of either type comes back as
// its stored text, and the callers sort out the type.
std::optional<QString> readRaw(const QString& subKey, const QString& valueName)
{
    const QString path = SettingsFilePath();
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QSettings store(path, QSettings::IniFormat);
    const QVariant v = store.value(keyFor(subKey, valueName));
    if (!v.isValid())
        return std::nullopt;
    // QSettings hands a value holding a comma back as a list; a stored text is one value.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u", ");
    return v.toString();
}

// The prefix is matched case-sensitively, so a value beginning "DWORD:" counts as text.
bool isNumberText(const QString& raw)
{
    return raw.startsWith(kNumberPrefix);
}

// sync writes the pending changes to disk; the status afterwards tells whether that write
// succeeded.
bool finish(QSettings& store)
{
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace

QString SettingsFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Kestrel/Kestrel.conf");
}

std::optional<QString> ReadRegistryText(const QString& subKey, const QString& valueName)
{
    std::optional<QString> raw = readRaw(subKey, valueName);
    if (!raw || isNumberText(*raw) || raw->size() >= kTextUnits)
        return std::nullopt;
    return raw;
}

std::optional<uint32_t> ReadRegistryNumber(const QString& subKey, const QString& valueName)
{
    std::optional<QString> raw = readRaw(subKey, valueName);
    if (!raw || !isNumberText(*raw))
        return std::nullopt;
    // For example, "dword:0000002a" leaves "0000002a", which parses as 42; more than eight digits
    // is refused, so the value always fits in 32 bits.
    const QString digits = raw->mid(kNumberPrefix.size());
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool WriteRegistryText(const QString& subKey, const QString& valueName, const QString& text)
{
    QSettings store(SettingsFilePath(), QSettings::IniFormat);
    store.setValue(keyFor(subKey, valueName), text);
    return finish(store);
}

bool WriteRegistryNumber(const QString& subKey, const QString& valueName, uint32_t number)
{
    QSettings store(SettingsFilePath(), QSettings::IniFormat);
    // Always eight lowercase hexadecimal digits, zero-padded: 42 is stored as "dword:0000002a".
    store.setValue(keyFor(subKey, valueName),
                   kNumberPrefix.toString() + QStringLiteral("%1").arg(number, 8, 16, QChar(u'0')));
    return finish(store);
}

bool DeleteRegistryValue(const QString& subKey, const QString& valueName)
{
    // False both when the file or the value is missing and when the removal cannot be written.
    const QString path = SettingsFilePath();
    if (!QFileInfo(path).isFile())
        return false;
    QSettings store(path, QSettings::IniFormat);
    const QString key = keyFor(subKey, valueName);
    if (!store.contains(key))
        return false;
    store.remove(key);
    return finish(store);
}

QStringList RegistryValueNames(const QString& subKey)
{
    const QString path = SettingsFilePath();
    // The top level has no group to list, so it gives an empty list, as does a missing file.
    if (!QFileInfo(path).isFile() || subKey.compare(QStringView(kSettingsSubKey), Qt::CaseInsensitive) == 0)
        return {};
    QSettings store(path, QSettings::IniFormat);
    QString group = subKey;
    group.replace(u'\\', u'/');
    store.beginGroup(group);
    // childKeys lists only the values directly in the group, not those of nested groups.
    return store.childKeys();
}

bool DeleteRegistryKey(const QString& subKey)
{
    // Refused for the top level; a missing file counts as success, since there is nothing to
    // remove.
    if (subKey.compare(QStringView(kSettingsSubKey), Qt::CaseInsensitive) == 0)
        return false;
    const QString path = SettingsFilePath();
    if (!QFileInfo(path).isFile())
        return true;
    QSettings store(path, QSettings::IniFormat);
    QString group = subKey;
    group.replace(u'\\', u'/');
    // Removing a group name drops the group with all its keys and sub-groups.
    store.remove(group);
    return finish(store);
}
