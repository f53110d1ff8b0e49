// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/mountapproval.h"

#include "common/registry.h"
#include "imaging/wimhandle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Marks the format of a stored approval; a stored value without it is never accepted.
const QString kValuePrefix = QStringLiteral("2:");

QString hashHex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString canonicalPath(const QString& imageFile)
{
    const QFileInfo info(imageFile);
    // canonicalFilePath is empty for a file that does not exist, so the absolute path, with links
    // unresolved, is used instead.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The same file reached through a link or a relative path is one file.
QString valueNameFor(const QString& imageFile)
{
    return hashHex(canonicalPath(imageFile).toUtf8());
}

void appendNumber(QByteArray& bytes, long long n)
{
    // The NUL after each number keeps fields apart, so 1 then 23 never hashes like 12 then 3.
    bytes.append(QByteArray::number(n));
    bytes.append('\0');
}

// The commands are compared exactly as stored: any change, case included,
// is another command.
void appendSettings(QByteArray& bytes, const MOUNTSETTINGS& s)
{
    for (const QString* text : {&s.MountRunCmd, &s.UnmountRunCmd, &s.MountPath}) {
        bytes.append(text->toUtf8());
        bytes.append('\0');
    }
    for (uint32_t n : {s.MountId, s.MountRW, s.AutoUnmount, s.Commit, s.ClearDir})
        appendNumber(bytes, n);
}

// A file written again in place keeps its inode but not its change time,
// which no user can set back.
bool appendIdentity(QByteArray& bytes, const QString& path)
{
    struct stat st {};
    // A failing stat or a path that is not a regular file gives no approval value at all.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    for (long long n : {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                        static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                        static_cast<long long>(st.st_ctim.tv_nsec)})
        appendNumber(bytes, n);
    return true;
}

int collectMetadataHash(const wimlib_resource_entry* entry, void* context)
{
    // Called once for each lookup table entry; returning 0 lets wimlib go on to the next entry.
    if (entry->is_metadata)
        static_cast<QByteArray*>(context)->append(reinterpret_cast<const char*>(entry->sha1_hash),
                                                  sizeof(entry->sha1_hash));
    return 0;
}

// The metadata resources name every file of every image by its content's
// hash, so they stand for what a mount shows.
bool appendMetadataHashes(QByteArray& bytes, const QString& path)
{
    const WimlibApiTable& w = WimlibApi;
    // Any missing wimlib entry point means no value can be made.
    if (!w.wimlib_global_init || !w.wimlib_open_wim || !w.wimlib_free || !w.wimlib_iterate_lookup_table)
        return false;
    if (w.wimlib_global_init(0) != 0)
        return false;
    WIMStruct* raw = nullptr;
    const int rc = w.wimlib_open_wim(QFile::encodeName(path).constData(), 0, &raw);
    // Owning the handle frees the WIM on every return below.
    const WimlibPtr wim(raw);
    if (rc != 0 || !wim)
        return false;
    QByteArray hashes;
    // A file with no metadata resource gives no value.
    if (w.wimlib_iterate_lookup_table(wim.get(), 0, collectMetadataHash, &hashes) != 0 || hashes.isEmpty())
        return false;
    bytes.append(hashes);
    return true;
}

// The value is the prefix plus the SHA-256 hex of the settings, the file's stat identity and its
// metadata hashes, so a change to any of them gives another value. There is no value when the file
// cannot be stat'd or opened.
std::optional<QString> approvalValue(const QString& imageFile, const MOUNTSETTINGS& settings)
{
    const QString path = canonicalPath(imageFile);
    QByteArray bytes;
    appendSettings(bytes, settings);
    if (!appendIdentity(bytes, path) || !appendMetadataHashes(bytes, path))
        return std::nullopt;
    return kValuePrefix + hashHex(bytes);
}

} // namespace

bool IsMountCommandApproved(const QString& imageFile, const MOUNTSETTINGS& settings)
{
    const QString name = valueNameFor(imageFile);
    // The value name is the hash of the canonical path; the old subkey is read only when the
    // current one has no entry.
    std::optional<QString> stored = ReadRegistryText(QString::fromUtf16(kApprovedCommandsSubKey), name);
    if (!stored)
        stored = ReadRegistryText(QString::fromUtf16(kOldApprovedCommandsSubKey), name);
    if (!stored || !stored->startsWith(kValuePrefix))
        return false;
    const std::optional<QString> now = approvalValue(imageFile, settings);
    // Recomputed from the file as it is now; it matches only if nothing hashed has changed.
    return now && *stored == *now;
}

bool ApproveMountCommand(const QString& imageFile, const MOUNTSETTINGS& settings)
{
    const std::optional<QString> value = approvalValue(imageFile, settings);
    if (!value)
        return false;
    const QString group = QString::fromUtf16(kApprovedCommandsSubKey);
    // Approvals of files that are gone would only pile up.
    const QString fileSuffix = QStringLiteral(".file");
    // Each approval is a pair: the hash name and the same name plus ".file", which holds the path.
    // Both are deleted when the path cannot be read or no longer exists.
    for (const QString& key : RegistryValueNames(group)) {
        if (!key.endsWith(fileSuffix))
            continue;
        const std::optional<QString> path = ReadRegistryText(group, key);
        if (path && QFileInfo::exists(*path))
            continue;
        DeleteRegistryValue(group, key);
        DeleteRegistryValue(group, key.chopped(fileSuffix.size()));
    }
    // This drops every approval under the old subkey, including those of other files.
    DeleteRegistryKey(QString::fromUtf16(kOldApprovedCommandsSubKey));
    const QString name = valueNameFor(imageFile);
    // The value is written before the path, and false is returned if either write fails.
    return WriteRegistryText(group, name, *value) && WriteRegistryText(group, name + fileSuffix, canonicalPath(imageFile));
}
