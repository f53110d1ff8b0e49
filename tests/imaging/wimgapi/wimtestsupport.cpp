// SPDX-License-Identifier: GPL-3.0-or-later
#include "wimtestsupport.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace wimtest {

// Converts through std::filesystem::path, so paths go to the layer as UTF-16 and come back through
// S in the same narrow form.
std::u16string U(const std::string& s)
{
    return fs::path(s).u16string();
}

std::string S(const char16_t* s)
{
    return fs::path(std::u16string(s)).string();
}

// Wraps the shared test-environment helper, crossing to and from QString, so each caller gets its
// own folder below the test home.
std::string ScratchDir(const std::string& name)
{
    return MakeTestDir(QString::fromStdString(name)).toStdString();
}

void WriteFile(const std::string& path, const std::string& content)
{
    // Truncates any existing file, so a second write to the same path replaces the content instead
    // of adding to it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void MakeSampleTree(const std::string& root)
{
    fs::create_directories(root + "/sub/deeper");
    fs::create_directories(root + "/empty");
    fs::create_directories(root + "/中文目录");
    WriteFile(root + "/a.txt", "alpha\n");
    // 70000 'b' bytes plus "tail" make a 70004-byte file, large enough that a capture has to store
    // more than a tiny stream.
    WriteFile(root + "/sub/b.bin", std::string(70000, 'b') + "tail");
    WriteFile(root + "/sub/deeper/c.log", "gamma gamma gamma\n");
    WriteFile(root + "/中文目录/文件.txt", "非 ASCII 内容\n");
    WriteFile(root + "/skip.tmp", "excluded by the tests\n");
    fs::create_hard_link(root + "/a.txt", root + "/sub/a-hardlink.txt");
    // The target is relative, so the link still resolves after the tree is applied somewhere else,
    // and CompareTrees compares the target text itself.
    fs::create_symlink("sub/deeper/c.log", root + "/link-to-c");
}

namespace {

struct Walked {
    fs::path path;
    struct stat st{};
};

// Each entry is looked at as it is listed, before the walk opens it: reading
// a folder or a file may change its access time.
void walk(const fs::path& root, std::map<std::string, Walked>& out)
{
    ::lstat(root.c_str(), &out["."].st);
    // The root is stored under ".", so with TreeDetail::Metadata the roots' own modes and times
    // are compared too.
    out["."].path = root;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Keys are paths relative to the root, so both trees share keys, and std::map keeps them
        // sorted; the first difference reported is the first in that order.
        Walked& w = out[it->path().lexically_relative(root).string()];
        w.path = it->path();
        ::lstat(w.path.c_str(), &w.st);
    }
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::string CompareTrees(const std::string& a, const std::string& b, TreeDetail detail)
{
    std::map<std::string, Walked> left, right;
    walk(a, left);
    walk(b, right);
    // Names are checked both ways before anything else, so the later loops can index right[rel]
    // without creating entries.
    for (const auto& [rel, _] : left)
        if (!right.count(rel))
            return "missing in copy: " + rel;
    for (const auto& [rel, _] : right)
        if (!left.count(rel))
            return "extra in copy: " + rel;
    if (detail == TreeDetail::Metadata) {
        for (const auto& [rel, l] : left) {
            const struct stat& ls = l.st;
            const struct stat& rs = right[rel].st;
            if (ls.st_mode != rs.st_mode)
                return "mode differs: " + rel;
            if (!sameTime(ls.st_mtim, rs.st_mtim))
                return "modification time differs: " + rel;
            if (!sameTime(ls.st_atim, rs.st_atim))
                return "access time differs: " + rel;
        }
    }
    // Hard links are compared as groups: names sharing a file on one side
    // share one on the other.
    std::map<ino_t, ino_t> leftToRight, rightToLeft;
    // The root is skipped here because its type is always a folder and it takes part in no link
    // group.
    for (const auto& [rel, l] : left) {
        if (rel == ".")
            continue;
        const fs::path& lp = l.path;
        const fs::path& rp = right[rel].path;
        const struct stat& ls = l.st;
        const struct stat& rs = right[rel].st;
        if ((ls.st_mode & S_IFMT) != (rs.st_mode & S_IFMT))
            return "type differs: " + rel;
        if (S_ISLNK(ls.st_mode)) {
            if (fs::read_symlink(lp) != fs::read_symlink(rp))
                return "link target differs: " + rel;
        } else if (S_ISREG(ls.st_mode)) {
            if (ReadFile(lp) != ReadFile(rp))
                return "content differs: " + rel;
            // emplace keeps the first pairing of an inode, and the maps hold both directions. With
            // a.txt and sub/a-hardlink.txt on inode 10 on the left, but inodes 20 and 21 on the
            // right, the first gives 10→20; the second finds 10 already mapped to 20, not 21, and
            // reports the difference.
            auto lm = leftToRight.emplace(ls.st_ino, rs.st_ino);
            auto rm = rightToLeft.emplace(rs.st_ino, ls.st_ino);
            if (lm.first->second != rs.st_ino || rm.first->second != ls.st_ino)
                return "hard links differ: " + rel;
        }
    }
    return {};
}

int RunCommand(const std::string& command)
{
    // std::system returns a wait status; a command that ends by a signal gives -1 rather than an
    // exit code.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunOutput(const std::string& command)
{
    std::string out;
    // Only standard output is collected; if popen fails the result is the empty string.
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string Quote(const std::string& s)
{
    std::string out = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" turns into
    // 'it'\''s' and the shell sees one word.
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool WimVerify(const std::string& wim)
{
    return RunCommand("wimlib-imagex verify " + Quote(wim)) == 0;
}

Handle::~Handle()
{
    reset();
}

// Closes the held handle first, expecting success, then takes the new one; the destructor calls
// this with no argument, so a handle closes exactly once.
void Handle::reset(HANDLE h)
{
    if (m_h) {
        EXPECT_TRUE(WIMCloseHandle(m_h));
    }
    m_h = h;
}

Handle OpenRead(const std::string& path)
{
    DWORD created = 0;
    HANDLE h = WIMCreateFile(U(path).c_str(), WIM_GENERIC_READ, WIM_OPEN_EXISTING, 0, 0, &created);
    // Opening a file that needs LZMS fails without the flag, so a null handle is retried once with
    // WIM_FLAG_ALLOW_LZMS.
    if (!h)
        h = WIMCreateFile(U(path).c_str(), WIM_GENERIC_READ, WIM_OPEN_EXISTING, WIM_FLAG_ALLOW_LZMS, 0, &created);
    return Handle(h);
}

Handle OpenWrite(const std::string& path, DWORD disposition, DWORD compression)
{
    DWORD created = 0;
    const DWORD flags = compression == WIM_COMPRESS_LZMS ? WIM_FLAG_ALLOW_LZMS : 0;
    return Handle(WIMCreateFile(U(path).c_str(), WIM_GENERIC_READ | WIM_GENERIC_WRITE, disposition, flags, compression,
                                &created));
}

void CaptureNew(const std::string& wim, const std::vector<std::string>& sources, DWORD compression)
{
    Handle file = OpenWrite(wim, WIM_CREATE_ALWAYS, compression);
    ASSERT_TRUE(file) << strerror(errno);
    for (const std::string& src : sources) {
        // Each image handle closes at the end of its iteration, before the next capture, so the
        // images are numbered in the order of sources.
        Handle image(WIMCaptureImage(file.get(), U(src).c_str(), 0));
        ASSERT_TRUE(image) << src << ": " << strerror(errno);
    }
}

int MessageLog::count(DWORD msg) const
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.msg == msg; }));
}

DWORD MessageLog::Callback(DWORD msg, WPARAM w, LPARAM l, void* user)
{
    auto* log = static_cast<MessageLog*>(user);
    log->entries.push_back({msg, w, l});
    // For WIM_MSG_PROCESS the first parameter is the path and the second points at a BOOL; setting
    // it FALSE tells the layer to leave that path out.
    if (msg == WIM_MSG_PROCESS) {
        const std::string path = S(reinterpret_cast<const char16_t*>(w));
        log->processed.push_back(path);
        if (!log->excludeSuffix.empty() && path.size() >= log->excludeSuffix.size() &&
            path.compare(path.size() - log->excludeSuffix.size(), std::string::npos, log->excludeSuffix) == 0)
            *reinterpret_cast<BOOL*>(l) = FALSE;
    }
    // For WIM_MSG_SPLIT both parameters are pointers: one to the part's name, the other to a
    // 64-bit value, which is recorded next to it.
    if (msg == WIM_MSG_SPLIT)
        log->parts.emplace_back(S(*reinterpret_cast<const char16_t**>(w)), *reinterpret_cast<int64_t*>(l));
    // The counter falls with each matching message; with abortAfter 2 the third one answers abort.
    if (log->abortOn == msg && --log->abortAfter < 0)
        return WIM_MSG_ABORT_IMAGE;
    return WIM_MSG_SUCCESS;
}

void SampleTreeTest::SetUp()
{
    std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    // Suite names of parameterized tests hold a slash, as in "Edits/RepeatedEditTest"; it is
    // replaced so the name stays one folder.
    std::replace(suite.begin(), suite.end(), '/', '-');
    dir = ScratchDir(suite);
    tree = dir + "/tree";
    MakeSampleTree(tree);
    if (const char* name = wimName()) {
        wim = dir + "/" + name;
        // Image 1 is the whole tree and image 2 its sub folder; tests that apply images compare
        // against these two sources.
        CaptureNew(wim, {tree, tree + "/sub"});
    }
}

std::vector<WIM_MOUNT_INFO_LEVEL1> MountInfo()
{
    DWORD count = 0, bytes = 0;
    // A first call with no buffer gives the count and the bytes needed; the second fills a list of
    // that count, and is skipped when there are no mounts.
    EXPECT_TRUE(WIMGetMountedImageInfo(MountedImageInfoLevel1, &count, nullptr, 0, &bytes));
    std::vector<WIM_MOUNT_INFO_LEVEL1> list(count);
    if (count) {
        EXPECT_TRUE(WIMGetMountedImageInfo(MountedImageInfoLevel1, &count, list.data(), bytes, &bytes));
    }
    return list;
}

} // namespace wimtest
