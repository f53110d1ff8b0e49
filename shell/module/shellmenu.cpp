// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/module/shellmenu.h"

#include "imaging/wimhandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A file's WIM_INFO through the imaging layer; false when it cannot be read.
bool readImageFileInfo(const QString& path, WIM_INFO* info)
{
    // With no attribute call available the file is treated as unreadable, and the state falls
    // through to the write-access check.
    if (!ImagingApi.WIMGetAttributes)
        return false;
    WimHandle wim = OpenImageFileRead(path);
    return wim && ImagingApi.WIMGetAttributes(wim.get(), info, sizeof(WIM_INFO));
}

const MountEntry* findByImagePath(const std::vector<MountEntry>& mounts, const QString& path)
{
    // Paths are compared cleaned, so "/a/./b.wim" matches "/a/b.wim". The first match is returned
    // as a pointer into `mounts`, which is valid only while that vector lives.
    const QString clean = QDir::cleanPath(path);
    for (const MountEntry& m : mounts) {
        if (QDir::cleanPath(m.imagePath) == clean)
            return &m;
    }
    return nullptr;
}

} // namespace

QString PathName(const QString& path)
{
    // With no "/", lastIndexOf gives -1 and the whole path is returned. "/x/boot.wim" gives
    // "boot.wim", while "/x/" gives "".
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString PathStem(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot counts only after the last slash: "/x.d/boot" has its dot at 2 and its slash at 4, so
    // it stays whole. With neither present, -1 > -1 is false.
    return dot > path.lastIndexOf(u'/') ? path.left(dot) : path;
}

bool IsFileSystemRoot(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == QStringLiteral("/"))
        return true;
    const QStorageInfo storage(clean);
    // For example, "/mnt/usb/" cleans to "/mnt/usb", which is true when that is the root of the
    // file system holding it.
    return storage.isValid() && QDir::cleanPath(storage.rootPath()) == clean;
}

MenuState RefreshMenuState(int selectionKind, const QString& selectedPath, const std::vector<MountEntry>& mounts)
{
    MenuState state;
    state.selectionKind = selectionKind;
    // Counts every mounted image, whatever is selected; it decides whether UnMountAll appears.
    state.mountedCount = int(mounts.size());
    if (selectionKind == kSelectionFolder || selectionKind == kSelectionRoot) {
        // A folder that is a file-system root is reported as a root.
        if (selectionKind == kSelectionFolder && IsFileSystemRoot(selectedPath))
            state.selectionKind = kSelectionRoot;
        if (const std::optional<MountEntry> m = FindMountByFolder(mounts, selectedPath)) {
            state.mountState = m->readWrite ? 2 : 1;
            state.mountedIndex = int(m->imageIndex);
        }
        return state;
    }
    // A mounted file is recognised from the list, so it is never opened through the imaging layer.
    if (const MountEntry* m = findByImagePath(mounts, selectedPath)) {
        state.mountState = m->readWrite ? 3 : 2;
        state.mountedIndex = int(m->imageIndex);
        return state;
    }
    WIM_INFO info{};
    // For example, a file that is one part of a two-part set gives 4, whatever its compression.
    if (readImageFileInfo(selectedPath, &info) && (info.CompressionType == WIM_COMPRESS_LZMS || info.TotalParts >= 2)) {
        state.mountState = 4;
        return state;
    }
    const QByteArray name = QFile::encodeName(selectedPath);
    // Otherwise the file's write access picks 1 or 0; a file the imaging layer could not read also
    // ends here.
    state.mountState = ::access(name.constData(), W_OK) == 0 ? 1 : 0;
    return state;
}

std::vector<MenuEntry> BuildMenuEntries(const MenuState& state, const QString& selectedPath, bool imagingFromFile,
                                        bool folderTakesNewFile, QString (*strings)(int))
{
    std::vector<MenuEntry> items;
    // A null `text` takes language string `n`; items are not greyed unless asked.
    auto add = [&](MenuAction action, int n, bool greyed = false, QString text = QString()) {
        items.push_back({action, n, text.isNull() ? strings(n) : text, greyed});
    };
    add(MenuAction::OpenPage, 272);
    if (state.selectionKind != kSelectionFile) {
        // A folder that is no mount folder offers compression: a root gets only 273, and other
        // folders also get CompressBeside, greyed unless the folder takes a new file, e.g. `<277>
        // "Docs.WIM" (&C)`.
        if (state.mountState == 0) {
            if (state.selectionKind == kSelectionRoot) {
                add(MenuAction::CompressTo, 273);
            } else {
                add(MenuAction::CompressTo, 276);
                add(MenuAction::CompressBeside, 277, !folderTakesNewFile,
                    QStringLiteral("%1 \"%2.WIM\" (&C)").arg(strings(277), PathName(selectedPath)));
            }
        } else {
            add(MenuAction::UnMount, 274);
            if (state.mountState == 2)
                add(MenuAction::UnMountCommit, 275);
        }
    } else {
        // For example, "/x/boot.wim" gives `<278> "boot/" (&E)`.
        add(MenuAction::ExtractHere, 278, false,
            QStringLiteral("%1 \"%2/\" (&E)").arg(strings(278), PathName(PathStem(selectedPath))));
        add(MenuAction::ExtractTo, 279);
        // State 4, an unmountable file, adds no mount items.
        switch (state.mountState) {
        case 0:
            add(MenuAction::Mount, 280, !imagingFromFile);
            break;
        case 1:
            add(MenuAction::Mount, 280, !imagingFromFile);
            add(MenuAction::MountRW, 281, !imagingFromFile);
            break;
        case 2:
            add(MenuAction::UnMount, 274);
            break;
        case 3:
            add(MenuAction::UnMount, 274);
            add(MenuAction::UnMountCommit, 275);
            break;
        default:
            break;
        }
    }
    if (state.mountedCount > 0)
        add(MenuAction::UnMountAll, 282);
    return items;
}

QStringList CommandArguments(const MenuEntry& entry, const MenuState& state, const QString& selectedPath,
                             const CommandInput& input)
{
    const bool onFile = state.selectionKind == kSelectionFile;
    // The selected image file with image number 1 appended after a comma.
    const QString image1 = selectedPath + QStringLiteral(",1");
    // An unmount from a file's menu acts on the folder the file is mounted on now.
    auto mountFolder = [&]() -> QString {
        if (!onFile)
            return selectedPath;
        const MountEntry* m = findByImagePath(input.mounts, selectedPath);
        // A file with no mount entry gives an empty folder, so the unmount yields no arguments.
        return m ? m->mountPath : QString();
    };
    switch (entry.action) {
    case MenuAction::OpenPage:
        // Files take ",1" and folders ",2".
        return {QStringLiteral("/Page"), selectedPath + (onFile ? QStringLiteral(",1") : QStringLiteral(",2"))};
    case MenuAction::CompressTo:
        if (input.chosenFile.isEmpty())
            return {};
        return {QStringLiteral("/CompPath"), selectedPath, input.chosenFile};
    case MenuAction::CompressBeside: {
        // "/CompPath" writes a new file: an existing one would lose its images
        // to an item that says "add to" and asks nothing. Such a file gets
        // the folder as one more image instead.
        const QString target = selectedPath + QStringLiteral(".WIM");
        // The existing file is checked when the command runs, not when the menu was built.
        const QString change = QFileInfo::exists(target) ? QStringLiteral("/Append") : QStringLiteral("/CompPath");
        return {change, selectedPath, target};
    }
    case MenuAction::UnMount:
    case MenuAction::UnMountCommit: {
        const QString folder = mountFolder();
        if (folder.isEmpty())
            return {};
        QStringList args{QStringLiteral("/UnMount"), folder};
        if (entry.action == MenuAction::UnMountCommit)
            args << QStringLiteral("/Commit");
        return args;
    }
    case MenuAction::ExtractHere:
        return {QStringLiteral("/ExtrImage"), image1, PathStem(selectedPath), QStringLiteral("/NotAcl")};
    case MenuAction::ExtractTo:
        if (input.chosenFolder.isEmpty())
            return {};
        return {QStringLiteral("/ExtrImage"), image1, input.chosenFolder, QStringLiteral("/NotAcl")};
    case MenuAction::Mount:
        return {QStringLiteral("/Mount"), image1};
    case MenuAction::MountRW:
        return {QStringLiteral("/MountRW"), image1};
    case MenuAction::UnMountAll:
        return {QStringLiteral("/UnMount"), QStringLiteral("/All")};
    }
    // Reached only for a value outside the enum; nothing then runs.
    return {};
}

bool StartDetached(const QString& program, const QStringList& args)
{
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls run, as the host may have threads.
    std::vector<QByteArray> bytes;
    bytes.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    // `argv` points into `bytes`, which must stay alive until execv; both are built before the
    // fork.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // A path that is not executable fails here, before any fork.
    if (::access(argv[0], X_OK) != 0)
        return false;

    // A pipe with close-on-exec tells whether the exec worked.
    int status[2];
    // Both ends close on exec: a successful exec closes the write end, so read sees end of file,
    // while a failed exec writes its errno.
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;
    // A double fork: the middle child exits at once and is reaped below, and the grandchild is
    // reparented, so no zombie is left.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (middle == 0) {
        ::close(status[0]);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                if (null > 0)
                    ::close(null);
            }
            // Only the status pipe goes along (closed by the exec), on 3.
            if (status[1] != 3 && ::dup3(status[1], 3, O_CLOEXEC) != 3)
                ::_exit(127);
            ::close_range(4, ~0u, 0);
            ::execv(argv[0], argv.data());
            // errno is saved before write can change it.
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(3, &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(status[1]);
    int code = 0;
    // Retried on EINTR, like the read below.
    while (::waitpid(middle, &code, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    // True only when the second fork worked and read got 0 bytes, meaning the exec succeeded;
    // errno bytes or a read error give false.
    return WIFEXITED(code) && WEXITSTATUS(code) == 0 && n == 0;
}
