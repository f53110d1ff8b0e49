// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/registerdialog.h"

#include "common/iconcache.h"
#include "common/language.h"
#include "shell/association.h"
#include "ui/drawing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString L(int n)
{
    return GetLanguageString(n);
}

constexpr int kSystemThumbnailerNote = 500;
constexpr int kSystemThumbnailerStays = 620;
constexpr int kHelpSection = 8;
constexpr int kOutputLines = 14;

} // namespace

RegisterExtensionsDialog::RegisterExtensionsDialog(int registering, QWidget* parent)
    : QDialog(parent), m_registering(registering ? 1 : 0)
{
    setWindowTitle(L(m_registering ? 226 : 227));
    setWindowIcon(ProgramIcon());
    setAutoFillBackground(true);
    SetBrushColour(this, QPalette::Window, kBrushBackground);

    auto* options = new QGroupBox(L(m_registering ? 250 : 251), this);
    auto* optionsLayout = new QVBoxLayout(options);
    m_icon = new QCheckBox(L(252), options);
    m_menu = new QCheckBox(L(253), options);
    m_association = new QCheckBox(L(254), options);
    m_icon->setObjectName(QStringLiteral("iconHandler"));
    m_menu->setObjectName(QStringLiteral("menuHandler"));
    m_association->setObjectName(QStringLiteral("association"));
    for (QCheckBox* box : {m_icon, m_menu, m_association}) {
        // Registering starts with all three parts chosen, and unregistering with none.
        box->setChecked(m_registering == 1);
        optionsLayout->addWidget(box);
        // Each toggle re-checks whether Apply can be pressed.
        connect(box, &QCheckBox::toggled, this, &RegisterExtensionsDialog::updateApply);
    }

    auto* label = new QLabel(L(65), this);
    m_output = new QPlainTextEdit(this);
    m_output->setObjectName(QStringLiteral("output"));
    m_output->setReadOnly(true);
    SetBrushColour(m_output, QPalette::Base, kBrushWhite);
    // Room for a whole run's results (a step and its result per line, the
    // notes and the closing advice), so that none scrolls out of sight.
    const QFontMetrics metrics(m_output->font());
    // Fourteen text lines plus the frame on both sides plus the document margin at top and bottom.
    m_output->setMinimumHeight(metrics.lineSpacing() * kOutputLines + 2 * m_output->frameWidth() +
                               int(m_output->document()->documentMargin() * 2));
    // Until the first run, the box tells what the three parts are.
    QStringList help = HelpText(kHelpSection);
    for (QString& line : help)
        line = line.trimmed();
    m_output->setPlainText(help.join(u'\n'));

    m_apply = new QPushButton(L(137), this);
    m_close = new QPushButton(L(136), this);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_close->setObjectName(QStringLiteral("close"));
    connect(m_apply, &QPushButton::clicked, this, &RegisterExtensionsDialog::apply);
    connect(m_close, &QPushButton::clicked, this, &RegisterExtensionsDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addWidget(label);
    layout->addWidget(m_output, 1);
    layout->addLayout(buttons);
    // Sets Apply's first state from the boxes just checked.
    updateApply();
}

RegisterExtensionsDialog::~RegisterExtensionsDialog() = default;

void RegisterExtensionsDialog::updateApply()
{
    // Apply works only while no run is going and at least one part is chosen.
    m_apply->setEnabled(!m_running && (m_icon->isChecked() || m_menu->isChecked() || m_association->isChecked()));
}

void RegisterExtensionsDialog::append(const QString& text)
{
    // Moving to the end first appends even after the user has clicked elsewhere in the text;
    // moving again afterwards scrolls the new text into view.
    m_output->moveCursor(QTextCursor::End);
    m_output->insertPlainText(text);
    m_output->moveCursor(QTextCursor::End);
}

void RegisterExtensionsDialog::setControlsEnabled(bool enabled)
{
    // Apply is not in this list; updateApply decides it, and it stays off while m_running is set.
    for (QWidget* w : std::initializer_list<QWidget*>{m_icon, m_menu, m_association, m_close})
        w->setEnabled(enabled);
    updateApply();
}

void RegisterExtensionsDialog::reject()
{
    // The steps write files that belong together: the dialog stays until
    // they have ended.
    if (!m_running)
        QDialog::reject();
}

void RegisterExtensionsDialog::closeEvent(QCloseEvent* event)
{
    // The window's close button is refused during a run, as the Close button is by reject.
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void RegisterExtensionsDialog::apply()
{
    // Guards against a second run starting while one is going.
    if (m_running)
        return;
    const bool reg = m_registering == 1;
    const bool icon = m_icon->isChecked();
    const bool menu = m_menu->isChecked();
    const bool association = m_association->isChecked();
    if (!icon && !menu && !association)
        return;
    // Set before setControlsEnabled, so that its call to updateApply turns Apply off too.
    m_running = true;
    m_output->clear();
    append(QStringLiteral("\n"));
    setControlsEnabled(false);

    // The worker only posts: texts to append, "clear", and the end.
    QPointer<RegisterExtensionsDialog> self(this);
    // Each step is queued to the application object and so runs on the GUI thread; the QPointer
    // skips it if the dialog is gone by then.
    auto post = [self](std::function<void(RegisterExtensionsDialog&)> step) {
        QMetaObject::invokeMethod(
            qApp,
            [self, step = std::move(step)] {
                if (self)
                    step(*self);
            },
            Qt::QueuedConnection);
    };
    auto say = [post](const QString& text) { post([text](RegisterExtensionsDialog& d) { d.append(text); }); };
    auto clear = [post] { post([](RegisterExtensionsDialog& d) { d.m_output->clear(); }); };
    // Gives the success or failure text, ending in a line break.
    const auto result = [](bool ok) { return L(ok ? 21 : 22) + u'\n'; };

    // Captures the chosen parts, the mode and the posting lambdas by copy; the worker never
    // touches the dialog's widgets itself.
    QThread* worker = QThread::create([=] {
        const ShellInstall install = RunningInstall();
        bool iconOk = false;
        bool menuOk = false;
        bool associationOk = false;
        bool directoriesMade = false;
        if (icon || menu) {
            clear();
            const ShellModuleHandle module(install.module());
            if (module) {
                clear();
                if (icon) {
                    say(L(reg ? 259 : 260));
                    const ShellModuleHandle::RegisterExport exported = module.registerExport("DllRegisterIconShExt");
                    // The export gets 1 to register and 0 to unregister, and counts as successful
                    // only when it returns 0; a missing export counts as a failure.
                    iconOk = exported && exported(reg ? 1 : 0) == 0;
                    if (iconOk)
                        RebuildIconCache();
                    say(result(iconOk));
                    // The package's thumbnailer serves every user: registering
                    // needs nothing of this user, unregistering cannot stop it.
                    if (SystemThumbnailerInstalled() && (!reg || iconOk))
                        say(L(reg ? kSystemThumbnailerNote : kSystemThumbnailerStays) + u'\n');
                }
                if (menu) {
                    say(L(reg ? 261 : 262));
                    if (reg)
                        directoriesMade = EnsureWorkDirectories(say);
                    const ShellModuleHandle::RegisterExport exported = module.registerExport("DllRegisterMenuShExt");
                    menuOk = exported && exported(reg ? 1 : 0) == 0;
                    say(result(menuOk));
                }
            } else {
                // The module could not be used: a failure line, followed by the module's own error
                // text when it has one.
                say(L(263) + u'\n');
                if (!module.error().isEmpty())
                    say(module.error() + u'\n');
            }
        }
        if (association) {
            say(L(reg ? 264 : 265));
            if (reg && !directoriesMade)
                EnsureWorkDirectories(say);
            // Runs even when the module could not be loaded, since the association does not depend
            // on it.
            associationOk = SetFileAssociation(install, reg);
            say(result(associationOk));
        }
        if (!icon || iconOk || !menu || menuOk || !association || associationOk)
            say(QStringLiteral("\n") + L(266) + u'\n');
        // Posted last, so the dialog is released only after every queued text has been appended.
        post([](RegisterExtensionsDialog& d) { d.finished(); });
    });
    // The thread object deletes itself once the work has returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void RegisterExtensionsDialog::finished()
{
    m_running = false;
    setControlsEnabled(true);
}

void CheckShellModuleFile(int registering, QWidget* mainWindow, const std::function<void(const QString&)>& showMessage)
{
    // When the module does not fit, the caller's message is shown instead of the dialog, and
    // nothing is shown if no callback is given.
    if (!ShellModuleFits(RunningInstall().module())) {
        if (showMessage)
            showMessage(L(301) + u'\n');
        return;
    }
    RegisterExtensionsDialog dialog(registering, mainWindow);
    // Positioned over the main window before exec shows it.
    dialog.placeOver(mainWindow);
    dialog.exec();
}

void RegisterExtensionsDialog::placeOver(QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    // Over the main window: a fifth in from its left, three fifths wide, a
    // quarter down, half as high; never smaller than its contents, or a
    // small main window would cut the results box down to a few lines.
    const QRect main = mainWindow->frameGeometry();
    const int unit = LayoutUnit();
    const QSize least = minimumSizeHint();
    const int width = std::max(main.width() * 3 / 5, least.width());
    const int height = std::max(main.height() / 2 - 10 * unit, least.height());
    // Worked example: a 1000 by 800 main window at (100, 50) with a unit of 8 gives x 300, y 290,
    // width 600 and height 320, unless the contents need more.
    setGeometry(main.x() + main.width() / 5, main.y() + main.height() / 4 + 5 * unit, width, height);
}
