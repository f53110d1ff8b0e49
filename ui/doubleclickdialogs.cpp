// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/doubleclickdialogs.h"

#include "common/language.h"
#include "ui/qttranslation.h"

#include <QAbstractButton>

namespace {

// Widget side of the DoubleClickDialogs interface; each call builds a modal QMessageBox and blocks
// in exec() until it is answered.
class WidgetDoubleClickDialogs : public DoubleClickDialogs {
public:
    MountConsent askConsent(const MountConsentQuestion& question) override
    {
        QMessageBox box;
        BuildMountConsentBox(box, question);
        // exec() returns the clicked standard button as an int; Escape gives Cancel, the escape
        // button set in BuildMountConsentBox.
        return MountConsentFromButton(QMessageBox::StandardButton(box.exec()));
    }

    void showFailure(const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, ProgramTitle(), text, QMessageBox::Ok);
        box.exec();
    }
};

} // namespace

// The image file and mount command are always listed; the unmount command only when one is stored;
// then the folder, a suffix when it is new, one line on how the image is used, and a line when the
// folder is removed.
void BuildMountConsentBox(QMessageBox& box, const MountConsentQuestion& q)
{
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(GetLanguageString(406));
    box.setTextFormat(Qt::PlainText);
    // The commands are shown as stored, unexpanded and uncut, so that the
    // user sees what was approved.
    QString text = GetLanguageString(400) + u'\n' + u'\n' + GetLanguageString(401) + q.imageFile + u'\n'
        + GetLanguageString(187) + q.mountCommand;
    if (!q.unmountCommand.isEmpty())
        text += u'\n' + GetLanguageString(188) + q.unmountCommand;
    text += u'\n' + GetLanguageString(186) + q.folder;
    if (q.newFolder)
        text += GetLanguageString(552);
    // The save-back text wins: savesChanges true picks 549 whatever readWrite is; otherwise
    // readWrite picks 550, and neither gives 551.
    text += u'\n' + GetLanguageString(q.savesChanges ? 549 : q.readWrite ? 550 : 551);
    if (q.removesFolder)
        text += u'\n' + GetLanguageString(553);
    box.setText(text);
    box.setInformativeText(GetLanguageString(402));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(GetLanguageString(403));
    box.button(QMessageBox::No)->setText(GetLanguageString(404));
    box.button(QMessageBox::Cancel)->setText(GetLanguageString(405));
    // Enter and Escape both answer Cancel, so running the commands takes an explicit Yes.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
}

MountConsent MountConsentFromButton(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return MountConsent::Run;
    case QMessageBox::No:
        return MountConsent::MountOnly;
    // Any other value counts as Cancel.
    default:
        return MountConsent::Cancel;
    }
}

void RegisterWidgetDoubleClickDialogs()
{
    InstallQtTranslation();
    // A function-local static lives until the process ends, so the pointer handed to
    // RegisterDoubleClickDialogs stays valid.
    static WidgetDoubleClickDialogs dialogs;
    RegisterDoubleClickDialogs(&dialogs);
}
