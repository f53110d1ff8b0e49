// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/folderentries.h"

#include <filesystem>
#include <system_error>

// The error_code overload reports a missing, unreadable or non-folder path through ec instead of
// throwing, so each of them reads as false.
bool DirectoryHasEntries(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    std::error_code ec;
    const std::filesystem::directory_iterator it(folder.toStdU16String(), ec);
    return !ec && it != std::filesystem::directory_iterator();
}
