// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/browsercommands.h"

#include "common/language.h"

#include "imaging/imagingapi.h"
#include "imaging/wimhandle.h"
#include "metadata/imagefileinfo.h"
#include "metadata/splitparts.h"
#include "pages/core/browserlisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr int kRenameWriteThreads = 2;

// Strips trailing '/' characters but keeps a lone "/", so the root stays a path: "/mnt/x//"
// becomes "/mnt/x", and "/" stays "/".
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Image-internal paths are built with backslashes; wimlib gets them with slashes, in the local
// 8-bit file name encoding. For example, "\Windows\a.txt" is handed over as "/Windows/a.txt".
QByteArray imagePathBytes(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return QFile::encodeName(p);
}

using WimPtr = WimlibPtr;

// Opens the file for a change; wimlib's result.
int openForChange(const QString& wimPath, WimPtr& wim)
{
    const WimlibApiTable& w = WimlibApi;
    // All four entry points must be present before anything is opened; otherwise the change is
    // reported as unsupported.
    if (!w.wimlib_global_init || !w.wimlib_open_wim || !w.wimlib_free || !w.wimlib_overwrite)
        return WIMLIB_ERR_UNSUPPORTED;
    int rc = w.wimlib_global_init(0);
    if (rc)
        return rc;
    WIMStruct* raw = nullptr;
    // Write access is needed because every caller ends with wimlib_overwrite on this same handle.
    rc = w.wimlib_open_wim(QFile::encodeName(wimPath).constData(), WIMLIB_OPEN_FLAG_WRITE_ACCESS, &raw);
    // The handle goes into wim whatever rc says.
    wim.reset(raw);
    // A zero result with a null handle still counts as WIMLIB_ERR_OPEN, so a 0 return means wim is
    // set.
    return rc ? rc : (wim ? 0 : WIMLIB_ERR_OPEN);
}

// Directory-tree callback that does nothing and lets the walk go on. RenameImagePath uses it only
// to learn from the walk's result whether a path exists.
int noEntry(const struct wimlib_dir_entry*, void*)
{
    return 0;
}

} // namespace

// Folders always go through the dialog. Files go through it only when larger than
// kDirectExtractLimit, so a file of exactly that size is extracted directly.
bool ExtractRunsInDialog(int kind, uint64_t size)
{
    return kind == kRowFolder || size > kDirectExtractLimit;
}

// An empty dirPath gives "\name", an entry in the image's root.
QString ImageChildPath(const QString& dirPath, const QString& name)
{
    return dirPath + u'\\' + name;
}

// "Kestrel - " and the command's name, the title of its progress dialog.
static QString taskTitle(int n)
{
    return QStringLiteral("Kestrel - ") + GetLanguageString(n);
}

// Takes the part after the last '/', ignoring trailing slashes: "/home/u/data/" gives "data". A
// path without '/' comes back whole, and "/" gives an empty string.
QString LastPathComponent(const QString& path)
{
    const QString p = withoutTrailingSlash(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// The files of a split set lie in all its parts: an extraction opens the
// first part and reads from the others. A set that is not whole fails in
// wimlib, which cannot open the missing part.
static void attachSplitParts(WIMLIBTASK& task)
{
    WIMFILEINFO info;
    // A file whose information cannot be read, or a single-part file, leaves the task untouched.
    if (GetImageFileInfo(task.WimPath, info) == 0 || info.TotalParts < 2)
        return;
    QString first = task.WimPath;
    QString expected;
    if (!FirstSplitPartName(first, info.PartNumber, &expected)) {
        // A name that leads to no first part names the chosen part itself.
        task.MissingFirstPart = expected.isEmpty() ? task.WimPath : expected;
        return;
    }
    // The task now opens the first part. Parts 2 to TotalParts become references, so a set of
    // three parts gets two references.
    task.WimPath = first;
    for (uint32_t part = 2; part <= info.TotalParts; ++part)
        task.References << SplitPartName(first, part);
}

QString MissingSplitPart(const WIMLIBTASK& task)
{
    // Only extractions read split sets; the page changes no split file.
    if (task.Kind != kWimlibExtractPath && task.Kind != kWimlibExtractImage)
        return QString();
    // A first part that could not be named is reported before any later part is checked.
    if (!task.MissingFirstPart.isEmpty())
        return task.MissingFirstPart;
    // The references plus the opened first part give the count checked: two references mean parts
    // 1 to 3.
    return MissingSplitPartName(task.WimPath, uint32_t(task.References.size()) + 1);
}

WIMLIBTASK ExtractImageTask(const QString& wimPath, uint32_t image, const QString& folder)
{
    WIMLIBTASK task;
    task.Title = taskTitle(323);
    task.Kind = kWimlibExtractImage;
    task.WimPath = wimPath;
    // "\*" selects everything in the image root. Each image lands in its own subfolder: folder
    // "/tmp/out/" with image 2 gives "/tmp/out/Image(2)".
    task.SourcePath = QStringLiteral("\\*");
    task.TargetPath = withoutTrailingSlash(folder) + QStringLiteral("/Image(%1)").arg(image);
    task.Image = image;
    attachSplitParts(task);
    return task;
}

WIMLIBTASK ExtractItemTask(const QString& wimPath, uint32_t image, const QString& dirPath, const QString& name,
                           const QString& folder, bool flat)
{
    WIMLIBTASK task;
    task.Title = taskTitle(323);
    task.Kind = kWimlibExtractPath;
    task.WimPath = wimPath;
    task.SourcePath = ImageChildPath(dirPath, name);
    task.TargetPath = withoutTrailingSlash(folder);
    task.Image = image;
    // A flat extraction drops the image's folder structure, so the item lands directly in folder.
    task.Flags = flat ? WIMLIB_EXTRACT_FLAG_NO_PRESERVE_DIR_STRUCTURE : 0;
    attachSplitParts(task);
    return task;
}

// Gives the on-disk place of an extracted item. The image folder is turned to slashes and appended
// to folder; for folders the name is added too. For example, "/out", "\Windows" and folder
// "System32" give "/out/Windows/System32"; a file there gives "/out/Windows".
QString ExtractedItemFolder(const QString& folder, const QString& dirPath, const QString& name, int kind)
{
    QString inside = dirPath;
    inside.replace(u'\\', u'/');
    QString result = withoutTrailingSlash(folder) + inside;
    if (kind == kRowFolder)
        result += u'/' + name;
    return result;
}

WIMLIBTASK AddImageTask(const QString& wimPath, const QString& folder)
{
    WIMLIBTASK task;
    task.Title = taskTitle(325);
    task.Kind = kWimlibAddImage;
    task.WimPath = wimPath;
    task.SourcePath = withoutTrailingSlash(folder);
    // The new image is named after the folder's last path component, which is carried in
    // TargetPath.
    task.TargetPath = LastPathComponent(folder);
    return task;
}

bool IsWholePartition(const QString& path)
{
    // The path is cleaned before comparing, so "/mnt/usb/./" and "/mnt/usb" are treated alike.
    const QString p = withoutTrailingSlash(QDir::cleanPath(path));
    // An empty path or "/" always counts as a whole partition.
    if (p.isEmpty() || p == QLatin1String("/"))
        return true;
    const QStorageInfo volume(p);
    // Any other path counts only when it is exactly its volume's mount root.
    return volume.isValid() && withoutTrailingSlash(volume.rootPath()) == p;
}

WIMLIBTASK AddItemTask(const QString& wimPath, uint32_t image, const QString& dirPath, const QString& path)
{
    WIMLIBTASK task;
    task.Title = taskTitle(327);
    task.Kind = kWimlibAddTree;
    task.WimPath = wimPath;
    task.SourcePath = withoutTrailingSlash(path);
    // The added tree keeps its own last path component as its name inside dirPath.
    task.TargetPath = ImageChildPath(dirPath, LastPathComponent(path));
    task.Image = image;
    return task;
}

WIMLIBTASK DeleteImageTask(const QString& wimPath, uint32_t image)
{
    WIMLIBTASK task;
    task.Title = taskTitle(328);
    task.Kind = kWimlibDeleteImage;
    task.WimPath = wimPath;
    task.Image = image;
    return task;
}

WIMLIBTASK DeletePathTask(const QString& wimPath, uint32_t image, const QString& dirPath, const QString& name)
{
    WIMLIBTASK task;
    task.Title = taskTitle(331);
    task.Kind = kWimlibDeletePath;
    task.WimPath = wimPath;
    task.SourcePath = ImageChildPath(dirPath, name);
    task.Image = image;
    return task;
}

WIMLIBTASK OptimiseTask(const QString& path, bool recompress)
{
    WIMLIBTASK task;
    task.Title = taskTitle(351);
    task.Kind = kWimlibRebuild;
    task.WimPath = path;
    task.Flags = recompress ? WIMLIB_WRITE_FLAG_RECOMPRESS : 0;
    return task;
}

int SelectionAfterDelete(int row, int realRows)
{
    // Clamps row into 0..realRows-1, so deleting the last of 5 rows (row 5) selects row 4. With no
    // rows left it gives 0.
    return std::max(0, std::min(row, realRows - 1));
}

bool CanOptimise(const QString& path, const std::vector<MountEntry>& mounts)
{
    const QFileInfo info(path);
    // A file without its owner's write bit counts as read-only even for root,
    // who could write it anyway.
    if (!info.isFile() || !IsImageFileName(info.fileName()) || !info.isWritable()
        || !(info.permissions() & QFile::WriteOwner))
        return false;
    // The canonical path is empty when the file cannot be resolved; then only exact path matches
    // block the optimise.
    const QString canonical = info.canonicalFilePath();
    for (const MountEntry& m : mounts) {
        // Comparing canonical paths too means a link or another spelling of a mounted image file
        // still blocks it.
        if (m.imagePath == path || (!canonical.isEmpty() && QFileInfo(m.imagePath).canonicalFilePath() == canonical))
            return false;
    }
    return true;
}

QString RenameStartText(bool imageList, const QString& rowName)
{
    // Outside the image list, the whole row name is the starting text.
    if (!imageList)
        return rowName;
    qsizetype cut = rowName.indexOf(u' ');
    if (cut < 0)
        cut = rowName.indexOf(u')');
    // Image rows read "Image(n): name", so the text starts after the first space: "Image(2): Pro"
    // gives "Pro". Without a space the cut falls after ')': "Image(3)" gives "". A name with
    // neither gives "".
    return cut < 0 ? QString() : rowName.mid(cut + 1);
}

int RenameImage(const QString& wimPath, uint32_t image, const QString& name)
{
    if (!WimlibApi.wimlib_set_image_name)
        return WIMLIB_ERR_UNSUPPORTED;
    try {
        WimPtr wim;
        int rc = openForChange(wimPath, wim);
        // Each step runs only if the previous one returned 0, and the first nonzero wimlib code is
        // returned.
        if (rc == 0)
            rc = WimlibApi.wimlib_set_image_name(wim.get(), int(image), name.toUtf8().constData());
        if (rc == 0)
            rc = WimlibApi.wimlib_overwrite(wim.get(), 0, kRenameWriteThreads);
        return rc;
    } catch (...) {
        return WIMLIB_ERR_NOMEM;
    }
}

int RenameImagePath(const QString& wimPath, uint32_t image, const QString& dirPath, const QString& oldName,
                    const QString& newName)
{
    if (!WimlibApi.wimlib_rename_path || !WimlibApi.wimlib_iterate_dir_tree)
        return WIMLIB_ERR_UNSUPPORTED;
    // A name that is empty, a dot entry, or holds a separator would not name one entry in the same
    // folder, so it is refused before the file is opened.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String("..")
        || newName.contains(u'/') || newName.contains(u'\\'))
        return WIMLIB_ERR_INVALID_PARAM;
    try {
        WimPtr wim;
        int rc = openForChange(wimPath, wim);
        if (rc)
            return rc;
        // Both paths sit in the same dirPath, so the rename only changes the name and never moves
        // the entry.
        const QByteArray from = imagePathBytes(ImageChildPath(dirPath, oldName));
        const QByteArray to = imagePathBytes(ImageChildPath(dirPath, newName));
        // wimlib renames like rename(2) and would drop an entry of that name.
        if (WimlibApi.wimlib_iterate_dir_tree(wim.get(), int(image), to.constData(), 0, noEntry, nullptr) == 0)
            return WIMLIB_ERR_INVALID_PARAM;
        rc = WimlibApi.wimlib_rename_path(wim.get(), int(image), from.constData(), to.constData());
        if (rc == 0)
            rc = WimlibApi.wimlib_overwrite(wim.get(), 0, kRenameWriteThreads);
        return rc;
    } catch (...) {
        return WIMLIB_ERR_NOMEM;
    }
}

QString NewDragFolder()
{
    // One temporary root is kept for the whole process, and the mutex serialises its creation and
    // the counter across threads.
    static std::mutex lock;
    static std::unique_ptr<QTemporaryDir> root;
    static int counter = 0;
    std::lock_guard guard(lock);
    if (!root) {
        root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrel-drag-XXXXXX"));
        if (!root->isValid()) {
            // An invalid root is dropped, so the next call tries to create it again.
            root.reset();
            return QString();
        }
    }
    // Each call gets a new numbered subfolder (1, 2, …) of the root. An empty string means the
    // subfolder could not be made.
    const QString folder = root->path() + u'/' + QString::number(++counter);
    return QDir().mkpath(folder) ? folder : QString();
}
