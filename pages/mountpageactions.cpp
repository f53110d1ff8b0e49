// SPDX-License-Identifier: GPL-3.0-or-later
// Mount, unmount, refresh and unmount-all of the mount and apply page. Each
// runs its steps (pages/core/mountoperations.h) on the worker while the page
// is locked and shows the step beside a busy bar; the GUI thread only asks
// and then updates the list when the worker is done.
#include "pages/mountpage.h"
#include "pages/pagetext.h"

#include "common/language.h"
#include "common/settings.h"
#include "imaging/progress.h"
#include "imaging/taskrun.h"
#include "pages/core/mountlogic.h"
#include "pages/core/mountoperations.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Every line this file writes to the log ends with this pair.
const QString kBreak = QStringLiteral("\r\n");

// The list can lag behind an unmount that failed although the mount went.
constexpr int kUnmountLooks = 32;

// Language strings of the unmount-all lines: the folder, and whether the
// changes were kept.
constexpr int kUnmountSaving = 375;
constexpr int kUnmountDiscarding = 376;
constexpr int kUnmountReadOnly = 377;
// This text index is the first line of the commit question asked once for all read-write targets
// of unmount-all.
constexpr int kSomeReadWrite = 379;

} // namespace

void MountPage::listMounts()
{
    // The vector is shared between the worker, which fills it, and the done callback, which runs
    // after the worker ends and turns it into the snapshot and the rows. false keeps the step out
    // of the log.
    auto mounts = std::make_shared<std::vector<MountEntry>>();
    runMountWork(
        L(47), false, [mounts] { *mounts = GetMountedImages(); },
        [this, mounts] {
            m_snapshot = *mounts;
            for (const MountEntry& e : m_snapshot)
                addRow(e);
        });
}

QTreeWidgetItem* MountPage::findRow(const QString& folder) const
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        // Paths are compared through SameMountPath, not by plain string equality. The first
        // matching row is returned, or null if none matches.
        if (SameMountPath(item->text(kColMountPath), folder))
            return item;
    }
    return nullptr;
}

bool MountPage::isRowLocked(const QTreeWidgetItem* item) const
{
    return item && item->checkState(kColLock) == Qt::Checked;
}

void MountPage::addRow(const MountEntry& entry)
{
    // Entries without a mount path and folders already listed are skipped, so every snapshot entry
    // can be passed in after each listing without creating duplicate rows.
    if (entry.mountPath.isEmpty() || findRow(entry.mountPath))
        return;
    auto* item = new QTreeWidgetItem(m_list);
    // The row is user-checkable so the lock column can be ticked. Double-click unmount and
    // unmount-all both skip a ticked row.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(kColLock, Qt::Unchecked);
    item->setText(kColImageFile, entry.imagePath);
    item->setText(kColMountPath, entry.mountPath);
    item->setText(kColIndex, QString::number(entry.imageIndex));
    // The flag is kept as user data so that retext can rebuild this column's text.
    item->setData(kColReadWrite, Qt::UserRole, entry.readWrite);
    item->setText(kColReadWrite, L(entry.readWrite ? 23 : 24));
    item->setToolTip(kColImageFile, entry.imagePath);
    item->setToolTip(kColMountPath, entry.mountPath);
}

void MountPage::removeRow(const QString& folder)
{
    dropRow(findRow(folder));
}

void MountPage::dropRow(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The boxes keep what they show: only a click on a row changes them.
    if (item == m_list->currentItem())
        m_list->setCurrentItem(nullptr);
    delete item;
}

void MountPage::showBusy(const QString& step)
{
    resetProgress();
    m_progressRow.bar->setRange(0, 0); // no measure of how far a mount call is
    m_progressRow.bar->setTextVisible(false);
    // The elapsed label is reused to show the step name. The remaining and count labels are
    // emptied because they have no meaning for a mount call.
    m_progressRow.elapsed->setText(step);
    m_progressRow.remaining->clear();
    m_progressRow.count->clear();
    setProgressVisible(true);
}

std::function<void(int)> MountPage::commitProgress(TASKCONTEXT& ctx)
{
    // Runs on the worker: only posts. The busy bar turns into a measured one
    // with the first percent of the commit.
    return [this, &ctx](int percent) {
        // ctx is captured by reference, so the returned function must not be used after the task
        // record is gone.
        PostToPoster(ctx, [this, percent] {
            QProgressBar* bar = m_progressRow.bar;
            // A maximum of 0 marks the busy bar that showBusy set, so the switch to 0..100 happens
            // only once. A report of 120 would show as 100.
            if (bar->maximum() == 0) {
                bar->setRange(0, 100);
                bar->setTextVisible(true);
            }
            bar->setValue(std::clamp(percent, 0, 100));
        });
    };
}

bool MountPage::runMountWork(const QString& step, bool logStep, std::function<void()> work,
                             std::function<void()> done)
{
    // This refuses when another operation is running or PrepareTaskStart fails with no wait. A
    // false return means nothing was started and the page was not locked.
    if (isBusy() || !PrepareTaskStart(std::chrono::milliseconds(0)))
        return false;
    // The flag is set before the worker starts, so the destructor waits for a mount step that is
    // still running.
    m_mountBusy = true;
    lockPage();
    // A locked bar is drawn grey; this one moves.
    m_progressRow.bar->setEnabled(true);
    showBusy(step);
    // finish runs after the worker ends, or at once when the start fails. done runs first, while
    // the page is still locked. Then the bar goes back to a measured 0..100, the page is unlocked,
    // and updateButtons, which is skipped while locked, sees the new state.
    auto finish = [this, done = std::move(done)] {
        if (done)
            done();
        m_progressRow.bar->setRange(0, 100);
        m_progressRow.bar->setTextVisible(true);
        setProgressVisible(false);
        m_mountBusy = false;
        unlockPage();
        updateButtons();
    };
    if (!StartTaskWorker(m_task, std::move(work), finish)) {
        finish();
        return false;
    }
    // After the start: what is posted under the run before it is dropped.
    if (logStep)
        LogText(m_task, step);
    return true;
}

void MountPage::mountImage()
{
    const QString folder = m_folderEdit->text();
    const QString file = m_fileEdit->text();
    const uint32_t index = imageNumber();
    // A disabled box counts as unchecked, so an empty or read-only file is never mounted
    // read-write.
    const bool readWrite = m_readWrite->isChecked() && m_readWrite->isEnabled();
    // A folder that does not exist returns silently. A folder with entries gets a message box
    // instead of a mount.
    if (!IsExistingFolder(folder))
        return;
    showInfoBox(false);
    if (DirectoryHasEntries(folder)) {
        QMessageBox::information(this, L(46), L(44) + u'\n' + L(45));
        return;
    }
    if (!ImagingApi.WIMMountImage)
        return;

    struct Outcome {
        MountStepResult result;
        std::vector<MountEntry> mounts;
    };
    // The worker and the done callback share one Outcome. The captured strings are copies, so
    // editing the fields during the mount does not change what is mounted.
    auto out = std::make_shared<Outcome>();
    const QString temp = AppSettings().wimTempPath;
    runMountWork(
        L(25), true,
        [out, folder, file, index, readWrite, temp] {
            out->result = MountImageInto(folder, file, index, readWrite, temp);
            // The mounts are read again after every attempt, successful or not, so the snapshot
            // matches the machine.
            out->mounts = GetMountedImages();
        },
        [this, out, folder, file, index, readWrite] {
            m_snapshot = out->mounts;
            if (out->result.ok) {
                // The new row is built from the request, not from the fresh list. addRow skips it
                // if the folder is already listed.
                addRow({file, folder, index, readWrite});
                if (m_openWhenDone->isChecked())
                    openFolder(folder);
                // The list is sized for five rows, so with more than five it is scrolled to the
                // new last row.
                if (m_list->topLevelItemCount() > 5)
                    m_list->scrollToItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
            }
            LogResult(m_task, out->result.ok, true, out->result.error);
        });
}

void MountPage::unmountFromButton()
{
    unmountFolder(m_folderEdit->text(), true);
}

std::optional<bool> MountPage::askCommit(int firstLine)
{
    // Yes keeps the changes and No discards them. Cancel, the default, gives nullopt, and the
    // caller then does nothing.
    const auto answer =
        QMessageBox::question(this, L(28), L(firstLine) + u'\n' + L(30) + u'\n' + u'\n' + L(31),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return true;
    if (answer == QMessageBox::No)
        return false;
    return std::nullopt;
}

void MountPage::unmountFolder(const QString& folder, bool ask)
{
    if (!ImagingApi.WIMUnmountImage || isBusy())
        return;
    auto notMounted = [this] {
        showInfoBox(false);
        clearInfoBox();
        LogText(m_task, L(26) + kBreak + L(27) + kBreak);
    };
    // The list as the last refresh, mount or unmount left it; the worker
    // looks again before it unmounts.
    const std::optional<MountEntry> known = FindMountByFolder(m_snapshot, folder);
    // A folder that is not in the snapshot is reported without starting the worker.
    if (!known) {
        notMounted();
        updateButtons();
        return;
    }
    bool commit = false;
    // Only a read-write mount with ask set raises the question. A read-only mount, or ask false,
    // unmounts without committing.
    if (ask && known->readWrite) {
        const std::optional<bool> choice = askCommit(29);
        if (!choice)
            return;
        commit = *choice;
    }

    struct Outcome {
        bool found = false;
        MountStepResult result;
        std::vector<MountEntry> mounts;
    };
    auto out = std::make_shared<Outcome>();
    // The gate stays set for the whole unmount and is reset in the done callback.
    OperationGate().set();
    showInfoBox(false);
    // The record is passed as a pointer so that the worker can build commitProgress from it.
    TASKCONTEXT* ctx = &m_task;
    runMountWork(
        L(32), true,
        [this, ctx, out, folder, commit] {
            // Another tool may have unmounted it since the last look.
            const std::optional<MountEntry> entry = FindMountByFolder(GetMountedImages(), folder);
            out->found = entry.has_value();
            if (entry)
                out->result = UnmountImageAt(*entry, commit, 1, commitProgress(*ctx));
            out->mounts = GetMountedImages();
        },
        [this, out, folder, notMounted] {
            m_snapshot = out->mounts;
            if (!out->found) {
                // The mount was gone before the worker reached it, so its row is dropped and the
                // not-mounted text is shown.
                removeRow(folder);
                notMounted();
            } else {
                LogResult(m_task, out->result.ok, true, out->result.error);
                // The row stays: the mount still holds what was not saved.
                if (const QString kept = KeptChangesText(out->result, false, kBreak); !kept.isEmpty())
                    LogText(m_task, kept + kBreak);
                // Only a successful unmount removes the row.
                if (out->result.ok)
                    removeRow(folder);
            }
            OperationGate().reset();
        });
}

void MountPage::rowDoubleClicked(QTreeWidgetItem* item, int column)
{
    if (!item || item->text(kColMountPath).isEmpty() || isBusy())
        return;
    const QString folder = item->text(kColMountPath);
    // The column decides the action. The image file column unmounts, if that option is on and the
    // row is unlocked. The mount path column opens the folder, if that option is on. Other columns
    // do nothing.
    if (column == kColImageFile) {
        if (!m_dblUnmount->isChecked())
            return;
        if (isRowLocked(item)) {
            showInfoBox(false);
            LogText(m_task, L(50) + kBreak);
            return;
        }
        // A read-write mount asks before its changes go, as the button does;
        // a read-only one goes at once.
        unmountFolder(folder, true);
    } else if (column == kColMountPath) {
        if (m_dblOpenDir->isChecked())
            openFolder(folder);
    }
}

void MountPage::unmountAllUnlocked()
{
    if (!ImagingApi.WIMUnmountImage || isBusy())
        return;
    std::vector<MountEntry> targets;
    bool anyReadWrite = false;
    // The targets are snapshot entries that have a listed, unlocked row. An entry with no row is
    // skipped like a locked one.
    for (const MountEntry& e : m_snapshot) {
        QTreeWidgetItem* row = findRow(e.mountPath);
        if (!row || isRowLocked(row))
            continue;
        targets.push_back(e);
        anyReadWrite = anyReadWrite || e.readWrite;
    }
    if (targets.empty()) {
        showInfoBox(false);
        LogText(m_task, L(50) + kBreak);
        return;
    }
    // One question for all of them when any holds changes.
    bool commit = false;
    if (anyReadWrite) {
        const std::optional<bool> choice = askCommit(kSomeReadWrite);
        if (!choice)
            return;
        commit = *choice;
    }

    struct Outcome {
        int unmounted = 0;
        std::vector<MountEntry> mounts;
    };
    auto out = std::make_shared<Outcome>();
    OperationGate().set();
    showInfoBox(true);
    TASKCONTEXT* ctx = &m_task;
    runMountWork(
        L(32), false,
        [this, ctx, out, targets, commit] {
            for (const MountEntry& e : targets) {
                // The line depends on the mount: one text for read-only, and for read-write one
                // text for saving and one for discarding. %s becomes the folder.
                QString line = L(!e.readWrite ? kUnmountReadOnly : commit ? kUnmountSaving : kUnmountDiscarding);
                line.replace(QStringLiteral("%s"), e.mountPath);
                LogText(*ctx, line);
                const MountStepResult r = UnmountImageAt(e, commit, kUnmountLooks, commitProgress(*ctx));
                LogResult(*ctx, r.ok, true, r.error);
                if (const QString kept = KeptChangesText(r, false, kBreak); !kept.isEmpty())
                    LogText(*ctx, kept + kBreak);
                if (r.ok) {
                    ++out->unmounted;
                    // Each row is removed on the GUI thread through the poster as soon as its
                    // unmount succeeds, not at the end.
                    PostToPoster(*ctx, [this, folder = e.mountPath] { removeRow(folder); });
                }
            }
            out->mounts = GetMountedImages();
        },
        [this, out] {
            m_snapshot = out->mounts;
            // When nothing was unmounted, this shows the same text as when there were no targets.
            if (out->unmounted == 0) {
                showInfoBox(false);
                LogText(m_task, L(50) + kBreak);
            }
            OperationGate().reset();
        });
}

void MountPage::refreshList()
{
    if (isBusy())
        return;
    showInfoBox(true);
    auto mounts = std::make_shared<std::vector<MountEntry>>();
    const bool clean = m_cleanInvalid->isChecked();
    runMountWork(
        L(47), true, [mounts, clean] { *mounts = RefreshMountList(clean); },
        [this, mounts] {
            m_snapshot = *mounts;
            // Rows of mounts that are gone, whoever removed them.
            for (int i = 0; i < m_list->topLevelItemCount();) {
                QTreeWidgetItem* item = m_list->topLevelItem(i);
                if (!FindMountByFolder(m_snapshot, item->text(kColMountPath))) {
                    dropRow(item);
                    i = 0;
                } else {
                    ++i;
                }
            }
            // Mounts made by other tools get their rows here, and addRow skips the folders already
            // listed.
            for (const MountEntry& e : m_snapshot)
                addRow(e);
            LogResult(m_task, true);
            QString count = L(48);
            // %u becomes the number of mounts in the new snapshot, for example 3.
            count.replace(QStringLiteral("%u"), QString::number(m_snapshot.size()));
            LogText(m_task, count + kBreak);
        });
}
