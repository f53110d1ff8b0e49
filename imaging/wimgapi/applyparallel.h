// SPDX-License-Identifier: GPL-3.0-or-later
// An apply on several threads: each worker opens the file for itself (wimlib
// is safe on separate WIMStructs) and extracts its share of the image's
// paths; the calling thread alone talks to the callbacks.
#pragma once

#include "applyplan.h"
#include "handles.h"

#include <wimlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wimgapi {

class ProgressBridge;

// Processors this thread may run on (what taskset allows).
unsigned UsableProcessors();

// Whether the target's file system gains from several writers: a FUSE file
// system passes every call through one daemon and NTFS drivers hold a lock
// per volume, so workers there only add seeks. A target that is there and
// is not a folder keeps one worker, which reports it as before.
bool TargetTakesWorkers(const std::string& target);

// Turns wimlib's entries of an image into the plan's entries.
class ApplyEntryReader {
public:
    // `partPaths[n]` is the file of split part n.
    explicit ApplyEntryReader(std::vector<std::string> partPaths) : m_partPaths(std::move(partPaths)) {}
    // Fills everything but `path`, `leaf` and `dropped`; false when the entry
    // cannot be handed back to wimlib by its path (a name holding a path
    // separator).
    bool describe(const wimlib_dir_entry& entry, ApplyEntry& out);

private:
    // A solid resource's chunk size (0 when it cannot be read) and the
    // stored size of each chunk, from its header and chunk table.
    struct Solid {
        uint32_t chunkSize = 0;
        std::vector<uint32_t> stored;
    };
    const Solid& solid(uint32_t part, uint64_t offset, uint64_t uncompressedSize);
    // The work of the bytes [offset, offset + size) of a solid resource of
    // `total` bytes: the chunks stored smaller than they are need decompressing.
    static uint64_t workInSolid(const Solid& info, uint64_t total, uint64_t offset, uint64_t size);
    std::vector<std::string> m_partPaths;
    std::map<std::pair<uint32_t, uint64_t>, Solid> m_solids;
};

// Extracts every share on a thread of its own, from a WIMStruct of its own
// with the file's split parts attached, and reports their summed bytes
// through `bridge`. A failure or a stop asked by the callbacks stops every
// worker. Returns 0, or the wimlib error code of the first failure with
// errno set to its system cause (WIMLIB_ERR_ABORTED_BY_PROGRESS when the
// callbacks stopped it).
int RunApplyWorkers(const WimFile& file, int image, const std::string& target, int extractFlags,
                    const std::vector<WorkerShare>& shares, ProgressBridge& bridge);

// Gives every folder among `entries` its times, once everything below it is
// written (the workers' files change their folders' times). Failures are
// ignored, as wimlib ignores them.
void SetFolderTimes(const std::string& target, const std::vector<ApplyEntry>& entries);

} // namespace wimgapi
