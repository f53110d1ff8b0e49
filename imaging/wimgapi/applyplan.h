// SPDX-License-Identifier: GPL-3.0-or-later
// How an apply is shared among workers: which paths of the image each one
// extracts. Plain data in, plain data out, so that the rules can be tested
// without an image file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace wimgapi {

// Where the data of a blob lies in the file.
struct BlobPlace {
    uint32_t part = 0;     // split part holding it
    uint64_t resource = 0; // offset of its resource in that part
    uint64_t offset = 0;   // in the uncompressed solid resource; 0 for a resource of its own
    uint64_t size = 0;
    // The work of reading it, in bytes that cost as much as a byte stored
    // as it is: a decompressed byte counts kDecompressWork times. 0: `size`.
    uint64_t work = 0;
    // Chunk size of a solid resource; 0 when unknown, and then no cut falls
    // inside the resource. Unused for a resource of its own.
    uint32_t chunkSize = 0;
    uint64_t resourceSize = 0; // uncompressed, of a solid resource
    bool solid = false;
};

// Decompressing costs several times what checking and writing a byte that
// is stored as it is costs (LZMS more, XPRESS less); balancing by bytes
// alone gives one worker the compressible files a solid resource groups.
constexpr uint64_t kDecompressWork = 4;

// One entry of the image as the apply's scan saw it, the excluded ones left out.
struct ApplyEntry {
    std::string path;       // in the image, "/dir/name"
    uint64_t linkGroup = 0; // the same for every name of one file with hard links; 0 alone
    bool directory = false; // made as a folder (not a link standing for one)
    bool leaf = true;       // a folder: nothing below it is extracted
    std::optional<BlobPlace> blob; // the data extracting it reads
    struct timespec atime{};
    struct timespec mtime{};
    // Excluded entries right below a leaf folder: they have to leave the
    // worker's copy of the image, or extracting the folder brings them along.
    std::vector<std::string> dropped;
};

// What one worker extracts: every name of a file with hard links goes to the
// same worker, so that they stay links of one file.
struct WorkerShare {
    std::vector<std::string> paths;
    std::vector<std::string> dropped;
    uint64_t bytes = 0; // data to write, as wimlib counts it for its progress
};

// The number of workers an apply of `files` entries and `bytes` of distinct
// data gets with `processors` usable processors: one unless every worker
// has enough to do to pay for opening the file and reading the image's
// metadata again, and never more than there are processors.
unsigned ApplyWorkerCount(uint64_t bytes, uint64_t files, unsigned processors);

// Distinct data of the entries, each blob once.
uint64_t DistinctBlobBytes(const std::vector<ApplyEntry>& entries);

// Shares the entries out to at most `workers` workers (fewer when there is
// not enough to share). Blobs are taken in the order they lie in the file
// and cut into runs of about equal work, so that every blob is read by one
// worker only; a solid resource is cut only where its chunk size is known
// and it has enough chunks that the one chunk a cut falls in, which the two
// workers beside it both decompress, is a small part of it. Entries without data fill up the lighter workers.
// Folders with something below them are not listed: extracting below makes
// them.
std::vector<WorkerShare> PartitionApply(const std::vector<ApplyEntry>& entries, unsigned workers);

} // namespace wimgapi
