// SPDX-License-Identifier: GPL-3.0-or-later
// Image information: reading the XML of a file and of an image, and storing
// an image's XML so that it survives later writes by wimlib.
#include "wimtestsupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace wimtest;

namespace {

std::u16string takeText(void* text, DWORD bytes)
{
    // The count is in bytes, so 10 bytes are five UTF-16 units, and units[5] must be the
    // terminator. The buffer comes from the layer and is freed with std::free.
    const auto* units = static_cast<const char16_t*>(text);
    std::u16string out(units, bytes / 2);
    EXPECT_EQ(units[bytes / 2], u'\0'); // zero-terminated beyond the count
    std::free(text);
    return out;
}

std::string getInfo(HANDLE h)
{
    void* text = nullptr;
    DWORD bytes = 0;
    if (!WIMGetImageInformation(h, &text, &bytes))
        return "<failed>";
    const std::u16string t = takeText(text, bytes);
    // Both documents start with a byte-order mark, which is checked and then dropped before the
    // text is narrowed.
    EXPECT_EQ(t[0], u'\uFEFF');
    return S(t.substr(1).c_str());
}

bool setInfo(HANDLE image, const std::string& xml)
{
    const std::u16string text = U(xml);
    // The length passed is in bytes and leaves out the terminator.
    return WIMSetImageInformation(image, text.c_str(), static_cast<DWORD>(text.size() * 2));
}

class XmlTest : public SampleTreeTest {
protected:
    const char* wimName() const override { return "info.wim"; }
};

TEST_F(XmlTest, FileHandleGivesTheDocumentImageHandleItsElement)
{
    Handle file = OpenRead(wim);
    const std::string doc = getInfo(file.get());
    EXPECT_EQ(doc.rfind("<WIM>", 0), 0u) << doc;
    EXPECT_NE(doc.find("<IMAGE INDEX=\"2\">"), std::string::npos);
    EXPECT_NE(doc.find("<TOTALBYTES>"), std::string::npos);
    // Loaded from the same file handle; the image's element must appear word for word inside the
    // file's document.
    Handle image(WIMLoadImage(file.get(), 2));
    const std::string element = getInfo(image.get());
    EXPECT_EQ(element.rfind("<IMAGE INDEX=\"2\">", 0), 0u) << element;
    // "</IMAGE>" is eight characters, so the element must end with its own closing tag.
    EXPECT_EQ(element.substr(element.size() - 8), "</IMAGE>");
    EXPECT_NE(doc.find(element), std::string::npos);
}

TEST_F(XmlTest, PrivateElementSurvivesLaterWrites)
{
    const std::string kestrel =
        "<KESTREL VERSION=\"1\" mode=\"rw\"><MOUNTPATH>/mnt/x</MOUNTPATH><MOUNTRW/><ICON></ICON></KESTREL>";
    {
        Handle file = OpenWrite(wim, WIM_OPEN_EXISTING);
        Handle image(WIMLoadImage(file.get(), 1));
        std::string element = getInfo(image.get());
        const size_t close = element.rfind("</IMAGE>");
        element.insert(close, "<NAME>名称</NAME><DESCRIPTION>d &amp; e</DESCRIPTION>" + kestrel);
        // A leading XML declaration is passed on purpose: the layer must accept it and store only
        // the element.
        ASSERT_TRUE(setInfo(image.get(), "<?xml version=\"1.0\"?>\n" + element)) << strerror(errno);
        EXPECT_NE(getInfo(image.get()).find(kestrel), std::string::npos);
    }
    EXPECT_TRUE(WimVerify(wim));
    // wimlib reads the new name, and keeps the element through an append,
    // a boot index change and a deletion.
    EXPECT_NE(RunOutput("wimlib-imagex info " + Quote(wim) + " 1").find("名称"), std::string::npos);
    {
        Handle file = OpenWrite(wim, WIM_OPEN_EXISTING);
        // Appends image 3; together with the boot index and the deletion of image 2 this rewrites
        // the file through wimlib while the private element must survive.
        Handle image(WIMCaptureImage(file.get(), U(tree).c_str(), 0));
        ASSERT_TRUE(image);
        ASSERT_TRUE(WIMSetBootImage(file.get(), 1));
        ASSERT_TRUE(WIMDeleteImage(file.get(), 2));
    }
    ASSERT_EQ(RunCommand("wimlib-imagex info " + Quote(wim) + " 1 --image-property DISPLAYNAME=Shown"), 0);
    EXPECT_TRUE(WimVerify(wim));
    Handle file = OpenRead(wim);
    Handle image(WIMLoadImage(file.get(), 1));
    const std::string after = getInfo(image.get());
    EXPECT_NE(after.find("<KESTREL VERSION=\"1\" mode=\"rw\">"), std::string::npos) << after;
    EXPECT_NE(after.find("<MOUNTPATH>/mnt/x</MOUNTPATH>"), std::string::npos) << after;
    // Only the tag openings are looked for, since an empty element may come back either as <X/> or
    // as <X></X>.
    EXPECT_NE(after.find("<MOUNTRW"), std::string::npos) << after;
    EXPECT_NE(after.find("<ICON"), std::string::npos) << after;
    EXPECT_NE(after.find("<DISPLAYNAME>Shown</DISPLAYNAME>"), std::string::npos) << after;
}

TEST_F(XmlTest, RefusedTextLeavesTheFileAsItWas)
{
    const std::string before = ReadFile(wim);
    struct Case {
        const char* name;
        std::string xml;
        DWORD access;
        int error;
    };
    const Case cases[] = {
        {"not xml", "hello", WIM_GENERIC_READ | WIM_GENERIC_WRITE, EINVAL},
        {"unbalanced", "<IMAGE INDEX=\"1\"><NAME>x</IMAGE>", WIM_GENERIC_READ | WIM_GENERIC_WRITE, EINVAL},
        {"two elements", "<IMAGE/><IMAGE/>", WIM_GENERIC_READ | WIM_GENERIC_WRITE, EINVAL},
        {"other root", "<WIM><IMAGE/></WIM>", WIM_GENERIC_READ | WIM_GENERIC_WRITE, EINVAL},
        {"bad entity", "<IMAGE INDEX=\"1\"><NAME>a & b</NAME></IMAGE>", WIM_GENERIC_READ | WIM_GENERIC_WRITE, EINVAL},
        {"read only", "<IMAGE INDEX=\"1\"/>", WIM_GENERIC_READ, EACCES},
    };
    // Each case opens its own handle with the given access and clears errno first, so the value
    // checked is the one set by that refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle file(WIMCreateFile(U(wim).c_str(), c.access, WIM_OPEN_EXISTING, 0, 0, nullptr));
        Handle image(WIMLoadImage(file.get(), 1));
        errno = 0;
        EXPECT_FALSE(setInfo(image.get(), c.xml));
        EXPECT_EQ(errno, c.error);
        // Two images still present shows the refusal left the loaded file's image list alone.
        EXPECT_EQ(WIMGetImageCount(file.get()), 2u);
    }
    EXPECT_EQ(ReadFile(wim), before);
    EXPECT_TRUE(WimVerify(wim));
}

TEST_F(XmlTest, ShortWriteOfTheNewXmlLeavesTheFileAsItWas)
{
    // A file size limit just above the file stands in for a full disk: the
    // appended document is cut short and the header must stay as it was.
    const std::string before = ReadFile(wim);
    Handle file = OpenWrite(wim, WIM_OPEN_EXISTING);
    Handle image(WIMLoadImage(file.get(), 1));
    ASSERT_TRUE(image);
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // The limit sits 64 bytes above the current size, too little for the roughly 2000-character
    // name, so the new document cannot be written whole.
    tight.rlim_cur = before.size() + 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    errno = 0;
    const bool stored = setInfo(image.get(), "<IMAGE INDEX=\"1\"><NAME>" + std::string(2000, 'x') + "</NAME></IMAGE>");
    // errno is saved at once, before setrlimit and signal can change it.
    const int error = errno;
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(stored);
    EXPECT_NE(error, 0);
    EXPECT_EQ(getInfo(image.get()).find("xxxx"), std::string::npos);
    // The image, then the file, is closed before the bytes are compared, so anything written on
    // close would also show.
    image.reset();
    file.reset();
    EXPECT_TRUE(ReadFile(wim) == before) << "the file was changed";
    EXPECT_TRUE(WimVerify(wim));
}

// Repeated edits of one image's information, as the mount settings page and
// the icon page make them: the file holds about one document's worth of
// extra space however many edits it takes, and the images stay whole.
struct EditCase {
    const char* name;
    size_t payload;  // characters of the private element's text
    bool integrity;  // the file keeps an integrity table
};

// The size of the XML resource the header points at.
size_t storedXmlBytes(const std::string& wim)
{
    // Reads seven header bytes from offset 72 as a little-endian number: bytes 00 20 00 00 00 00
    // 00 give 0x2000, that is 8192.
    const std::string header = ReadFile(wim).substr(0, 208);
    size_t size = 0;
    for (int i = 6; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>(header[72 + i]);
    return size;
}

class RepeatedEditTest : public SampleTreeTest, public ::testing::WithParamInterface<EditCase> {
protected:
    const char* wimName() const override { return "edits.wim"; }
};

TEST_P(RepeatedEditTest, FileStopsGrowingAndImagesStayWhole)
{
    const EditCase& c = GetParam();
    if (c.integrity) {
        // The optimize run with --check gives the file an integrity table, which each later edit
        // then has to keep up to date.
        ASSERT_EQ(RunCommand("wimlib-imagex optimize " + Quote(wim) + " --check"), 0);
    }
    const auto fileSize = [&] { return std::filesystem::file_size(wim); };
    const uintmax_t original = fileSize();
    uintmax_t afterFirst = 0, largest = 0;
    size_t documentBytes = 0;
    std::string last;
    for (int edit = 0; edit < 20; ++edit) {
        SCOPED_TRACE("edit " + std::to_string(edit + 1));
        Handle file = OpenWrite(wim, WIM_OPEN_EXISTING);
        Handle image(WIMLoadImage(file.get(), 1));
        ASSERT_TRUE(image) << strerror(errno);
        std::string element = getInfo(image.get());
        // The previous edit's element is removed whole: 10 is the length of "</KESTREL>", so the
        // erase runs through its closing tag and each edit leaves one element.
        if (const size_t at = element.find("<KESTREL>"); at != std::string::npos)
            element.erase(at, element.find("</KESTREL>") + 10 - at);
        // Texts of about one size, each edit a different one.
        last = std::string(c.payload + (edit % 3) * 16, static_cast<char>('A' + edit % 26));
        element.insert(element.rfind("</IMAGE>"), "<KESTREL><ICON>" + last + "</ICON></KESTREL>");
        ASSERT_TRUE(setInfo(image.get(), element)) << strerror(errno);
        image.reset();
        file.reset();
        if (edit == 0) {
            afterFirst = fileSize();
            documentBytes = storedXmlBytes(wim);
        }
        largest = std::max(largest, fileSize());
    }
    // One edit costs about its document (the room wimlib's own rewrite needs
    // is a hole); the next ones reuse the space.
    EXPECT_LT(afterFirst - original, 3 * documentBytes + 16384);
    EXPECT_LE(largest - original, 2 * (afterFirst - original)) << "the file grew with the edits";

    EXPECT_TRUE(WimVerify(wim));
    // wimlib-imagex prints the XML as UTF-16LE, so it is converted to UTF-8 before the last edit's
    // text is looked for.
    EXPECT_NE(RunOutput("wimlib-imagex info --xml " + Quote(wim) + " | iconv -f UTF-16LE -t UTF-8").find(last),
              std::string::npos);
    const std::pair<int, std::string> sources[] = {{1, tree}, {2, tree + "/sub"}};
    for (const auto& [index, source] : sources) {
        const std::string out = dir + "/applied" + std::to_string(index);
        ASSERT_EQ(RunCommand("wimlib-imagex apply " + Quote(wim) + " " + std::to_string(index) + " " + Quote(out)), 0);
        EXPECT_EQ(CompareTrees(source, out), "") << "image " << index;
    }
}

// The name generator uses each case's name, so runs show as, for example,
// Edits/RepeatedEditTest.FileStopsGrowingAndImagesStayWhole/icon_integrity.
INSTANTIATE_TEST_SUITE_P(Edits, RepeatedEditTest,
                         ::testing::Values(EditCase{"settings", 300, false}, EditCase{"icon", 24000, false},
                                           EditCase{"icon_integrity", 24000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
