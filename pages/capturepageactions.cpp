// SPDX-License-Identifier: GPL-3.0-or-later
// Capturing from the capture and append page: the overwrite question, the
// compression an append takes from its target, the page's side of the
// worker's events, the progress display and the stop buttons.
#include "pages/capturepage.h"
#include "pages/pagetext.h"

#include "common/settings.h"
#include "imaging/progress.h"
#include "imaging/taskrun.h"
#include "pages/core/mountlogic.h"
#include "ui/sharedcontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

void CapturePage::setupTask()
{
    // The page is the task's poster until its destructor clears it.
    m_task.Poster = this;
    // Text the worker writes to the task's information window ends up in the page's log.
    m_infoWindow.onAppendText = [this](const QString& text) { appendToLog(text); };
    m_task.InfoBox = &m_infoWindow;
    m_progressRow.attach(m_task);

    OperationEvents& ev = m_task.Events;
    // The bar goes back to 0% and the three labels back to their bare prefixes before the row is
    // shown, so a previous run's numbers never appear.
    ev.callStarted = [this] {
        m_progressRow.bar->setValue(0);
        m_progressRow.bar->setFormat(QStringLiteral("0%"));
        m_progressRow.elapsed->setText(m_task.ElapsedPrefix);
        m_progressRow.remaining->setText(m_task.RemainingPrefix);
        m_progressRow.count->setText(m_task.CountPrefix);
        setProgressVisible(true);
    };
    // m_runAppend selects the pair of the run that started, not the button that was pressed.
    ev.stopButtonDone = [this] { setRunning(m_runAppend, false); };
    // The success flag is ignored; the page returns to idle either way.
    ev.finished = [this](bool) { backToIdle(); };
}

void CapturePage::setProgressVisible(bool visible)
{
    m_progressRow.bar->setVisible(visible);
    m_progressRow.elapsed->setVisible(visible);
    m_progressRow.remaining->setVisible(visible);
    m_progressRow.count->setVisible(visible);
}

void CapturePage::setRunning(bool append, bool running)
{
    // Only the pair of the current run is switched; the other pair is left as it is.
    QPushButton* start = append ? m_appendButton : m_createButton;
    QPushButton* stop = append ? m_appendStop : m_createStop;
    stop->setVisible(running);
    stop->setEnabled(running);
    start->setVisible(!running);
}

void CapturePage::backToIdle()
{
    // m_running has to be false and the lock released before checkCaptureTarget, which otherwise
    // returns early and leaves the buttons untouched.
    m_running = false;
    setRunning(m_runAppend, false);
    if (isLocked())
        unlockPage();
    checkCaptureTarget();
}

void CapturePage::createImage()
{
    const QString target = m_targetEdit->text();
    if (IsExistingFile(target)) {
        // The old file stays until the new one is complete; Yes only lets
        // the new one take its place.
        const QString text = L(305) + u'\n' + L(306) + u'\n' + u'\n' + u' ';
        // No is the default, so Enter or closing the box keeps the file and starts nothing.
        if (QMessageBox::question(this, L(148), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }
    startCapture(false);
}

void CapturePage::appendImage()
{
    const QString target = m_targetEdit->text();
    if (IsExistingFile(target)) {
        // The box shows what the file will really be written with.
        const int type = int(AppendCompression(target, uint32_t(m_compress->currentIndex())));
        if (type >= 0 && type < m_compress->count())
            m_compress->setCurrentIndex(type);
    }
    startCapture(true);
}

void CapturePage::startCapture(bool append)
{
    // A second start is ignored while a run is active or an abandoned worker has not yet ended.
    if (m_running || lastOperationStillEnding())
        return;
    CaptureRequest request;
    request.source = m_sourceEdit->text();
    request.target = m_targetEdit->text();
    request.tempFolder = AppSettings().wimTempPath;
    // qMax turns an index of -1, no selection, into 0.
    request.compression = uint32_t(qMax(0, m_compress->currentIndex()));
    request.append = append;
    request.noConfiguration = m_noConfig->isChecked();
    request.boot = m_boot->isChecked();
    request.name = m_textEdits[0]->text();
    request.description = m_textEdits[1]->text();
    request.displayName = m_textEdits[2]->text();
    request.displayDescription = m_textEdits[3]->text();
    request.flags = m_flags->currentText();
    request.unixData = AppSettings().unixData != 0;

    showInfoBox(true);
    appendToLog(QStringLiteral("\n"));
    // m_runAppend is set even when StartCapture fails; in that case the page stays unlocked and
    // its buttons are unchanged.
    m_runAppend = append;
    if (!StartCapture(m_task, request))
        return;
    m_running = true;
    lockPage();
    setRunning(append, true);
}

void CapturePage::stopCapture()
{
    if (!m_running)
        return;
    // Only compression type 3 gets the three-way question; every other type gets OK or Cancel.
    const bool lzms = m_task.CompressionType == 3;
    const StopChoice choice = StopOperation(m_task, [this, lzms] {
        if (lzms) {
            // Yes stops, No forces a stop, and any other answer lets the capture go on.
            switch (AskStopThreeWay(this)) {
            case QMessageBox::Yes:
                return StopChoice::Stop;
            case QMessageBox::No:
                return StopChoice::ForceStop;
            default:
                return StopChoice::Continue;
            }
        }
        const QString text = L(177) + u'\n' + L(124) + u'\n' + L(125) + u'\n' + u'\n' + L(126);
        // Cancel is the default, so Enter or closing the box lets the capture go on.
        return QMessageBox::question(this, L(122), text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok
                   ? StopChoice::Stop
                   : StopChoice::Continue;
    });
    // The abandoned worker's end never reaches the page: it is idle now,
    // but starts nothing until that worker has ended.
    if (choice == StopChoice::ForceStop) {
        backToIdle();
        // Both start buttons are held, since either one could start the next run.
        holdStartsUntilLastOperationEnded({m_createButton, m_appendButton});
    }
}
