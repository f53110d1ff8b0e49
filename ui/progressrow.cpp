// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progressrow.h"

#include "imaging/progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {
// The minimum spacing, in milliseconds, between two repaints of the bar.
constexpr int kBarInterval = 80;

void swapPrefix(QLabel* label, const QString& old, const QString& now)
{
    // Only the prefix is replaced, and only when the label still starts with the old one, so the
    // figures that follow it are kept; an empty old prefix changes nothing.
    if (label && !old.isEmpty() && label->text().startsWith(old))
        label->setText(now + label->text().mid(old.size()));
}
} // namespace

QHBoxLayout* TaskProgressRow::build(QWidget* parent)
{
    bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("progress"));
    bar->setRange(0, 100);
    bar->setTextVisible(true);
    // Parented to the bar, so it is deleted with the bar's widgets.
    m_barTimer = new QTimer(bar);
    m_barTimer->setSingleShot(true);
    // Fires with whatever update is pending by then, so the latest values are shown and the ones
    // in between are dropped.
    QObject::connect(m_barTimer, &QTimer::timeout, bar, [this] { showPercent(m_pendingPercent, m_pendingText); });
    elapsed = new QLabel(parent);
    remaining = new QLabel(parent);
    count = new QLabel(parent);
    elapsed->setObjectName(QStringLiteral("elapsed"));
    remaining->setObjectName(QStringLiteral("remaining"));
    count->setObjectName(QStringLiteral("fileCount"));
    auto* row = new QHBoxLayout;
    row->addWidget(bar, 2);
    row->addWidget(elapsed, 1);
    row->addWidget(remaining, 1);
    row->addWidget(count, 1);
    return row;
}

void TaskProgressRow::attach(TASKCONTEXT& ctx)
{
    m_elapsedWindow.onSetText = [this](const QString& text) { elapsed->setText(text); };
    m_remainingWindow.onSetText = [this](const QString& text) { remaining->setText(text); };
    m_countWindow.onSetText = [this](const QString& text) { count->setText(text); };
    m_barWindow.onSetPercent = [this](int percent, const QString& text) {
        m_pendingPercent = percent;
        m_pendingText = text;
        // The first and the last step show at once.
        if (percent == 0 || percent >= 100) {
            showPercent(percent, text);
            return;
        }
        // While a delayed show is waiting, new values only replace the pending ones.
        if (m_barTimer->isActive())
            return;
        // Before the first show, the bar counts as a full interval old, so the first update is
        // drawn at once. Worked example: shown 30 ms ago, the timer is started for 50 ms.
        const qint64 since = m_barShown.isValid() ? m_barShown.elapsed() : kBarInterval;
        if (since >= kBarInterval)
            showPercent(percent, text);
        else
            m_barTimer->start(int(kBarInterval - since));
    };
    ctx.ElapsedLabel = &m_elapsedWindow;
    ctx.RemainingLabel = &m_remainingWindow;
    ctx.CountLabel = &m_countWindow;
    ctx.ProgressBar = &m_barWindow;
}

void TaskProgressRow::retext(TASKCONTEXT& ctx)
{
    // Copied before SetProgressPrefixes overwrites them, because the labels are matched against
    // the old prefixes.
    const QString oldElapsed = ctx.ElapsedPrefix;
    const QString oldRemaining = ctx.RemainingPrefix;
    const QString oldCount = ctx.CountPrefix;
    SetProgressPrefixes(ctx);
    swapPrefix(elapsed, oldElapsed, ctx.ElapsedPrefix);
    swapPrefix(remaining, oldRemaining, ctx.RemainingPrefix);
    swapPrefix(count, oldCount, ctx.CountPrefix);
}

void TaskProgressRow::showPercent(int percent, const QString& text)
{
    // Stopping the timer keeps a waiting show from drawing the same values again; restarting the
    // clock measures the next interval from now.
    m_barTimer->stop();
    m_barShown.start();
    bar->setValue(percent);
    bar->setFormat(text);
}
