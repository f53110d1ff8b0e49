// SPDX-License-Identifier: GPL-3.0-or-later
#include "applyplan.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace wimgapi {

namespace {

// A worker costs a second open of the file and a second read of the
// image's metadata; below this much work each, one worker is faster.
constexpr uint64_t kBytesPerWorker = 32ull << 20;
constexpr uint64_t kFilesPerWorker = 500;
// Past this, more workers mostly add memory (a copy of the image's
// metadata and a decompressor each) and contend for the disk.
constexpr unsigned kMostWorkers = 8;
// The work of making one file (create, write, set times, close), counted
// as this many bytes of data to decompress.
constexpr uint64_t kFileCost = 16u << 10;
// Files without data go out in runs of this many, so that a worker makes
// the files of one folder together.
constexpr size_t kRun = 64;

using BlobKey = std::tuple<uint32_t, uint64_t, uint64_t>;

BlobKey keyOf(const BlobPlace& b)
{
    return {b.part, b.resource, b.offset};
}

// One thing to extract: every name of one file, or one leaf folder.
struct Unit {
    std::vector<size_t> entries;
    std::optional<BlobPlace> blob;
};

std::vector<Unit> unitsOf(const std::vector<ApplyEntry>& entries)
{
    std::vector<Unit> units;
    std::unordered_map<uint64_t, size_t> byGroup;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ApplyEntry& e = entries[i];
        if (e.directory && !e.leaf)
            continue;
        if (!e.directory && e.linkGroup != 0) {
            auto [it, fresh] = byGroup.emplace(e.linkGroup, units.size());
            if (!fresh) {
                units[it->second].entries.push_back(i);
                continue;
            }
        }
        units.push_back(Unit{{i}, e.blob});
    }
    return units;
}

// A cut inside a chunk of a solid resource makes the chunk decompressed
// twice; below this many chunks in the resource that is too large a part
// (with three, a cut leaves each side two of them: a third more work).
constexpr uint64_t kChunksForACut = 4;

// What a cut between two blobs that follow each other in the file costs
// beyond their own data: inside a solid resource both sides decompress the
// whole chunk the cut falls in (none when the cut meets a chunk boundary).
// Empty when no cut may fall there: a chunk size not known, or too few
// chunks.
std::optional<uint64_t> cutCost(const BlobPlace& before, const BlobPlace& after)
{
    if (before.part != after.part || before.resource != after.resource || !after.solid)
        return 0;
    if (after.chunkSize == 0 || before.size == 0)
        return std::nullopt;
    const uint64_t lastBefore = (before.offset + before.size - 1) / after.chunkSize;
    if (lastBefore < after.offset / after.chunkSize)
        return 0;
    if (after.resourceSize / after.chunkSize < kChunksForACut)
        return std::nullopt;
    return after.chunkSize * kDecompressWork;
}

} // namespace

unsigned ApplyWorkerCount(uint64_t bytes, uint64_t files, unsigned processors)
{
    const uint64_t byWork = std::max(bytes / kBytesPerWorker, files / kFilesPerWorker);
    const uint64_t most = std::min<uint64_t>(std::max(processors, 1u), kMostWorkers);
    return static_cast<unsigned>(std::clamp<uint64_t>(byWork, 1, most));
}

uint64_t DistinctBlobBytes(const std::vector<ApplyEntry>& entries)
{
    std::map<BlobKey, uint64_t> blobs;
    for (const ApplyEntry& e : entries) {
        if (e.blob)
            blobs.emplace(keyOf(*e.blob), e.blob->size);
    }
    uint64_t total = 0;
    for (const auto& [key, size] : blobs)
        total += size;
    return total;
}

std::vector<WorkerShare> PartitionApply(const std::vector<ApplyEntry>& entries, unsigned workers)
{
    const std::vector<Unit> units = unitsOf(entries);
    const size_t count = std::max<size_t>(1, std::min<size_t>(workers, units.size()));

    // The blobs in the order they lie in the file, with the units reading each.
    std::map<BlobKey, std::vector<size_t>> blobs;
    std::vector<size_t> blobless;
    for (size_t u = 0; u < units.size(); ++u) {
        if (units[u].blob)
            blobs[keyOf(*units[u].blob)].push_back(u);
        else
            blobless.push_back(u);
    }
    auto blobCost = [&](const std::vector<size_t>& readers) {
        const BlobPlace& b = *units[readers.front()].blob;
        return (b.work ? b.work : b.size) + kFileCost * readers.size();
    };
    uint64_t total = kFileCost * blobless.size();
    for (const auto& [key, readers] : blobs)
        total += blobCost(readers);
    const uint64_t target = total / count + 1;

    std::vector<size_t> owner(units.size(), 0);
    std::vector<uint64_t> load(count, 0);
    size_t w = 0;
    uint64_t done = 0;
    const BlobPlace* previous = nullptr;
    for (const auto& [key, readers] : blobs) {
        const BlobPlace& place = *units[readers.front()].blob;
        const uint64_t cost = blobCost(readers);
        // Cut where the blob's middle passes the next worker's share, when
        // what the cut costs still leaves the next worker less to do.
        if (w + 1 < count && load[w] > 0 && done + cost / 2 > (w + 1) * target) {
            const std::optional<uint64_t> extra = cutCost(*previous, place);
            if (extra && *extra < total - done) {
                load[w] += *extra;
                ++w;
                load[w] += *extra;
            }
        }
        for (size_t u : readers)
            owner[u] = w;
        load[w] += cost;
        done += cost;
        previous = &place;
    }
    for (size_t i = 0; i < blobless.size(); i += kRun) {
        const size_t lightest = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        const size_t end = std::min(blobless.size(), i + kRun);
        for (size_t k = i; k < end; ++k)
            owner[blobless[k]] = lightest;
        load[lightest] += kFileCost * (end - i);
    }

    std::vector<WorkerShare> shares(count);
    for (size_t u = 0; u < units.size(); ++u) {
        WorkerShare& share = shares[owner[u]];
        for (size_t i : units[u].entries) {
            share.paths.push_back(entries[i].path);
            share.dropped.insert(share.dropped.end(), entries[i].dropped.begin(), entries[i].dropped.end());
        }
        if (units[u].blob)
            share.bytes += units[u].blob->size;
    }
    shares.erase(std::remove_if(shares.begin(), shares.end(), [](const WorkerShare& s) { return s.paths.empty(); }),
                 shares.end());
    return shares;
}

} // namespace wimgapi
