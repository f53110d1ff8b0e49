// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/mountoperations.h"

#include "common/language.h"
#include "common/textutil.h"
#include "pages/core/workfolders.h"

#include <QDir>
#include <QFileInfo>

#include <QFile>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Language string numbers of the three parts that KeptChangesText joins.
constexpr int kTextChangesNotSaved = 601;     // "更改没有保存到映像文件中：…"
constexpr int kTextRemountKeepsChanges = 602; // "挂载服务结束时留下了没有保存的更改…"
constexpr int kTextDiscardKeptChanges = 603;  // "取出需要的文件后，不提交而卸载…"

// The commit's progress arrives through a callback registered for every
// file, on a thread of wimlib's unmount (not always the one that called it).
// One dispatcher is registered for the whole process and hands WIM_MSG_PROGRESS
// to the sink of the unmount that runs; the program runs one operation at a
// time, so no export or capture speaks at the same time.
std::mutex g_sinkMutex;
// Points at the std::function that the caller of UnmountImageAt owns. It is set and restored only
// by PercentSinkScope, and it is read and written only under g_sinkMutex.
const std::function<void(int)>* g_percentSink = nullptr;

// Every message other than WIM_MSG_PROGRESS is ignored, and wParam carries the percent. The lock
// is held while the sink runs, so a PercentSinkScope being destroyed waits for a running call
// before the caller's function goes away.
DWORD unmountProgressDispatch(DWORD msg, WPARAM wParam, LPARAM, void*)
{
    if (msg != WIM_MSG_PROGRESS)
        return 0;
    std::lock_guard lock(g_sinkMutex);
    // Both checks are needed: the pointer can be null, and the function it points at can be empty.
    if (g_percentSink && *g_percentSink) {
        try {
            (*g_percentSink)(static_cast<int>(wParam));
        } catch (...) {
            // A sink that fails costs a progress line, never the commit.
        }
    }
    return 0;
}

// Registration is tried once per process, and the result of that first try is kept. A failed
// registration is not retried, and every later call returns false.
bool registerUnmountDispatch()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        registered = ImagingApi.WIMRegisterMessageCallback &&
                     ImagingApi.WIMRegisterMessageCallback(nullptr, unmountProgressDispatch, nullptr) !=
                         INVALID_CALLBACK_VALUE;
    });
    return registered;
}

// Sets the sink for the duration of one unmount.
class PercentSinkScope {
public:
    // Saves the previous sink and restores it in the destructor, so nested scopes unwind in order.
    // A null sink silences progress for the scope.
    explicit PercentSinkScope(const std::function<void(int)>* sink)
    {
        std::lock_guard lock(g_sinkMutex);
        m_previous = g_percentSink;
        g_percentSink = sink;
    }
    ~PercentSinkScope()
    {
        std::lock_guard lock(g_sinkMutex);
        g_percentSink = m_previous;
    }
    // Copying is deleted because a copy would restore the saved sink a second time.
    PercentSinkScope(const PercentSinkScope&) = delete;
    PercentSinkScope& operator=(const PercentSinkScope&) = delete;

private:
    const std::function<void(int)>* m_previous = nullptr;
};

} // namespace

MountStepResult MountImageInto(const QString& folder, const QString& imageFile, uint32_t index, bool readWrite,
                               const QString& tempFolder)
{
    // ENOSYS stands for an imaging layer that cannot mount.
    if (!ImagingApi.WIMMountImage)
        return {false, ENOSYS};
    // The temporary folder is made only for a read-write mount that names one; a read-only mount
    // never passes it on.
    if (readWrite && !tempFolder.isEmpty() && !QFileInfo(tempFolder).isDir())
        QDir().mkpath(tempFolder);
    // errno is cleared first so that a failure reports what this call set. On success the error is
    // 0, whatever errno holds.
    errno = 0;
    const BOOL ok = ImagingApi.WIMMountImage(Utf16(folder), Utf16(imageFile), index,
                                             readWrite ? Utf16(tempFolder) : nullptr);
    return {ok != FALSE, ok ? 0 : errno};
}

bool IsStillMounted(const QString& folder)
{
    return FindMountByFolder(GetMountedImages(), folder).has_value();
}

MountStepResult UnmountImageAt(const MountEntry& entry, bool commit, int looks,
                               const std::function<void(int percent)>& onPercent)
{
    if (!ImagingApi.WIMUnmountImage)
        return {false, ENOSYS};
    // Progress is listened for only when it can arrive and be used: there is a sink, the unmount
    // commits a read-write mount, and the dispatcher is registered.
    const bool listen = onPercent && commit && entry.readWrite && registerUnmountDispatch();
    PercentSinkScope scope(listen ? &onPercent : nullptr);
    errno = 0;
    const bool ok = ImagingApi.WIMUnmountImage(Utf16(entry.mountPath), Utf16(entry.imagePath), entry.imageIndex,
                                               commit && entry.readWrite ? TRUE : FALSE)
        != FALSE;
    // errno is read at once, before the IsStillMounted calls below can change it.
    const int error = errno;
    if (ok)
        return {true, 0};
    // This is checked before the list: the mount may already be gone from the list while its
    // changes still sit in the staging folder, and that must not count as done.
    if (commit && entry.readWrite && error == ENOTCONN)
        return {false, error, MountStagingFolder(entry.mountPath)};
    // The list is read afresh on each pass, with no wait between passes. With `looks` at 0 the
    // list is never consulted and the failure stands.
    for (int look = 0; look < looks; ++look) {
        if (!IsStillMounted(entry.mountPath))
            return {true, 0};
    }
    return {false, error};
}

// Example: {false, ENOTCONN, "/var/x"} with remount false gives string 601, separator, "/var/x",
// separator, string 603.
QString KeptChangesText(const MountStepResult& result, bool remount, const QString& separator)
{
    if (result.ok || result.keptChanges.isEmpty())
        return {};
    return GetLanguageString(remount ? kTextRemountKeepsChanges : kTextChangesNotSaved) + separator
        + result.keptChanges + separator + GetLanguageString(kTextDiscardKeptChanges);
}

QString MountStagingFolder(const QString& folder)
{
    if (!ImagingApi.WIMGetMountStagingFolder || folder.isEmpty())
        return {};
    // The buffer is a fixed 4096 UTF-16 units; c_str() stops at the first NUL, so the unused tail
    // is dropped.
    std::u16string buffer(4096, u'\0');
    if (!ImagingApi.WIMGetMountStagingFolder(Utf16(folder), buffer.data(), static_cast<DWORD>(buffer.size())))
        return {};
    return QString::fromUtf16(buffer.c_str());
}

// `matched` must not be null. It is written before the ENOSYS return, so the caller always gets a
// value; it starts true for an empty folder, which asks for every mount and needs no match.
MountStepResult RemountImagesAt(const QString& folder, bool* matched)
{
    *matched = folder.isEmpty();
    if (!ImagingApi.WIMRemountImage || !ImagingApi.WIMGetMountedImageInfo)
        return {false, ENOSYS};
    MountStepResult result{true, 0};
    for (const MountEntry& m : GetMountedImageInfo()) {
        if (!folder.isEmpty() && !SameMountPath(m.mountPath, folder))
            continue;
        *matched = true; // a mount that still runs needs nothing
        // A mount that is not remountable still counts as matched but is left alone.
        if (!(m.flags & WIM_MOUNT_FLAG_REMOUNTABLE))
            continue;
        // The mount folder is made again before remounting, in case it has been removed.
        QDir().mkpath(m.mountPath);
        errno = 0;
        // Only the first failure is kept, through the result.ok check, and later mounts are still
        // tried. errno is cleared before each call so that the error belongs to that call.
        if (!ImagingApi.WIMRemountImage(Utf16(m.mountPath), 0) && result.ok) {
            const int error = errno;
            result = {false, error, error == ENOTCONN ? MountStagingFolder(m.mountPath) : QString()};
        }
    }
    return result;
}

std::vector<MountEntry> RefreshMountList(bool cleanInvalid)
{
    if (cleanInvalid)
        CleanupMounts(false);
    return GetMountedImages();
}

bool RemoveMountFolder(const QString& folder)
{
    // A folder that still has an image listed as mounted there is refused before anything is
    // touched.
    if (folder.isEmpty() || IsStillMounted(folder))
        return false;
    // The path is made absolute and cleaned, then encoded with the file-name encoding for the
    // POSIX calls below.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    struct stat self {};
    struct stat parent {};
    // lstat rather than stat: a symbolic link to a folder is refused instead of followed.
    if (::lstat(path.constData(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    const QByteArray up = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(path)).absolutePath());
    // A folder on another device than its parent is a mount point: whatever
    // is mounted there is not ours to delete.
    if (path == "/" || ::stat(up.constData(), &parent) != 0 || parent.st_dev != self.st_dev)
        return false;
    // Any entry that failed or was spared keeps the folder, because rmdir below only removes an
    // empty one.
    const FolderCleanResult emptied = CleanFolderContents(QString::fromLocal8Bit(path), FolderCleanRules());
    if (!emptied.started || emptied.failed > 0 || !emptied.spared.isEmpty())
        return false;
    // Success also requires that the folder no longer exists when checked afterwards.
    return ::rmdir(path.constData()) == 0 && !QFileInfo::exists(folder);
}
