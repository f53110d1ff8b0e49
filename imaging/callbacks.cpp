// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/callbacks.h"

#include "common/language.h"
#include "imaging/progress.h"
#include "common/format.h"

#include <cmath>

namespace {

// Language table index passed to GetLanguageString, shown in place of a remaining time until the
// engine reports a first nonzero estimate.
constexpr int kForecasting = 134; // "预测中..."
// The value any callback returns to make the imaging layer stop. guarded, WaitAndAsk and
// partDone's caller all pass it back unchanged.
constexpr DWORD kAbort = WIM_MSG_ABORT_IMAGE;

// The user pointer must be the TASKCONTEXT registered with the callback; the cast is unchecked.
// guarded rejects null before calling this.
TASKCONTEXT& contextOf(void* user)
{
    return *static_cast<TASKCONTEXT*>(user);
}

// Either a normal cancel or an abandoned (forced-stop) run stops the operation.
bool mustStop(const TASKCONTEXT& ctx)
{
    return ctx.Cancel.load() != 0 || ctx.Abandoned.load() != 0;
}

void waitForGate(TASKCONTEXT& ctx)
{
    // An abandoned worker runs to its end without halting: nobody will ever
    // answer for it.
    if (ctx.Abandoned.load())
        return;
    // A gate set in the context takes precedence over the shared OperationGate. Callers test
    // mustStop only after this wait returns, so a stop requested while a worker waits is still
    // seen.
    CEVENT* gate = ctx.GateHandle.load();
    (gate ? *gate : OperationGate()).wait();
}

QString pathOf(WPARAM wParam)
{
    // wParam carries a null-terminated UTF-16 path from the imaging layer; a null pointer becomes
    // an empty QString, which the Decide functions then receive.
    const auto* text = reinterpret_cast<const char16_t*>(wParam);
    return text ? QString::fromUtf16(text) : QString();
}

BOOL* flagOf(LPARAM lParam)
{
    // lParam points at the engine's in-out BOOL decision; null means there is no flag, and the
    // filters then do nothing.
    return reinterpret_cast<BOOL*>(lParam);
}

uint64_t countOf(LPARAM lParam)
{
    // Zero and negative values both count as 0, so a signed LPARAM never wraps into a huge
    // unsigned count; for example -1 gives 0.
    return lParam > 0 ? uint64_t(lParam) : 0;
}

uint32_t clampPercent(double value)
{
    // The negated test also maps NaN to 0, along with zero and negatives. Values of 100 or more
    // give 100, and others are truncated, so 99.9 gives 99.
    if (!(value > 0))
        return 0;
    return value >= 100 ? 100 : uint32_t(value);
}

// "show progress": the remaining time, or "预测中..." until the engine gave a
// first estimate; then the percent.
void showProgress(TASKCONTEXT& ctx, WPARAM percent, LPARAM remainingMs)
{
    const uint64_t remaining = countOf(remainingMs);
    uint64_t expected = 0;
    // Only the first nonzero estimate is stored: the exchange succeeds only while RemainingKnown
    // is still 0. It then serves as the sign that an estimate ever arrived.
    if (remaining != 0)
        ctx.RemainingKnown.compare_exchange_strong(expected, remaining);
    // Done: nothing is left, whether or not an estimate ever came (a short
    // task, or one whose engine reports only at its end).
    const QString shown = percent >= 100 || ctx.RemainingKnown.load() ? FormatElapsed(percent >= 100 ? 0 : remaining)
                                                                       : GetLanguageString(kForecasting);
    // For example, 40% with lParam 0 and no earlier estimate shows the forecasting text. A later
    // 40% with 0 remaining, after an estimate came, shows FormatElapsed(0).
    PostText(ctx, ctx.RemainingLabel, ctx.RemainingPrefix + shown);
    PostPercent(ctx.ProgressBar, clampPercent(double(percent)), ctx);
}

void showScaledProgress(TASKCONTEXT& ctx, WPARAM percent)
{
    // Maps one image's percent into the whole export. ImageShare is this image's part of 100, and
    // ShareDone is what earlier images already filled. With share 25, done 50 and the engine at
    // 40%: ceil(40*25/100 + 50) = 60.
    PostPercent(ctx.ProgressBar, clampPercent(std::ceil(double(percent) * ctx.ImageShare / 100.0 + ctx.ShareDone)), ctx);
}

// The capture configuration decisions (the lists' own rules; an empty list
// never matches). They only ever clear a flag, so a flag the engine already
// cleared stays as it is.
void filterProcess(TASKCONTEXT& ctx, WPARAM wParam, LPARAM lParam)
{
    // Only a TRUE flag is re-decided, so DecideProcess can turn a file off but never back on.
    if (BOOL* process = flagOf(lParam))
        if (*process && !DecideProcess(ctx, int(ctx.RootLength), pathOf(wParam), true))
            *process = FALSE;
}

// Same rule as filterProcess: a compress flag the engine already cleared is neither consulted nor
// set.
void filterCompress(TASKCONTEXT& ctx, WPARAM wParam, LPARAM lParam)
{
    if (BOOL* compress = flagOf(lParam))
        if (*compress && !DecideCompress(ctx, int(ctx.RootLength), pathOf(wParam), true))
            *compress = FALSE;
}

void filterAlignment(TASKCONTEXT& ctx, WPARAM wParam, LPARAM lParam)
{
    if (BOOL* align = flagOf(lParam))
        if (*align && !DecideAlign(ctx, int(ctx.RootLength), pathOf(wParam), true))
            *align = FALSE;
}

void setTotal(TASKCONTEXT& ctx, LPARAM lParam, bool show)
{
    // Capture passes show false for WIM_MSG_SCANNING, so the total is stored without refreshing
    // the count label.
    ctx.Total = countOf(lParam);
    if (show)
        ShowFileCount(ctx);
}

void setProcessed(TASKCONTEXT& ctx, LPARAM lParam)
{
    ctx.Processed = countOf(lParam);
    ShowFileCount(ctx);
}

DWORD partDone(TASKCONTEXT& ctx, WPARAM wParam, LPARAM lParam)
{
    // lParam points at the finished part's size in bytes. A null pointer or a nonpositive size
    // adds nothing, but the percent and count still update.
    const auto* size = reinterpret_cast<const int64_t*>(lParam);
    if (size && *size > 0)
        ctx.SizeDone += uint64_t(*size);
    // Percent of all bytes written, rounded up: 150 of 400 gives 37.5, shown as 38. A zero
    // SizeTotal gives 0 instead of dividing by zero.
    const double percent = ctx.SizeTotal ? std::ceil(double(ctx.SizeDone) * 100.0 / double(ctx.SizeTotal)) : 0.0;
    PostPercent(ctx.ProgressBar, clampPercent(percent), ctx);
    // wParam points at a pointer to the part's path, one more indirection than pathOf handles.
    const auto* const* partPath = reinterpret_cast<const char16_t* const*>(wParam);
    if (ctx.PartListBox && partPath && *partPath) {
        const QString line = QString::fromUtf16(*partPath);
        PostToWindow(ctx, ctx.PartListBox, [line](TaskWindow& w) { w.appendText(line); });
    }
    // Each WIM_MSG_SPLIT counts one part, and ShowPartCount shows that count without a total.
    ++ctx.Processed;
    ShowPartCount(ctx);
    // The worker waits at the gate after each part, but partDone returns 0 whatever the stop flags
    // say.
    waitForGate(ctx);
    return 0;
}

// Every callback body runs inside this guard: nothing may leave a callback
// of the imaging layer, and a failure inside one stops the operation.
template <typename Body>
DWORD guarded(void* user, Body body)
{
    // Without a context nothing can be shown or decided, so the message is answered with 0.
    if (!user)
        return 0;
    try {
        // Any exception from the body, including one from Qt or a Decide function, becomes kAbort,
        // so it never crosses back into the imaging library's frames.
        return body(contextOf(user));
    } catch (...) {
        return kAbort;
    }
}

} // namespace

// The order matters: the gate first, then the stop flags, so a stop requested during a wait aborts
// as soon as the wait ends.
DWORD WaitAndAsk(TASKCONTEXT& ctx)
{
    waitForGate(ctx);
    return mustStop(ctx) ? kAbort : 0;
}

// Apply: each processed file is filtered and then gets a pause-or-stop check. Range and position
// messages store and show the counts, and OWNERS_NOT_SET stores its lParam count.
DWORD ApplyProgressCallback(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        switch (msg) {
        case WIM_MSG_PROGRESS:
            showProgress(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_PROCESS:
            filterProcess(ctx, wParam, lParam);
            return WaitAndAsk(ctx);
        case WIM_MSG_SETRANGE:
            setTotal(ctx, lParam, true);
            return 0;
        case WIM_MSG_SETPOS:
            setProcessed(ctx, lParam);
            return 0;
        case WIM_MSG_STEPIT:
            // STEPIT only counts; the label shows the new value at the next ShowFileCount, for
            // example from TickElapsed.
            ++ctx.Processed;
            return 0;
        case WIM_MSG_QUERY_ABORT:
            return WaitAndAsk(ctx);
        case WIM_MSG_OWNERS_NOT_SET:
            ctx.OwnersNotSet = countOf(lParam);
            return 0;
        default:
            return 0;
        }
    });
}

// Filtering only: this callback never waits at the gate and always returns 0.
DWORD ApplyFilterCallback(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        if (msg == WIM_MSG_PROCESS)
            filterProcess(ctx, wParam, lParam);
        else if (msg == WIM_MSG_OWNERS_NOT_SET)
            ctx.OwnersNotSet = countOf(lParam);
        return 0;
    });
}

// Capture adds per-file compress and alignment decisions, which are made without a gate check.
// SCANNING stores the total without showing it.
DWORD CaptureProgressCallback(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        switch (msg) {
        case WIM_MSG_PROGRESS:
            showProgress(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_PROCESS:
            filterProcess(ctx, wParam, lParam);
            return WaitAndAsk(ctx);
        case WIM_MSG_SCANNING:
            setTotal(ctx, lParam, false);
            return 0;
        case WIM_MSG_SETRANGE:
            setTotal(ctx, lParam, true);
            return 0;
        case WIM_MSG_SETPOS:
            setProcessed(ctx, lParam);
            return 0;
        case WIM_MSG_STEPIT:
            ++ctx.Processed;
            return 0;
        case WIM_MSG_COMPRESS:
            filterCompress(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_ALIGNMENT:
            filterAlignment(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_QUERY_ABORT:
            return WaitAndAsk(ctx);
        default:
            return 0;
        }
    });
}

// Like the capture progress callback's decisions, but PROCESS returns 0 without waiting or
// checking the stop flags.
DWORD CaptureFilterCallback(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        switch (msg) {
        case WIM_MSG_PROCESS:
            filterProcess(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_COMPRESS:
            filterCompress(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_ALIGNMENT:
            filterAlignment(ctx, wParam, lParam);
            return 0;
        default:
            return 0;
        }
    });
}

// Export does not filter files. SETPOS ignores lParam and only shows the counts already stored.
DWORD ExportProgressCallback(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        switch (msg) {
        case WIM_MSG_PROGRESS:
            showProgress(ctx, wParam, lParam);
            return 0;
        case WIM_MSG_PROCESS:
        case WIM_MSG_QUERY_ABORT:
            return WaitAndAsk(ctx);
        case WIM_MSG_SETRANGE:
            setTotal(ctx, lParam, true);
            return 0;
        case WIM_MSG_SETPOS:
            ShowFileCount(ctx);
            return 0;
        case WIM_MSG_STEPIT:
            ++ctx.Processed;
            return 0;
        default:
            return 0;
        }
    });
}

// lParam is unused here. Neither range nor position is stored, and progress is scaled into the
// share of the whole export.
DWORD ExportAllProgressCallback(DWORD msg, WPARAM wParam, LPARAM, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        switch (msg) {
        case WIM_MSG_PROGRESS:
            showScaledProgress(ctx, wParam);
            return 0;
        case WIM_MSG_PROCESS:
        case WIM_MSG_QUERY_ABORT:
            return WaitAndAsk(ctx);
        case WIM_MSG_SETRANGE:
        case WIM_MSG_SETPOS:
            ShowFileCount(ctx);
            return 0;
        case WIM_MSG_STEPIT:
            ++ctx.Processed;
            return 0;
        default:
            return 0;
        }
    });
}

DWORD SplitProgressCallback(DWORD msg, WPARAM wParam, LPARAM lParam, void* user)
{
    return guarded(user, [&](TASKCONTEXT& ctx) -> DWORD {
        if (msg == WIM_MSG_SPLIT)
            return partDone(ctx, wParam, lParam);
        return 0;
    });
}

// Only WRITE_STREAMS reports with info are handled; every other message continues at once.
enum wimlib_progress_status WimlibConvertProgress(enum wimlib_progress_msg msg, union wimlib_progress_info* info,
                                                  void* user)
{
    if (!user || msg != WIMLIB_PROGRESS_MSG_WRITE_STREAMS || !info)
        return WIMLIB_PROGRESS_STATUS_CONTINUE;
    try {
        TASKCONTEXT& ctx = contextOf(user);
        const uint64_t total = info->write_streams.total_bytes;
        const uint64_t done = info->write_streams.completed_bytes;
        // For example, 300 of 1200 bytes gives 25. A zero total gives 0.
        const uint32_t percent = total ? clampPercent(double(done) * 100.0 / double(total)) : 0;
        // A post happens only when the whole-number percent changes, so repeated reports of the
        // same percent post nothing.
        if (percent != ctx.LastPercent.load()) {
            ctx.LastPercent = percent;
            PostPercent(ctx.ProgressBar, percent, ctx);
        }
        // As in WaitAndAsk, the gate comes first and then the stop flags, mapped to wimlib's abort
        // status.
        waitForGate(ctx);
        return mustStop(ctx) ? WIMLIB_PROGRESS_STATUS_ABORT : WIMLIB_PROGRESS_STATUS_CONTINUE;
    } catch (...) {
        // Exceptions must not cross into wimlib, so any of them aborts the write.
        return WIMLIB_PROGRESS_STATUS_ABORT;
    }
}
