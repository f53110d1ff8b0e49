// SPDX-License-Identifier: GPL-3.0-or-later
// "/Apply", "/ExtrImage", "/Capture", "/CompPath" and "/Append".
#include "app/cli.h"
#include "app/cli_actions.h"

#include "app/switches.h"
#include "common/settings.h"
#include "common/textutil.h"
#include "imaging/wimhandle.h"
#include "pages/core/applyworker.h"
#include "pages/core/captureworker.h"

#include <QFileInfo>

namespace {

// Checks every imaging entry point that apply and capture call. A null pointer means the library
// is not loaded or lacks that function, so both actions refuse before they touch the shared task
// record.
bool apiReady()
{
    const ImagingApiTable& a = ImagingApi;
    return a.WIMCreateFile && a.WIMCloseHandle && a.WIMLoadImage && a.WIMApplyImage && a.WIMCaptureImage
        && a.WIMSetTemporaryPath && a.WIMRegisterMessageCallback && a.WIMUnregisterMessageCallback;
}

} // namespace

CliResult RunApply(const QStringList& args, int switchIndex)
{
    if (!apiReady())
        return CliResult::failed(QStringLiteral("the imaging library is not available"));
    // The single command-line record is filled here. The work closure later reads the options
    // ("/NotAcl", "/NoUnixData") through task.args, so args and switchIndex must be stored before
    // the run.
    UnattendedTask& task = CommandLineTask();
    task.args = args;
    task.switchIndex = switchIndex;
    QString file = args.at(2);
    QString unknownName;
    QString ambiguity;
    // Cuts the selector off `file`: "backup.wim,2" leaves file "backup.wim" and number 2;
    // "backup.wim" alone gives 0. A name that several images share fills `ambiguity` instead.
    uint32_t number = ParseImageReference(file, &unknownName, &ambiguity);
    if (!ambiguity.isEmpty())
        return CliResult::failed(ambiguity);
    // With no selector, or with a name that matched nothing, the number is 0 and becomes image 1.
    // An unknown name is still refused below, once the file itself has been checked.
    if (number == 0)
        number = 1;
    QString target = args.at(3);
    // An option word in place of the target, as in "/Apply /data/backup.wim,1 /NotAcl", means the
    // target was left out and is derived from the image file's name.
    if (IsOptionWord(target)) {
        // Beside the image file, in a folder named after it.
        const QFileInfo info(file);
        const qsizetype dot = info.fileName().lastIndexOf(u'.');
        // A dot at position 0 or none at all (".wim", "backup") leaves no name to use. For
        // example, "/data/backup.wim" gives the target "/data/backup".
        if (dot <= 0)
            return CliResult::wrongArguments(QStringLiteral("no target folder can be named after ") + file);
        target = info.absolutePath() + u'/' + info.fileName().left(dot);
        // checkArguments only limits the arguments as typed, so this derived path needs its own
        // check against the task record's path size.
        if (target.size() >= kPathUnits)
            return CliResult::wrongArguments(QStringLiteral("the target folder beside the file is too long: ") + target);
    }
    // Checked before GetImageFileInfo, so a missing file, a folder, a pipe or a device gets its
    // own failure line.
    if (const QString problem = ImageFileProblem(file); !problem.isEmpty())
        return CliResult::failed(problem);
    WIMFILEINFO info;
    if (GetImageFileInfo(file, info) == 0)
        return CliResult::failed(QStringLiteral("the image file cannot be read: ") + file);
    // A name that matches no image would otherwise apply image 1.
    if (!unknownName.isEmpty())
        return CliResult::failed(QStringLiteral("the image file has no image named ") + unknownName);
    // For example, ",5" on a file with 3 images is refused here rather than inside the worker.
    if (number > info.ImageCount)
        return CliResult::failed(QStringLiteral("the image file has no image ") + QString::number(number));
    // Only "/ExtrImage" asks for the progress window, and the work runs on the worker thread. The
    // number 246 picks the language string shown as the action text.
    return RunUnattendedWork(task, UnattendedStopMode::Apply, 246, switchIndex == kSwitchExtrImage, true,
                             [&task, file, number, target, info](bool withWindow) {
                                 // The task is prepared inside the work so that it knows whether a
                                 // window is shown. The fields set after it override what it
                                 // filled.
                                 PrepareUnattendedTask(task, file, number, target, withWindow);
                                 OperationTask& ctx = task.ctx;
                                 ctx.setFileInfo(info);
                                 ctx.CreateTarget = true;
                                 ctx.ClearSecurity = HasOption(task.args, QStringLiteral("/NotAcl"));
                                 ctx.UnixData = UnixDataWanted(task.args);
                                 ctx.OpenWhenDone = false; // opened here, not through the dialog
                                 ctx.Events = {};
                                 ApplyWorker(ctx);
                                 // The folder opens only after a success, and only when the
                                 // setting asks for it.
                                 if (ctx.Succeeded && AppSettings().autoOpenPath)
                                     OpenFolderInShell(ctx.TargetPath);
                                 // Stored in task.result, which RunUnattendedWork returns. Before
                                 // the work runs it holds "the operation did not run".
                                 task.result = WorkerOutcome(ctx, ctx.Succeeded,
                                                             QStringLiteral("the image could not be applied"));
                             });
}

CliResult RunCapture(const QStringList& args, int switchIndex)
{
    if (!apiReady())
        return CliResult::failed(QStringLiteral("the imaging library is not available"));
    UnattendedTask& task = CommandLineTask();
    task.args = args;
    task.switchIndex = switchIndex;
    const bool append = switchIndex == kSwitchAppend;
    const QString source = args.at(2);
    QString file = args.at(3);
    QString name;
    // "backup.wim,My data" leaves the file "backup.wim" and the name "My data". Without a comma
    // the name stays empty.
    SplitAtLastComma(file, name);
    if (!QFileInfo(source).isDir())
        return CliResult::failed(QStringLiteral("the source folder does not exist: ") + source);
    // Only "/Append" needs an existing image file; a plain capture makes a new one.
    if (append) {
        if (const QString problem = ImageFileProblem(file); !problem.isEmpty())
            return CliResult::failed(problem);
    }
    return RunUnattendedWork(task, UnattendedStopMode::Capture, 247, switchIndex == kSwitchCompPath, true,
                             [&task, file, source, append, name](bool withWindow) {
                                 // Capture takes the compression of a new file from
                                 // the options, never from the source folder. The
                                 // worker numbers the new image itself.
                                 PrepareUnattendedTask(task, file, 1, source, withWindow);
                                 OperationTask& ctx = task.ctx;
                                 ctx.Append = append;
                                 ctx.ImageName = name;
                                 ctx.UnixData = UnixDataWanted(task.args);
                                 // Appending keeps the existing file's compression. A new file
                                 // takes "/Compress", or LZX (2) when that is missing.
                                 ctx.CompressionType = append ? GetImageFileCompression(file)
                                                              : GetCompressOption(task.args);
                                 CaptureWorker(ctx);
                                 task.result = WorkerOutcome(ctx, ctx.Succeeded,
                                                             QStringLiteral("the folder could not be captured"));
                             });
}
