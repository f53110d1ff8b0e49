// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/taskwimlib.h"

#include "common/errortext.h"
#include "common/language.h"
#include "imaging/imagingapi.h"
#include "imaging/progress.h"
#include "imaging/taskdialogs.h"
#include "imaging/ticker.h"
#include "imaging/wimhandle.h"

#include <QFile>
#include <memory>
#include <vector>

namespace {

// The thread count passed to every wimlib_overwrite call in runKind.
constexpr int kWriteThreads = 4;

// wimlib on Linux separates the parts of a path inside an image with "/"
// only; the program shows and accepts "\".
QByteArray imagePath(const QString& path)
{
    QString p = path;
    // Example: "Windows\System32" becomes "Windows/System32". A path that already uses "/" passes
    // unchanged.
    p.replace(u'\\', u'/');
    // encodeName gives the bytes of the local file-name encoding, which is what wimlib's char*
    // paths take.
    return QFile::encodeName(p);
}

QByteArray diskPath(const QString& path)
{
    // Paths on disk are only encoded; their separators stay as they are.
    return QFile::encodeName(path);
}

enum wimlib_progress_status taskProgress(enum wimlib_progress_msg msg, union wimlib_progress_info* info, void* user)
{
    // Without info or the context, nothing can be read or shown, so the operation just goes on.
    if (!info || !user)
        return WIMLIB_PROGRESS_STATUS_CONTINUE;
    uint64_t done = 0;
    uint64_t total = 0;
    // Only extraction and writing report byte counts. Every other message continues without
    // touching the display.
    if (msg == WIMLIB_PROGRESS_MSG_EXTRACT_STREAMS) {
        done = info->extract.completed_bytes;
        total = info->extract.total_bytes;
    } else if (msg == WIMLIB_PROGRESS_MSG_WRITE_STREAMS) {
        done = info->write_streams.completed_bytes;
        total = info->write_streams.total_bytes;
    } else {
        return WIMLIB_PROGRESS_STATUS_CONTINUE;
    }
    auto& display = *static_cast<TASKCONTEXT*>(user);
    // Checked before any percent is worked out: a set Cancel makes wimlib abort at its next
    // progress message.
    if (display.Cancel.load())
        return WIMLIB_PROGRESS_STATUS_ABORT;
    try {
        // Example: 300 of 1200 bytes gives 25. Done at or past total gives 100, and a zero total
        // gives 0 instead of dividing.
        const uint32_t percent = total ? uint32_t(done >= total ? 100 : done * 100 / total) : 0;
        // Posting only on a change avoids one GUI update per message. RunWimlibTaskOperation sets
        // LastPercent to 0 first, so the first nonzero percent is always posted.
        if (percent != display.LastPercent.load()) {
            display.LastPercent = percent;
            PostPercent(display.ProgressBar, percent, display);
        }
    } catch (...) {
        // Progress is only shown; the operation goes on.
    }
    return WIMLIB_PROGRESS_STATUS_CONTINUE;
}

using WimPtr = WimlibPtr;

// True only when the three entries every kind uses (init, open, free) are loaded, plus those the
// kind itself calls; each kind that writes also needs wimlib_overwrite.
bool haveEntries(uint32_t kind)
{
    const WimlibApiTable& w = WimlibApi;
    if (!w.wimlib_global_init || !w.wimlib_open_wim || !w.wimlib_free)
        return false;
    switch (kind) {
    case kWimlibExtractPath:
        return w.wimlib_extract_paths;
    case kWimlibExtractImage:
        return w.wimlib_extract_image;
    case kWimlibAddImage:
        return w.wimlib_add_image && w.wimlib_overwrite;
    case kWimlibAddTree:
        return w.wimlib_add_tree && w.wimlib_overwrite;
    case kWimlibDeletePath:
        return w.wimlib_delete_path && w.wimlib_overwrite;
    case kWimlibDeleteImage:
        return w.wimlib_delete_image && w.wimlib_overwrite;
    case kWimlibRebuild:
        return w.wimlib_overwrite;
    default:
        return false;
    }
}

// A kind that modifies the image writes the file back only when its own change returned 0, so the
// first nonzero code is the result.
int runKind(WIMLIBTASK& task, WIMStruct* wim)
{
    const WimlibApiTable& w = WimlibApi;
    const int image = int(task.Image);
    switch (task.Kind) {
    case kWimlibExtractPath: {
        const QByteArray source = imagePath(task.SourcePath);
        // source must outlive the call, because paths holds only its pointer.
        const char* paths[] = {source.constData()};
        return w.wimlib_extract_paths(wim, image, diskPath(task.TargetPath).constData(), paths, 1, int(task.Flags));
    }
    case kWimlibExtractImage:
        return w.wimlib_extract_image(wim, image, diskPath(task.TargetPath).constData(), int(task.Flags));
    case kWimlibAddImage: {
        // The new image's name goes to wimlib as UTF-8, not in the file-name encoding.
        const QByteArray name = task.TargetPath.toUtf8();
        int rc = w.wimlib_add_image(wim, diskPath(task.SourcePath).constData(), name.constData(), nullptr, 0);
        return rc ? rc : w.wimlib_overwrite(wim, 0, kWriteThreads);
    }
    case kWimlibAddTree: {
        int rc = w.wimlib_add_tree(wim, image, diskPath(task.SourcePath).constData(),
                                   imagePath(task.TargetPath).constData(), 0);
        return rc ? rc : w.wimlib_overwrite(wim, 0, kWriteThreads);
    }
    case kWimlibDeletePath: {
        int rc = w.wimlib_delete_path(wim, image, imagePath(task.SourcePath).constData(), WIMLIB_DELETE_FLAG_RECURSIVE);
        return rc ? rc : w.wimlib_overwrite(wim, 0, kWriteThreads);
    }
    case kWimlibDeleteImage: {
        int rc = w.wimlib_delete_image(wim, image);
        return rc ? rc : w.wimlib_overwrite(wim, 0, kWriteThreads);
    }
    case kWimlibRebuild:
        // Only a rebuild passes the task's Flags to overwrite; the other writing kinds pass 0.
        return w.wimlib_overwrite(wim, int(task.Flags | WIMLIB_WRITE_FLAG_REBUILD), kWriteThreads);
    default:
        return WIMLIB_ERR_UNSUPPORTED;
    }
}

} // namespace

int RunWimlibTaskOperation(WIMLIBTASK& task, TASKCONTEXT& display)
{
    SetProgressPrefixes(display);
    display.LastPercent = 0;
    display.StartTick = TickCount();
    StartTicker(display);
    // wimlib_global_cleanup is not called at the end: the imaging layer
    // shares wimlib's global state in this process, and tearing it down
    // under another handle would break that handle.
    int rc = WIMLIB_ERR_UNSUPPORTED;
    // Each step runs only when the one before returned 0, so rc keeps the first failure.
    if (haveEntries(task.Kind)) {
        try {
            rc = WimlibApi.wimlib_global_init(0);
            WIMStruct* raw = nullptr;
            if (rc == 0)
                rc = WimlibApi.wimlib_open_wim(diskPath(task.WimPath).constData(), 0, &raw);
            // Wrapping raw at once frees the handle on every way out, an exception included. raw
            // stays null when opening failed.
            WimPtr wim(raw);
            if (rc == 0 && wim && !task.References.isEmpty()) {
                // names owns the encoded bytes for as long as parts points into them.
                std::vector<QByteArray> names;
                std::vector<const char*> parts;
                for (const QString& part : task.References)
                    names.push_back(diskPath(part));
                for (const QByteArray& name : names)
                    parts.push_back(name.constData());
                // A missing reference entry counts as unsupported, since the other parts' data
                // could not be read.
                rc = WimlibApi.wimlib_reference_resource_files
                         ? WimlibApi.wimlib_reference_resource_files(wim.get(), parts.data(), unsigned(parts.size()), 0, 0)
                         : WIMLIB_ERR_UNSUPPORTED;
            }
            if (rc == 0 && wim) {
                // Progress is optional: without this entry the task still runs, just without
                // percents.
                if (WimlibApi.wimlib_register_progress_function)
                    WimlibApi.wimlib_register_progress_function(wim.get(), taskProgress, &display);
                rc = runKind(task, wim.get());
            }
        } catch (...) {
            // Any exception, a failed allocation while encoding paths among them, is reported as
            // wimlib's out-of-memory code.
            rc = WIMLIB_ERR_NOMEM;
        }
    }
    StopTicker(display);
    // A short task may end before the ticker's first tick: show the time it took.
    TickElapsed(display);
    // Stored as well as returned, so a caller holding only the task can read the result
    // afterwards.
    task.Result = rc;
    return rc;
}

QString WimlibErrorText(int code)
{
    // An absent entry or a null message gives an empty string.
    const char* message =
        WimlibApi.wimlib_get_error_string ? WimlibApi.wimlib_get_error_string(wimlib_error_code(code)) : nullptr;
    return message ? QString::fromUtf8(message) : QString();
}

QString WimlibErrorLine(int code)
{
    if (const QString own = WimlibCauseText(code, nullptr); !own.isEmpty())
        return own;
    // Example: a locale starting with "en" falls back to wimlib's text; any other locale gets an
    // empty string.
    return InterfaceLocale().startsWith(u"en") ? WimlibErrorText(code) : QString();
}

QString WimlibErrorReport(int code)
{
    // Example: code 5 gives "WimLib_ErrorCode = 5", a line break, then wimlib's text, or nothing
    // after the break when wimlib has none.
    return QStringLiteral("WimLib_ErrorCode = ") + QString::number(code) + QStringLiteral("\r\n")
        + WimlibErrorText(code);
}

int RunWimlibTask(QObject* parent, WIMLIBTASK& task)
{
    if (TaskDialogs* dialogs = RegisteredTaskDialogs())
        return dialogs->runWimlibTask(parent, task);
    // Both the poster and the windows are null, so updates are applied at once on this thread and
    // shown nowhere.
    TASKCONTEXT display;
    return RunWimlibTaskOperation(task, display);
}
