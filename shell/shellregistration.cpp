// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shellregistration.h"

#include "common/systemwidth.h"
#include "shell/desktopfiles.h"
#include "shell/mimeapps.h"
#include "shell/xdgfiles.h"

#include <QDir>
#include <QFileInfo>


namespace shellfiles {

// Per-user paths under the XDG data folder, one per file manager or purpose; only the Thunar
// actions lie in the config folder.
QString MimePackage()
{
    return XdgDataHome() + QStringLiteral("/mime/packages/kestrel.xml");
}
QString Thumbnailer()
{
    return XdgDataHome() + QStringLiteral("/thumbnailers/kestrel.thumbnailer");
}
QString DolphinMenu()
{
    return XdgDataHome() + QStringLiteral("/kio/servicemenus/kestrel.desktop");
}
QString NemoAction()
{
    return XdgDataHome() + QStringLiteral("/nemo/actions/kestrel.nemo_action");
}
QString ThunarActions()
{
    return XdgConfigHome() + QStringLiteral("/Thunar/uca.xml");
}
QString NautilusScript()
{
    // One name whatever the interface language, so that it is found again.
    return XdgDataHome() + QStringLiteral("/nautilus/scripts/Kestrel");
}
QString Record()
{
    // The file ShellRecord reads and writes.
    return XdgDataHome() + QStringLiteral("/kestrel/shell-extension.ini");
}
QString OpenEntry()
{
    // The desktop file the open-with association names; RefreshOpenWithProgids checks that it
    // exists.
    return XdgDataHome() + QStringLiteral("/applications/") + QLatin1String(kOpenDesktopId);
}
QString SystemThumbnailer()
{
    // A test points this at a folder of its own.
    const QString root = qEnvironmentVariable("KESTREL_SYSTEM_DATA_DIR", QStringLiteral("/usr/share"));
    return root + QStringLiteral("/thumbnailers/kestrel.thumbnailer");
}

} // namespace shellfiles

namespace {

// The record standing for the class key and the approval value: two groups
// of an INI file, each written and read only here.
struct ShellRecord {
    QString module;      // [Class] Module=, empty when the group is missing
    QString description; // [Class] Description=
    // True once a [Class] header was seen, even with no keys under it.
    bool hasClass = false;
    QString approval; // [Approved] {CLSID}=
    // Set only by a key matching the class id, compared without case.
    bool hasApproval = false;

    static ShellRecord read()
    {
        ShellRecord r;
        // A missing or unreadable file gives the empty record: no class, no approval.
        const std::optional<QByteArray> bytes = ReadSmallFile(shellfiles::Record());
        if (!bytes)
            return r;
        QString group;
        for (const QString& raw : QString::fromUtf8(*bytes).split(u'\n')) {
            const QString line = raw.trimmed();
            // A [Name] line starts a group; keys before any header belong to no group and are
            // ignored.
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                group = line.mid(1, line.size() - 2);
                r.hasClass = r.hasClass || group == QLatin1String("Class");
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            // Lines without =, or starting with it, are skipped; the split is at the first =, so a
            // value may itself hold one.
            if (eq <= 0)
                continue;
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            // Other keys, such as Id and ThreadingModel, are read past: write puts fixed values
            // back.
            if (group == QLatin1String("Class") && key == QLatin1String("Module"))
                r.module = value;
            else if (group == QLatin1String("Class") && key == QLatin1String("Description"))
                r.description = value;
            else if (group == QLatin1String("Approved") && key.compare(QLatin1String(kShellClassId), Qt::CaseInsensitive) == 0) {
                r.approval = value;
                r.hasApproval = true;
            }
        }
        return r;
    }

    // Writes the record, or removes it when it holds nothing.
    bool write() const
    {
        // An empty record means no file at all; a file already gone counts as success.
        if (!hasClass && !hasApproval) {
            const QString path = shellfiles::Record();
            if (!QFileInfo::exists(path))
                return true;
            if (!QFile::remove(path))
                return false;
            RemoveEmptyFoldersOf(path);
            return true;
        }
        QString text;
        // The file is written whole from these fields, so any group or key other than those named
        // here is not kept.
        if (hasClass) {
            text += QStringLiteral("[Class]\nId=%1\nDescription=%2\nModule=%3\nThreadingModel=Apartment\n")
                        .arg(QLatin1String(kShellClassId), description, module);
        }
        if (hasApproval) {
            if (!text.isEmpty())
                text += u'\n';
            // With both parts the file holds the [Class] group, a blank line, then [Approved] with
            // one line setting the class id to the approval text.
            text += QStringLiteral("[Approved]\n%1=%2\n").arg(QLatin1String(kShellClassId), approval);
        }
        return WriteFileAtomically(shellfiles::Record(), text.toUtf8());
    }
};

bool registerClass(const ShellInstall& install)
{
    // Read first, so an approval already in the file is kept.
    ShellRecord r = ShellRecord::read();
    r.hasClass = true;
    r.description = QLatin1String(kShellClassName);
    r.module = install.module();
    return r.write();
}

// Fails when there was no class to remove, as deleting a missing key does.
bool unregisterClass()
{
    ShellRecord r = ShellRecord::read();
    // Only the class is cleared; the approval stays, and write removes the file only once that is
    // gone too.
    if (!r.hasClass)
        return false;
    r.hasClass = false;
    return r.write();
}

bool writeIconHandler(const ShellInstall& install)
{
    // The package's thumbnailer serves every user already.
    if (SystemThumbnailerInstalled())
        return true;
    // The text names install.host() as the program, which IconHandlerIsOurs later compares.
    return WriteFileAtomically(shellfiles::Thumbnailer(), ThumbnailerText(install.host()));
}

// Fails when there was no per-user thumbnailer to remove: the package's
// system-wide one keeps showing the icons, and this cannot take it away.
bool removeIconHandler()
{
    const QString path = shellfiles::Thumbnailer();
    if (!RemoveFileIfPresent(path))
        return false;
    RemoveEmptyFoldersOf(path);
    return true;
}

bool writeMenuHandlers(const ShellInstall& install)
{
    // An empty menu name falls back to Kestrel.
    const QString name = install.menuName.isEmpty() ? QStringLiteral("Kestrel") : install.menuName;
    bool ok = WriteFileAtomically(shellfiles::DolphinMenu(), DolphinServiceMenuText(install.host(), name), true);
    // Each write comes before && ok, so every file is still attempted after an earlier failure; ok
    // only gathers the results.
    ok = WriteFileAtomically(shellfiles::NemoAction(), NemoActionText(install.host(), name)) && ok;
    const QString thunar = shellfiles::ThunarActions();
    // A missing uca.xml counts as empty, so the actions go into a new file; an existing one is
    // read up to 16 << 20 = 16777216 bytes.
    const std::optional<QByteArray> current =
        QFileInfo::exists(thunar) ? ReadSmallFile(thunar, 16 << 20) : std::optional<QByteArray>(QByteArray());
    // A uca.xml that cannot be read or understood is the user's: left alone.
    const std::optional<QByteArray> merged = current ? ThunarActionsWith(*current, install.host(), name) : std::nullopt;
    ok = merged && WriteFileAtomically(thunar, *merged) && ok;
    // The script is written only without the system extension; with it, an earlier script is
    // removed, and that removal's result does not count.
    if (!NautilusExtensionInstalled())
        ok = WriteFileAtomically(shellfiles::NautilusScript(), NautilusScriptText(install.host()), true) && ok;
    else
        RemoveFileIfPresent(shellfiles::NautilusScript());
    return ok;
}

// Removes what is there of Kestrel's menu files; fails when none was there
// or one stays.
bool removeMenuHandlers()
{
    // any records whether one of Kestrel's files was there, ok whether every removal held.
    bool any = false;
    bool ok = true;
    const auto remove = [](const QString& path) {
        if (!QFile::remove(path))
            return false;
        RemoveEmptyFoldersOf(path);
        return true;
    };
    for (const QString& path : {shellfiles::DolphinMenu(), shellfiles::NemoAction(), shellfiles::NautilusScript()}) {
        if (!QFileInfo::exists(path))
            continue;
        any = true;
        ok = remove(path) && ok;
    }
    const QString thunar = shellfiles::ThunarActions();
    if (QFileInfo::exists(thunar)) {
        const std::optional<QByteArray> current = ReadSmallFile(thunar, 16 << 20);
        bool hadOurs = false;
        const std::optional<QByteArray> without = current ? ThunarActionsWithout(*current, &hadOurs) : std::nullopt;
        // hadOurs stays false when uca.xml cannot be read, so the file is then left untouched and
        // counts as absent.
        if (hadOurs) {
            any = true;
            // A file Kestrel made holds nothing of the user's: it goes.
            ok = (*without == ThunarActionsMadeByKestrel() ? remove(thunar) : WriteFileAtomically(thunar, *without)) && ok;
        }
    }
    return any && ok;
}

void dropSharedKeys()
{
    // Its result is ignored: a class already gone is no failure for the callers.
    unregisterClass();
}

} // namespace

bool SystemFitsBuild()
{
    return BuildMatchesSystemWidth(SystemMachine());
}

bool SystemThumbnailerInstalled()
{
    return QFileInfo::exists(shellfiles::SystemThumbnailer());
}

bool NautilusExtensionInstalled()
{
    // When set, this folder alone is searched, in place of the three system folders.
    const QString root = qEnvironmentVariable("KESTREL_SYSTEM_LIB_DIR");
    QStringList folders;
    if (!root.isEmpty())
        folders << root + QStringLiteral("/nautilus/extensions-4");
    else
        folders << QStringLiteral("/usr/lib/x86_64-linux-gnu/nautilus/extensions-4")
                << QStringLiteral("/usr/lib/i386-linux-gnu/nautilus/extensions-4")
                << QStringLiteral("/usr/lib/nautilus/extensions-4");
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + QStringLiteral("/libkestrel-nautilus.so")))
            return true;
    }
    return false;
}

bool AssociateExtensions()
{
    const QString package = shellfiles::MimePackage();
    const std::optional<QByteArray> current = ReadSmallFile(package);
    // The package is rewritten only when missing, unreadable or different.
    if (!current || *current != MimePackageText()) {
        if (!WriteFileAtomically(package, MimePackageText()))
            return false;
    }
    // The database is made again in any case: a missing cache is what a
    // broken association often is.
    return RunDesktopTool(QStringLiteral("update-mime-database"), {XdgDataHome() + QStringLiteral("/mime")});
}

bool IconHandlerExists()
{
    return QFileInfo::exists(shellfiles::Thumbnailer());
}

bool MenuHandlersExist()
{
    for (const QString& path : {shellfiles::DolphinMenu(), shellfiles::NemoAction(), shellfiles::NautilusScript()}) {
        if (QFileInfo::exists(path))
            return true;
    }
    // Thunar counts only when its file holds Kestrel's actions, as the user's own actions share
    // it.
    const std::optional<QByteArray> thunar = ReadSmallFile(shellfiles::ThunarActions(), 16 << 20);
    return thunar && ThunarActionsHaveOurs(*thunar);
}

bool IconHandlerIsOurs(const ShellInstall& install)
{
    const QString host = QFileInfo(install.host()).absoluteFilePath();
    // Either thumbnailer counts when its program resolves to the same absolute path as the host.
    for (const QString& path : {shellfiles::Thumbnailer(), shellfiles::SystemThumbnailer()}) {
        const std::optional<QByteArray> text = ReadSmallFile(path);
        if (text && QFileInfo(ExecProgramOf(*text)).absoluteFilePath() == host)
            return true;
    }
    return false;
}

bool OpenCommandIsOurs(const ShellInstall& install)
{
    const std::optional<QByteArray> text = ReadSmallFile(shellfiles::OpenEntry());
    if (!text)
        return false;
    const QString program = ExecProgramOf(*text);
    // An entry without a program never counts as Kestrel's.
    return !program.isEmpty() && QFileInfo(program).absoluteFilePath() == QFileInfo(install.program()).absoluteFilePath();
}

void UpdateApprovedEntry(bool registering)
{
    ShellRecord r = ShellRecord::read();
    // Registering always writes Kestrel's approval text, replacing whatever was there.
    if (registering) {
        r.hasApproval = true;
        r.approval = QLatin1String(kShellApprovalText);
        r.write();
        return;
    }
    // Removal waits until neither icon nor menu handlers remain.
    if (IconHandlerExists() || MenuHandlersExist() || !r.hasApproval)
        return;
    // Another program's text is left where it is.
    if (r.approval.compare(QLatin1String(kShellApprovalText), Qt::CaseInsensitive) != 0)
        return;
    r.hasApproval = false;
    r.write();
}

void RefreshOpenWithProgids(bool registering, bool keep)
{
    MimeAppsList list;
    if (!list.load(MimeAppsList::defaultPath()))
        return;
    const QString type = QLatin1String(kImageMimeType);
    const QString id = QLatin1String(kOpenDesktopId);
    const QString group = QLatin1String(kAddedAssociations);
    bool changed = false;
    // The entry names Kestrel's desktop file: without that file it would
    // offer nothing, and file managers would keep a dead line.
    const bool entryExists = QFileInfo::exists(shellfiles::OpenEntry());
    // Unregistering, or a missing desktop file, removes the id; registering with the file present
    // appends it when absent. With registering false and keep true the id is removed and appended
    // again, so it ends up last.
    if (!registering || !entryExists)
        changed = list.remove(group, type, id);
    // Offered after what the user added before.
    if ((registering || keep) && entryExists && !list.entries(group, type).contains(id)) {
        list.append(group, type, id);
        changed = true;
    }
    // Saved only when something changed; a file that failed to load is never written.
    if (changed)
        list.save();
}

int RegisterIconShellExtension(const ShellInstall& install, bool registering)
{
    // Returns 0 on success and 1 on failure, including a build that does not fit the system.
    if (!SystemFitsBuild())
        return 1;
    if (registering)
        AssociateExtensions();
    const bool ok = registering ? writeIconHandler(install) : removeIconHandler();
    if (registering && ok)
        registerClass(install);
    // The package's thumbnailer is no file of this user's: with it left,
    // the unregistering still fails, but nothing of Kestrel's stays behind.
    else if (!registering && (ok || SystemThumbnailerInstalled()) && !MenuHandlersExist())
        dropSharedKeys();
    // Runs after the handler change, so unregistering sees whether any handler remains.
    UpdateApprovedEntry(registering);
    // keep holds the open-with entry only when its desktop file still runs this install's program.
    RefreshOpenWithProgids(registering, OpenCommandIsOurs(install));
    return ok ? 0 : 1;
}

int RegisterMenuShellExtension(const ShellInstall& install, bool registering)
{
    if (!SystemFitsBuild())
        return 1;
    if (registering)
        AssociateExtensions();
    // A failed menu change gives 1, still updating the approval; otherwise 2 means the class could
    // not be written, or still stays after unregistering.
    if (!(registering ? writeMenuHandlers(install) : removeMenuHandlers())) {
        UpdateApprovedEntry(registering);
        return 1;
    }
    int result = 0;
    if (registering) {
        result = registerClass(install) ? 0 : 2;
    } else if (!IconHandlerExists()) {
        dropSharedKeys();
        result = ShellRecord::read().hasClass ? 2 : 0;
    }
    UpdateApprovedEntry(registering);
    return result;
}

int RegisterShellServer(const ShellInstall& install)
{
    if (!SystemFitsBuild())
        return 1;
    // Bit 1 reports the icon handler, bit 2 the menu handlers: 3 means both failed.
    int result = 0;
    AssociateExtensions();
    if (writeIconHandler(install))
        registerClass(install);
    else
        result |= 1;
    UpdateApprovedEntry(true);
    RefreshOpenWithProgids(true, OpenCommandIsOurs(install));
    // registerClass runs again here, so a class write failing after the icon step still sets bit
    // 2.
    if (!writeMenuHandlers(install) || !registerClass(install))
        result |= 2;
    UpdateApprovedEntry(true);
    return result;
}

int UnregisterShellServer(const ShellInstall& install)
{
    if (!SystemFitsBuild()) {
        UpdateApprovedEntry(false);
        // Both bits set, though the approval is still withdrawn when no handler remains and its
        // text is Kestrel's.
        return 3;
    }
    int result = 0;
    // Each half drops the class only once the other half's files are gone too; dropping twice does
    // no harm, as unregisterClass then finds no class and writes nothing.
    if (removeIconHandler()) {
        if (!MenuHandlersExist())
            dropSharedKeys();
    } else {
        result |= 1;
    }
    UpdateApprovedEntry(false);
    RefreshOpenWithProgids(false, OpenCommandIsOurs(install));
    if (removeMenuHandlers()) {
        if (!IconHandlerExists()) {
            dropSharedKeys();
            // A class still there after the drop counts as a menu failure.
            if (ShellRecord::read().hasClass)
                result |= 2;
        }
    } else {
        result |= 2;
    }
    UpdateApprovedEntry(false);
    return result;
}
