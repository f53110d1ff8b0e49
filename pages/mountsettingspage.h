// SPDX-License-Identifier: GPL-3.0-or-later
// The mount settings page: edits the mount settings an image file keeps in
// its own metadata, which a double-click on the file uses.
#pragma once

#include "imaging/taskwindow.h"
#include "metadata/imagefileinfo.h"
#include "metadata/mountsettings.h"
#include "pages/core/operationtask.h"
#include "ui/pageframework.h"

#include <vector>

class ImageNumberSpin;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Keeps the settings read from the file in m_stored and compares the edited controls against them
// to decide whether Apply is enabled. A file that cannot be edited greys the controls and shows a
// lock reason.
class MountSettingsPage : public KestrelPage {
    Q_OBJECT
public:
    explicit MountSettingsPage(QWidget* parent = nullptr);
    ~MountSettingsPage() override;

    void retext() override;
    void setImageFile(const QString& path) override;

    // The file box changed: read the file's settings and information.
    void LoadMountSettingsPage(const QString& path);
    // The two buttons.
    void ApplyMountSettings(const QString& path);
    void ClearMountSettingsOfFile(const QString& path);

    // The settings as last read from the file, or as last written by a successful Apply.
    const MOUNTSETTINGS& storedSettings() const { return m_stored; }
    bool isEditable() const { return m_editable; }

protected:
    void dropFile(const QString& path, const QPoint& pos) override;

private:
    void buildControls();
    void connectControls();
    void imageNumberChanged();
    void autoUnmountClicked();
    void readWriteClicked();
    void updateApply();
    MOUNTSETTINGS editedSettings() const;
    uint32_t imageNumber() const;
    void showImage(uint32_t index);
    void showInfoBox(bool clearIfAsked);

    QGroupBox* m_fileGroup = nullptr;
    QGroupBox* m_settingsGroup = nullptr;
    QGroupBox* m_optionsGroup = nullptr;
    QGroupBox* m_infoGroup = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_fileBrowse = nullptr;
    QCheckBox* m_readWrite = nullptr;   // 182
    QCheckBox* m_autoUnmount = nullptr; // 183
    QCheckBox* m_commit = nullptr;      // 184
    QCheckBox* m_clearDir = nullptr;    // 185
    QLabel* m_folderLabel = nullptr;
    QLabel* m_lockReason = nullptr; // why the settings are greyed
    // Text number for m_lockReason; 0 means the settings are not locked.
    int m_lockReasonNumber = 0;
    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_folderBrowse = nullptr;
    QLabel* m_mountCmdLabel = nullptr;
    QLineEdit* m_mountCmdEdit = nullptr;
    QLabel* m_unmountCmdLabel = nullptr;
    QLineEdit* m_unmountCmdEdit = nullptr;
    QLabel* m_indexLabel = nullptr;
    ImageNumberSpin* m_indexSpin = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLineEdit* m_descriptionEdit = nullptr;
    QCheckBox* m_clearHint = nullptr; // 99
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_applyButton = nullptr;

    // Baseline for MountSettingsDiffer; a successful Apply replaces it and a successful Clear
    // resets it.
    MOUNTSETTINGS m_stored;
    bool m_editable = false;
    // Last clear-dir choice, restored when auto-unmount is turned back on.
    bool m_rememberedClearDir = false;
    WIMFILEINFO m_fileInfo;
    std::vector<WIMIMAGEINFO> m_images;
    // True only when the file's image list was read; it gates the spin, showImage and image number
    // wrapping.
    bool m_imageInfoLoaded = false;
    // Set while the page fills controls itself, so change handlers ignore the signals this raises.
    bool m_loading = false;
    // False after retext, while the message box still shows the help text.
    bool m_infoShown = false;

    // Carries LogStep and LogResult output to this page; m_infoWindow forwards appended text to
    // appendToLog.
    OperationTask m_task;
    FunctionTaskWindow m_infoWindow;
};
