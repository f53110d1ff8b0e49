// SPDX-License-Identifier: GPL-3.0-or-later
// Real FUSE mounts through the mount service. Every test runs under a
// watchdog and unmounts what it mounted, so that a failure never leaves a
// mount behind or hangs the run. As root the tests use a private mount
// namespace, so mounts of other programs on the machine are never touched.
#include "wimtestsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace wimtest;
namespace fs = std::filesystem;

namespace {

// Seconds before the watchdog alarm fires for one test; it is armed in SetUp and cleared in
// TearDown.
constexpr int kWatchdogSeconds = 90;
constexpr int kMaxWatched = 16;
// Fixed char buffers rather than strings, so the signal handler can read the watched mount paths
// without allocating; paths longer than 511 characters are cut short.
char g_watched[kMaxWatched][512];
int g_watchedCount = 0;

// Last resort when a test hangs: detach its mounts and end the process.
void onWatchdog(int)
{
    // Only system calls and the static arrays are used here, because this runs inside a SIGALRM
    // handler that may interrupt any code; MNT_DETACH detaches even a busy or unresponsive mount.
    for (int i = 0; i < g_watchedCount; ++i)
        ::umount2(g_watched[i], MNT_DETACH);
    // The write length drops the terminating NUL.
    static const char msg[] = "mount test watchdog fired\n";
    (void)!::write(2, msg, sizeof(msg) - 1);
    ::_exit(3);
}

// Lists the mount points of all wimfs FUSE mounts in this process's mount namespace.
std::vector<std::string> wimfsMounts()
{
    std::vector<std::string> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // A line is picked by its filesystem type, which follows the " - " separator in mountinfo.
        if (line.find(" - fuse.wimfs ") == std::string::npos)
            continue;
        std::istringstream s(line);
        std::string a, b, c, d, point;
        // The fifth whitespace-separated field of a mountinfo line is the mount point; the first
        // four are skipped.
        s >> a >> b >> c >> d >> point;
        out.push_back(point);
    }
    return out;
}

// True only if dir appears exactly as a wimfs mount point, so the path must match the string
// mountinfo reports.
bool isMounted(const std::string& dir)
{
    const auto all = wimfsMounts();
    return std::find(all.begin(), all.end(), dir) != all.end();
}

// Whether this process could make a private mount namespace (root only).
bool isolate()
{
    // Cached result: -1 untried, 0 not isolated, 1 isolated; only the first call tries, so the
    // namespace is entered once per process.
    static int state = -1;
    if (state >= 0)
        return state == 1;
    state = 0;
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        state = 1;
        // Copies of mounts that existed before are detached here only.
        for (const std::string& point : wimfsMounts())
            ::umount2(point.c_str(), MNT_DETACH);
    }
    return state == 1;
}

// Returns an empty string when FUSE mounts can run here, otherwise the first reason they cannot:
// the device does not open, fusermount is in neither path, or the service binary is not built.
std::string fuseProblem()
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    if (::access("/bin/fusermount", X_OK) != 0 && ::access("/usr/bin/fusermount", X_OK) != 0)
        return "fusermount is not installed";
    if (!fs::exists(std::string(KESTREL_OUT_DIR) + "/kestrel-wimserv"))
        return "kestrel-wimserv is not built";
    return {};
}

// The daemon serving a mount folder (the service's process after wimlib
// daemonised it).
pid_t servicePid(const std::string& mountDir)
{
    // Scans the numeric entries of /proc and returns the first process whose command line holds
    // both the service name and the mount folder, or -1 if none does.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // cmdline separates arguments with NUL bytes; std::string::find searches across them, so
        // matching works on the whole argument list.
        const std::string cmd = ReadFile(entry.path().string() + "/cmdline");
        if (cmd.find("kestrel-wimserv") != std::string::npos && cmd.find(mountDir) != std::string::npos)
            return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

// Two-call sizing: the first call with no buffer reports the bytes needed, the second fills a
// vector of that many entries; zero bytes gives an empty list without a second call.
std::vector<WIM_MOUNT_LIST> mountList()
{
    DWORD bytes = 0;
    EXPECT_TRUE(WIMGetMountedImages(nullptr, &bytes));
    std::vector<WIM_MOUNT_LIST> list(bytes / sizeof(WIM_MOUNT_LIST));
    if (!list.empty()) {
        EXPECT_TRUE(WIMGetMountedImages(list.data(), &bytes));
    }
    return list;
}

class MountTest : public SampleTreeTest {
protected:
    const char* wimName() const override { return "m.wim"; }
    // Skips before arming the alarm or touching mounts, so a host without FUSE leaves no watchdog
    // behind.
    void SetUp() override
    {
        const std::string problem = fuseProblem();
        if (!problem.empty())
            GTEST_SKIP() << "FUSE mounts are not possible here: " << problem;
        isolated = isolate();
        ::signal(SIGALRM, &onWatchdog);
        ::alarm(kWatchdogSeconds);
        // The base setup runs after the alarm is armed, so a hang while building the sample tree
        // is also caught.
        SampleTreeTest::SetUp();
        temp = dir + "/temp";
        fs::create_directories(temp);
    }

    // Each folder handed out by mountDir is taken down in three steps, each only if the previous
    // one left it mounted: an orderly unmount that discards changes, a lazy kernel detach, then
    // fusermount's lazy unmount for callers that lack the right to umount2.
    void TearDown() override
    {
        for (const std::string& m : mounts) {
            if (isMounted(m))
                WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE);
            if (isMounted(m) && ::umount2(m.c_str(), MNT_DETACH) != 0)
                RunCommand("fusermount -u -z " + Quote(m));
        }
        ::alarm(0);
        // Resetting the count forgets this test's paths so a later watchdog only detaches the next
        // test's mounts.
        g_watchedCount = 0;
    }

    // Creates an empty folder under the test directory and registers it for TearDown and, while
    // fewer than 16 are held, for the watchdog.
    std::string mountDir(const std::string& name)
    {
        const std::string m = dir + "/" + name;
        fs::create_directories(m);
        mounts.push_back(m);
        if (g_watchedCount < kMaxWatched)
            std::snprintf(g_watched[g_watchedCount++], sizeof(g_watched[0]), "%s", m.c_str());
        return m;
    }

    // True when isolate() gave this process a private mount namespace; tests that change mounts
    // beyond their own folders skip otherwise.
    bool isolated = false;
    std::string temp;
    std::vector<std::string> mounts;
};

TEST_F(MountTest, ReadOnlyMountIsListedAndReadable)
{
    const std::string m = mountDir("ro");
    // An inheritable pipe: the daemon left behind must not hold it open.
    int pipeFds[2];
    // pipe() without O_CLOEXEC makes both ends inheritable by any process the mount starts.
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, nullptr)) << strerror(errno);
    ::close(pipeFds[1]);
    pollfd reader{pipeFds[0], POLLIN, 0};
    // Once the test closes its write end, poll reports the read end ready (end of file) within
    // 2000 ms only if no other process still holds that write end.
    EXPECT_EQ(::poll(&reader, 1, 2000), 1) << "the mount service kept the caller's pipe open";
    ::close(pipeFds[0]);
    EXPECT_TRUE(isMounted(m));
    EXPECT_EQ(ReadFile(m + "/a.txt"), "alpha\n");
    EXPECT_EQ(ReadFile(m + "/中文目录/文件.txt"), "非 ASCII 内容\n");
    // Opening a new file for writing must fail on a read-only mount.
    EXPECT_FALSE(std::ofstream(m + "/new.txt").good());

    const auto list = mountList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(S(list[0].WimPath), wim);
    EXPECT_EQ(S(list[0].MountPath), m);
    EXPECT_EQ(list[0].ImageIndex, 1u);
    EXPECT_FALSE(list[0].MountedForRW);
    const auto info = MountInfo();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].MountFlags, static_cast<DWORD>(WIM_MOUNT_FLAG_MOUNTED));
    // A buffer too small says so and tells the size.
    DWORD bytes = 10;
    WIM_MOUNT_LIST one;
    errno = 0;
    EXPECT_FALSE(WIMGetMountedImages(&one, &bytes));
    EXPECT_EQ(errno, ENOBUFS);
    EXPECT_EQ(bytes, sizeof(WIM_MOUNT_LIST));

    // Refusals: a folder in use, a folder not empty, a bad image number.
    errno = 0;
    // The same folder with another image is refused with EBUSY while mounted.
    EXPECT_FALSE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 2, nullptr));
    EXPECT_EQ(errno, EBUSY);
    const std::string full = mountDir("full");
    // A file in the folder makes it non-empty, so the mount is refused with ENOTEMPTY.
    WriteFile(full + "/x", "x");
    errno = 0;
    EXPECT_FALSE(WIMMountImage(U(full).c_str(), U(wim).c_str(), 1, nullptr));
    EXPECT_EQ(errno, ENOTEMPTY);
    const std::string bad = mountDir("bad");
    errno = 0;
    // Image 9 does not exist in the sample file; the refusal must leave nothing mounted.
    EXPECT_FALSE(WIMMountImage(U(bad).c_str(), U(wim).c_str(), 9, nullptr));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(isMounted(bad));

    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE)) << strerror(errno);
    EXPECT_FALSE(isMounted(m));
    EXPECT_TRUE(mountList().empty());
    EXPECT_TRUE(MountInfo().empty());
}

TEST_F(MountTest, ReadWriteMountCommitsOnlyWhenAsked)
{
    const std::string m = mountDir("rw");
    // Byte copy of the file, used to prove an unmount without commit leaves it unchanged.
    const std::string before = ReadFile(wim);
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    ASSERT_EQ(mountList().size(), 1u);
    EXPECT_TRUE(mountList()[0].MountedForRW);
    EXPECT_EQ(MountInfo()[0].MountFlags, static_cast<DWORD>(WIM_MOUNT_FLAG_MOUNTED | WIM_MOUNT_FLAG_READWRITE));
    WriteFile(m + "/discarded.txt", "never kept");
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), U(wim).c_str(), 1, FALSE)) << strerror(errno);
    EXPECT_EQ(ReadFile(wim), before);

    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    WriteFile(m + "/kept.txt", "committed");
    fs::remove(m + "/skip.tmp");
    // Found by image file and number as well as by folder.
    ASSERT_TRUE(WIMUnmountImage(nullptr, U(wim).c_str(), 1, TRUE)) << strerror(errno);
    EXPECT_FALSE(isMounted(m));
    EXPECT_TRUE(WimVerify(wim));

    Handle file = OpenRead(wim);
    Handle image(WIMLoadImage(file.get(), 1));
    const std::string out = dir + "/out";
    ASSERT_TRUE(WIMApplyImage(image.get(), U(out).c_str(), 0));
    EXPECT_EQ(ReadFile(out + "/kept.txt"), "committed");
    EXPECT_FALSE(fs::exists(out + "/skip.tmp"));
    EXPECT_FALSE(fs::exists(out + "/discarded.txt"));
    // Still two images: the commit rewrites image 1 in place rather than appending a new one.
    EXPECT_EQ(WIMGetImageCount(file.get()), 2u);
}

// Writes a new image file inside a read-write mount, then replaces it with an empty one.
TEST_F(MountTest, NewImageFilesCanBeWrittenWhereRenamesCannotRefuseToReplace)
{
    // A mounted image is a file system without atomic no-replace renames
    // (as are network shares): a new file must still take its place.
    const std::string m = mountDir("share");
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    const std::string inside = m + "/new.wim";
    {
        Handle file = OpenWrite(inside, WIM_CREATE_NEW);
        ASSERT_TRUE(file) << strerror(errno);
        Handle image(WIMCaptureImage(file.get(), U(tree).c_str(), 0));
        EXPECT_TRUE(image) << strerror(errno);
    }
    EXPECT_TRUE(WimVerify(inside));
    // wimlib-imagex must see one image in the new file.
    EXPECT_NE(RunOutput("wimlib-imagex info " + Quote(inside)).find("Image Count:    1"), std::string::npos);
    // Replacing it there, where modes cannot be set, works as well.
    {
        Handle file = OpenWrite(inside, WIM_CREATE_ALWAYS);
        EXPECT_TRUE(file) << strerror(errno);
    }
    // After replacement with WIM_CREATE_ALWAYS the file holds zero images.
    EXPECT_NE(RunOutput("wimlib-imagex info " + Quote(inside)).find("Image Count:    0"), std::string::npos);
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), U(wim).c_str(), 1, FALSE)) << strerror(errno);
}

TEST_F(MountTest, FileMountedReadWriteRefusesOtherChanges)
{
    // The mount's commit writes from the view it had when mounted; a change
    // made to the file meanwhile would be overwritten by it and corrupt it.
    const std::string m = mountDir("busy");
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    {
        // Opening for writing succeeds, but each change to the mounted file must then be refused
        // with EBUSY.
        Handle file = OpenWrite(wim, WIM_OPEN_EXISTING);
        ASSERT_TRUE(file);
        errno = 0;
        EXPECT_FALSE(WIMDeleteImage(file.get(), 2));
        EXPECT_EQ(errno, EBUSY);
        errno = 0;
        EXPECT_EQ(WIMCaptureImage(file.get(), U(tree + "/sub").c_str(), 0), nullptr);
        EXPECT_EQ(errno, EBUSY);
        errno = 0;
        EXPECT_FALSE(WIMSetBootImage(file.get(), 2));
        EXPECT_EQ(errno, EBUSY);
    }
    WriteFile(m + "/kept.txt", "committed");
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE)) << strerror(errno);
    EXPECT_TRUE(WimVerify(wim));
    Handle file = OpenWrite(wim, WIM_OPEN_EXISTING);
    // The commit rewrote image 1 and kept both images.
    EXPECT_EQ(WIMGetImageCount(file.get()), 2u);
    // Once unmounted the file takes changes again.
    EXPECT_TRUE(WIMDeleteImage(file.get(), 2)) << strerror(errno);
    file.reset();
    EXPECT_TRUE(WimVerify(wim));
}

TEST_F(MountTest, MountsOfOtherToolsAreListed)
{
    const std::string m = mountDir("foreign");
    // A mount made by wimlib-imagex itself, bounded by timeout so a hang ends well before the 90
    // second watchdog.
    ASSERT_EQ(RunCommand("timeout 60 wimlib-imagex mount " + Quote(wim) + " 2 " + Quote(m)), 0);
    const auto list = mountList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(S(list[0].WimPath), wim);
    EXPECT_EQ(S(list[0].MountPath), m);
    // The foreign mount of image 2 is read-only and must be reported like one made through the
    // service.
    EXPECT_EQ(list[0].ImageIndex, 2u);
    EXPECT_FALSE(list[0].MountedForRW);
    EXPECT_EQ(MountInfo()[0].MountFlags, static_cast<DWORD>(WIM_MOUNT_FLAG_MOUNTED));
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE)) << strerror(errno);
    EXPECT_FALSE(isMounted(m));
}

TEST_F(MountTest, KilledServiceLeavesARemountableMount)
{
    const std::string m = mountDir("killed");
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 2, nullptr)) << strerror(errno);
    const pid_t pid = servicePid(m);
    ASSERT_GT(pid, 0);
    // SIGKILL leaves the FUSE mount in the kernel with no process serving it.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Waits up to 500 × 10 ms = 5 s for the process entry to vanish.
    for (int i = 0; i < 500 && fs::exists("/proc/" + std::to_string(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    auto info = MountInfo();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(S(info[0].MountPath), m);
    EXPECT_EQ(S(info[0].WimPath), wim);
    EXPECT_EQ(info[0].ImageIndex, 2u);
    // Of the two flags only REMOUNTABLE must be set: the mount is known but no longer serving.
    EXPECT_EQ(info[0].MountFlags & (WIM_MOUNT_FLAG_MOUNTED | WIM_MOUNT_FLAG_REMOUNTABLE),
              static_cast<DWORD>(WIM_MOUNT_FLAG_REMOUNTABLE));
    // Cleaning up invalid mounts keeps the remountable one.
    EXPECT_TRUE(WIMDeleteImageMounts(0));
    ASSERT_EQ(MountInfo().size(), 1u);

    ASSERT_TRUE(WIMRemountImage(U(m).c_str(), 0)) << strerror(errno);
    info = MountInfo();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].MountFlags, static_cast<DWORD>(WIM_MOUNT_FLAG_MOUNTED));
    // The remounted image serves its file contents again; 70004 is the size b.bin has in the
    // sample image.
    EXPECT_EQ(ReadFile(m + "/b.bin").size(), 70004u);
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE));
    EXPECT_TRUE(MountInfo().empty());
}

TEST_F(MountTest, StoppedServiceDoesNotHangTheList)
{
    const std::string m = mountDir("stopped");
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, nullptr)) << strerror(errno);
    const pid_t pid = servicePid(m);
    ASSERT_GT(pid, 0);
    // A stopped service keeps the mount but cannot answer any request to it.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto info = MountInfo(); // returns although the mount cannot answer
    ::kill(pid, SIGCONT);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].MountFlags & WIM_MOUNT_FLAG_MOUNTED, 0u);
    // Once the service runs again (and its pending query came back) it is listed as mounted.
    DWORD flags = 0;
    // Polls up to 5 s until the list shows the mount as served again.
    for (int i = 0; i < 500 && flags != WIM_MOUNT_FLAG_MOUNTED; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        flags = MountInfo()[0].MountFlags;
    }
    EXPECT_EQ(flags, static_cast<DWORD>(WIM_MOUNT_FLAG_MOUNTED));
    EXPECT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE)) << strerror(errno);
}

TEST_F(MountTest, DeleteAllMountsLeavesNothing)
{
    // Deleting all mounts acts on every wimfs mount visible here, so it runs only inside the
    // private namespace.
    if (!isolated)
        GTEST_SKIP() << "needs a private mount namespace (root), so that no other program's mount is touched";
    const std::string ro = mountDir("all-ro");
    const std::string rw = mountDir("all-rw");
    const std::string foreign = mountDir("all-foreign");
    const std::string dead = mountDir("all-dead");
    const std::string before = ReadFile(wim);
    ASSERT_TRUE(WIMMountImage(U(ro).c_str(), U(wim).c_str(), 1, nullptr));
    ASSERT_TRUE(WIMMountImage(U(rw).c_str(), U(wim).c_str(), 2, U(temp).c_str()));
    ASSERT_EQ(RunCommand("timeout 60 wimlib-imagex mount " + Quote(wim) + " 1 " + Quote(foreign)), 0);
    ASSERT_TRUE(WIMMountImage(U(dead).c_str(), U(wim).c_str(), 1, nullptr));
    WriteFile(rw + "/change.txt", "discarded");
    ::kill(servicePid(dead), SIGKILL);
    EXPECT_EQ(MountInfo().size(), 4u);

    ASSERT_TRUE(WIMDeleteImageMounts(WIM_DELETE_MOUNTS_ALL)) << strerror(errno);
    EXPECT_TRUE(wimfsMounts().empty());
    EXPECT_TRUE(MountInfo().empty());
    // The read-write change is discarded, never committed, so the file is byte for byte unchanged.
    EXPECT_EQ(ReadFile(wim), before);
}

} // namespace

namespace {

// Deterministic pseudo-random bytes: each step advances a 32-bit linear congruential state,
// wrapping on overflow, and keeps its top byte, so the same seed always gives the same data and
// compression cannot shrink it much.
std::string incompressible(size_t size, uint32_t seed)
{
    std::string data;
    data.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245 + 12345;
        data += static_cast<char>(seed >> 24);
    }
    return data;
}

// Full paths of the entries in parent whose names contain ".staging".
std::vector<std::string> stagingIn(const std::string& parent)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(parent))
        if (e.path().filename().string().find(".staging") != std::string::npos)
            out.push_back(e.path());
    return out;
}

// The service removes its staging folder just after the unmount returns.
bool stagingGone(const std::string& parent)
{
    // Polls up to 500 × 10 ms = 5 s before giving its final answer.
    for (int i = 0; i < 500 && !stagingIn(parent).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stagingIn(parent).empty();
}

} // namespace

TEST_F(MountTest, CommitThatCannotBeWrittenKeepsTheMountAndItsChanges)
{
    if (!isolated)
        GTEST_SKIP() << "a small tmpfs for the full disk needs root (a private mount namespace)";
    const std::string small = dir + "/small";
    fs::create_directories(small);
    // A 1 MiB tmpfs gives a disk that can be filled exactly.
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    // The destructor detaches the tmpfs on every exit from the test, including an early return
    // from a failing ASSERT.
    struct Detach {
        std::string path;
        ~Detach() { ::umount2(path.c_str(), MNT_DETACH); }
    } detachSmall{small};
    const std::string target = small + "/full.wim";
    fs::copy_file(wim, target);
    const std::string before = ReadFile(target);
    // A filler leaves too little room for the commit; removing it makes room.
    WriteFile(small + "/filler", std::string(fs::space(small).available - 64 * 1024, 'f'));

    const std::string m = mountDir("fullrw");
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(target).c_str(), 1, U(temp).c_str())) << strerror(errno);
    const std::string data = incompressible(400000, 7);
    WriteFile(m + "/big.bin", data);
    errno = 0;
    // The commit must fail with ENOSPC yet keep the mount, the change inside it and the target's
    // old bytes.
    EXPECT_FALSE(WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE));
    EXPECT_EQ(errno, ENOSPC) << strerror(errno);
    EXPECT_TRUE(isMounted(m));
    EXPECT_TRUE(ReadFile(m + "/big.bin") == data) << "the change made in the mount was lost";
    EXPECT_TRUE(ReadFile(target) == before);

    // With the filler gone there is room, and the same mount now commits.
    fs::remove(small + "/filler");
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE)) << strerror(errno);
    EXPECT_FALSE(isMounted(m));
    EXPECT_TRUE(WimVerify(target));
    // The staging folder is removed after the successful unmount, with polling since that happens
    // just after it returns.
    EXPECT_TRUE(stagingGone(temp));
    const std::string out = dir + "/committed";
    ASSERT_EQ(RunCommand("wimlib-imagex apply " + Quote(target) + " 1 " + Quote(out)), 0);
    EXPECT_TRUE(ReadFile(out + "/big.bin") == data);
}

namespace {

void killAndWait(pid_t pid)
{
    // ASSERT inside a void helper returns only from this helper; the caller goes on.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (int i = 0; i < 500 && fs::exists("/proc/" + std::to_string(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string stagingOf(const std::string& mount)
{
    // Staging path as reported by the library for the mount folder, read into a 4096-unit buffer;
    // empty when the call fails.
    std::u16string buffer(4096, u'\0');
    if (!WIMGetMountStagingFolder(U(mount).c_str(), buffer.data(), static_cast<DWORD>(buffer.size())))
        return {};
    return S(buffer.c_str());
}

// The header's flags, with wimlib's write-in-progress mark.
uint32_t headerFlags(const std::string& wim)
{
    // Flags are the little-endian 32-bit value at bytes 16 to 19 of the header: bytes 40 00 00 00
    // there give 0x40.
    const std::string header = ReadFile(wim).substr(0, 20);
    uint32_t flags = 0;
    for (int i = 3; i >= 0; --i)
        flags = (flags << 8) | static_cast<unsigned char>(header[16 + i]);
    return flags;
}

constexpr uint32_t kWriteInProgress = 0x40;

} // namespace

// A read-write mount whose service was killed cannot commit: every try says
// so, a remount refuses to hide the changes behind a fresh mount, a clean-up
// keeps them, and only a discard removes the staging folder that holds them.
TEST_F(MountTest, KilledServiceKeepsItsChangesUntilDiscarded)
{
    // Another file's mount beside it, its staging folder in the same place.
    const std::string other = dir + "/m-other.wim";
    // A second, live read-write mount whose staging folder shares temp, to show that clean-ups of
    // the dead mount leave it alone.
    fs::copy_file(wim, other);
    const std::string kept = mountDir("kept");
    ASSERT_TRUE(WIMMountImage(U(kept).c_str(), U(other).c_str(), 2, U(temp).c_str())) << strerror(errno);
    const auto keptStaging = stagingIn(temp);
    ASSERT_EQ(keptStaging.size(), 1u);
    const std::string m = mountDir("killedrw");
    const std::string before = ReadFile(wim);
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    WriteFile(m + "/changed.txt", "in the staging folder");
    ASSERT_EQ(stagingIn(temp).size(), 2u);
    const std::string staging = stagingOf(m);
    ASSERT_FALSE(staging.empty()) << strerror(errno);
    EXPECT_EQ(stagingOf(kept), keptStaging[0]);
    const pid_t pid = servicePid(m);
    ASSERT_GT(pid, 0);
    killAndWait(pid);

    // Two attempts show a failed commit changes nothing: each fails with ENOTCONN and leaves the
    // same staging folder and both mounts listed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("commit " + std::to_string(attempt + 1));
        errno = 0;
        EXPECT_FALSE(WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE));
        EXPECT_EQ(errno, ENOTCONN) << strerror(errno);
        EXPECT_EQ(stagingOf(m), staging);
        EXPECT_EQ(MountInfo().size(), 2u);
    }
    errno = 0;
    EXPECT_FALSE(WIMRemountImage(U(m).c_str(), 0));
    EXPECT_EQ(errno, ENOTCONN) << strerror(errno);
    // Clean-up of invalid mounts must keep both staging folders, since the dead mount's one holds
    // the only copy of its changes.
    EXPECT_TRUE(WIMDeleteImageMounts(0)) << strerror(errno);
    EXPECT_EQ(stagingIn(temp).size(), 2u) << "a clean-up removed the only copy of the changes";
    EXPECT_TRUE(fs::exists(staging));
    EXPECT_EQ(ReadFile(wim), before);
    EXPECT_TRUE(isMounted(kept));
    EXPECT_EQ(ReadFile(kept + "/b.bin").size(), 70004u);

    // Discarded through a link to its folder: now the changes go.
    const std::string link = dir + "/link-to-killed";
    // The discard is given a symlink to the folder, which must resolve to the dead mount.
    fs::create_directory_symlink(m, link);
    EXPECT_TRUE(WIMUnmountImage(U(link).c_str(), nullptr, 0, FALSE)) << strerror(errno);
    EXPECT_FALSE(isMounted(m));
    // Only the live mount's staging folder is left after the dead one's discard.
    EXPECT_EQ(stagingIn(temp), keptStaging) << "the staging folder of the live mount must stay";
    ASSERT_TRUE(WIMUnmountImage(U(kept).c_str(), nullptr, 0, FALSE)) << strerror(errno);
    EXPECT_TRUE(stagingGone(temp));
}

// A service killed while it writes the commit leaves the file as it was but
// wimlib's write-in-progress mark in its header: the next look at the dead
// mount takes the mark away, and the changes stay as for any killed service.
TEST_F(MountTest, ServiceKilledInTheMiddleOfACommitLeavesAWholeFile)
{
    const std::string m = mountDir("midcommit");
    const std::string before = ReadFile(wim);
    ASSERT_EQ(headerFlags(wim) & kWriteInProgress, 0u);
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    // 64 MiB (67108864 bytes) of incompressible data makes the commit long enough to be caught
    // while it writes.
    WriteFile(m + "/big.bin", incompressible(64u << 20, 11));
    const pid_t pid = servicePid(m);
    ASSERT_GT(pid, 0);

    // Starts true so a commit that never reports back is not mistaken for a failure.
    std::atomic<bool> committed{true};
    std::thread commit([&] { committed = WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE) != FALSE; });
    bool marked = false;
    // Polls every 500 µs, at most 60000 times (about 30 s of sleeping), for the mark to appear in
    // the header; the service is killed only once it is seen.
    for (int i = 0; i < 60000 && !marked; ++i) {
        marked = (headerFlags(wim) & kWriteInProgress) != 0;
        if (!marked)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (marked)
        ::kill(pid, SIGKILL);
    commit.join();
    // If the write finished before the mark was seen the race was lost, and the test skips,
    // telling whether the commit saved or failed.
    if (!marked)
        GTEST_SKIP() << "the commit ended before its write could be caught (" << (committed ? "saved" : "failed") << ")";
    EXPECT_FALSE(committed);

    errno = 0;
    // A later commit of the dead mount fails with ENOTCONN, and that look at it clears the mark.
    EXPECT_FALSE(WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE));
    EXPECT_EQ(errno, ENOTCONN) << strerror(errno);
    EXPECT_EQ(headerFlags(wim) & kWriteInProgress, 0u) << "the write-in-progress mark stayed";
    EXPECT_TRUE(WimVerify(wim));
    const std::string out = dir + "/applied";
    ASSERT_EQ(RunCommand("wimlib-imagex apply " + Quote(wim) + " 1 " + Quote(out) + " >/dev/null"), 0);
    EXPECT_FALSE(fs::exists(out + "/big.bin"));
    // The file still holds the original tree, without the data whose commit was cut off.
    EXPECT_EQ(CompareTrees(tree, out), "");
    EXPECT_FALSE(stagingOf(m).empty());
    EXPECT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE)) << strerror(errno);
    EXPECT_TRUE(stagingGone(temp));
}

TEST_F(MountTest, AFileMountedReadWriteIsNeverReplaced)
{
    const std::string m = mountDir("replaced");
    ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(wim).c_str(), 1, U(temp).c_str())) << strerror(errno);
    const std::string fresh = dir + "/fresh.wim";
    CaptureNew(fresh, {tree + "/sub"});
    const std::string before = ReadFile(wim);
    errno = 0;
    // Neither replacing the file by another nor recreating it may touch a file mounted read-write;
    // both fail with EBUSY.
    EXPECT_FALSE(WIMReplaceImageFile(U(fresh).c_str(), U(wim).c_str(), 0));
    EXPECT_EQ(errno, EBUSY);
    errno = 0;
    EXPECT_FALSE(OpenWrite(wim, WIM_CREATE_ALWAYS));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(ReadFile(wim) == before);
    // The refused replacement leaves the source file where it was.
    EXPECT_TRUE(fs::exists(fresh));
    // The commit then goes into the file that was mounted, intact.
    WriteFile(m + "/kept.txt", "committed");
    ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, TRUE)) << strerror(errno);
    EXPECT_TRUE(WimVerify(wim));
    EXPECT_NE(RunOutput("wimlib-imagex dir " + Quote(wim) + " 1").find("/kept.txt"), std::string::npos);
}

TEST_F(MountTest, SplitSetMountsReadOnlyFromAnyPart)
{
    std::vector<std::string> data;
    // Three 100000-byte incompressible files make the image large enough to split.
    for (uint32_t i = 0; i < 3; ++i) {
        data.push_back(incompressible(100000, i + 11));
        WriteFile(tree + "/noise" + std::to_string(i), data.back());
    }
    const std::string whole = dir + "/whole.wim";
    CaptureNew(whole, {tree});
    const std::string set = dir + "/set";
    {
        Handle file = OpenRead(whole);
        // A 120 KiB part size spreads the roughly 300000 bytes of data over at least three parts
        // named set, set2 and set3.
        int64_t size = 120 * 1024;
        ASSERT_TRUE(WIMSplitFile(file.get(), U(set).c_str(), &size, 0)) << strerror(errno);
    }
    ASSERT_TRUE(fs::exists(set + "3"));
    for (const std::string& part : {set, set + "2", set + "3"}) {
        SCOPED_TRACE(part);
        // Uses the number of folders already handed out, so each part gets its own folder: part0,
        // part1, part2.
        const std::string m = mountDir("part" + std::to_string(mounts.size()));
        ASSERT_TRUE(WIMMountImage(U(m).c_str(), U(part).c_str(), 1, nullptr)) << strerror(errno);
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_TRUE(ReadFile(m + "/noise" + std::to_string(i)) == data[i]) << "noise" << i;
        ASSERT_TRUE(WIMUnmountImage(U(m).c_str(), nullptr, 0, FALSE)) << strerror(errno);
    }
    const std::string m = mountDir("partrw");
    errno = 0;
    // A split set can only be mounted read-only: asking for read-write with a staging folder fails
    // with ENOTSUP and mounts nothing.
    EXPECT_FALSE(WIMMountImage(U(m).c_str(), U(set + "2").c_str(), 1, U(temp).c_str()));
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_FALSE(isMounted(m));
}
