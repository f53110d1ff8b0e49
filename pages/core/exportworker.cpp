// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/exportworker.h"

#include "common/errortext.h"
#include "common/language.h"
#include "common/textutil.h"
#include "imaging/callbacks.h"
#include "imaging/progress.h"
#include "imaging/taskrun.h"
#include "imaging/wimhandle.h"
#include "metadata/mountsettings.h"
#include "metadata/splitparts.h"
#include "pages/core/exporttargets.h"
#include "pages/core/filereplacement.h"
#include "pages/core/imagenames.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Step texts of the log (language string numbers).
enum : int {
    kStepRegisterCallback = 12,
    kStepTempFolder = 13,
    kStepLoadImage = 14,
    kStepUnregisterCallback = 17,
    kStepCloseImage = 18,
    kStepBoot = 83,
    kStepSplitTask = 101,
    kStepOpenSource = 102,
    kStepSplitParts = 103,
    kStepSplit = 104,
    kStepExportTask = 105,
    kStepOpenTarget = 106,
    kStepExportImage = 107,
    kStepExportAll = 108,
    kStepCloseTarget = 109,
    kStepCloseSource = 110,
    kTextPartMissing = 111,
    kStepExportOverall = 112,
    kTextAlreadyThere = 352,
    kTextTargetIsSource = 363,
    kTextStalePartRemoved = 599,
    kTextPartOfOtherSet = 600,
};

constexpr uint64_t kMegabyte = 1048576;

void logLine(OperationTask& task, int n)
{
    LogText(task, GetLanguageString(n));
    LogLineBreak(task);
}

// The source's first part, the file the worker opens; empty when a part of
// a set was chosen whose first part is missing, or is of another set: then
// `otherSet` names that part.
QString firstPartOf(const OperationTask& task, QString& otherSet)
{
    QString path = task.ImagePath;
    const uint16_t totalParts = task.FileInfo ? task.FileInfo->TotalParts : 1;
    QString expected;
    bool foreign = false;
    if (totalParts > 1 && !FirstSplitPartName(path, task.PartNumber, &expected, &foreign)) {
        if (foreign)
            otherSet = expected;
        return QString();
    }
    return path;
}

// Opens the first part of the source and attaches the other parts of a set.
// `otherSet` is the first part that firstPartOf refused as of another set.
WimHandle openSource(OperationTask& task, const QString& firstPart, const QString& otherSet)
{
    const uint16_t totalParts = task.FileInfo ? task.FileInfo->TotalParts : 1;
    LogStep(task, kStepOpenSource);
    if (!otherSet.isEmpty()) {
        LogFailure(task, GetLanguageString(kTextPartOfOtherSet) + otherSet);
        errno = EINVAL;
        return {};
    }
    if (firstPart.isEmpty()) {
        LogResult(task, false, true, ENOENT);
        return {};
    }
    PostPercent(task.ProgressBar, 0, task);
    WimHandle source = OpenImageFileRead(firstPart);
    LogResult(task, bool(source), true);
    if (source && totalParts > 1) {
        QString bad;
        bool foreign = false;
        const bool attached = ReferenceSplitParts(source.get(), firstPart, totalParts, &bad, &foreign) != FALSE;
        if (!attached) {
            const int saved = errno;
            // The line names the part that is missing or of another set, not
            // only that one is.
            const QString line = GetLanguageString(foreign ? kTextPartOfOtherSet : kTextPartMissing)
                + (bad.isEmpty() ? QString() : (foreign ? QString() : QStringLiteral(" ")) + bad);
            LogText(task, line);
            LogLineBreak(task);
            if (task.FailureText.isEmpty())
                task.FailureText = line;
            source.reset(nullptr);
            errno = saved;
        }
    }
    return source;
}

bool exportImage(OperationTask& task, HANDLE image, HANDLE target)
{
    // The layer refuses an image that is in the target already (EEXIST),
    // unless duplicates are allowed.
    const DWORD flags = task.AllowDuplicates ? WIM_EXPORT_ALLOW_DUPLICATES : 0;
    if (!ImagingApi.WIMExportImage(image, target, flags))
        return false;
    // The new last image of the target is the one just exported: it must not
    // carry the source's mount settings or icon.
    ErrnoKeeper keep;
    StripPrivateElement(target);
    return true;
}

bool exportOne(OperationTask& task, HANDLE source, HANDLE target)
{
    LogStep(task, kStepLoadImage);
    WimHandle image(ImagingApi.WIMLoadImage(source, task.ImageIndex));
    LogResult(task, bool(image), true);
    if (!image)
        return false;
    LogLineBreak(task);
    LogStep(task, kStepExportImage);
    if (task.ShowProgress && task.ImageIndex <= task.Images.size())
        task.Total = task.Images[task.ImageIndex - 1].FileCount;
    task.Processed = 0;
    bool exported = exportImage(task, image.get(), target);
    LogResult(task, exported, true);
    ErrnoKeeper keep;
    LogLineBreak(task);
    LogStep(task, kStepCloseImage);
    LogResult(task, image.close(), true);
    if (exported && task.Boot) {
        LogStep(task, kStepBoot);
        const DWORD count = ImagingApi.WIMGetImageCount(target);
        const bool marked = ImagingApi.WIMSetBootImage && count && ImagingApi.WIMSetBootImage(target, count);
        LogResult(task, marked, true);
        exported = marked;
    }
    return exported;
}

bool exportAll(OperationTask& task, HANDLE source, HANDLE target)
{
    const uint32_t count = task.FileInfo ? task.FileInfo->ImageCount : 0;
    uint64_t filesTotal = 0;
    for (const WIMIMAGEINFO& image : task.Images)
        filesTotal += image.FileCount;
    if (task.ShowProgress)
        task.Total = filesTotal;
    LogLineBreak(task);
    LogStep(task, kStepExportAll);
    double shareDone = 0;
    uint64_t filesDone = 0;
    bool exported = true;
    uint32_t done = 0;
    for (uint32_t index = 1; index <= count; ++index) {
        // Each image's share of the whole export follows its file count;
        // without counts every image weighs the same.
        const uint64_t files = index <= task.Images.size() ? task.Images[index - 1].FileCount : 0;
        const double share = filesTotal ? double(files) * 100.0 / double(filesTotal) : 100.0 / double(count);
        if (task.ShowProgress) {
            task.ShareDone = shareDone;
            task.ImageShare = share;
            task.SizeDone = filesDone;
        }
        // An image that does not load is passed over, as a damaged image of
        // a set should not keep the others from being merged.
        WimHandle image(ImagingApi.WIMLoadImage(source, index));
        if (image) {
            exported = exportImage(task, image.get(), target);
            ErrnoKeeper keep;
            image.close();
            if (!exported)
                break;
            ++done;
        }
        shareDone += share;
        filesDone += files;
    }
    // Images that do not load are passed over, but not every one of them.
    if (exported && done == 0) {
        exported = false;
        errno = ENOENT;
    }
    if (exported && task.ShowProgress) {
        task.Processed = task.Total.load();
        ShowFileCount(task);
    }
    LogResult(task, exported, true);
    LogLineBreak(task);
    return exported;
}

// The line that refuses an export which would give the target two images of
// one name, checked before anything is written so that an export of every
// image is all or nothing; empty when the names are free or duplicates are
// asked for (the layer then stores the copy's name itself).
QString nameClash(const OperationTask& task, const QString& firstPart, bool* inTarget)
{
    if (task.AllowDuplicates)
        return {};
    const std::optional<std::vector<QString>> source = ReadImageNames(firstPart);
    if (!source)
        return {};
    std::vector<QString> exported;
    if (task.ImageIndex == 0)
        exported = *source;
    else if (task.ImageIndex <= source->size())
        exported.push_back((*source)[task.ImageIndex - 1]);
    std::vector<QString> target;
    if (QFileInfo(task.TargetPath).isFile())
        target = ReadImageNames(task.TargetPath).value_or(std::vector<QString>{});
    return ExportNameClash(exported, target, inTarget);
}

} // namespace

void ExportWorker(OperationTask& task)
{
    task.Succeeded = false;
    bool exported = false;
    bool began = false;
    LogLineBreak(task);
    LogStep(task, kStepExportTask);
    LogLineBreak(task);
    LogLineBreak(task);
    QString otherSet;
    const QString firstPart = firstPartOf(task, otherSet);
    const uint32_t totalParts = task.FileInfo ? task.FileInfo->TotalParts : 1;
    // A new target is written beside its name and takes it only when every
    // image is in: a failure part of the way leaves no partial file.
    const bool newTarget = !QFileInfo::exists(task.TargetPath);
    FileReplacement fresh(newTarget ? task.TargetPath : QString());
    const QString written = newTarget ? fresh.writePath() : task.TargetPath;
    bool clashInTarget = true; // message 352 follows unless the clash is within the source
    if (TargetIsSource(firstPart, totalParts, task.TargetPath)) {
        logLine(task, kTextTargetIsSource);
        errno = EINVAL;
    } else if (const QString clash = nameClash(task, firstPart, &clashInTarget); !clash.isEmpty()) {
        LogText(task, clash);
        LogLineBreak(task);
        task.FailureText = clash;
        errno = EEXIST;
    } else if (WimHandle source = openSource(task, firstPart, otherSet)) {
        LogStep(task, kStepOpenTarget);
        if (newTarget)
            QFile::remove(written); // a leftover of a run that was killed
        WimHandle target = OpenImageFileAppend(written, task.CompressionType);
        LogResult(task, bool(target), true);
        if (target) {
            LogStep(task, kStepTempFolder);
            const bool temp = SetTemporaryFolder(source.get(), task.TempPath)
                && SetTemporaryFolder(target.get(), task.TempPath);
            LogResult(task, temp, true);
            // One image: the chosen one, or the only one there is.
            if (task.ImageIndex == 0 && task.FileInfo && task.FileInfo->ImageCount == 1)
                task.ImageIndex = 1;
            bool registered = temp && !task.ShowProgress;
            if (temp && task.ShowProgress) {
                LogStep(task, kStepRegisterCallback);
                task.MessageCallback = task.ImageIndex ? ExportProgressCallback : ExportAllProgressCallback;
                registered = ImagingApi.WIMRegisterMessageCallback(target.get(), task.MessageCallback, &task)
                    != INVALID_CALLBACK_VALUE;
                LogResult(task, registered, true);
                if (registered) {
                    BeginTaskRun(task);
                    began = true;
                    PostEvent(task, task.Events.callStarted);
                }
            }
            if (registered)
                exported = task.ImageIndex ? exportOne(task, source.get(), target.get())
                                           : exportAll(task, source.get(), target.get());
            ErrnoKeeper keep;
            // The imaging layer writes the exported images when the target
            // closes, as one change: the callback stays registered through
            // the close, so that the write shows its progress and a stop
            // still reaches it, and goes with the handle.
            LogStep(task, kStepCloseTarget);
            const bool closed = target.close();
            LogResult(task, closed, true);
            exported = exported && closed;
            if (exported && newTarget)
                exported = fresh.commit(task.FailureText.isEmpty() ? &task.FailureText : nullptr);
        }
        ErrnoKeeper keep;
        LogStep(task, kStepCloseSource);
        LogResult(task, source.close(), true);
    }
    const int saved = errno;
    LogLineBreak(task);
    LogStep(task, kStepExportOverall);
    const bool lzms = task.CompressionType == WIM_COMPRESS_LZMS;
    LogResult(task, exported, lzms || task.Cancel.load() == 0, saved);
    if (!exported && saved == EEXIST && clashInTarget)
        logLine(task, kTextAlreadyThere);
    if (began)
        EndTaskRun(task);
    PostEvent(task, task.Events.callEnded);
    errno = saved;
    task.Succeeded = exported;
}

uint64_t SplitPartBytes(uint64_t megabytes, uint64_t sourceTotalBytes)
{
    if (megabytes == 0 || megabytes > sourceTotalBytes / kMegabyte + 1)
        return 0;
    const uint64_t bytes = megabytes * kMegabyte;
    return bytes > sourceTotalBytes ? 0 : bytes;
}

namespace {

// The split callback of a set written beside an old one: the parts are
// listed under the names they will have.
struct SplitListing {
    TASKCONTEXT* task = nullptr;
    QString writeName; // first part as written
    QString finalName; // first part as it will be named
};

DWORD listFinalNames(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    try {
        auto* listing = static_cast<SplitListing*>(user);
        if (msg != WIM_MSG_SPLIT || !wParam || listing->writeName == listing->finalName)
            return SplitProgressCallback(msg, wParam, lParam, listing->task);
        const auto* const* written = reinterpret_cast<const char16_t* const*>(wParam);
        QString name = *written ? QString::fromUtf16(*written) : QString();
        for (uint32_t part = 1; part <= 65535 && !name.isEmpty(); ++part) {
            const QString w = part == 1 ? listing->writeName : SplitPartName(listing->writeName, part);
            if (w == name) {
                name = part == 1 ? listing->finalName : SplitPartName(listing->finalName, part);
                break;
            }
        }
        const std::u16string shown = name.toStdU16String();
        const char16_t* shownPtr = shown.c_str();
        return SplitProgressCallback(msg, WPARAM(&shownPtr), lParam, listing->task);
    } catch (...) {
        return WIM_MSG_ABORT_IMAGE;
    }
}

// Renames parts 2.. of a set written beside the old one to their final
// names (the first part is FileReplacement's). Removes what it could not
// move. False when a part could not take its name.
bool moveLaterParts(const QString& writeName, const QString& finalName)
{
    bool ok = true;
    for (uint32_t part = 2; part <= 65535; ++part) {
        const QString from = SplitPartName(writeName, part);
        if (from.isEmpty() || !QFileInfo::exists(from))
            break;
        if (!ok || std::rename(QFile::encodeName(from).constData(),
                               QFile::encodeName(SplitPartName(finalName, part)).constData()) != 0) {
            const int saved = errno;
            QFile::remove(from);
            if (ok)
                errno = saved;
            ok = false;
        }
    }
    return ok;
}

// The set an image file belongs to: its GUID and its part count; nothing for
// a file that is no image file.
struct SetIdentity {
    WIM_GUID guid{};
    uint32_t totalParts = 0;
};

std::optional<SetIdentity> setOf(const QString& path)
{
    WimHandle wim = OpenImageFileRead(path);
    const std::optional<WIM_INFO> info = GetImageFileAttributes(wim.get());
    if (!info)
        return std::nullopt;
    return SetIdentity{info->Guid, info->TotalParts};
}

// Removes the parts above the new set's count that an older set of the same
// name left ("parts5.swm" beside a new two-part "parts.swm"), which readers
// would otherwise take for parts of the new set. Only parts of another split
// set go (another GUID, or the same file split into another count); any
// other file stays. Runs once the
// new set is complete. False, with FailureText naming the part, when one
// could not be removed.
bool removeStaleParts(OperationTask& task, const QString& firstPart)
{
    const std::optional<SetIdentity> fresh = setOf(firstPart);
    if (!fresh)
        return true;
    bool ok = true;
    for (uint32_t part = std::max<uint32_t>(fresh->totalParts, 1) + 1; part <= 65535; ++part) {
        const QString name = SplitPartName(firstPart, part);
        if (name.isEmpty() || !QFileInfo::exists(name))
            break;
        const std::optional<SetIdentity> old = QFileInfo(name).isFile() ? setOf(name) : std::nullopt;
        // A part numbered above the new count never belongs to the new set;
        // the identity only makes sure the file is a part of another set
        // (another file's, or this file's split into another count).
        const bool otherSet = old && old->totalParts >= 2
            && (std::memcmp(&old->guid, &fresh->guid, sizeof(WIM_GUID)) != 0 || old->totalParts != fresh->totalParts);
        if (!otherSet)
            continue;
        errno = 0;
        if (std::remove(QFile::encodeName(name).constData()) == 0) {
            LogText(task, GetLanguageString(kTextStalePartRemoved) + name);
            LogLineBreak(task);
            continue;
        }
        const int saved = errno ? errno : EACCES;
        const QString line = name + QStringLiteral(": ") + ErrnoText(saved);
        LogText(task, line);
        LogLineBreak(task);
        if (task.FailureText.isEmpty())
            task.FailureText = line;
        errno = saved;
        ok = false;
    }
    return ok;
}

// The name a new set takes beside an old one: "parts.swm" becomes
// "parts.kestrel-new.swm", so that its later parts follow the same rule.
QString besideName(const QString& finalName)
{
    const QFileInfo info(finalName);
    const QString suffix = info.suffix();
    const QString base = info.absolutePath() + u'/' + info.completeBaseName();
    return suffix.isEmpty() ? base + QStringLiteral(".kestrel-new")
                            : base + QStringLiteral(".kestrel-new.") + suffix;
}

} // namespace

void SplitWorker(OperationTask& task)
{
    task.Succeeded = false;
    LogLineBreak(task);
    LogStep(task, kStepSplitTask);
    LogLineBreak(task);
    LogLineBreak(task);
    // The part size in bytes needs 64 bits: 4096 MB and more overflow 32.
    const uint64_t megabytes = std::min<uint64_t>(task.PartMegabytes, uint64_t(INT64_MAX) / kMegabyte);
    int64_t partSize = int64_t(megabytes * kMegabyte);
    const uint64_t sourceBytes = QFileInfo(task.ImagePath).size();
    const uint64_t partsAtMost = partSize > 0 ? std::min<uint64_t>(sourceBytes / uint64_t(partSize) + 2, 65535) : 1;
    if (SplitTargetHitsSource(task.ImagePath, task.TargetPath, uint32_t(partsAtMost))) {
        logLine(task, kTextTargetIsSource);
        LogStep(task, kStepSplitTask);
        LogResult(task, false, true, EINVAL);
        errno = EINVAL;
        return;
    }
    bool split = false;
    bool began = false;
    LogStep(task, kStepOpenSource);
    PostPercent(task.ProgressBar, 0, task);
    WimHandle wim = OpenImageFileRead(task.ImagePath);
    LogResult(task, bool(wim), true);
    FileReplacement replacement(task.TargetPath);
    SplitListing listing;
    listing.task = &task;
    listing.finalName = replacement.replacing() ? replacement.finalPath() : task.TargetPath;
    listing.writeName = replacement.replacing() ? besideName(replacement.finalPath()) : task.TargetPath;
    if (wim) {
        LogStep(task, kStepTempFolder);
        bool ready = SetTemporaryFolder(wim.get(), task.TempPath);
        LogResult(task, ready, true);
        if (ready && task.ShowProgress) {
            LogStep(task, kStepRegisterCallback);
            task.MessageCallback = listFinalNames;
            ready = ImagingApi.WIMRegisterMessageCallback(wim.get(), listFinalNames, &listing)
                != INVALID_CALLBACK_VALUE;
            LogResult(task, ready, true);
            if (ready) {
                BeginTaskRun(task);
                began = true;
                PostEvent(task, task.Events.callStarted);
            }
        }
        if (ready) {
            LogLineBreak(task);
            task.SizeDone = 0;
            task.Processed = 0;
            LogText(task, GetLanguageString(kStepSplitParts));
            LogLineBreak(task);
            if (task.ShowProgress && !task.PartListBox) {
                LogText(task, listing.finalName);
                LogLineBreak(task);
            }
            QFile::remove(listing.writeName); // a leftover of an earlier run
            split = ImagingApi.WIMSplitFile(wim.get(), Utf16(listing.writeName), &partSize, 0) != FALSE;
            if (split && replacement.replacing()) {
                // The first part is written under the beside name that
                // FileReplacement removes on failure; move it to its
                // replacement path so that commit() puts it in place.
                split = std::rename(QFile::encodeName(listing.writeName).constData(),
                                    QFile::encodeName(replacement.writePath()).constData()) == 0
                    && moveLaterParts(listing.writeName, listing.finalName);
                if (!split) {
                    ErrnoKeeper keep;
                    QFile::remove(listing.writeName);
                }
            }
            // A new set is written under its own names; only a replaced one
            // goes through the file beside the old first part.
            if (split && replacement.replacing()) {
                QString failure;
                split = replacement.commit(&failure);
            }
            if (split)
                split = removeStaleParts(task, listing.finalName);
            if (split)
                PostPercent(task.ProgressBar, 100, task);
            ErrnoKeeper keep;
            LogLineBreak(task);
            LogStep(task, kStepSplit);
            LogResult(task, split, true);
            if (task.ShowProgress) {
                LogLineBreak(task);
                LogStep(task, kStepUnregisterCallback);
                LogResult(task, ImagingApi.WIMUnregisterMessageCallback(wim.get(), listFinalNames) != FALSE);
            }
        }
        ErrnoKeeper keep;
        LogStep(task, kStepCloseImage);
        const bool closed = wim.close();
        LogResult(task, closed, true);
        split = split && closed;
    }
    const int saved = errno;
    LogLineBreak(task);
    LogStep(task, kStepSplitTask);
    LogResult(task, split, task.Cancel.load() == 0, saved);
    if (began)
        EndTaskRun(task);
    PostEvent(task, task.Events.callEnded);
    errno = saved;
    task.Succeeded = split;
}
