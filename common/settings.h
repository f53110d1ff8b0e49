// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide user settings, read once at start-up.
#pragma once

#include <QString>
#include <cstdint>

struct Settings {
    // The flags, in their stored order; any non-zero value counts as set.
    uint32_t autoOpenPath = 1;         // "AutoOpenPath"
    uint32_t dblClickUnMountAll = 1;   // "DblClickUnMountAll"
    uint32_t dblClickUnMountImage = 1; // "DblClickUnMountImage"
    uint32_t unMountAutoRunCmd = 1;    // "UnMountAutoRunCmd"
    uint32_t dblClickOpenDir = 1;      // "DblClickOpenDir"
    uint32_t clearHint = 1;            // "ClearHint"
    // Capture and apply keep the UNIX data of Linux files: modes, owners,
    // extended attributes and special files (wimlib's own tagged items,
    // which other tools pass over).
    uint32_t unixData = 1;             // "UnixData"
    QString autoMountPath;             // "AutoMountPath", environment expanded
    QString wimTempPath;               // "WimTempPath", environment expanded
    QString language;                  // "Language", base name of Languages/<name>.INI
    uint32_t compressType = 3;         // "CompressType": [Compress_Type] index + 1, at most 4
};

// The record every page reads, and the system temporary path ("/tmp/").
Settings& AppSettings();
const QString& SystemTempPath();

// The system temporary folder with its trailing "/".
QString SystemTempFolder();

// The user's state folder: $XDG_STATE_HOME, or ~/.local/state when that is
// unset or relative.
QString XdgStateHome();

// The default automatic mount base, <state folder>/kestrel/MountPath. It is
// not beside the program, whose folder nobody but root can write once the
// program is installed; the state folder belongs to the user, lives as long
// as a mount left behind may, and is on an ordinary file system that FUSE
// mounts onto.
QString DefaultAutoMountPath();

// `appDir` is the program's folder as the callers know it; no default lies
// in it (see DefaultAutoMountPath).
void ResetSettingsToDefaults(const QString& appDir);
void LoadSettings(const QString& appDir);

// Returns the stored number, or the default on any failure.
uint32_t ReadSettingNumber(const QString& valueName, uint32_t defaultValue);
void WriteSettingNumber(const QString& valueName, uint32_t number);
void DeleteSetting(const QString& valueName);

// Writes the whole record (the settings page fills it), creates the automatic
// mount base folder, and makes it the process's record. Write failures are
// ignored: each value is written on its own.
void SaveSettings(const Settings& values);
