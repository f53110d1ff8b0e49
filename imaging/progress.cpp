// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/progress.h"

#include "common/language.h"
#include "common/errortext.h"
#include "common/format.h"

#include <QMetaObject>
#include <QThread>
#include <cerrno>

namespace {

// Indices into the language table, used with GetLanguageString.
constexpr int kStepDone = 21;
constexpr int kStepFailed = 22;
constexpr int kUserStopped = 20;
constexpr int kForcedStopWarning = 283;
constexpr int kElapsedPrefix = 51;
constexpr int kRemainingPrefix = 52;
constexpr int kCountPrefix = 53;

// Every log line ends with CRLF, which appendText receives as part of the text.
const QString kLineBreak = QStringLiteral("\r\n");

void deliver(TASKCONTEXT& ctx, TaskWindow* window, std::function<void(TaskWindow&)> update, bool evenAbandoned)
{
    // With a null window nothing is posted, so a context without, say, an InfoBox logs nothing.
    if (!window)
        return;
    // The raw window pointer is captured, and the update runs later on the poster's thread.
    PostToPoster(ctx, [window, update = std::move(update)] { update(*window); }, evenAbandoned);
}


} // namespace

void PostToPoster(TASKCONTEXT& ctx, std::function<void()> action, bool evenAbandoned)
{
    // The run id is read before the abandoned flag: an update that passes
    // the flag while a forced stop happens then carries the old id and is
    // dropped on arrival.
    const uint64_t runId = ctx.RunId.load();
    if (ctx.Abandoned.load() && !evenAbandoned)
        return;
    QObject* poster = ctx.Poster.data();
    // Without a poster the action runs synchronously on the calling thread, with no run id check.
    if (!poster) {
        action();
        return;
    }
    TASKCONTEXT* context = &ctx;
    // Queued even on the poster's own thread: the action runs later from its event loop.
    QMetaObject::invokeMethod(
        poster,
        [context, runId, action = std::move(action)] {
            // The id is compared on arrival: if RunId changed after posting, the action is
            // dropped.
            if (context->RunId.load() == runId)
                action();
        },
        Qt::QueuedConnection);
}

void PostToWindow(TASKCONTEXT& ctx, TaskWindow* window, std::function<void(TaskWindow&)> update)
{
    deliver(ctx, window, std::move(update), false);
}

void PostText(TASKCONTEXT& ctx, TaskWindow* window, const QString& text)
{
    PostToWindow(ctx, window, [text](TaskWindow& w) { w.setText(text); });
}

void PostPercent(TaskWindow* progressBar, uint32_t percent, TASKCONTEXT& ctx)
{
    // 42 gives "42%" with PercentLength 3. PercentText is stored at once on the calling thread,
    // before the bar's update arrives.
    const QString text = QString::number(percent) + u'%';
    ctx.PercentText = text;
    ctx.PercentLength = int32_t(text.size());
    const int position = int(percent);
    PostToWindow(ctx, progressBar, [position, text](TaskWindow& w) { w.setPercent(position, text); });
}

void ShowFileCount(TASKCONTEXT& ctx)
{
    PostText(ctx, ctx.CountLabel,
             ctx.CountPrefix + QString::number(ctx.Processed.load()) + u'/' + QString::number(ctx.Total.load()));
}

void ShowPartCount(TASKCONTEXT& ctx)
{
    PostText(ctx, ctx.CountLabel, ctx.CountPrefix + QString::number(ctx.Processed.load()));
}

void TickElapsed(TASKCONTEXT& ctx)
{
    const uint64_t now = TickCount();
    const uint64_t start = ctx.StartTick.load();
    // If StartTick lies after now, the elapsed time shows as 0 instead of a wrapped unsigned
    // value.
    PostText(ctx, ctx.ElapsedLabel, ctx.ElapsedPrefix + FormatElapsed(now > start ? now - start : 0));
    ShowFileCount(ctx);
}

void LogText(TASKCONTEXT& ctx, const QString& text)
{
    PostToWindow(ctx, ctx.InfoBox, [text](TaskWindow& w) { w.appendText(text); });
}

void LogLineBreak(TASKCONTEXT& ctx)
{
    LogText(ctx, kLineBreak);
}

void LogStep(TASKCONTEXT& ctx, int n)
{
    // LastStep is kept so that LogFailure can name the step in FailureText.
    ctx.LastStep = GetLanguageString(n);
    LogText(ctx, ctx.LastStep);
}

void LogResult(TASKCONTEXT& ctx, bool ok, bool withErrorText)
{
    // errno is read here as an argument, before any further call can change it.
    LogResult(ctx, ok, withErrorText, errno);
}

void LogResult(TASKCONTEXT& ctx, bool ok, bool withErrorText, int savedErrno)
{
    if (ok) {
        LogText(ctx, GetLanguageString(kStepDone) + kLineBreak);
        return;
    }
    LogFailure(ctx, withErrorText ? ErrnoText(savedErrno) : QString());
}

void LogOverallResult(TASKCONTEXT& ctx, bool ok, bool withErrorText)
{
    // Once a cause is recorded, a failure reports that cause instead of the current errno.
    // Success, or a failure with no cause yet, falls back to LogResult.
    if (ok || ctx.FailureCause.isEmpty()) {
        LogResult(ctx, ok, withErrorText);
        return;
    }
    LogFailure(ctx, withErrorText ? ctx.FailureCause : QString());
}

void LogFailure(TASKCONTEXT& ctx, const QString& error)
{
    QString line = GetLanguageString(kStepFailed) + kLineBreak;
    if (!error.isEmpty())
        line += error + kLineBreak;
    LogText(ctx, line);
    // The first cause wins; later failures only add lines to the log.
    if (ctx.FailureCause.isEmpty())
        ctx.FailureCause = error;
    if (ctx.FailureText.isEmpty()) {
        // For example, the text of LastStep, then the failed string, then ": " and the error, when
        // an error text exists.
        ctx.FailureText = ctx.LastStep + GetLanguageString(kStepFailed);
        if (!error.isEmpty())
            ctx.FailureText += QStringLiteral(": ") + error;
    }
}

void LogUserStop(TASKCONTEXT& ctx)
{
    LogText(ctx, GetLanguageString(kUserStopped) + kLineBreak);
}

void LogForcedStop(TASKCONTEXT& ctx)
{
    const QString text = GetLanguageString(kStepFailed) + kLineBreak + kLineBreak + GetLanguageString(kUserStopped)
        + kLineBreak + GetLanguageString(kForcedStopWarning) + kLineBreak;
    // evenAbandoned is true, so these lines are posted although the run is abandoned. RunId still
    // decides on arrival whether they show.
    deliver(ctx, ctx.InfoBox, [text](TaskWindow& w) { w.appendText(text); }, true);
}

void SetProgressPrefixes(TASKCONTEXT& ctx)
{
    ctx.ElapsedPrefix = GetLanguageString(kElapsedPrefix);
    ctx.RemainingPrefix = GetLanguageString(kRemainingPrefix);
    ctx.CountPrefix = GetLanguageString(kCountPrefix);
}
