// SPDX-License-Identifier: GPL-3.0-or-later
// UNIX data through the layer: a Linux folder captured and applied with
// WIM_FLAG_UNIX_DATA comes back with its modes, owners (where the process may
// set them), extended attributes, FIFOs and hard links; without the flag it
// comes back as before; and such an image still applies with plain
// wimlib-imagex.
#include "wimtestsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

using namespace wimtest;
namespace fs = std::filesystem;

namespace {

struct Owners {
    DWORD notSet = 0;
    bool sent = false;
    static DWORD Callback(DWORD msg, WPARAM, LPARAM l, void* user)
    {
        if (msg == WIM_MSG_OWNERS_NOT_SET) {
            auto* self = static_cast<Owners*>(user);
            self->sent = true;
            self->notSet = static_cast<DWORD>(l);
        }
        return 0;
    }
};

struct stat StatOf(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

std::string XattrOf(const std::string& path, const char* name)
{
    char value[256] = {};
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

class UnixDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ScratchDir("unixdata");
        tree = dir + "/tree";
        fs::create_directories(tree + "/locked");
        fs::create_directories(tree + "/open");
        WriteFile(tree + "/private.txt", "only mine\n");
        WriteFile(tree + "/run.sh", "#!/bin/sh\nexit 0\n");
        WriteFile(tree + "/open/shared.txt", "for all\n");
        WriteFile(tree + "/locked/inside.txt", "in a folder nobody may write\n");
        ::link((tree + "/open/shared.txt").c_str(), (tree + "/open/link.txt").c_str());
        ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0640), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod((tree + "/private.txt").c_str(), 0600), 0);
        ASSERT_EQ(::chmod((tree + "/run.sh").c_str(), 0751), 0);
        ASSERT_EQ(::chmod((tree + "/open").c_str(), 0777 | S_ISVTX), 0);
        xattrs = ::setxattr((tree + "/private.txt").c_str(), "user.kestrel", "kept", 4, 0) == 0;
        // Last: a folder without write bits, with a file made before.
        ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown((tree + "/run.sh").c_str(), 1234, 2345), 0);
        }
    }
    void TearDown() override
    {
        // The read-only folders must be writable again to be removed.
        for (const std::string& root : {tree, dir + "/applied", dir + "/plain"}) {
            std::error_code ec;
            ::chmod((root + "/locked").c_str(), 0755);
            fs::remove_all(root, ec);
        }
    }

    std::string capture(DWORD flags)
    {
        const std::string wim = dir + "/unix" + std::to_string(flags) + ".wim";
        Handle file = OpenWrite(wim, WIM_CREATE_ALWAYS);
        EXPECT_TRUE(file) << std::strerror(errno);
        Handle image(WIMCaptureImage(file.get(), U(tree).c_str(), flags));
        EXPECT_TRUE(image) << std::strerror(errno);
        return wim;
    }

    bool apply(const std::string& wim, const std::string& out, DWORD flags, Owners* owners = nullptr)
    {
        Handle file = OpenRead(wim);
        if (!file)
            return false;
        if (owners)
            WIMRegisterMessageCallback(file.get(), &Owners::Callback, owners);
        Handle image(WIMLoadImage(file.get(), 1));
        const bool ok = image && WIMApplyImage(image.get(), U(out).c_str(), flags) != FALSE;
        if (owners)
            WIMUnregisterMessageCallback(file.get(), &Owners::Callback);
        return ok;
    }

    std::string dir;
    std::string tree;
    bool xattrs = false;
};

TEST_F(UnixDataTest, ALinuxFolderComesBackWithItsModesOwnersXattrsAndSpecialFiles)
{
    const std::string wim = capture(WIM_FLAG_UNIX_DATA);
    const std::string out = dir + "/applied";
    Owners owners;
    ASSERT_TRUE(apply(wim, out, WIM_FLAG_UNIX_DATA, &owners)) << std::strerror(errno);

    // Names, types, contents, links; the modes one by one below (times are
    // kept as without the flag, to wimlib's 100 ns).
    EXPECT_EQ(CompareTrees(tree, out), "");
    EXPECT_TRUE(S_ISFIFO(StatOf(out + "/pipe").st_mode)) << "the FIFO came back as something else";
    EXPECT_EQ(StatOf(out + "/private.txt").st_mode & 07777, 0600u);
    EXPECT_EQ(StatOf(out + "/run.sh").st_mode & 07777, 0751u);
    EXPECT_EQ(StatOf(out + "/open").st_mode & 07777, 01777u);
    EXPECT_EQ(StatOf(out + "/locked").st_mode & 07777, 0555u);
    EXPECT_EQ(ReadFile(out + "/locked/inside.txt"), "in a folder nobody may write\n");
    EXPECT_EQ(StatOf(out + "/open/link.txt").st_ino, StatOf(out + "/open/shared.txt").st_ino);
    if (xattrs) {
        EXPECT_EQ(XattrOf(out + "/private.txt", "user.kestrel"), "kept");
    }
    if (::geteuid() == 0) {
        EXPECT_EQ(StatOf(out + "/run.sh").st_uid, 1234u);
        EXPECT_EQ(StatOf(out + "/run.sh").st_gid, 2345u);
        EXPECT_FALSE(owners.sent);
    } else {
        // Everything is the user's own here; what root had is said.
        EXPECT_EQ(StatOf(out + "/run.sh").st_uid, ::geteuid());
    }
    if (!xattrs)
        GTEST_SKIP() << "this file system takes no user extended attributes; the rest was checked";
}

// Without the flag nothing of it is stored or restored, as before; and an
// image with it applies with wimlib-imagex's defaults, which pass it over.
TEST_F(UnixDataTest, WithoutTheFlagItIsLeftOutAndOtherToolsReadTheImage)
{
    const std::string plainWim = capture(0);
    const std::string withWim = capture(WIM_FLAG_UNIX_DATA);
    const std::string applied = dir + "/applied";
    ASSERT_TRUE(apply(plainWim, applied, WIM_FLAG_UNIX_DATA)) << std::strerror(errno);
    EXPECT_NE(StatOf(applied + "/private.txt").st_mode & 07777, 0600u) << "a mode was stored without the flag";
    struct stat pipe{};
    EXPECT_FALSE(::lstat((applied + "/pipe").c_str(), &pipe) == 0 && S_ISFIFO(pipe.st_mode));
    ::chmod((applied + "/locked").c_str(), 0755);
    fs::remove_all(applied);
    ASSERT_TRUE(apply(withWim, applied, 0)) << std::strerror(errno);
    EXPECT_NE(StatOf(applied + "/private.txt").st_mode & 07777, 0600u) << "restored without being asked";

    EXPECT_TRUE(WimVerify(withWim));
    const std::string plain = dir + "/plain";
    ASSERT_EQ(RunCommand("wimlib-imagex apply " + Quote(withWim) + " 1 " + Quote(plain) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(ReadFile(plain + "/private.txt"), "only mine\n");
    EXPECT_EQ(CompareTrees(tree + "/open", plain + "/open"), "");
}

// Run by a normal user, the files root gave away keep the user as owner;
// the callbacks hear how many, so that the log can say so.
TEST_F(UnixDataTest, OwnersThatCannotBeSetAreCounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make an image whose files belong to someone else";
    // A copy the other user can read, and a target it can make.
    const std::string wim = "/tmp/kestrel-unixdata-" + std::to_string(::getpid()) + ".wim";
    fs::copy_file(capture(WIM_FLAG_UNIX_DATA), wim, fs::copy_options::overwrite_existing);
    ::chmod(wim.c_str(), 0644);
    // The apply itself as another user: a child that drops root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        Owners owners;
        const bool ok = apply(wim, "/tmp/kestrel-unixdata-" + std::to_string(::getpid()), WIM_FLAG_UNIX_DATA, &owners);
        ::_exit(ok && owners.sent && owners.notSet > 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    RunCommand("rm -rf /tmp/kestrel-unixdata-" + std::to_string(child));
    ::unlink(wim.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop root; 4: the apply failed or said nothing";
}

} // namespace
