// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/mountlogic.h"

#include <QFileInfo>

bool IsExistingFolder(const QString& path)
{
    // An empty path is refused before the file system is asked, so "" never counts as a folder.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool IsExistingFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool HasMountFunctions()
{
    // Mounting needs all three bound entry points (mount, unmount and the list of mounted images);
    // if any one is missing, the Mount button stays disabled.
    return ImagingApi.WIMMountImage && ImagingApi.WIMUnmountImage && ImagingApi.WIMGetMountedImages;
}

MountPageButtons DecideMountPageButtons(const MountPageInputs& in, const std::vector<MountEntry>& mounts)
{
    MountPageButtons b;
    const bool folderExists = IsExistingFolder(in.folder);
    const bool fileExists = IsExistingFile(in.imageFile);
    // A mount found at the folder enables Unmount on its own, even when the image file or the
    // folder is gone.
    const bool mountedThere = FindMountByFolder(mounts, in.folder).has_value();
    b.unmount = mountedThere;
    b.apply = folderExists && fileExists;
    b.mount = in.canMount && folderExists && fileExists && !mountedThere && !DirectoryHasEntries(in.folder) &&
              in.totalParts == 1 && in.compressionType < WIM_COMPRESS_LZMS;
    return b;
}

// Worked example with 5 images: "", "abc", "0" or "-2" give 5; "6" gives 1; " 3 " gives 3, because
// the text is trimmed first. Text too long for a qlonglong fails to parse and also gives the last
// image.
uint32_t WrapImageNumber(const QString& text, uint32_t imageCount)
{
    if (imageCount == 0)
        return 1;
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n <= 0)
        return imageCount;
    if (n > static_cast<qlonglong>(imageCount))
        return 1;
    return static_cast<uint32_t>(n);
}
