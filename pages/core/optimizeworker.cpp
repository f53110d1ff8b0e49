// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/optimizeworker.h"

#include "common/language.h"
#include "imaging/callbacks.h"
#include "imaging/imagingapi.h"
#include "imaging/progress.h"
#include "imaging/taskrun.h"
#include "imaging/taskwimlib.h"
#include "pages/core/exporttargets.h"
#include "pages/core/filereplacement.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// Step and text numbers handed to LogStep and GetLanguageString.
enum : int {
    kStepOpenFile = 11,
    kStepRegisterCallback = 12,
    kStepCloseFile = 18,
    kStepOpenSource = 102,
    kStepOpenTarget = 106,
    kStepCloseTarget = 109,
    kStepCloseSource = 110,
    kStepConvert = 353,
    kStepOptimize = 354,
    kTextErrorCode = 355,
    kTextTargetIsSource = 363,
};

// wimlib_free on every way out.
struct WimGuard {
    WIMStruct* wim = nullptr;
    WimGuard() = default;
    WimGuard(const WimGuard&) = delete;
    WimGuard& operator=(const WimGuard&) = delete;
    ~WimGuard() { reset(); }
    // Frees at most once: the pointer is cleared, so the destructor after an explicit reset() does
    // nothing.
    void reset()
    {
        if (wim && WimlibApi.wimlib_free)
            WimlibApi.wimlib_free(wim);
        wim = nullptr;
    }
};

// The LZMS level is process-wide in wimlib: it goes back to wimlib's own
// default when the conversion ends, so that later LZMS writes are not slowed.
struct LzmsLevel {
    bool set = false;
    // Used only for solid LZMS output. `set` records that the call succeeded, so the destructor
    // restores only a level this object changed.
    explicit LzmsLevel(bool solid)
    {
        if (solid && WimlibApi.wimlib_set_default_compression_level)
            set = WimlibApi.wimlib_set_default_compression_level(WIMLIB_COMPRESSION_TYPE_LZMS, 100) == 0;
    }
    LzmsLevel(const LzmsLevel&) = delete;
    LzmsLevel& operator=(const LzmsLevel&) = delete;
    ~LzmsLevel()
    {
        if (set)
            WimlibApi.wimlib_set_default_compression_level(WIMLIB_COMPRESSION_TYPE_LZMS, 0);
    }
};

// Maps the task's compression number to wimlib's type: 0 gives none, 1 XPRESS, 3 LZMS, and any
// other value (2, for example) gives LZX.
wimlib_compression_type wimlibCompression(uint32_t type)
{
    switch (type) {
    case 0: return WIMLIB_COMPRESSION_TYPE_NONE;
    case 1: return WIMLIB_COMPRESSION_TYPE_XPRESS;
    case 3: return WIMLIB_COMPRESSION_TYPE_LZMS;
    default: return WIMLIB_COMPRESSION_TYPE_LZX;
    }
}

// These are all the wimlib functions the worker calls unconditionally. wimlib_global_init is
// checked on its own at its call.
bool tableComplete()
{
    const WimlibApiTable& w = WimlibApi;
    return w.wimlib_open_wim && w.wimlib_free && w.wimlib_create_new_wim && w.wimlib_export_image && w.wimlib_write
        && w.wimlib_overwrite && w.wimlib_set_output_compression_type && w.wimlib_register_progress_function
        && w.wimlib_set_default_compression_level;
}

void logResultLine(OperationTask& task, bool ok)
{
    LogResult(task, ok, false);
}

// Writes every image of `source` into a new file at TargetPath, through the file replacement's
// write path. It returns wimlib's error code, 0 on success; a failed final commit of the
// replacement becomes WIMLIB_ERR_RENAME.
int convert(OperationTask& task, WIMStruct* source, int writeFlags, int step)
{
    const WimlibApiTable& w = WimlibApi;
    LogStep(task, kStepOpenTarget);
    FileReplacement replacement(task.TargetPath);
    WimGuard target;
    int error = w.wimlib_create_new_wim(wimlibCompression(task.CompressionType), &target.wim);
    logResultLine(task, error == 0);
    if (error != 0)
        return error;
    LogStep(task, kStepRegisterCallback);
    // Without a progress display, no progress function is registered, but the step is still logged
    // as done.
    if (task.ShowProgress)
        w.wimlib_register_progress_function(target.wim, WimlibConvertProgress, &task);
    logResultLine(task, true);
    LogStep(task, step);
    // WIMLIB_EXPORT_FLAG_GIFT hands the source's data to the target. After this, the source handle
    // is only freed, which OptimizeWorker does after this function returns.
    error = w.wimlib_export_image(source, WIMLIB_ALL_IMAGES, target.wim, nullptr, nullptr, WIMLIB_EXPORT_FLAG_GIFT);
    // Each later stage runs only while every earlier one returned 0, so `error` holds the first
    // failure.
    if (error == 0)
        error = w.wimlib_write(target.wim, QFile::encodeName(replacement.writePath()).constData(), WIMLIB_ALL_IMAGES,
                               writeFlags, kOptimizeThreads);
    if (error == 0 && !replacement.commit(nullptr))
        error = WIMLIB_ERR_RENAME;
    logResultLine(task, error == 0);
    LogStep(task, kStepCloseTarget);
    // The target handle is freed before a failed new file is removed.
    target.reset();
    // A new target that did not come out whole goes (FileReplacement takes
    // care of the one written beside an old file).
    if (error != 0 && !replacement.replacing())
        QFile::remove(task.TargetPath);
    logResultLine(task, true);
    return error;
}

// Rewrites the opened file in place, with the task's compression, recompressing and rebuilding it.
int optimize(OperationTask& task, WIMStruct* wim, int writeFlags, int step)
{
    const WimlibApiTable& w = WimlibApi;
    // If setting the compression type fails, the overwrite is skipped, but the callback and step
    // lines are still logged so that the log keeps its shape.
    int error = w.wimlib_set_output_compression_type(wim, wimlibCompression(task.CompressionType));
    LogStep(task, kStepRegisterCallback);
    if (task.ShowProgress)
        w.wimlib_register_progress_function(wim, WimlibConvertProgress, &task);
    logResultLine(task, true);
    LogStep(task, step);
    if (error == 0)
        error = w.wimlib_overwrite(wim, writeFlags | WIMLIB_WRITE_FLAG_RECOMPRESS | WIMLIB_WRITE_FLAG_REBUILD,
                                   kOptimizeThreads);
    logResultLine(task, error == 0);
    LogLineBreak(task);
    return error;
}

} // namespace

// Either converts to a new file or optimises in place, logs each step and the overall result, and
// leaves wimlib's code in WimlibError and the outcome in Succeeded.
void OptimizeWorker(OperationTask& task)
{
    task.Succeeded = false;
    // Example: a TargetPath of "out.esd" converts into that file; an empty TargetPath optimises
    // the source itself.
    const bool toNewFile = !task.TargetPath.isEmpty();
    const int step = toNewFile ? kStepConvert : kStepOptimize;
    LogLineBreak(task);
    PostPercent(task.ProgressBar, 0, task);
    LogStep(task, step);
    LogLineBreak(task);
    int error = 0;
    bool began = false;
    // Refused with its own line, which says all: no error code follows.
    const bool intoSource = toNewFile && TargetIsSource(task.ImagePath, 1, task.TargetPath);
    if (intoSource) {
        LogText(task, GetLanguageString(kTextTargetIsSource));
        LogLineBreak(task);
        error = WIMLIB_ERR_INVALID_PARAM;
    } else if (!tableComplete()) {
        error = WIMLIB_ERR_UNSUPPORTED;
    } else {
        // BeginTaskRun runs only with a progress display, and `began` pairs it with the single
        // EndTaskRun below.
        if (task.ShowProgress) {
            BeginTaskRun(task);
            began = true;
            PostEvent(task, task.Events.callStarted);
        }
        const WimlibApiTable& w = WimlibApi;
        if (w.wimlib_global_init)
            w.wimlib_global_init(0);
        LogStep(task, toNewFile ? kStepOpenSource : kStepOpenFile);
        WimGuard source;
        error = w.wimlib_open_wim(QFile::encodeName(task.ImagePath).constData(), 0, &source.wim);
        logResultLine(task, error == 0);
        if (error == 0) {
            // Solid writing is chosen only for LZMS; FSYNC is requested for every write.
            const bool solid = task.CompressionType == WIM_COMPRESS_LZMS;
            const int writeFlags = WIMLIB_WRITE_FLAG_FSYNC | (solid ? WIMLIB_WRITE_FLAG_SOLID : 0);
            // The LZMS level stays raised for the convert or optimise call and goes back when this
            // block ends.
            const LzmsLevel level(solid);
            error = toNewFile ? convert(task, source.wim, writeFlags, step) : optimize(task, source.wim, writeFlags, step);
            LogStep(task, toNewFile ? kStepCloseSource : kStepCloseFile);
            source.reset();
            logResultLine(task, true);
        }
    }
    LogLineBreak(task);
    LogStep(task, step);
    logResultLine(task, error == 0);
    // The error-code line and wimlib's explanation are skipped after the target-is-source line,
    // which already says what went wrong.
    if (error != 0 && !intoSource) {
        LogText(task, GetLanguageString(kTextErrorCode) + QString::number(error));
        LogLineBreak(task);
        if (const QString cause = WimlibErrorLine(error); !cause.isEmpty()) {
            LogText(task, cause);
            LogLineBreak(task);
        }
    }
    // When no run began, a pending cancel request is reported here by LogUserStop.
    if (began)
        EndTaskRun(task);
    else if (task.Cancel.load())
        LogUserStop(task);
    // callEnded is posted on every path, including the ones where callStarted never was.
    PostEvent(task, task.Events.callEnded);
    task.WimlibError = error;
    task.Succeeded = error == 0;
}
