// SPDX-License-Identifier: GPL-3.0-or-later
// The apply's plan on its own: how many workers, and what each extracts.
// Every blob must be read by one worker only (and no chunk of a solid
// resource decompressed twice), every name of a file with hard links must go
// to one worker, and every file exactly once.
#include "imaging/wimgapi/applyplan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace wimgapi;

namespace {

TEST(ApplyPlanTest, WorkerCountFollowsWorkAndProcessors)
{
    const uint64_t MiB = 1u << 20;
    const struct {
        const char* name;
        uint64_t bytes;
        uint64_t files;
        unsigned processors;
        unsigned expected;
    } cases[] = {
        {"tiny image", 2 * MiB, 40, 8, 1},
        {"one processor", 4096 * MiB, 100000, 1, 1},
        {"two processors", 4096 * MiB, 100000, 2, 2},
        {"many small files", 1 * MiB, 5000, 4, 4},
        {"few large files", 100 * MiB, 20, 8, 3},
        {"capped", 8192 * MiB, 200000, 64, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplyWorkerCount(c.bytes, c.files, c.processors), c.expected);
    }
}

ApplyEntry file(const std::string& path, std::optional<BlobPlace> blob, uint64_t group = 0)
{
    ApplyEntry e;
    e.path = path;
    e.blob = blob;
    e.linkGroup = group;
    return e;
}

ApplyEntry folder(const std::string& path, bool leaf)
{
    ApplyEntry e;
    e.path = path;
    e.directory = true;
    e.leaf = leaf;
    return e;
}

BlobPlace ownResource(uint64_t offset, uint64_t size)
{
    BlobPlace b;
    b.part = 1;
    b.resource = offset;
    b.size = size;
    return b;
}

// The share holding each path; fails the test for a path listed twice.
std::map<std::string, size_t> ownerOfEachPath(const std::vector<WorkerShare>& shares)
{
    std::map<std::string, size_t> owner;
    for (size_t w = 0; w < shares.size(); ++w) {
        for (const std::string& p : shares[w].paths)
            EXPECT_TRUE(owner.emplace(p, w).second) << p << " listed twice";
    }
    return owner;
}

TEST(ApplyPlanTest, EachBlobAndEveryNameOfAFileGoToOneWorker)
{
    std::vector<ApplyEntry> entries{folder("", false), folder("/a", false), folder("/b", false),
                                    folder("/b/empty", true)};
    entries.back().dropped = {"/b/empty/excluded"};
    // 300 files over 40 blobs: duplicates of a blob far apart in the tree,
    // hard-link groups whose names lie in both folders, empty files.
    for (int i = 0; i < 300; ++i) {
        const std::string dir = i % 2 ? "/a/" : "/b/";
        const uint64_t blob = static_cast<uint64_t>(i % 40);
        const uint64_t group = 100 + static_cast<uint64_t>(i % 3);
        if (i % 25 == 0)
            entries.push_back(file(dir + "empty" + std::to_string(i), std::nullopt));
        else if (i % 7 == 0)
            entries.push_back(file(dir + "link" + std::to_string(i), ownResource(group * 1000000, 200000), group));
        else
            entries.push_back(file(dir + "f" + std::to_string(i), ownResource(blob * 1000000, 300000 + blob * 1000)));
    }
    const std::vector<WorkerShare> shares = PartitionApply(entries, 3);
    ASSERT_EQ(shares.size(), 3u);
    const std::map<std::string, size_t> owner = ownerOfEachPath(shares);

    std::map<uint64_t, std::set<size_t>> blobOwners, groupOwners;
    size_t listed = 0;
    for (const ApplyEntry& e : entries) {
        if (e.directory && !e.leaf) {
            // Made by extracting what is below them.
            EXPECT_EQ(owner.count(e.path), 0u) << e.path;
            continue;
        }
        ASSERT_EQ(owner.count(e.path), 1u) << e.path;
        ++listed;
        if (e.blob)
            blobOwners[e.blob->resource].insert(owner.at(e.path));
        if (e.linkGroup)
            groupOwners[e.linkGroup].insert(owner.at(e.path));
    }
    EXPECT_EQ(owner.size(), listed);
    for (const auto& [blob, owners] : blobOwners)
        EXPECT_EQ(owners.size(), 1u) << "blob at " << blob;
    for (const auto& [group, owners] : groupOwners)
        EXPECT_EQ(owners.size(), 1u) << "link group " << group;
    // The excluded child leaves the copy of the worker extracting its folder.
    const WorkerShare& emptyOwner = shares[owner.at("/b/empty")];
    EXPECT_EQ(emptyOwner.dropped, std::vector<std::string>{"/b/empty/excluded"});
    // Work is shared: no worker gets less than half of an even share.
    uint64_t total = 0;
    for (const WorkerShare& s : shares)
        total += s.bytes;
    for (const WorkerShare& s : shares)
        EXPECT_GT(s.bytes, total / 6);
}

TEST(ApplyPlanTest, ASolidResourceIsCutOnlyAtChunksItKnows)
{
    // About 6 MB of blobs.
    const struct {
        const char* name;
        uint32_t chunkSize;
        bool cut; // whether the resource's data goes to several workers
    } cases[] = {
        {"many chunks", 65536, true},
        {"three chunks", 1u << 21, false},
        {"one chunk", 1u << 26, false},
        {"chunk size unknown", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ApplyEntry> entries{folder("", false)};
        uint64_t offset = 0;
        for (int i = 0; i < 400; ++i) {
            BlobPlace b;
            b.part = 1;
            b.resource = 4096;
            b.solid = true;
            b.chunkSize = c.chunkSize;
            b.resourceSize = 6000000;
            b.offset = offset;
            // Sizes that make blobs straddle chunk boundaries.
            b.size = 1000 + static_cast<uint64_t>((i * 7919) % 30000);
            offset += b.size;
            entries.push_back(file("/f" + std::to_string(i), b));
        }
        for (int i = 0; i < 200; ++i)
            entries.push_back(file("/empty" + std::to_string(i), std::nullopt));
        const std::vector<WorkerShare> shares = PartitionApply(entries, 4);
        ASSERT_GE(shares.size(), 2u);
        const std::map<std::string, size_t> owner = ownerOfEachPath(shares);
        ASSERT_EQ(owner.size(), entries.size() - 1);
        // Which workers decompress each chunk.
        std::map<uint64_t, std::set<size_t>> chunkOwners;
        std::set<size_t> withData;
        const uint64_t chunk = c.chunkSize ? c.chunkSize : offset;
        for (const ApplyEntry& e : entries) {
            if (!e.blob)
                continue;
            withData.insert(owner.at(e.path));
            for (uint64_t k = e.blob->offset / chunk; k <= (e.blob->offset + e.blob->size - 1) / chunk; ++k)
                chunkOwners[k].insert(owner.at(e.path));
        }
        EXPECT_EQ(withData.size() > 1, c.cut);
        // Each cut shares at most the one chunk it falls in.
        size_t shared = 0;
        for (const auto& [k, owners] : chunkOwners) {
            EXPECT_LE(owners.size(), 2u) << "chunk " << k;
            shared += owners.size() - 1;
        }
        EXPECT_LE(shared, withData.size() - 1);
    }
}

} // namespace
