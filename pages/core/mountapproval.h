// SPDX-License-Identifier: GPL-3.0-or-later
// The user's consent to the commands an image file carries. A double-click
// runs a file's stored commands only after the user approved them for the
// file as it is: a command such as "./run.sh" names a program inside the
// image, so the approval is bound to what runs, not to the path alone.
//
// Approvals live in the settings file, group [ApprovedMountCommands]: per
// file a value named by the SHA-256 of the file's canonical path, holding
// "2:" and the SHA-256 of
// - the commands and the settings the question shows (image, read-write,
//   automatic unmount, commit, folder removal, mount folder),
// - the file's identity (device, inode, size, modification and change
//   times), and
// - the SHA-1 of every image's metadata resource, in image order;
// and beside it, named that hash and ".file", the file's path, so that the
// approvals of files that are gone can be dropped. Any change to the file or
// to its settings asks again. A value of another form (an approval of the
// command text only) no longer counts.
#pragma once

#include "metadata/mountsettings.h"

#include <QString>

// The group (registry sub-key) that holds the approvals.
inline constexpr auto kApprovedCommandsSubKey = u"ApprovedMountCommands";
// Where earlier versions kept them (a [Software] group beside [General]):
// still read, removed at the next approval.
inline constexpr auto kOldApprovedCommandsSubKey = u"Software\\Kestrel\\ApprovedMountCommands";

// Whether the user approved running these settings' commands on the file as
// it is now. False when the file cannot be read as an image file.
bool IsMountCommandApproved(const QString& imageFile, const MOUNTSETTINGS& settings);

// Remembers the approval for the file as it is now; it replaces an earlier
// one of the same file. The approvals of files that no longer exist go. False when the file cannot be read as an image file
// or the settings file cannot be written.
bool ApproveMountCommand(const QString& imageFile, const MOUNTSETTINGS& settings);
