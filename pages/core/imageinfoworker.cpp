// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/imageinfoworker.h"

#include "common/textutil.h"
#include "imaging/progress.h"
#include "imaging/wimhandle.h"
#include "pages/core/imagenames.h"

#include <cerrno>

namespace {

enum : int {
    kStepDelete = 163,
    kStepModify = 165,
};

} // namespace

void DeleteImageWorker(ImageInfoTask& task)
{
    LogStep(task, kStepDelete);
    bool deleted = false;
    int error = ENOSYS;
    if (ImagingApi.WIMDeleteImage) {
        // The layer has written the file when the call returns; closing the
        // handle afterwards changes nothing on disk.
        WimHandle file = OpenImageFileReadWrite(task.ImagePath);
        error = errno;
        if (file) {
            deleted = SetTemporaryFolder(file.get(), task.TempPath) &&
                      ImagingApi.WIMDeleteImage(file.get(), task.ImageIndex);
            error = errno;
        }
    }
    if (!deleted && error == 0)
        error = EIO;
    task.Succeeded = deleted;
    LogResult(task, deleted, true, error);
}

void ModifyImageWorker(ImageInfoTask& task)
{
    LogStep(task, kStepModify);
    // A new name that another image has would make the name ambiguous; an
    // image keeps its own name even where an older file holds it twice.
    if (!task.Edit.Name.isEmpty()) {
        const QString name = CutToUnits(task.Edit.Name, kPathUnits);
        const std::vector<QString> names = ReadImageNames(task.ImagePath).value_or(std::vector<QString>{});
        const uint32_t index = task.Edit.ImageIndex;
        const bool own = index >= 1 && index <= names.size() && names[index - 1] == name;
        for (const uint32_t holder : ImagesNamed(names, name)) {
            if (own || holder == index)
                continue;
            task.Succeeded = false;
            LogFailure(task, NameTakenText(name, holder));
            errno = EEXIST;
            return;
        }
    }
    errno = 0;
    const bool stored = SetImageMetadata(task.ImagePath, task.Edit, task.TempPath);
    const int error = stored || errno ? errno : EIO;
    task.Succeeded = stored;
    LogResult(task, stored, true, error);
}
