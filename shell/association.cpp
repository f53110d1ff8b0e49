// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/association.h"

#include "common/appdirectory.h"
#include "common/language.h"
#include "common/settings.h"
#include "metadata/programicons.h"
#include "shell/desktopfiles.h"
#include "shell/mimeapps.h"
#include "shell/xdgfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The same sizes drive writing and removing, so every icon written here is one that
// removeMimeIcons looks for.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// For example, size 48 gives `<data home>/icons/hicolor/48x48/mimetypes/application-x-ms-wim.png`;
// %1 appears twice, so both sides take the same size.
QString mimeIconPath(int size)
{
    return XdgDataHome() + QStringLiteral("/icons/hicolor/%1x%1/mimetypes/application-x-ms-wim.png").arg(size);
}

bool writeMimeIcons()
{
    bool ok = true;
    for (int size : kIconSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // `ok` stays last in the chain, so a failed size does not stop the remaining sizes from
        // being tried; it ends false if any size failed to render or write.
        ok = DrawImageFileIcon(size).save(&buffer, "PNG") && WriteFileAtomically(mimeIconPath(size), png) && ok;
    }
    // Icon themes look at the folder's time to see that it changed.
    const QString theme = XdgDataHome() + QStringLiteral("/icons/hicolor");
    ::utimensat(AT_FDCWD, QFile::encodeName(theme).constData(), nullptr, 0);
    return ok;
}

bool removeMimeIcons()
{
    // True when at least one size was present; its empty folders are pruned only after it was
    // removed.
    bool any = false;
    for (int size : kIconSizes) {
        if (RemoveFileIfPresent(mimeIconPath(size))) {
            RemoveEmptyFoldersOf(mimeIconPath(size));
            any = true;
        }
    }
    return any;
}

bool updateDesktopDatabase()
{
    return RunDesktopTool(QStringLiteral("update-desktop-database"), {XdgDataHome() + QStringLiteral("/applications")});
}

} // namespace

ShellInstall RunningInstall()
{
    return ShellInstall{QDir::cleanPath(ApplicationDirectory()), GetLanguageString(267)};
}

bool SetFileAssociation(const ShellInstall& install, bool set)
{
    // Whether the user's mime apps list could be read is settled before either branch; both
    // branches depend on it before they touch the list.
    bool ok = false;
    MimeAppsList list;
    const bool listRead = list.load(MimeAppsList::defaultPath());
    const QString type = QLatin1String(kImageMimeType);
    const QString id = QLatin1String(kOpenDesktopId);
    if (set) {
        AssociateExtensions();
        writeMimeIcons();
        const QByteArray entry =
            OpenDesktopEntryText(install.program(), QStringLiteral("Kestrel"), GetLanguageString(267));
        // The default is set only when the entry was written and the list was read. An unread list
        // is never saved, so it cannot be replaced by one holding just this default.
        ok = WriteFileAtomically(shellfiles::OpenEntry(), entry) && listRead;
        if (ok) {
            list.putFirst(QLatin1String(kDefaultApplications), type, id);
            ok = list.save();
        }
        // The database is rebuilt whether or not the steps before succeeded, and its result does
        // not change `ok`.
        updateDesktopDatabase();
    } else {
        removeMimeIcons();
        // Another program's default for the type stays.
        const bool entryRemoved = RemoveFileIfPresent(shellfiles::OpenEntry());
        if (entryRemoved)
            RemoveEmptyFoldersOf(shellfiles::OpenEntry());
        const bool defaultRemoved = listRead && list.remove(QLatin1String(kDefaultApplications), type, id);
        // Success means something was removed. The list is saved only when the default was taken
        // out of it: entry removed but no default gives true without a save, and nothing removed
        // gives false.
        ok = (entryRemoved || defaultRemoved) && (!defaultRemoved || list.save());
        updateDesktopDatabase();
    }
    // Runs after both branches, whatever `ok` became.
    RefreshOpenWithProgids(set, IconHandlerIsOurs(install));
    return ok;
}

// Accepts only a shared object this process can load: the same ELF class as its pointer width,
// little-endian, type ET_DYN, and x86-64 or i386 to match.
bool ShellModuleFits(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(sizeof(Elf64_Ehdr));
    // Twenty bytes cover the 16-byte identification plus e_type at 16 and e_machine at 18.
    if (header.size() < 20 || !header.startsWith(ELFMAG))
        return false;
    const auto u16 = [&](int at) { return uint16_t(uchar(header[at]) | (uchar(header[at + 1]) << 8)); };
    const bool wide = sizeof(void*) == 8;
    const int elfClass = uchar(header[EI_CLASS]);
    return elfClass == (wide ? ELFCLASS64 : ELFCLASS32) && uchar(header[EI_DATA]) == ELFDATA2LSB &&
           u16(16) == ET_DYN && u16(18) == (wide ? EM_X86_64 : EM_386);
}

ShellModuleHandle::ShellModuleHandle(const QString& path)
{
    // RTLD_NOW resolves every symbol while loading, so a missing one fails here rather than at the
    // first call; RTLD_LOCAL keeps the module's symbols private.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror can return null; the error then stays empty.
        const char* why = ::dlerror();
        m_error = QString::fromLocal8Bit(why ? why : "");
    }
}

ShellModuleHandle::~ShellModuleHandle()
{
    if (m_handle)
        ::dlclose(m_handle);
}

ShellModuleHandle::RegisterExport ShellModuleHandle::registerExport(const char* name) const
{
    if (!m_handle)
        return nullptr;
    // Null when the module did not load or has no such export.
    return reinterpret_cast<RegisterExport>(::dlsym(m_handle, name));
}

bool EnsureWorkDirectories(const std::function<void(const QString&)>& append)
{
    // True only for a non-empty path that is a folder afterwards; a folder that already existed
    // counts, and mkpath's own result is not used.
    const auto made = [](const QString& folder) {
        if (folder.isEmpty())
            return false;
        QDir().mkpath(folder);
        return QFileInfo(folder).isDir();
    };
    const bool base = made(AppSettings().autoMountPath);
    const bool temp = made(AppSettings().wimTempPath);
    // Both folders are tried first, so each failing one adds its own pair of messages.
    if (!base && append)
        append(QStringLiteral("\n") + GetLanguageString(255) + u'\n' + GetLanguageString(256) + u'\n');
    if (!temp && append)
        append(QStringLiteral("\n") + GetLanguageString(257) + u'\n' + GetLanguageString(258) + u'\n');
    return base && temp;
}
