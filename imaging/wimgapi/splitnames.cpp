// SPDX-License-Identifier: GPL-3.0-or-later
#include "splitnames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wimgapi {

namespace {

// Where the number goes: the last dot of the file name, or its end.
size_t numberAt(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Examples: "dir/set.swm" gives the dot's index. "dir/.hidden" gives the end, since a leading
    // dot does not count. "a.b/parts" gives the end, since that dot lies in the folder.
    return dot != std::string::npos && dot > nameStart ? dot : path.size();
}

} // namespace

std::string SplitPartPath(const std::string& firstPart, unsigned part)
{
    if (part <= 1)
        return firstPart;
    const size_t at = numberAt(firstPart);
    // "set.swm" with part 2 gives "set2.swm"; "parts" gives "parts2".
    return firstPart.substr(0, at) + std::to_string(part) + firstPart.substr(at);
}

std::string FirstSplitPartPath(const std::string& partPath, unsigned part)
{
    if (part <= 1)
        return partPath;
    const size_t at = numberAt(partPath);
    const std::string digits = std::to_string(part);
    const size_t slash = partPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // At least one name character must precede the digits. "set12.swm" with part 12 gives at=5 and
    // "12" at 3..4, so the result is "set.swm". "12.swm" gives at=2 < 3, so the result is empty.
    if (at < nameStart + digits.size() + 1 || partPath.compare(at - digits.size(), digits.size(), digits) != 0)
        return {};
    return partPath.substr(0, at - digits.size()) + partPath.substr(at);
}

bool ReadSplitPartHeader(const std::string& path, SplitPartHeader& header)
{
    // The header's start: magic (8), size, version, flags, chunk size (4
    // each), GUID (16), part number and part count (2 each).
    unsigned char bytes[44] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file shorter than these 44 bytes, or one with another magic, is reported as ENOEXEC.
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof bytes) || std::memcmp(bytes, "MSWIM\0\0\0", 8) != 0) {
        errno = ENOEXEC;
        return false;
    }
    std::memcpy(header.guid, bytes + 24, sizeof header.guid);
    // Part number and count are little-endian 16-bit values at bytes 40 and 42; the GUID starts at
    // byte 24, after the magic and four 4-byte fields.
    header.part = bytes[40] | (bytes[41] << 8);
    header.total = bytes[42] | (bytes[43] << 8);
    return true;
}

bool IsPartOfSet(const std::string& path, const SplitPartHeader& first, unsigned part)
{
    SplitPartHeader h;
    // A header that cannot be read counts as not part of the set.
    return ReadSplitPartHeader(path, h) && std::memcmp(h.guid, first.guid, sizeof h.guid) == 0 &&
           h.total == first.total && h.part == part;
}

} // namespace wimgapi
