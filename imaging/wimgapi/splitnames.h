// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the parts of a split set, as wimlib writes them: the part
// number goes before the last dot of the first part's file name ("set.swm",
// "set2.swm"), or at the end of a name without one ("parts", "parts2").
#pragma once

#include <string>

namespace wimgapi {

std::string SplitPartPath(const std::string& firstPart, unsigned part);

// The first part's name from the name of part `part`; empty when the name
// does not end in that number.
std::string FirstSplitPartPath(const std::string& partPath, unsigned part);

// What a part's header says of its set.
struct SplitPartHeader {
    unsigned char guid[16] = {};
    unsigned part = 0;
    unsigned total = 0;
};

// Reads the header of the file at path; false (errno set) when it cannot be
// read or is no image file.
bool ReadSplitPartHeader(const std::string& path, SplitPartHeader& header);

// Whether the file at path is part `part` of the set `first` begins (the same
// GUID and part count): a set written over an older one of the same name
// leaves the old set's later parts, which must never be read in its place.
bool IsPartOfSet(const std::string& path, const SplitPartHeader& first, unsigned part);

} // namespace wimgapi
