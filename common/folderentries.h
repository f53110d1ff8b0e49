// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a folder holds anything: asked before an apply or an extraction
// writes into it, by the pages and by the file-manager module alike.
#pragma once

#include <QString>

// True at the first entry of `folder` (hidden ones and empty sub-folders
// count); false for an empty folder, a file, or one that cannot be read.
bool DirectoryHasEntries(const QString& folder);
