// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/mountsettingslogic.h"

bool IsMountSettingsEditable(bool fileExists, uint16_t totalParts, uint32_t mountedIndex)
{
    // A totalParts of 0, which means an unreadable file, also fails the check for exactly one
    // part.
    return fileExists && totalParts == 1 && mountedIndex == 0;
}

// The order of the checks decides which reason is shown: a missing file wins over everything, and
// a split set wins over a mount. Worked through, the result is 0 exactly when
// IsMountSettingsEditable is true.
int MountSettingsLockReason(bool fileExists, uint16_t totalParts, uint32_t mountedIndex)
{
    if (!fileExists)
        return 621;
    if (totalParts == 0)
        return 624;
    if (totalParts > 1)
        return 622;
    if (mountedIndex != 0)
        return 623;
    return 0;
}

bool MountSettingsDiffer(const MOUNTSETTINGS& stored, const MOUNTSETTINGS& edited)
{
    auto differs = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; };
    // The flags are compared as booleans, so stored 1 and edited 2 count as equal. MountId is
    // compared exactly.
    return differs(stored.MountPath, edited.MountPath) || differs(stored.MountRunCmd, edited.MountRunCmd)
        || differs(stored.UnmountRunCmd, edited.UnmountRunCmd) || stored.MountId != edited.MountId
        || (stored.MountRW != 0) != (edited.MountRW != 0) || (stored.AutoUnmount != 0) != (edited.AutoUnmount != 0)
        || (stored.Commit != 0) != (edited.Commit != 0) || (stored.ClearDir != 0) != (edited.ClearDir != 0);
}

bool HasMountSettings(const MOUNTSETTINGS& stored)
{
    // MountId is not looked at, so an image number stored alone is not counted as settings.
    return !stored.MountPath.isEmpty() || !stored.MountRunCmd.isEmpty() || !stored.UnmountRunCmd.isEmpty()
        || stored.MountRW || stored.AutoUnmount || stored.Commit || stored.ClearDir;
}
