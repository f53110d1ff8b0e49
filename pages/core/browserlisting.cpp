// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/browserlisting.h"

#include "common/errortext.h"
#include "common/format.h"
#include "common/language.h"
#include "imaging/wimhandle.h"
#include "metadata/imagefileinfo.h"
#include "metadata/imageicon.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>

namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
// Pixel size of the icons read from image files in folder listings.
constexpr int kIconSize = 16;

uint64_t fromFileTime(const WIM_FILETIME& t)
{
    // Joins the two 32-bit halves into one count of 100 ns ticks.
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool pseudoFileSystem(const QByteArray& type)
{
    // Kernel, virtual and container file system types that ListDrives hides; a type must match one
    // of these names exactly.
    static const QSet<QByteArray> kPseudo = {
        "proc",    "sysfs",       "tmpfs",     "devtmpfs",  "overlay",   "devpts",      "cgroup",
        "cgroup2", "securityfs",  "pstore",    "bpf",       "tracefs",   "debugfs",     "mqueue",
        "hugetlbfs", "fusectl",   "configfs",  "autofs",    "binfmt_misc", "ramfs",     "nsfs",
        "efivarfs", "rpc_pipefs", "squashfs",  "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs",
    };
    return kPseudo.contains(type);
}

bool systemMountPoint(const QString& root)
{
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"}) {
        const QString p = QString::fromLatin1(prefix);
        // A prefix matches only as a whole path component: "/sys" and "/sys/fs" match, "/system"
        // does not.
        if (root == p || root.startsWith(p + u'/')) {
            // Removable media that the desktop mounts under /run/media stay.
            return !root.startsWith(QStringLiteral("/run/media/"));
        }
    }
    return false;
}

BrowserRow folderRow(const QString& name, uint64_t created, uint64_t modified)
{
    BrowserRow row;
    row.name = name;
    row.kind = kRowFolder;
    row.typeName = GetLanguageString(347);
    row.iconName = QStringLiteral("folder");
    row.created = created;
    row.modified = modified;
    return row;
}

} // namespace

uint64_t ToFileTime(const QDateTime& time)
{
    // Invalid times give 0.
    if (!time.isValid())
        return 0;
    const qint64 ms = time.toMSecsSinceEpoch();
    // Converts to 100 ns ticks since 1601: milliseconds times 10000, plus the epoch offset.
    // -11644473600000 ms is that same offset (kUnixEpochTicks / 10000), so times before 1601 also
    // give 0. The Unix epoch itself gives 116444736000000000.
    return ms < -11644473600000LL ? 0 : uint64_t(ms * 10000 + qint64(kUnixEpochTicks));
}

const FileTypeNames::Type& FileTypeNames::of(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The cache key is the lowercase extension. Names without a dot, or with only a leading one
    // such as ".bashrc", share the empty key.
    const QString key = dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
    auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd()) {
        static const QMimeDatabase db;
        // Type names and icons come from the extension alone, never from file contents. Names
        // without an extension are looked up as "x".
        const QMimeType type = db.mimeTypeForFile(dot > 0 ? fileName : QStringLiteral("x"), QMimeDatabase::MatchExtension);
        it = m_cache.insert(key, Type{type.comment(), type.iconName()});
    }
    return *it;
}

bool IsImageFileName(const QString& name)
{
    // Image files are recognised by suffix alone, in any letter case.
    return name.endsWith(QLatin1String(".wim"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".esd"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".swm"), Qt::CaseInsensitive);
}

BrowserRow ParentRow()
{
    // Every listing built here starts with this row.
    BrowserRow row;
    row.name = QStringLiteral("..");
    row.typeName = GetLanguageString(346);
    row.iconName = QStringLiteral("go-up");
    row.kind = kRowDriveOrParent;
    return row;
}

QString ImageRowName(uint32_t image, const QString& name)
{
    // Gives "Image(2)", or "Image(2): name" when the image has a name.
    QString text = QStringLiteral("Image(%1)").arg(image);
    if (!name.isEmpty())
        text += QStringLiteral(": ") + name;
    return text;
}

BrowserListing ListDrives()
{
    BrowserListing listing;
    QMimeDatabase db;
    const QString typeName = db.mimeTypeForName(QStringLiteral("inode/mount-point")).comment();
    QSet<QString> seen;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        // Each mount root is listed once, even when it is mounted several times.
        if (!volume.isValid() || seen.contains(root))
            continue;
        // "/" is always kept, even when its type is in the pseudo list (for example overlay inside
        // a container).
        if (root != QLatin1String("/") && (pseudoFileSystem(volume.fileSystemType()) || systemMountPoint(root)))
            continue;
        seen.insert(root);
        BrowserRow row;
        row.kind = kRowDriveOrParent;
        row.path = root;
        // A named volume shows its name followed by its root in parentheses; "/" and unnamed
        // volumes use Qt's display name.
        row.name = root == QLatin1String("/") || volume.name().isEmpty() ? volume.displayName()
                                                                          : volume.name() + QStringLiteral(" (") + root + u')';
        row.typeName = typeName.isEmpty() ? QString::fromLatin1(volume.fileSystemType())
                                          : typeName + QStringLiteral(" (") + QString::fromLatin1(volume.fileSystemType()) + u')';
        row.iconName = volume.isReadOnly() ? QStringLiteral("media-optical") : QStringLiteral("drive-harddisk");
        listing.rows.push_back(std::move(row));
    }
    // "/" comes first and the rest follow by path.
    std::stable_sort(listing.rows.begin(), listing.rows.end(), [](const BrowserRow& a, const BrowserRow& b) {
        if ((a.path == QLatin1String("/")) != (b.path == QLatin1String("/")))
            return a.path == QLatin1String("/");
        return a.path < b.path;
    });
    return listing;
}

BrowserListing ListFolder(const QString& folder, bool imageIcons)
{
    BrowserListing listing;
    // The parent row is added before the check, so even a missing folder (ok false) can be left
    // upwards.
    listing.rows.push_back(ParentRow());
    QDir dir(folder);
    if (!dir.exists()) {
        listing.ok = false;
        return listing;
    }
    // Hidden and system entries are included. Sorting is by name, ignoring case, with folders
    // first.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                    QDir::Name | QDir::IgnoreCase | QDir::DirsFirst);
    listing.rows.reserve(size_t(entries.size()) + 1);
    for (const QFileInfo& info : entries) {
        const uint64_t created = ToFileTime(info.birthTime());
        const uint64_t modified = ToFileTime(info.lastModified());
        if (info.isDir()) {
            listing.rows.push_back(folderRow(info.fileName(), created, modified));
            continue;
        }
        BrowserRow row;
        row.name = info.fileName();
        row.kind = IsImageFileName(row.name) ? kRowImageFile : kRowFile;
        // Negative sizes reported by QFileInfo are shown as 0.
        row.size = uint64_t(std::max<qint64>(0, info.size()));
        row.showSize = true;
        row.created = created;
        row.modified = modified;
        // Each icon is read from the image file itself, and only when imageIcons asks for it.
        if (row.kind == kRowImageFile && imageIcons)
            row.ownIcon = ReadImageIcon(info.filePath(), 0, kIconSize).Small;
        listing.rows.push_back(std::move(row));
    }
    return listing;
}

BrowserListing ListImages(const QString& imageFile)
{
    BrowserListing listing;
    listing.rows.push_back(ParentRow());
    WIMFILEINFO info;
    // errno is cleared so that a failure which sets none is reported as EIO.
    errno = 0;
    if (GetImageFileInfo(imageFile, info) == 0) {
        listing.ok = false;
        listing.error = ErrnoText(errno ? errno : EIO);
        return listing;
    }
    // images holds one entry per image; row k uses images[k - 1] because image numbers start at 1.
    std::vector<WIMIMAGEINFO> images(info.ImageCount);
    ReadImageInfo(imageFile, info, images);
    for (uint32_t k = 1; k <= info.ImageCount; ++k) {
        const WIMIMAGEINFO& image = images[k - 1];
        BrowserRow row;
        row.kind = kRowFolder;
        row.name = ImageRowName(k, image.Name);
        row.typeName = GetLanguageString(321);
        row.iconName = QStringLiteral("media-optical");
        row.sizeText = image.SizeText;
        row.createdText = image.CreationTimeText;
        row.modifiedText = image.ModificationTimeText;
        row.showSize = true;
        listing.rows.push_back(std::move(row));
    }
    return listing;
}

// Holds the file and image currently loaded. Its size and modification time reveal a file changed
// on disk since it was opened, and `loaded` is the image handle taken from `wim`.
struct ImageDirectoryReader::Open {
    QString file;
    uint32_t image = 0;
    qint64 size = -1;
    QDateTime modified;
    WimHandle wim;
    WimHandle loaded;
};

ImageDirectoryReader::ImageDirectoryReader() = default;

ImageDirectoryReader::~ImageDirectoryReader()
{
    close();
}

void ImageDirectoryReader::close()
{
    if (!m_open)
        return;
    // The image before its file, as the layer wants.
    m_open->loaded.close();
    m_open->wim.close();
    // Resetting the pointer afterwards frees the handles already closed above.
    m_open.reset();
}

bool ImageDirectoryReader::isOpen() const
{
    return m_open != nullptr;
}

BrowserListing ImageDirectoryReader::list(const QString& imageFile, uint32_t image, const QString& dirPath,
                                          const QString& tempFolder)
{
    BrowserListing listing;
    listing.rows.push_back(ParentRow());
    // The result stays failed until the listing below succeeds.
    listing.ok = false;
    if (!ImagingApi.WIMLoadImage || !ImagingApi.WIMFindFirstImageFile || !ImagingApi.WIMFindNextImageFile)
        return listing;
    const QFileInfo info(imageFile);
    // The loaded image is reused across calls. It is closed and reopened when the file, image
    // number, size or modification time differ.
    if (m_open && (m_open->file != imageFile || m_open->image != image || m_open->size != info.size()
                   || m_open->modified != info.lastModified()))
        close();
    if (!m_open) {
        auto open = std::make_unique<Open>();
        open->file = imageFile;
        open->image = image;
        open->size = info.size();
        open->modified = info.lastModified();
        errno = 0;
        open->wim = OpenImageFileRead(imageFile);
        if (!open->wim) {
            listing.error = ErrnoText(errno ? errno : EIO);
            return listing;
        }
        // The result of setting the temporary folder is not checked; the load below goes ahead
        // either way.
        SetTemporaryFolder(open->wim.get(), tempFolder);
        errno = 0;
        open->loaded.reset(ImagingApi.WIMLoadImage(open->wim.get(), image));
        if (!open->loaded) {
            listing.error = ErrnoText(errno ? errno : EIO);
            return listing;
        }
        // m_open is set only after both the open and the load succeed, so a failure leaves the
        // reader closed and the next call tries again.
        m_open = std::move(open);
    }
    const HANDLE loaded = m_open->loaded.get();
    // The root is the empty dirPath, which gives the pattern "\*".
    const std::u16string pattern = (dirPath + QStringLiteral("\\*")).toStdU16String();
    WIM_FIND_DATA data{};
    WimHandle find(ImagingApi.WIMFindFirstImageFile(loaded, pattern.c_str(), &data));
    if (!find) {
        // An empty folder has nothing to find, which is no failure; a folder
        // that is not there is one. The folder is looked up in its parent.
        if (errno != ENOENT)
            return listing;
        if (dirPath.isEmpty()) {
            listing.ok = true;
            return listing;
        }
        const std::u16string self = dirPath.toStdU16String();
        WimHandle probe(ImagingApi.WIMFindFirstImageFile(loaded, self.c_str(), &data));
        // The folder exists only when the probe finds it and it carries the directory attribute.
        listing.ok = probe && (data.dwFileAttributes & WIM_FILE_ATTRIBUTE_DIRECTORY);
        return listing;
    }
    // One pass over the layer's list; the folders are moved before the
    // files afterwards, keeping the order within each.
    std::vector<BrowserRow>& rows = listing.rows;
    rows.reserve(1024);
    const QString folderType = GetLanguageString(347);
    const QString folderIcon = QStringLiteral("folder");
    do {
        BrowserRow& row = rows.emplace_back();
        row.name = QString::fromUtf16(data.cFileName);
        row.created = fromFileTime(data.ftCreationTime);
        row.modified = fromFileTime(data.ftLastWriteTime);
        if (data.dwFileAttributes & WIM_FILE_ATTRIBUTE_DIRECTORY) {
            row.kind = kRowFolder;
            row.typeName = folderType;
            row.iconName = folderIcon;
        } else {
            row.kind = IsImageFileName(row.name) ? kRowImageFile : kRowFile;
            row.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (ImagingApi.WIMFindNextImageFile(find.get(), &data));
    // The partition starts after the parent row, so ".." stays first.
    std::stable_partition(rows.begin() + 1, rows.end(), [](const BrowserRow& r) { return r.kind == kRowFolder; });
    listing.ok = true;
    return listing;
}

BrowserListing ListImageDirectory(const QString& imageFile, uint32_t image, const QString& dirPath,
                                  const QString& tempFolder)
{
    // A reader local to this call, so the file and image are opened and closed again on every
    // call.
    ImageDirectoryReader reader;
    return reader.list(imageFile, image, dirPath, tempFolder);
}
