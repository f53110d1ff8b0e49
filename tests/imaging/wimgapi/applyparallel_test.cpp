// SPDX-License-Identifier: GPL-3.0-or-later
// Apply on several workers: the tree must come out exactly as wimlib's own
// one-thread apply makes it (contents, hard links, links, modes, times to
// the nanosecond), for every kind of file; exclusions, a stop and a failure
// in one worker behave as in a one-thread apply.
#include "wimtestsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <wimlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace wimtest;
namespace fs = std::filesystem;

namespace {

// Threads of this process now: the workers show up here while they run.
int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return 0;
}

void setTimes(const std::string& path, int n)
{
    // Distinct times in whole 100 ns steps, the resolution an image keeps.
    const struct timespec times[2] = {{1600000000 + n * 7, (n * 3301 % 9999991) * 100 % 1000000000},
                                      {1500000000 + n * 11, (n * 7717 % 9999991) * 100 % 1000000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string contentOf(int n, size_t size)
{
    std::string s;
    s.reserve(size);
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 1;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // Half the bytes repeat, so that every compressor has work to do.
        s += static_cast<char>(s.size() % 2 ? 'a' + (x >> 24) % 8 : (x >> 16) & 0xff);
    }
    return s;
}

// About 1,700 entries: enough that the layer shares the apply out. Folders
// nested three deep, small and large files, duplicates of one content far
// apart, hard links across folders, relative and absolute links, empty files
// and folders, and distinct times on all of them.
void makeWideTree(const std::string& root)
{
    std::vector<std::string> folders;
    for (int d = 0; d < 12; ++d) {
        std::string path = root + "/d" + std::to_string(d);
        if (d % 3)
            path = folders[static_cast<size_t>(d - d % 3)] + "/sub" + std::to_string(d);
        fs::create_directories(path);
        folders.push_back(path);
    }
    fs::create_directories(root + "/empty");
    fs::create_directories(root + "/d0/sub1/emptier");
    fs::create_directories(root + "/lonely");
    WriteFile(root + "/lonely/only.txt", "the one file of this folder\n");
    int n = 0;
    for (const std::string& folder : folders) {
        for (int i = 0; i < 140; ++i, ++n) {
            const std::string path = folder + "/f" + std::to_string(i) + (i % 2 ? ".txt" : ".bin");
            size_t size = static_cast<size_t>(n * 37 % 3000);
            if (n % 83 == 0)
                size = 100000 + static_cast<size_t>(n) * 30;
            if (n % 50 == 0)
                size = 0;
            // Every 30th file is the same as another one far away.
            WriteFile(path, contentOf(n % 30 == 0 ? 7 : n, size));
        }
    }
    fs::create_hard_link(root + "/d0/f3.txt", root + "/d6/three-a");
    fs::create_hard_link(root + "/d0/f3.txt", root + "/d9/sub10/three-b");
    fs::create_hard_link(root + "/d3/f41.txt", root + "/d3/sub5/pair");
    fs::create_symlink("../d3/f5.txt", root + "/d0/relative-link");
    fs::create_symlink(root + "/d6/f8.bin", root + "/absolute-link");
    fs::create_symlink("d9", root + "/folder-link");
    int t = 0;
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root))
        all.push_back(e.path().string());
    // Deepest first, so that setting a name's times is the last change below
    // its folder.
    std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a > b; });
    for (const std::string& p : all)
        setTimes(p, ++t);
    setTimes(root, ++t);
}

unsigned processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

// Records the callbacks' view: the most threads seen while progress was
// reported, the percentages, and a stop or exclusions when asked for.
struct Observer {
    int mostThreads = 0;
    std::vector<WPARAM> percents;
    bool stopAtFirstProgress = false;
    std::vector<std::string> excludeSuffixes;

    static DWORD Callback(DWORD msg, WPARAM w, LPARAM l, void* user)
    {
        auto* self = static_cast<Observer*>(user);
        if (msg == WIM_MSG_PROCESS) {
            const std::string path = S(reinterpret_cast<const char16_t*>(w));
            for (const std::string& suffix : self->excludeSuffixes) {
                if (path.size() >= suffix.size() &&
                    path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
                    *reinterpret_cast<BOOL*>(l) = FALSE;
            }
        }
        if (msg == WIM_MSG_PROGRESS) {
            self->mostThreads = std::max(self->mostThreads, threadCount());
            self->percents.push_back(w);
            if (self->stopAtFirstProgress)
                return WIM_MSG_ABORT_IMAGE;
        }
        return WIM_MSG_SUCCESS;
    }
};

class ParallelApplyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = ScratchDir("parallel-apply");
        s_tree = s_dir + "/tree";
        makeWideTree(s_tree);
    }

    void SetUp() override
    {
        if (RunCommand("wimlib-imagex --version") != 0)
            GTEST_SKIP() << "wimlib-imagex is not installed";
        if (processors() < 2)
            GTEST_SKIP() << "one processor: the layer applies on one thread";
    }

    struct Result {
        bool applied = false;
        int error = 0;       // errno
        int wimlibError = 0; // WIMGetLastWimlibError
    };

    // Applies image 1 of `wim` (with the split parts `parts`) through the
    // layer into `out`.
    Result applyThroughLayer(const std::string& wim, const std::vector<std::string>& parts, const std::string& out,
                             Observer& observer)
    {
        Result result;
        Handle file = OpenRead(wim);
        EXPECT_TRUE(file) << strerror(errno);
        if (!file)
            return result;
        for (const std::string& part : parts)
            EXPECT_TRUE(WIMSetReferenceFile(file.get(), U(part).c_str(), WIM_REFERENCE_APPEND)) << part;
        EXPECT_NE(WIMRegisterMessageCallback(file.get(), &Observer::Callback, &observer), INVALID_CALLBACK_VALUE);
        Handle image(WIMLoadImage(file.get(), 1));
        EXPECT_TRUE(image);
        m_threadsBefore = threadCount();
        errno = 0;
        result.applied = WIMApplyImage(image.get(), U(out).c_str(), 0);
        result.error = errno;
        result.wimlibError = WIMGetLastWimlibError(nullptr);
        m_threadsAfter = threadCount();
        return result;
    }

    static std::string s_dir;
    static std::string s_tree;
    int m_threadsBefore = 0;
    int m_threadsAfter = 0;
};

std::string ParallelApplyTest::s_dir;
std::string ParallelApplyTest::s_tree;

struct Kind {
    const char* name;
    const char* captureFlags;
    const char* splitMb; // nullptr: one file
};

class ParallelApplyKinds : public ParallelApplyTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ParallelApplyKinds, TreeIsTheOneThreadApplysToTheNanosecond)
{
    const Kind& kind = GetParam();
    const std::string dir = s_dir + "/" + kind.name;
    fs::create_directories(dir);
    std::string wim = dir + "/image.wim";
    ASSERT_EQ(RunCommand("wimlib-imagex capture " + Quote(s_tree) + " " + Quote(wim) + " " + kind.captureFlags), 0);
    std::vector<std::string> parts;
    std::string refs;
    if (kind.splitMb) {
        ASSERT_EQ(RunCommand("wimlib-imagex split " + Quote(wim) + " " + Quote(dir + "/set.swm") + " " + kind.splitMb),
                  0);
        wim = dir + "/set.swm";
        for (int i = 2; fs::exists(dir + "/set" + std::to_string(i) + ".swm"); ++i)
            parts.push_back(dir + "/set" + std::to_string(i) + ".swm");
        ASSERT_GE(parts.size(), 2u) << "the set should have several parts";
        refs = " --ref=" + Quote(dir + "/set*.swm");
    }
    // Both applies go to the same place, so that absolute links, fixed up
    // to point into the target, point to the same names.
    const std::string out = dir + "/target";
    const std::string reference = dir + "/one-thread";
    ASSERT_EQ(RunCommand("wimlib-imagex apply " + Quote(wim) + " 1 " + Quote(out) + refs), 0);
    fs::rename(out, reference);

    Observer observer;
    const Result result = applyThroughLayer(wim, parts, out, observer);
    ASSERT_TRUE(result.applied) << strerror(result.error);
    EXPECT_EQ(CompareTrees(reference, out, TreeDetail::Metadata), "");
    // Workers ran beside the calling thread (a one-thread apply starts
    // none; a worker with little to do may be gone before the first
    // message), and are gone again.
    EXPECT_GE(observer.mostThreads, m_threadsBefore + 1);
    EXPECT_EQ(m_threadsAfter, m_threadsBefore);
    // One bar: the summed percent only rises, up to 100.
    ASSERT_FALSE(observer.percents.empty());
    EXPECT_TRUE(std::is_sorted(observer.percents.begin(), observer.percents.end()));
    EXPECT_EQ(observer.percents.back(), 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ParallelApplyKinds,
    ::testing::Values(Kind{"lzx", "--compress=LZX", nullptr}, Kind{"xpress", "--compress=XPRESS", nullptr},
                      Kind{"none", "--compress=none", nullptr},
                      Kind{"lzms_solid", "--solid --solid-chunk-size=65536", nullptr},
                      Kind{"lzms_solid_one_chunk", "--solid", nullptr},
                      Kind{"lzx_split", "--compress=LZX", "0.4"}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// Restores a folder's times after the test changed what is in it.
struct FolderTimes {
    explicit FolderTimes(const std::string& p) : path(p) { ::lstat(p.c_str(), &st); }
    ~FolderTimes()
    {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    std::string path;
    struct stat st{};
};

TEST_F(ParallelApplyTest, ExclusionsLeaveWhatAOneThreadApplyLeaves)
{
    const std::string wim = s_dir + "/exclude.wim";
    ASSERT_EQ(RunCommand("wimlib-imagex capture " + Quote(s_tree) + " " + Quote(wim)), 0);
    // The one-thread result: the whole image without the excluded paths,
    // their folders' times as the image has them.
    const std::string out = s_dir + "/exclude-target";
    const std::string reference = s_dir + "/exclude-one-thread";
    ASSERT_EQ(RunCommand("wimlib-imagex apply " + Quote(wim) + " 1 " + Quote(out)), 0);
    fs::rename(out, reference);
    for (const char* gone : {"/d3", "/lonely/only.txt", "/d6/f8.bin"}) {
        const std::string path = reference + gone;
        FolderTimes keep(fs::path(path).parent_path().string());
        fs::remove_all(path);
    }

    Observer observer;
    // A folder, the only file of another (which stays, empty), and a file.
    observer.excludeSuffixes = {"/d3", "/only.txt", "/d6/f8.bin"};
    const Result result = applyThroughLayer(wim, {}, out, observer);
    ASSERT_TRUE(result.applied) << strerror(result.error);
    EXPECT_GE(observer.mostThreads, m_threadsBefore + 1);
    EXPECT_EQ(CompareTrees(reference, out, TreeDetail::Metadata), "");
    EXPECT_TRUE(fs::is_directory(out + "/lonely"));
}

TEST_F(ParallelApplyTest, StopStopsEveryWorkerAndReportsACancel)
{
    const std::string wim = s_dir + "/stop.wim";
    ASSERT_EQ(RunCommand("wimlib-imagex capture " + Quote(s_tree) + " " + Quote(wim)), 0);
    Observer observer;
    observer.stopAtFirstProgress = true;
    const Result result = applyThroughLayer(wim, {}, s_dir + "/stopped", observer);
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(result.error, ECANCELED);
    EXPECT_EQ(result.wimlibError, WIMLIB_ERR_ABORTED_BY_PROGRESS);
    EXPECT_EQ(observer.percents.size(), 1u);
    EXPECT_EQ(m_threadsAfter, m_threadsBefore);
}

// The largest data resource of a file: where a damaged byte fails one worker.
int findLargest(const wimlib_resource_entry* entry, void* user)
{
    auto* largest = static_cast<wimlib_resource_entry*>(user);
    if (!entry->is_metadata && !entry->packed && entry->compressed_size > largest->compressed_size)
        *largest = *entry;
    return 0;
}

TEST_F(ParallelApplyTest, FailureInOneWorkerIsReportedOnceWithItsCause)
{
    const std::string wim = s_dir + "/damaged.wim";
    ASSERT_EQ(RunCommand("wimlib-imagex capture " + Quote(s_tree) + " " + Quote(wim)), 0);
    wimlib_resource_entry largest{};
    {
        WIMStruct* w = nullptr;
        ASSERT_EQ(wimlib_open_wim(wim.c_str(), 0, &w), 0);
        wimlib_iterate_lookup_table(w, 0, &findLargest, &largest);
        wimlib_free(w);
    }
    ASSERT_GT(largest.compressed_size, 1000u);
    {
        std::fstream f(wim, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(largest.offset + largest.compressed_size / 2));
        f.write(std::string(64, '\x5a').data(), 64);
    }
    Observer observer;
    const Result result = applyThroughLayer(wim, {}, s_dir + "/damaged-out", observer);
    EXPECT_FALSE(result.applied);
    // The damage, not the stop it caused in the other workers.
    EXPECT_EQ(result.error, EIO);
    EXPECT_TRUE(result.wimlibError == WIMLIB_ERR_DECOMPRESSION ||
                result.wimlibError == WIMLIB_ERR_INVALID_RESOURCE_HASH)
        << result.wimlibError;
    EXPECT_EQ(m_threadsAfter, m_threadsBefore);
}

} // namespace
