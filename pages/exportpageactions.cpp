// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping the tasks of the export, split and optimise page:
// the overwrite question, the page's side of the worker's events, the
// progress display and the stop question of each task.
#include "pages/exportpage.h"
#include "pages/pagetext.h"

#include "common/settings.h"
#include "imaging/progress.h"
#include "imaging/taskrun.h"
#include "ui/sharedcontrols.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

// Connects the page to its worker task and drives one job from start to stop. setupTask fills in
// the task's poster, log windows, progress row and finished handler, and that handler is what
// returns the page to idle after a job ends. startTask turns the controls into an ExportRequest
// and hands it to StartExportTask, together with the overwrite question and a callback that
// prepares the info box. setRunning and setProgressVisible swap the start and stop buttons and
// reset the progress display. stopTask builds the stop question from StopQuestionFor and turns the
// button the user clicks into a StopChoice.
void ExportPage::setupTask()
{
    m_task.Poster = this;
    m_infoWindow.onAppendText = [this](const QString& text) { appendToLog(text); };
    m_partWindow.onAppendText = [this](const QString& text) { appendToLog(text + u'\n'); };
    m_task.InfoBox = &m_infoWindow;
    m_task.PartListBox = &m_partWindow;
    m_progressRow.attach(m_task);
    // The outcome flag is ignored: success or failure both unlock the page, bring back the start
    // button, recheck the inputs and hold the start button until the last operation has ended.
    m_task.Events.finished = [this](bool) {
        unlockPage();
        setRunning(false);
        checkExportInputs();
        holdStartsUntilLastOperationEnded({m_startButton});
    };
}

void ExportPage::setProgressVisible(bool visible)
{
    m_progressRow.bar->setVisible(visible);
    m_progressRow.elapsed->setVisible(visible);
    // Only the export of one image knows the time left; the split and the
    // conversion count parts or bytes.
    m_progressRow.remaining->setVisible(visible && m_taskKind == ExportTask::Export && m_task.ImageIndex != 0);
    m_progressRow.count->setVisible(visible && m_taskKind != ExportTask::Optimize);
}

void ExportPage::setRunning(bool running)
{
    m_running = running;
    m_stopButton->setVisible(running);
    // Re-enabled on every call because a safe stop request in stopTask disables it while the job
    // winds down.
    m_stopButton->setEnabled(true);
    m_startButton->setVisible(!running);
    // The display is reset only when a job starts; after it stops, the last values stay visible.
    if (running) {
        m_progressRow.bar->setValue(0);
        m_progressRow.bar->setFormat(QStringLiteral("0%"));
        m_progressRow.elapsed->clear();
        m_progressRow.remaining->clear();
        m_progressRow.count->clear();
        setProgressVisible(true);
    }
}

void ExportPage::startTask()
{
    // A second click while a job runs, or while the previous one is still ending, does nothing.
    if (m_running || lastOperationStillEnding())
        return;
    ExportRequest request;
    request.task = m_taskKind;
    request.source = m_sourceEdit->text();
    request.target = m_targetEdit->text();
    request.tempFolder = AppSettings().wimTempPath;
    // Only an export sends the spin box's image number; a split or optimise job sends 0.
    request.imageIndex = m_taskKind == ExportTask::Export ? uint32_t(m_indexSpin->value()) : 0;
    request.fileInfo = m_fileInfo;
    request.images = m_images;
    request.targetCompression = m_targetCompression;
    // A negative entry is clamped before the unsigned conversion, so -5 becomes 0 rather than a
    // huge part size.
    request.partMegabytes = uint64_t(std::max(0, ReadNumber(m_partSize)));
    // A disabled box counts as unchecked even if it still shows its check mark.
    request.boot = m_boot->isEnabled() && m_boot->isChecked();
    request.noConfiguration = m_noConfig->isChecked();
    request.allowDuplicates = m_allowDuplicates->isEnabled() && m_allowDuplicates->isChecked();

    // StartExportTask decides when to ask this question; No is the default button, so only an
    // explicit Yes lets the job go ahead.
    auto ask = [this] {
        const QString text = L(145) + u'\n' + L(146) + u'\n' + u'\n' + L(147);
        return QMessageBox::question(this, L(148), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    auto prepare = [this] { showInfoBox(true); };
    switch (StartExportTask(m_task, request, ask, prepare)) {
    case ExportStart::Started:
        setRunning(true);
        lockPage();
        m_stopButton->setEnabled(true);
        break;
    // None of these outcomes change the page: it stays unlocked with the start button shown.
    case ExportStart::BadPartSize:
    case ExportStart::Declined:
    case ExportStart::NotStarted:
        break;
    }
}

void ExportPage::stopTask()
{
    if (!m_running)
        return;
    const ExportStopQuestion q = StopQuestionFor(m_taskKind, m_task.CompressionType);
    QString text;
    // A blank line follows the third line, so five lines read as three, a gap, then two.
    for (size_t i = 0; i < q.lines.size(); ++i) {
        text += L(q.lines[i]) + u'\n';
        if (i == 2)
            text += u'\n';
    }
    const StopChoice choice = StopOperation(m_task, [&] {
        QMessageBox box(QMessageBox::Question, L(122), text, QMessageBox::NoButton, this);
        QMessageBox::StandardButton safe = QMessageBox::NoButton;
        QMessageBox::StandardButton force = QMessageBox::NoButton;
        // Both stops offered gives Yes or Ok for safe, No for force, and Cancel; force only gives
        // Retry and Cancel. Cancel is the default in every case.
        if (q.safeStop)
            safe = q.safeAsYes ? QMessageBox::Yes : QMessageBox::Ok;
        if (q.forceStop)
            force = q.safeStop ? QMessageBox::No : QMessageBox::Retry;
        box.setStandardButtons(safe | force | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        ButtonTextHook(box);
        const int answer = box.exec();
        if (answer == safe)
            return StopChoice::Stop;
        if (answer == force)
            return StopChoice::ForceStop;
        return StopChoice::Continue;
    });
    // This does the same cleanup as the finished handler set in setupTask.
    if (choice == StopChoice::ForceStop) {
        // The abandoned worker posts nothing more: the page is idle now.
        unlockPage();
        setRunning(false);
        checkExportInputs();
        holdStartsUntilLastOperationEnded({m_startButton});
    } else if (choice == StopChoice::Stop) {
        m_stopButton->setEnabled(false);
    }
}
