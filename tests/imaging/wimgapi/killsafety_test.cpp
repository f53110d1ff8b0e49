// SPDX-License-Identifier: GPL-3.0-or-later
// Every change of an image file, killed before each of its writes in turn:
// afterwards wimlib-imagex reads the file, every image that was there
// verifies and applies as before, and the change is either absent or
// complete (a new image with its name and boot mark, never half of it).
// strace's fault injection kills the writer process at the Nth write.
#include "wimtestsupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

using namespace wimtest;
namespace fs = std::filesystem;

namespace {

// The writer runs as its own process under strace, so a kill ends only it and leaves the test
// running to inspect the file.
const std::string kWriter = KESTREL_BUILD_DIR "/tests/bin/wimgapi_writer";

// Holds what wimlib-imagex info reports about a file. readable is true only when info exited with
// success, and names and descriptions are keyed by image index.
struct WimState {
    bool readable = false;
    int images = 0;
    int boot = 0;
    std::map<int, std::string> names;
    std::map<int, std::string> descriptions;
};

WimState readState(const std::string& wim)
{
    WimState s;
    // The echo runs only if info succeeds, so a READABLE line carries the exit status in the
    // output. Errors go to /dev/null and never reach the parser.
    std::istringstream in(RunOutput("(wimlib-imagex info " + Quote(wim) + " && echo READABLE) 2>/dev/null"));
    std::string line;
    int index = 0;
    // Takes the text after the first colon, without its leading spaces: "Image Count:    3" gives
    // "3", and an empty value gives an empty string.
    auto value = [&](const std::string& l) {
        const size_t colon = l.find(':');
        const size_t start = l.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? std::string() : l.substr(start);
    };
    // index keeps the most recent Index line, so each image's Name and Description land under the
    // image they follow. "Boot Index:" does not start with "Index:", so it never resets index.
    while (std::getline(in, line)) {
        if (line == "READABLE")
            s.readable = true;
        else if (line.rfind("Image Count:", 0) == 0)
            s.images = std::stoi(value(line));
        else if (line.rfind("Boot Index:", 0) == 0)
            s.boot = std::stoi(value(line));
        else if (line.rfind("Index:", 0) == 0)
            index = std::stoi(value(line));
        else if (line.rfind("Name:", 0) == 0)
            s.names[index] = value(line);
        else if (line.rfind("Description:", 0) == 0)
            s.descriptions[index] = value(line);
    }
    return s;
}

// wimlib-imagex applies image `index` as the tree `expected`.
std::string appliesAs(const std::string& wim, int index, const std::string& expected)
{
    // Each index applies into its own folder beside the image file. The folder is removed before
    // the apply and after the comparison, so a leftover tree can never pass for a fresh one.
    const std::string out = fs::path(wim).parent_path() / ("applied" + std::to_string(index));
    fs::remove_all(out);
    if (RunCommand("wimlib-imagex apply " + Quote(wim) + " " + std::to_string(index) + " " + Quote(out)) != 0)
        return "image " + std::to_string(index) + " does not apply";
    // An empty string means the trees match. A failed apply returns a message instead, so callers
    // can compare the result with "" either way.
    const std::string diff = CompareTrees(expected, out);
    fs::remove_all(out);
    return diff;
}

class KillSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tracing nothing around true checks both that strace exists and that ptrace is allowed,
        // before any kill depends on them.
        if (RunCommand("strace -f -o /dev/null -e trace=none true") != 0)
            GTEST_SKIP() << "strace cannot trace here (not installed or ptrace not permitted)";
        dir = ScratchDir("kill");
        // Three small trees, each with its own named text file and 3000 bytes of its name's first
        // letter, so every image differs from the others in names and content.
        for (const char* name : {"one", "two", "three"}) {
            const std::string t = dir + "/" + name;
            fs::create_directories(t + "/d");
            WriteFile(t + "/" + name + ".txt", std::string(name) + "\n");
            WriteFile(t + "/d/data", std::string(3000, name[0]));
        }
    }

    // A file made by wimlib-imagex with the named images of the given trees.
    std::string makeWim(const std::string& name, const std::vector<std::string>& trees)
    {
        const std::string wim = dir + "/" + name;
        fs::remove(wim);
        for (const std::string& t : trees) {
            // The first tree is captured and each later one appended, so image n is trees[n-1],
            // named after its folder.
            const std::string verb = fs::exists(wim) ? "append" : "capture";
            EXPECT_EQ(RunCommand("wimlib-imagex " + verb + " " + Quote(dir + "/" + t) + " " + Quote(wim) + " " + t +
                                 " --compress=fast"),
                      0);
        }
        return wim;
    }

    // Runs `command` killed before its 1st, 2nd, ... call of each writing
    // system call, from a fresh copy of `wim` each time, until it runs
    // through; `check` judges the file after each kill and after the
    // complete run (`finished`). Returns the number of kills.
    int killAtEveryWrite(const std::string& wim, const std::string& command,
                         const std::function<void(const WimState&, bool finished)>& check)
    {
        // Every run starts from the same bytes, because a killed run may leave the file changed.
        const std::string pristine = wim + ".pristine";
        fs::copy_file(wim, pristine, fs::copy_options::overwrite_existing);
        int kills = 0;
        // Each system call is counted on its own. With when=n, strace kills the traced process at
        // the nth call of that one call, so n = 1, 2, ... stops the writer before each of its
        // writes in turn, up to 199.
        for (const char* call : {"write", "pwrite64", "rename"}) {
            for (int n = 1; n < 200; ++n) {
                fs::copy_file(pristine, wim, fs::copy_options::overwrite_existing);
                const int status = std::system(("strace -f -o /dev/null -e trace=" + std::string(call) + " -e inject=" + std::string(call) +
                                                ":signal=KILL:when=" + std::to_string(n) + " " + command +
                                                " >/dev/null 2>&1")
                                                   .c_str());
                // Only exit 0 counts as finished. A kill shows either as a signal or as exit
                // status 128 + SIGKILL; any other outcome is the writer's own failure and ends the
                // search.
                const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                SCOPED_TRACE(std::string(call) + " #" + std::to_string(n) + (finished ? " (not killed)" : ""));
                if (!finished && !(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL) &&
                    !WIFSIGNALED(status)) {
                    ADD_FAILURE() << "the writer failed without being killed, status " << status;
                    return kills;
                }
                // The check runs after every kill, not only at the end. The first failure stops
                // further runs, which would mostly repeat it.
                check(readState(wim), finished);
                if (::testing::Test::HasFailure())
                    return kills;
                // A run that was not killed had fewer than n calls of this kind, so larger n would
                // change nothing; the loop moves on to the next call.
                if (finished)
                    break;
                ++kills;
            }
        }
        return kills;
    }

    std::string dir;
};

TEST_F(KillSafetyTest, AppendWithNameAndBootMarkIsAllOrNothing)
{
    // The file has images one and two. After any kill they must still verify, apply and keep their
    // names, and the third image must be either wholly absent (two images, boot index 0) or whole.
    const std::string wim = makeWim("append.wim", {"one", "two"});
    const int kills = killAtEveryWrite(
        wim, Quote(kWriter) + " append " + Quote(wim) + " " + Quote(dir + "/three") + " Third 1",
        [&](const WimState& s, bool finished) {
            ASSERT_TRUE(s.readable);
            EXPECT_TRUE(WimVerify(wim));
            EXPECT_EQ(appliesAs(wim, 1, dir + "/one"), "");
            EXPECT_EQ(appliesAs(wim, 2, dir + "/two"), "");
            EXPECT_EQ(s.names.at(1), "one");
            EXPECT_EQ(s.names.at(2), "two");
            if (s.images == 3 || finished) {
                EXPECT_EQ(s.images, 3);
                EXPECT_EQ(s.names.at(3), "Third");
                EXPECT_EQ(s.boot, 3);
                EXPECT_EQ(appliesAs(wim, 3, dir + "/three"), "");
            } else {
                EXPECT_EQ(s.images, 2);
                EXPECT_EQ(s.boot, 0);
            }
        });
    // At least three kills shows that the append made several writes, so partial states were
    // really checked.
    EXPECT_GE(kills, 3);
}

TEST_F(KillSafetyTest, ProgramAppendNeverCostsAnEarlierImage)
{
    const std::string program = KESTREL_OUT_DIR "/Kestrel";
    if (!fs::exists(program))
        GTEST_SKIP() << "the program is not built: " << program;
    // Because the boot mark is a separate change, a kill may leave the third image without it.
    // Only a finished run must show boot index 3.
    const std::string wim = makeWim("program.wim", {"one", "two"});
    // The program sets the boot mark after closing the captured image, as a
    // change of its own; the image and its name are one change.
    killAtEveryWrite(wim,
                     "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(program) + " /Append " + Quote(dir + "/three") + " " +
                         Quote(wim + ",Third") + " /Boot",
                     [&](const WimState& s, bool finished) {
                         ASSERT_TRUE(s.readable);
                         EXPECT_TRUE(WimVerify(wim));
                         EXPECT_EQ(appliesAs(wim, 1, dir + "/one"), "");
                         EXPECT_EQ(appliesAs(wim, 2, dir + "/two"), "");
                         if (s.images == 3 || finished) {
                             EXPECT_EQ(s.images, 3);
                             EXPECT_EQ(s.names.at(3), "Third");
                             EXPECT_EQ(appliesAs(wim, 3, dir + "/three"), "");
                         }
                         if (finished) {
                             EXPECT_EQ(s.boot, 3);
                         }
                     });
}

TEST_F(KillSafetyTest, ExportWithNameBootMarkAndStrippedElementIsAllOrNothing)
{
    const std::string source = makeWim("source.wim", {"one", "two"});
    // Image 2 of the source gets a KESTREL property, which the exported copy must not carry.
    ASSERT_EQ(RunCommand("wimlib-imagex info " + Quote(source) + " 2 --image-property KESTREL=private"), 0);
    const std::string wim = makeWim("target.wim", {"three"});
    killAtEveryWrite(wim, Quote(kWriter) + " export " + Quote(source) + " 2 " + Quote(wim) + " Exported",
                     [&](const WimState& s, bool finished) {
                         ASSERT_TRUE(s.readable);
                         EXPECT_TRUE(WimVerify(wim));
                         EXPECT_EQ(appliesAs(wim, 1, dir + "/three"), "");
                         if (s.images == 2 || finished) {
                             EXPECT_EQ(s.images, 2);
                             EXPECT_EQ(s.names.at(2), "Exported");
                             EXPECT_EQ(s.boot, 2);
                             // The XML is UTF-16LE, so it is converted to UTF-8 before being
                             // searched for the property name.
                             const std::string xml = RunOutput("wimlib-imagex info --xml " + Quote(wim) +
                                                               " | iconv -f UTF-16LE -t UTF-8");
                             EXPECT_EQ(xml.find("KESTREL"), std::string::npos) << xml;
                             EXPECT_EQ(appliesAs(wim, 2, dir + "/two"), "");
                         } else {
                             EXPECT_EQ(s.images, 1);
                             EXPECT_EQ(s.boot, 0);
                         }
                     });
}

TEST_F(KillSafetyTest, InformationEditKeepsOneWholeVersion)
{
    // Edits reuse the file's space: after one and two earlier edits the new
    // XML goes past the one in force and back before it.
    for (int earlier = 0; earlier < 3; ++earlier) {
        SCOPED_TRACE(std::to_string(earlier) + " earlier edits");
        // The file is made afresh for each count of earlier edits, so those edits alone decide
        // where the XML in force lies.
        const std::string wim = makeWim("edit.wim", {"one", "two"});
        for (int i = 0; i < earlier; ++i)
            ASSERT_EQ(RunCommand(Quote(kWriter) + " setinfo " + Quote(wim) + " 1 Earlier" + std::to_string(i)), 0);
        // The name that must remain after a kill: the last earlier edit's, or "one" when there was
        // none.
        const std::string before = earlier ? "Earlier" + std::to_string(earlier - 1) : "one";
        killAtEveryWrite(wim, Quote(kWriter) + " setinfo " + Quote(wim) + " 1 Renamed",
                         [&](const WimState& s, bool finished) {
                             ASSERT_TRUE(s.readable);
                             EXPECT_EQ(s.images, 2);
                             EXPECT_EQ(appliesAs(wim, 1, dir + "/one"), "");
                             EXPECT_EQ(appliesAs(wim, 2, dir + "/two"), "");
                             // A missing name becomes empty, which matches neither the new name
                             // nor the old one, so a lost name fails the check.
                             const std::string name = s.names.count(1) ? s.names.at(1) : "";
                             if (finished) {
                                 EXPECT_EQ(name, "Renamed");
                             }
                             // Name and description must come from one version of the XML. A
                             // renamed image with the old description would show a mix of the two.
                             if (name == "Renamed") {
                                 EXPECT_EQ(s.descriptions.count(1) ? s.descriptions.at(1) : "", "Renamed described");
                             } else {
                                 EXPECT_EQ(name, before);
                             }
                         });
    }
}

TEST_F(KillSafetyTest, WimlibChangesOfAFileTheLayerNamedStaySafe)
{
    // wimlib's in-place changes that add no data (a boot mark, a name) write
    // their XML straight after the blob table, over what is there; on a file
    // whose XML the layer wrote, a kill in between must not cost the file.
    for (const char* change : {"2 --boot", "1 Another-much-longer-name-from-wimlib"}) {
        SCOPED_TRACE(change);
        const std::string wim = makeWim("named.wim", {"one", "two"});
        // The writer renames image 2 first, so the XML that wimlib then changes in place is one
        // the layer wrote.
        ASSERT_EQ(RunCommand(Quote(kWriter) + " setinfo " + Quote(wim) + " 2 Longer-name-than-before"), 0);
        killAtEveryWrite(wim, "wimlib-imagex info " + Quote(wim) + " " + std::string(change),
                         [&](const WimState& s, bool) {
                             ASSERT_TRUE(s.readable);
                             EXPECT_EQ(s.images, 2);
                             // Neither change touches image 2's name, so it must survive every
                             // kill unchanged.
                             EXPECT_EQ(s.names.at(2), "Longer-name-than-before");
                             EXPECT_EQ(appliesAs(wim, 1, dir + "/one"), "");
                             EXPECT_EQ(appliesAs(wim, 2, dir + "/two"), "");
                             // The layer must still open the file after wimlib's interrupted
                             // change, not only wimlib-imagex.
                             Handle file = OpenRead(wim);
                             EXPECT_TRUE(file) << "the layer cannot read the file";
                         });
    }
}

TEST_F(KillSafetyTest, DeleteAndBootMarkLeaveTheFileReadable)
{
    const std::string wim = makeWim("delete.wim", {"one", "two", "three"});
    killAtEveryWrite(wim, Quote(kWriter) + " delete " + Quote(wim) + " 2", [&](const WimState& s, bool finished) {
        ASSERT_TRUE(s.readable);
        EXPECT_TRUE(WimVerify(wim));
        EXPECT_EQ(appliesAs(wim, 1, dir + "/one"), "");
        // After a kill the file may hold three images or two, but a finished delete must leave
        // two.
        EXPECT_EQ(s.images, finished ? 2 : s.images);
        // The third tree is always the last image, at index 3 before the delete and at index 2
        // after it.
        EXPECT_EQ(appliesAs(wim, s.images, dir + "/three"), "");
        // Image 2 is still "two" only while the delete has not taken effect.
        if (s.images == 3) {
            EXPECT_EQ(appliesAs(wim, 2, dir + "/two"), "");
        }
    });
    // This runs on the file as the finished delete left it, with images one and three, since the
    // helper copies the current file as its starting point.
    killAtEveryWrite(wim, Quote(kWriter) + " boot " + Quote(wim) + " 2", [&](const WimState& s, bool finished) {
        ASSERT_TRUE(s.readable);
        EXPECT_TRUE(WimVerify(wim));
        EXPECT_EQ(s.boot, finished ? 2 : s.boot);
        // A kill leaves either no boot mark or the new one, never any other index.
        EXPECT_TRUE(s.boot == 0 || s.boot == 2);
    });
}

} // namespace
