// SPDX-License-Identifier: GPL-3.0-or-later
// "/Mount", "/MountRW", "/ReMount", "/UnMount" and "/CleanUp".
#include "app/cli.h"
#include "app/cli_actions.h"

#include "app/mountdirectory.h"
#include "common/errortext.h"
#include "common/language.h"
#include "common/settings.h"
#include "common/textutil.h"
#include "imaging/mountlist.h"
#include "metadata/splitparts.h"
#include "pages/core/mountoperations.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <vector>

namespace {

// Appends the errno text after ": " only when the error is non-zero, so withError(text, 0) returns
// the text unchanged.
QString withError(const QString& what, int error)
{
    return error ? what + QStringLiteral(": ") + ErrnoText(error) : what;
}

// Reads errno when called, so it must run right after the failing call, before anything else can
// overwrite errno.
QString lastError(const QString& what)
{
    return withError(what, errno);
}

// A folder given relative to the current one names the same mount folder,
// and one given through a symbolic link the folder it leads to, as the mount
// list holds it.
bool sameFolder(const QString& mounted, const QString& given)
{
    // An empty argument matches no mount.
    if (given.isEmpty())
        return false;
    const QFileInfo info(given);
    // canonicalFilePath is empty for a path that does not exist, and then only the absolute form
    // is compared.
    const QString real = info.canonicalFilePath();
    return SameMountPath(mounted, info.absoluteFilePath()) || (!real.isEmpty() && SameMountPath(mounted, real));
}

// The commit decision of a read-write mount: "/Update" asks, "/Commit" commits.
// Without a display nobody can answer, so the unmount is refused rather than
// throwing the changes away.
std::optional<bool> commitDecision(const QStringList& args)
{
    // /Update is checked first, so when both options are given the user is asked and /Commit is
    // ignored.
    if (HasOption(args, QStringLiteral("/Update"))) {
        TaskDialogs* dialogs = RegisteredTaskDialogs();
        // No registered dialogs means nobody can answer; RunUnmount turns the nullopt into a
        // refusal.
        if (!dialogs)
            return std::nullopt;
        const QString crlf = QStringLiteral("\r\n");
        return dialogs->askYesNo(GetLanguageString(28), GetLanguageString(29) + crlf + GetLanguageString(30) + crlf
                                     + crlf + GetLanguageString(249));
    }
    // Neither option gives false, so the changes are not committed.
    return HasOption(args, QStringLiteral("/Commit"));
}

// Language-file string put before the name of the part that belongs to another set.
constexpr int kPartOfOtherSet = 600; // "这个分卷属于另一组分卷，不能与所选分卷一起使用："

} // namespace

CliResult RunMount(const QStringList& args, bool readWrite)
{
    // Refused before any argument is read when the mount entry point is not bound.
    if (!ImagingApi.WIMMountImage)
        return CliResult::failed(QStringLiteral("mounting needs the imaging library from disk, which is not loaded"));
    QString file = args.at(2);
    QString unknownName;
    QString ambiguity;
    uint32_t number = ParseImageReference(file, &unknownName, &ambiguity);
    // No image chosen (0) mounts image 1.
    if (number == 0)
        number = 1;
    // Checks run in a fixed order: an ambiguous name, then a missing or irregular file, then an
    // unknown image name, so an unknown name is reported only once the file itself is known to be
    // usable.
    if (!ambiguity.isEmpty())
        return CliResult::failed(ambiguity);
    if (!QFileInfo::exists(file))
        return CliResult::failed(QStringLiteral("the image file does not exist: ") + file);
    if (const QString problem = ImageFileProblem(file); !problem.isEmpty())
        return CliResult::failed(problem);
    if (!unknownName.isEmpty())
        return CliResult::failed(QStringLiteral("the image file has no image named ") + unknownName);
    // A part of a split set mounts as its whole set: every part must be of
    // the chosen part's set, or another set's image would be mounted.
    if (const QString foreign = ForeignPartOfChosenSet(file); !foreign.isEmpty())
        return CliResult::failed(GetLanguageString(kPartOfOtherSet) + foreign);
    // task.args must be set before PrepareUnattendedTask, which reads /Config, /Boot and the
    // compression option from them.
    UnattendedTask& task = CommandLineTask();
    task.args = args;
    // The optional fourth argument is the mount folder; false means no progress window. The
    // returned compression type is not needed here.
    PrepareUnattendedTask(task, file, number, args.size() > 3 ? args.at(3) : QString(), false);
    // The mount service runs on after this process; it gets absolute paths.
    file = QFileInfo(file).absoluteFilePath();
    QString folder = task.ctx.TargetPath.isEmpty() ? QString() : QFileInfo(task.ctx.TargetPath).absoluteFilePath();
    // With no folder given, a new uniquely named one is made under the configured auto-mount base.
    if (folder.isEmpty()) {
        const QString base = AppSettings().autoMountPath;
        QDir().mkpath(base);
        if (!CreateUniqueMountDirectory(base, folder))
            return CliResult::failed(QStringLiteral("no mount folder can be made in ") + base);
    }
    // The temporary path is the one PrepareUnattendedTask cut from the settings.
    const MountStepResult mounted = MountImageInto(folder, file, number, readWrite, task.ctx.TempPath);
    if (!mounted.ok)
        return CliResult::failed(withError(QStringLiteral("the image could not be mounted at ") + folder,
                                           mounted.error));
    OpenFolderInShell(folder);
    return CliResult::ok();
}

CliResult RunRemount(const QStringList& args)
{
    if (!ImagingApi.WIMRemountImage || !ImagingApi.WIMGetMountedImageInfo)
        return CliResult::failed(QStringLiteral("remounting is not available"));
    const QString folder = args.at(2);
    bool known = false;
    // An empty argument is passed on empty rather than made absolute.
    const MountStepResult result =
        RemountImagesAt(folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath(), &known);
    // Checked first: when nothing is mounted at the folder, kept-changes text and error codes are
    // not reported.
    if (!known)
        return CliResult::failed(QStringLiteral("no image is mounted at ") + folder);
    // Kept changes are reported in preference to the generic failure.
    if (const QString kept = KeptChangesText(result, true, QStringLiteral(" ")); !kept.isEmpty())
        return CliResult::failed(kept);
    if (!result.ok)
        return CliResult::failed(withError(QStringLiteral("an image could not be remounted"), result.error));
    return CliResult::ok();
}

CliResult RunUnmount(const QStringList& args)
{
    if (!ImagingApi.WIMUnmountImage)
        return CliResult::failed(QStringLiteral("unmounting is not available"));
    const QString folder = args.at(2);
    if (folder.compare(u"/All", Qt::CaseInsensitive) == 0) {
        // With the delete-all entry point, a single call handles every mount. Otherwise each
        // mounted image is unmounted in turn without committing.
        if (ImagingApi.WIMDeleteImageMounts) {
            if (!ImagingApi.WIMDeleteImageMounts(WIM_DELETE_MOUNTS_ALL))
                return CliResult::failed(lastError(QStringLiteral("the mounts could not be removed")));
            return CliResult::ok();
        }
        // Starts as success; the first failure is kept while the loop still tries every remaining
        // mount.
        MountStepResult failure{true, 0};
        for (const MountEntry& m : GetMountedImages()) {
            const MountStepResult done = UnmountImageAt(m, false);
            if (!done.ok && failure.ok)
                failure = done;
        }
        return failure.ok ? CliResult::ok()
                          : CliResult::failed(withError(QStringLiteral("an image could not be unmounted"),
                                                        failure.error));
    }
    // Only the first mount whose folder matches is unmounted; the function returns after it.
    for (const MountEntry& m : GetMountedImages()) {
        if (!sameFolder(m.mountPath, folder))
            continue;
        bool commit = false;
        // Only read-write mounts need a decision, so /Update without a display still works for a
        // read-only mount.
        if (m.readWrite) {
            const std::optional<bool> decision = commitDecision(args);
            if (!decision)
                return CliResult::failed(
                    QStringLiteral("/Update needs a display to ask whether to save the changes; use /Commit or leave "
                                   "both out"));
            commit = *decision;
        }
        const MountStepResult done = UnmountImageAt(m, commit);
        // Text about kept changes is reported in place of the plain error.
        if (const QString kept = KeptChangesText(done, false, QStringLiteral(" ")); !kept.isEmpty())
            return CliResult::failed(kept);
        if (!done.ok)
            return CliResult::failed(withError(QStringLiteral("the image could not be unmounted from ") + folder,
                                               done.error));
        return CliResult::ok();
    }
    return CliResult::failed(QStringLiteral("no image is mounted at ") + folder);
}

CliResult RunCleanUp(const QStringList&)
{
    if (!ImagingApi.WIMDeleteImageMounts)
        return CliResult::failed(QStringLiteral("the mount clean-up is not available"));
    // Called with no flags, unlike the /All unmount, which passes WIM_DELETE_MOUNTS_ALL.
    if (!ImagingApi.WIMDeleteImageMounts(0))
        return CliResult::failed(lastError(QStringLiteral("the mount clean-up failed")));
    return CliResult::ok();
}
