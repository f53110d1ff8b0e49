// SPDX-License-Identifier: GPL-3.0-or-later
// "/Export" and "/Split".
#include "app/cli.h"
#include "app/cli_actions.h"

#include "pages/core/exportworker.h"

#include <QFileInfo>

CliResult RunExport(const QStringList& args)
{
    const ImagingApiTable& a = ImagingApi;
    // Export needs its own set of entry points, including WIMExportImage and WIMGetImageCount,
    // which apply and capture do not check.
    if (!a.WIMCreateFile || !a.WIMLoadImage || !a.WIMExportImage || !a.WIMSetTemporaryPath || !a.WIMGetImageCount)
        return CliResult::failed(QStringLiteral("the imaging library is not available"));
    UnattendedTask& task = CommandLineTask();
    task.args = args;
    QString source = args.at(2);
    QString unknownName;
    QString ambiguity;
    // A number of 0 (no selector) means every image is exported.
    const uint32_t number = ParseImageReference(source, &unknownName, &ambiguity);
    if (!ambiguity.isEmpty())
        return CliResult::failed(ambiguity);
    const QString target = args.at(3);
    if (const QString problem = ImageFileProblem(source); !problem.isEmpty())
        return CliResult::failed(problem);
    WIMFILEINFO info;
    if (GetImageFileInfo(source, info) == 0)
        return CliResult::failed(QStringLiteral("the image file cannot be read: ") + source);
    // A name that matches no image would otherwise export every image.
    if (!unknownName.isEmpty())
        return CliResult::failed(QStringLiteral("the image file has no image named ") + unknownName);
    // A number of 0 passes this check, so exporting all images is not limited by the count.
    if (number > info.ImageCount)
        return CliResult::failed(QStringLiteral("the image file has no image ") + QString::number(number));
    // An existing target keeps its own compression. A new target takes "/Compress", or LZX (2)
    // when that is missing.
    const uint32_t compression =
        QFileInfo(target).isFile() ? GetImageFileCompression(target) : GetCompressOption(args);
    // A window is shown only for LZMS output when the dialogs are registered. The same flag is
    // passed as onThread, so without a window the export runs directly on this thread.
    const bool withWindow = compression == WIM_COMPRESS_LZMS && RegisteredTaskDialogs();
    std::vector<WIMIMAGEINFO> images;
    if (withWindow) {
        // One entry per image is read for the progress window. If reading fails, the list is
        // cleared and the worker gets none.
        images.assign(info.ImageCount, WIMIMAGEINFO{});
        // A copy is used so that `info`, which is handed to the task, stays as GetImageFileInfo
        // read it.
        WIMFILEINFO withTotals = info;
        if (!ReadImageInfo(source, withTotals, images))
            images.clear();
    }
    return RunUnattendedWork(task, UnattendedStopMode::Export, 294, withWindow, withWindow,
                             [&task, source, number, target, info, images](bool window) {
                                 PrepareUnattendedTask(task, source, number, target, window);
                                 OperationTask& ctx = task.ctx;
                                 ctx.setFileInfo(info);
                                 ctx.Images = images;
                                 ExportWorker(ctx);
                                 task.result = WorkerOutcome(ctx, ctx.Succeeded, QStringLiteral("the export failed"));
                             });
}

CliResult RunSplit(const QStringList& args)
{
    const ImagingApiTable& a = ImagingApi;
    if (!a.WIMCreateFile || !a.WIMSplitFile || !a.WIMSetTemporaryPath)
        return CliResult::failed(QStringLiteral("the imaging library is not available"));
    QString target = args.at(3);
    QString sizeText;
    // "parts.swm,4000" leaves the target "parts.swm" and the text "4000". Without a comma there is
    // no part size.
    if (!SplitAtLastComma(target, sizeText))
        return CliResult::wrongArguments(QStringLiteral("the part size is missing (target,size in MB)"));
    bool ok = false;
    const uint64_t megabytes = sizeText.trimmed().toULongLong(&ok, 10);
    // "0", an empty text or "4k" are refused as wrong arguments (exit code 2), not as a failed
    // operation.
    if (!ok || megabytes == 0)
        return CliResult::wrongArguments(QStringLiteral("the part size is not a number of megabytes above 0: ") + sizeText);
    const QString file = args.at(2);
    if (const QString problem = ImageFileProblem(file); !problem.isEmpty())
        return CliResult::failed(problem);
    UnattendedTask& task = CommandLineTask();
    task.args = args;
    // Split passes number 0 and no window. SplitWorker runs directly on this thread, and its
    // outcome is returned without going through task.result.
    PrepareUnattendedTask(task, file, 0, target, false);
    task.ctx.PartMegabytes = megabytes;
    SplitWorker(task.ctx);
    return WorkerOutcome(task.ctx, task.ctx.Succeeded, QStringLiteral("the split failed"));
}
