// SPDX-License-Identifier: GPL-3.0-or-later
// The task record of a command-line run and how it is filled.
#include "app/cli.h"
#include "app/cli_actions.h"

#include "common/errortext.h"
#include "common/inisection.h"
#include "common/language.h"
#include "common/settings.h"
#include "common/textutil.h"
#include "imaging/configlists.h"
#include "imaging/progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

enum : int {
    // Language-file strings put before the file name in ImageFileProblem.
    kTextIsFolder = 597,
    kTextNotRegular = 598,
};

// The lists of a capture configuration file; all empty when it cannot be read.
ConfigurationLists readConfigFile(const QString& path)
{
    QString text;
    // An unreadable file gives empty lists, not the default ones.
    if (!ReadConfigurationFileText(path, &text))
        return {};
    IniSectionTable table(kIniTrimBoth);
    BuildSectionTable(table, text);
    return ConfigurationListsFromTable(table);
}

} // namespace

UnattendedTask& CommandLineTask()
{
    // Every caller gets the same object, so all command-line actions share one task record.
    static UnattendedTask* task = new UnattendedTask; // an abandoned worker may outlive main()
    return *task;
}

uint32_t PrepareUnattendedTask(UnattendedTask& task, const QString& imageFile, uint32_t number,
                               const QString& secondPath, bool withWindow)
{
    OperationTask& ctx = task.ctx;
    ctx.ShowProgress = withWindow;
    if (withWindow) {
        // Only with a window: the gate is set, the progress labels start with their prefixes at
        // 0%, and the start tick is taken.
        OperationGate().set();
        SetProgressPrefixes(ctx);
        PostText(ctx, ctx.RemainingLabel, ctx.RemainingPrefix);
        PostText(ctx, ctx.ElapsedLabel, ctx.ElapsedPrefix);
        PostText(ctx, ctx.CountLabel, ctx.CountPrefix);
        PostPercent(ctx.ProgressBar, 0, ctx);
        ctx.StartTick = TickCount();
    }
    // Each path is cut to kPathUnits before it is stored.
    ctx.TempPath = CutToUnits(AppSettings().wimTempPath, kPathUnits);
    ctx.TargetPath = CutToUnits(secondPath, kPathUnits);
    ctx.ImagePath = CutToUnits(imageFile, kPathUnits);
    ctx.ImageIndex = number;

    const int config = FindArgument(task.args, QStringLiteral("/Config"));
    // A reference to the lists part of ctx, so assigning to it replaces ctx's own lists.
    ConfigurationLists& lists = ctx;
    // /Config counts only at index 3 or later. When it is the last argument, the empty path fails
    // to read and the lists stay empty.
    if (config >= 3)
        lists = readConfigFile(config + 1 < task.args.size() ? task.args.at(config + 1) : QString());
    else
        FillConfigurationLists(false, lists);

    ctx.Boot = HasOption(task.args, QStringLiteral("/Boot"));
    const QFileInfo second(secondPath);
    // When the second path is an existing file, its compression is used; otherwise the compression
    // comes from the options.
    ctx.CompressionType = !secondPath.isEmpty() && second.isFile() ? GetImageFileCompression(secondPath)
                                                                    : GetCompressOption(task.args);
    return ctx.CompressionType;
}

QString ImageFileProblem(const QString& file)
{
    const QFileInfo info(file);
    if (info.isFile())
        return {};
    if (info.isDir())
        return GetLanguageString(kTextIsFolder) + file;
    if (info.exists())
        return GetLanguageString(kTextNotRegular) + file;
    // A path that does not exist gets the system's ENOENT text.
    return ErrnoText(ENOENT) + QStringLiteral(": ") + file;
}

CliResult WorkerOutcome(const TASKCONTEXT& ctx, bool ok, const QString& fallback)
{
    if (ok)
        return CliResult::ok();
    // A cancelled task reports the stop before any failure text it recorded.
    if (ctx.Cancel.load())
        return CliResult::failed(QStringLiteral("the operation was stopped"));
    // The caller's fallback is used only when the worker left no failure text.
    return CliResult::failed(ctx.FailureText.isEmpty() ? fallback : ctx.FailureText);
}
