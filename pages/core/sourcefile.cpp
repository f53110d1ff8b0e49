// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/sourcefile.h"

#include "imaging/progress.h"
#include "metadata/splitparts.h"

#include "common/language.h"

#include <cerrno>

namespace {

// Language string numbers of the two failure lines; the name of the offending part follows each.
constexpr int kMissingPart = 373; // "缺少分卷："
constexpr int kPartOfOtherSet = 600; // "这个分卷属于另一组分卷，不能与所选分卷一起使用："

} // namespace

WimHandle OpenSourceFile(OperationTask& task, QString& path)
{
    // With no file information, the source is read as a single file.
    const uint16_t totalParts = task.FileInfo ? task.FileInfo->TotalParts : 1;
    if (totalParts < 2) {
        WimHandle file = OpenImageFileRead(path);
        LogResult(task, bool(file), true);
        return file;
    }
    // A derived name that is not part 1 of its set is not read in its place.
    QString first = path;
    QString expected;
    bool otherSet = false;
    // `first` is rewritten to part 1's name. A failure is logged as ENOENT, or as the
    // part-of-another-set line naming `expected`.
    if (!FirstSplitPartName(first, task.PartNumber, &expected, &otherSet)) {
        if (otherSet)
            LogFailure(task, GetLanguageString(kPartOfOtherSet) + expected);
        else
            LogResult(task, false, true, ENOENT);
        return {};
    }
    WimHandle file = OpenImageFileRead(first);
    if (!file) {
        LogResult(task, false, true);
        return {};
    }
    QString badPart;
    // Every part of the set is checked against the first. An empty `badPart` means a failure not
    // tied to one part, so the plain result line is logged.
    if (!ReferenceSplitParts(file.get(), first, totalParts, &badPart, &otherSet)) {
        if (badPart.isEmpty())
            LogResult(task, false, true);
        else
            LogFailure(task, GetLanguageString(otherSet ? kPartOfOtherSet : kMissingPart) + badPart);
        return {};
    }
    LogResult(task, true);
    // The caller's path is changed only on success, and then it names the first part.
    path = first;
    return file;
}
