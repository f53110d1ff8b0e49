// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/doubleclickmount.h"

#include "app/mountdirectory.h"
#include "app/runcommand.h"
#include "common/desktop.h"
#include "common/errortext.h"
#include "common/envexpand.h"
#include "common/language.h"
#include "common/settings.h"
#include "imaging/imagingapi.h"
#include "metadata/mountsettings.h"
#include "pages/core/mountapproval.h"
#include "pages/core/mountoperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace {

DoubleClickDialogs* g_dialogs = nullptr;

bool StartsWithWimMagic(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "MSWIM";
}

// One line on stderr, and the same in a box when someone can see it.
void ReportFailure(const QString& text)
{
    std::fprintf(stderr, "Kestrel: %s\n", text.toLocal8Bit().constData());
    if (g_dialogs)
        g_dialogs->showFailure(text);
}

// Restores the current folder when the run leaves, on every path.
class CurrentFolderGuard {
public:
    CurrentFolderGuard() : m_saved(QDir::currentPath()) {}
    ~CurrentFolderGuard() { QDir::setCurrent(m_saved); }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    QString m_saved;
};

} // namespace

void RegisterDoubleClickDialogs(DoubleClickDialogs* dialogs)
{
    g_dialogs = dialogs;
}

DoubleClickDialogs* RegisteredDoubleClickDialogs()
{
    return g_dialogs;
}

bool HasImageMountCommand(const QString& imageFile)
{
    MOUNTSETTINGS settings;
    ReadMountSettings(imageFile, settings);
    return !settings.MountRunCmd.isEmpty();
}

int RunDoubleClickMount(const QString& imageFile)
{
    if (!ImagingApi.WIMMountImage || !ImagingApi.WIMUnmountImage)
        return 0;
    // The mount service and the commands run elsewhere: they get absolute paths.
    const QString file = QFileInfo(imageFile).absoluteFilePath();
    // Nothing is created for a file that is no image or carries no command.
    if (!StartsWithWimMagic(file))
        return 0;
    MOUNTSETTINGS s;
    ReadMountSettings(file, s);
    if (s.MountRunCmd.isEmpty())
        return 0;

    const bool readWrite = s.MountRW != 0;
    const bool autoUnmount = s.AutoUnmount != 0;
    const bool commit = readWrite && autoUnmount && s.Commit != 0;
    QString folder = s.MountPath.isEmpty() ? QString() : QFileInfo(ExpandEnvironmentText(s.MountPath)).absoluteFilePath();
    const QString base = AppSettings().autoMountPath;

    // "Run mount and unmount handling" off: the file is mounted as its
    // settings say and its folder opened, but none of its commands runs and
    // nothing is asked.
    const bool handling = AppSettings().unMountAutoRunCmd != 0;
    // A file from anywhere may carry any command, and a relative one runs a
    // program inside the image: it runs only with the user's consent to this
    // file as it is now and to these settings.
    bool runCommands = handling && IsMountCommandApproved(file, s);
    if (handling && !runCommands) {
        if (!g_dialogs) {
            ReportFailure(GetLanguageString(540) + file);
            return 1;
        }
        MountConsentQuestion question;
        question.imageFile = file;
        question.mountCommand = s.MountRunCmd;
        question.unmountCommand = s.UnmountRunCmd;
        question.folder = folder.isEmpty() ? base : folder;
        question.newFolder = folder.isEmpty();
        question.readWrite = readWrite;
        question.savesChanges = commit;
        question.removesFolder = autoUnmount && s.ClearDir != 0;
        switch (g_dialogs->askConsent(question)) {
        case MountConsent::Run:
            runCommands = true;
            if (!ApproveMountCommand(file, s))
                ReportFailure(GetLanguageString(547));
            break;
        case MountConsent::MountOnly:
            break;
        case MountConsent::Cancel:
            return 1;
        }
    }

    if (folder.isEmpty()) {
        QDir().mkpath(base);
        if (!CreateUniqueMountDirectory(base, folder)) {
            ReportFailure(GetLanguageString(255) + u'\n' + GetLanguageString(256) + u'\n' + GetLanguageString(237)
                          + base);
            return 0;
        }
    } else if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        ReportFailure(GetLanguageString(541) + folder);
        return 0;
    }

    const uint32_t index = s.MountId ? s.MountId : 1;
    const MountStepResult mounted = MountImageInto(folder, file, index, readWrite, AppSettings().wimTempPath);
    if (!mounted.ok) {
        ReportFailure(GetLanguageString(542) + file + u'\n' + GetLanguageString(75) + QString::number(index) + u'\n'
                      + GetLanguageString(186) + folder + u'\n' + ErrnoText(mounted.error));
        return 1;
    }
    if (!runCommands) {
        OpenFolderInShell(folder);
        return 1;
    }

    bool started = false;
    {
        CurrentFolderGuard keep;
        SetEnvironmentText(QStringLiteral("MountDir"), folder);
        SetEnvironmentText(QStringLiteral("WimFile"), file);
        QDir::setCurrent(folder);
        started = RunCommandInDirectory(s.MountRunCmd, folder, autoUnmount);
        if (!started)
            ReportFailure(GetLanguageString(543) + s.MountRunCmd);
        else if (!s.UnmountRunCmd.isEmpty() && !RunCommandInDirectory(s.UnmountRunCmd, folder, autoUnmount))
            ReportFailure(GetLanguageString(544) + s.UnmountRunCmd);
    }

    bool unmounted = false;
    if (autoUnmount) {
        MountEntry entry;
        entry.mountPath = folder;
        entry.imagePath = file;
        entry.imageIndex = index;
        entry.readWrite = readWrite;
        const MountStepResult done = UnmountImageAt(entry, commit);
        unmounted = done.ok;
        if (const QString kept = KeptChangesText(done, false, QStringLiteral("\n")); !kept.isEmpty())
            ReportFailure(kept);
        else if (!unmounted)
            ReportFailure(GetLanguageString(545) + folder + u'\n' + ErrnoText(done.error));
        // The approved commands changed the file through this run's own
        // commit; what they saved is theirs, so the next run asks nothing.
        else if (commit && !ApproveMountCommand(file, s))
            ReportFailure(GetLanguageString(547));
    }
    // Deleting a folder that still holds the mounted image would delete the
    // image's files, so the folder goes only once the image is out of it.
    if (s.ClearDir && unmounted && QFileInfo(folder).isDir() && !RemoveMountFolder(folder))
        ReportFailure(GetLanguageString(546) + folder);
    return started ? 1 : 0;
}
