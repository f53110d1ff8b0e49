// SPDX-License-Identifier: GPL-3.0-or-later
// The Kestrel submenu through the module's C interface: the items of each
// kind of selection and state, greyed items, and the exact command line each
// item starts.
#include "shellhost.h"

#include "imaging/imagingapi.h"
#include "support/fusesupport.h"
#include "support/imagefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The first word of each recorded command that targets the main program; items handed to the host
// program show "KestrelShell" in that place instead.
const QString kKestrel = QStringLiteral("Kestrel");

// Prints one line per item: the string number, then "(greyed) " or a space, then the text. For
// example, {272, greyed, "X"} becomes "272(greyed) X". A failed assertion then shows the whole
// menu.
std::string show(const std::vector<HostItem>& items)
{
    std::string text;
    for (const HostItem& i : items)
        text += std::to_string(i.stringNumber) + (i.greyed ? "(greyed) " : " ") + i.text.toStdString() + "\n";
    return text;
}

// The items without a trailing unmount-all item: other programs on this
// machine may have images mounted, which adds it.
std::vector<HostItem> withoutUnmountAll(std::vector<HostItem> items)
{
    // Only the last item is checked, and at most one item is dropped. An empty list comes back
    // empty. The vector is taken by value, so the caller's copy stays as it was.
    if (!items.empty() && items.back().stringNumber == 282)
        items.pop_back();
    return items;
}

// One expected menu item. `greyed` defaults to false, so most table entries give only the number
// and the text.
struct Expected {
    int stringNumber;
    QString text;
    bool greyed = false;
};

void expectItems(const std::vector<HostItem>& items, const std::vector<Expected>& expected)
{
    // The size is asserted first so that the indexed loop never reads past either vector. On a
    // mismatch the helper stops and prints the menu.
    ASSERT_EQ(items.size(), expected.size()) << show(items);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].stringNumber, expected[i].stringNumber) << "item " << i << "\n" << show(items);
        EXPECT_EQ(items[i].text, expected[i].text) << "item " << i;
        EXPECT_EQ(items[i].greyed, expected[i].greyed) << "item " << i;
        // Item i must carry identifier 100 + i. For example, the third item must have 102, which
        // ties identifiers to item order.
        EXPECT_EQ(items[i].id, 100 + i) << "identifiers are handed out in order from the first";
    }
}

// Pickers that answer with a set path, counting their calls.
struct FakePickers {
    // The save dialog's answer. When it is empty, `save` returns 0, the same as a cancelled
    // dialog.
    QByteArray file;
    // The folder picker's answer. Like `file`, an empty value makes `pick` return 0.
    QByteArray folder;
    // The start folder and title of the most recent call of either picker, so a test can check
    // where the next dialog opens.
    QByteArray lastStart;
    QByteArray lastTitle;
    // Counts calls to both pickers together.
    int calls = 0;
    // Has the C hook signature; the first argument is the context pointer from KestrelPickers,
    // cast back to this struct. The filter pattern and the proposed file name are checked on every
    // call.
    static int save(void* c, uintptr_t, const char* start, const char* title, const char*, const char* pattern,
                    const char* proposed, char* out, uint32_t size)
    {
        auto* self = static_cast<FakePickers*>(c);
        ++self->calls;
        self->lastStart = start;
        self->lastTitle = title;
        EXPECT_STREQ(pattern, "*.WIM;*.ESD");
        EXPECT_EQ(QString::fromUtf8(proposed), QStringLiteral("给个名称吧.WIM"));
        // Answers 0 when no path is set, or when the path and its terminating zero would not fit
        // in `size` bytes. For example, a 10-byte path needs a size of at least 11. This keeps
        // qstrcpy within `out`.
        if (self->file.isEmpty() || uint32_t(self->file.size()) >= size)
            return 0;
        qstrcpy(out, self->file.constData());
        return 1;
    }
    static int pick(void* c, uintptr_t, const char* start, const char* title, const char* newFolder, char* out,
                    uint32_t size)
    {
        auto* self = static_cast<FakePickers*>(c);
        ++self->calls;
        self->lastStart = start;
        self->lastTitle = title;
        EXPECT_EQ(QString::fromUtf8(newFolder), QStringLiteral("新建文件夹"));
        // Same rule as `save`: the path must be shorter than `size` so its terminating zero also
        // fits.
        if (self->folder.isEmpty() || uint32_t(self->folder.size()) >= size)
            return 0;
        qstrcpy(out, self->folder.constData());
        return 1;
    }
};

// Each test gets a fresh temporary folder, the loaded menu module and an empty record of started
// commands.
class ShellMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        module = &LoadShellModule(QStringLiteral("menu"), true);
        ASSERT_NE(module->handle, nullptr);
        // Clears commands recorded before this test, so NextStarted reports only this test's own.
        ForgetStarted(*module);
    }
    // Tests pass setPickers the address of a local KestrelPickers. Resetting to null here means
    // later calls cannot use hooks that point into a finished test.
    void TearDown() override { module->setPickers(nullptr); }
    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }
    QString folder(const QString& name) const
    {
        // mkpath also succeeds when the folder already exists, so calling `folder` twice with one
        // name is harmless.
        QDir().mkpath(path(name));
        return path(name);
    }
    // Invokes an item and returns what the module started.
    QStringList run(ShellObject& object, uint32_t offset)
    {
        EXPECT_EQ(object.invoke(offset), S_OK);
        return NextStarted(*module);
    }
    // Invokes an item that must start nothing; another item that starts
    // something follows as a marker, and must be the only record.
    void expectNothingRuns(ShellObject& object, uint32_t offset, uint32_t markerOffset)
    {
        // The item under test is invoked before the marker item, so any command it recorded comes
        // ahead of the marker's.
        EXPECT_EQ(object.invoke(offset), S_OK);
        EXPECT_EQ(object.invoke(markerOffset), S_OK);
        const QStringList marker = NextStarted(*module);
        EXPECT_FALSE(marker.isEmpty());
        // Any file in the module's spawned folder counts as a program that an item started.
        EXPECT_TRUE(QDir(module->folder + QStringLiteral("/spawned")).entryList(QDir::Files).isEmpty())
            << "the item started a program";
        // Drops the marker's record so the next `run` sees only its own command.
        ForgetStarted(*module);
    }
    // Points at the module loaded in SetUp; tests use it for setPickers and for reading recorded
    // commands.
    const ShellModuleCopy* module = nullptr;

private:
    QTemporaryDir m_dir;
};

TEST_F(ShellMenuTest, FolderItemsAndTheirCommands)
{
    const QString data = folder(QStringLiteral("Data"));
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({data}), S_OK);
    // Receives the HRESULT from QueryContextMenu, which must equal the number of items returned.
    HRESULT used = 0;
    const std::vector<HostItem> items = object.query(&used);
    EXPECT_EQ(used, HRESULT(items.size()));
    // The third item's text holds the folder name with ".WIM" appended; here "Data" gives
    // "Data.WIM".
    expectItems(withoutUnmountAll(items), {{272, BuiltInString(272)},
                                           {276, BuiltInString(276)},
                                           {277, QStringLiteral("添加到 \"Data.WIM\" (&C)")}});

    // Opening a folder passes the folder path with ",2" appended.
    EXPECT_EQ(run(object, 0), (QStringList{kKestrel, QStringLiteral("/Page"), data + QStringLiteral(",2")}));
    // Without a dialog, compressing targets the sibling file named folder + ".WIM".
    EXPECT_EQ(run(object, 2),
              (QStringList{kKestrel, QStringLiteral("/CompPath"), data, data + QStringLiteral(".WIM")}));

    FakePickers pickers;
    pickers.file = QFile::encodeName(path(QStringLiteral("out/chosen.wim")));
    const KestrelPickers hooks{FakePickers::save, FakePickers::pick, &pickers};
    // With pickers set, item 1 asks the save dialog and uses the chosen file as the target.
    module->setPickers(&hooks);
    EXPECT_EQ(run(object, 1), (QStringList{kKestrel, QStringLiteral("/CompPath"), data, path("out/chosen.wim")}));
    EXPECT_EQ(QString::fromUtf8(pickers.lastTitle), QStringLiteral("请选择一个扩展名为“.wim”的文件"));
    // The next save dialog starts where the last file was chosen.
    pickers.file.clear();
    // An empty answer makes `save` report a cancel, so item 1 must start nothing; item 0 serves as
    // the marker.
    expectNothingRuns(object, 1, 0);
    // The second dialog opens in "out", the folder of the previously chosen file, not in the data
    // folder.
    EXPECT_EQ(QString::fromUtf8(pickers.lastStart), path(QStringLiteral("out")));
    EXPECT_EQ(pickers.calls, 2);
}

// Counts the IMAGE children of the WIM root in the file's XML document. It returns -1 when the
// document cannot be read, so a read failure is told apart from 0 images.
int imageCount(const QString& wim)
{
    pugi::xml_document document;
    if (!ImagexDocument(wim, document))
        return -1;
    int count = 0;
    for (pugi::xml_node image = document.child("WIM").child("IMAGE"); image;
         image = image.next_sibling("IMAGE"))
        ++count;
    return count;
}

// The item beside the folder adds to a file that is already there: the
// command it starts, run by the real program, keeps the file's two images.
TEST_F(ShellMenuTest, AddToImageKeepsTheImagesOfAnExistingFile)
{
    const QString data = folder(QStringLiteral("Data"));
    MakeSourceTree(data);
    const QString wim = data + QStringLiteral(".WIM");
    // A two-image file next to the folder turns item 2 into an append item: /Append instead of
    // /CompPath.
    ASSERT_TRUE(MakeImageFile(wim, 2));
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({data}), S_OK);
    const std::vector<HostItem> items = withoutUnmountAll(object.query());
    ASSERT_EQ(items.size(), 3u) << show(items);
    EXPECT_FALSE(items[2].greyed);
    QStringList command = run(object, 2);
    ASSERT_EQ(command, (QStringList{kKestrel, QStringLiteral("/Append"), data, wim}));

    // Drops the first word so that only the arguments go to the real program, which gets a
    // 120-second limit.
    command.removeFirst();
    QString output;
    ASSERT_EQ(RunTool(QStringLiteral(KESTREL_PROGRAM_FILE), command, 120000, &output), 0) << output.toStdString();
    // 2 existing images plus 1 appended gives 3.
    EXPECT_EQ(imageCount(wim), 3) << "the file lost images";
    EXPECT_TRUE(ImagexVerifies(wim));
}

TEST_F(ShellMenuTest, AddToImageIsGreyedWhenTheShownFolderCannotTakeAFile)
{
    const QString data = folder(QStringLiteral("Data"));
    ShellObject object(*module);
    // The file manager shows a folder that is gone.
    ASSERT_EQ(object.initialize({data}, path(QStringLiteral("gone"))), S_OK);
    const std::vector<HostItem> items = withoutUnmountAll(object.query());
    ASSERT_EQ(items.size(), 3u) << show(items);
    // Only the item that writes beside the folder is greyed; the save-dialog item stays usable.
    EXPECT_TRUE(items[2].greyed);
    EXPECT_FALSE(items[1].greyed);
    expectNothingRuns(object, 2, 0);
}

TEST_F(ShellMenuTest, FileSystemRootGetsTheSaveDialogItemOnly)
{
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({QStringLiteral("/")}), S_OK);
    expectItems(withoutUnmountAll(object.query()), {{272, BuiltInString(272)}, {273, BuiltInString(273)}});
    // The root gets the same ",2" suffix as any other folder, giving "/,2".
    EXPECT_EQ(run(object, 0), (QStringList{kKestrel, QStringLiteral("/Page"), QStringLiteral("/,2")}));
}

TEST_F(ShellMenuTest, WritableImageFileItemsAndTheirCommands)
{
    const QString wim = path(QStringLiteral("x/boot.wim"));
    QDir().mkpath(path(QStringLiteral("x")));
    ASSERT_TRUE(MakeImageFile(wim));
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({wim}), S_OK);
    // Item 1's text uses the file name without its extension, followed by a slash ("boot/").
    expectItems(withoutUnmountAll(object.query()), {{272, BuiltInString(272)},
                                                    {278, QStringLiteral("解压到 \"boot/\" (&E)")},
                                                    {279, BuiltInString(279)},
                                                    {280, BuiltInString(280)},
                                                    {281, BuiltInString(281)}});
    // The file path with ",1" appended addresses the first image.
    const QString image1 = wim + QStringLiteral(",1");
    EXPECT_EQ(run(object, 0), (QStringList{kKestrel, QStringLiteral("/Page"), image1}));
    // Extracts into a folder named after the file's stem, next to the file, and passes /NotAcl.
    EXPECT_EQ(run(object, 1), (QStringList{kKestrel, QStringLiteral("/ExtrImage"), image1, path(QStringLiteral("x/boot")),
                                           QStringLiteral("/NotAcl")}));
    EXPECT_EQ(run(object, 3), (QStringList{kKestrel, QStringLiteral("/Mount"), image1}));
    EXPECT_EQ(run(object, 4), (QStringList{kKestrel, QStringLiteral("/MountRW"), image1}));

    // Without dialogs of its own the module hands the item to its host program.
    EXPECT_EQ(run(object, 2), (QStringList{QStringLiteral("KestrelShell"), QStringLiteral("--pick"),
                                           QStringLiteral("279"), wim}));
    FakePickers pickers;
    pickers.folder = QFile::encodeName(folder(QStringLiteral("target")));
    const KestrelPickers hooks{FakePickers::save, FakePickers::pick, &pickers};
    module->setPickers(&hooks);
    // The picker's folder becomes the extraction target in place of the stem folder.
    EXPECT_EQ(run(object, 2), (QStringList{kKestrel, QStringLiteral("/ExtrImage"), image1, path(QStringLiteral("target")),
                                           QStringLiteral("/NotAcl")}));
    EXPECT_EQ(QString::fromUtf8(pickers.lastTitle), QStringLiteral("选择解开的目标文件夹"));
}

// "Extract here" into a folder that already holds files would overwrite
// them unasked: the folder picker asks where instead.
TEST_F(ShellMenuTest, ExtractHereIntoAFolderWithFilesAsksWhere)
{
    const QString wim = path(QStringLiteral("boot.wim"));
    ASSERT_TRUE(MakeImageFile(wim));
    // An empty folder with the stem's name already exists beside the file.
    const QString stem = folder(QStringLiteral("boot"));
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({wim}), S_OK);
    ASSERT_EQ(withoutUnmountAll(object.query())[1].stringNumber, 278);
    const QString image1 = wim + QStringLiteral(",1");
    // An empty folder of that name takes the files as it is.
    EXPECT_EQ(run(object, 1), (QStringList{kKestrel, QStringLiteral("/ExtrImage"), image1, stem, QStringLiteral("/NotAcl")}));

    QFile mine(stem + QStringLiteral("/a.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own");
    mine.close();
    // Once the folder holds a file, item 1 hands over to the host with 279, the same as the pick
    // item, instead of extracting.
    EXPECT_EQ(run(object, 1), (QStringList{QStringLiteral("KestrelShell"), QStringLiteral("--pick"),
                                           QStringLiteral("279"), wim}));
    FakePickers pickers;
    pickers.folder = QFile::encodeName(folder(QStringLiteral("elsewhere")));
    const KestrelPickers hooks{FakePickers::save, FakePickers::pick, &pickers};
    module->setPickers(&hooks);
    EXPECT_EQ(run(object, 1), (QStringList{kKestrel, QStringLiteral("/ExtrImage"), image1,
                                           path(QStringLiteral("elsewhere")), QStringLiteral("/NotAcl")}));
    // Only the last invoke reached a picker, because the earlier ones ran before the hooks were
    // set.
    EXPECT_EQ(pickers.calls, 1);
}

TEST_F(ShellMenuTest, ReadOnlyImageFileCanOnlyBeMountedReadOnly)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: every file is writable to root, so no file is read-only here";
    const QString wim = path(QStringLiteral("ro.wim"));
    ASSERT_TRUE(MakeImageFile(wim));
    // With owner-read only, the file is not writable by a non-root user.
    QFile::setPermissions(wim, QFile::ReadOwner);
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({wim}), S_OK);
    const std::vector<HostItem> items = withoutUnmountAll(object.query());
    // The read-only file gets four items, with 280 in the fourth place, where a writable file has
    // five.
    ASSERT_EQ(items.size(), 4u) << show(items);
    EXPECT_EQ(items[3].stringNumber, 280);
}

TEST_F(ShellMenuTest, LzmsFilesAndSplitPartsCannotBeMounted)
{
    const QString source = folder(QStringLiteral("src"));
    MakeSourceTree(source, 2, 200000);
    const QString esd = path(QStringLiteral("install.esd"));
    ASSERT_TRUE(WriteImageFile(source, esd, WIMLIB_COMPRESSION_TYPE_LZMS));
    const QString wim = path(QStringLiteral("big.wim"));
    ASSERT_TRUE(WriteImageFile(source, wim, WIMLIB_COMPRESSION_TYPE_NONE));
    // The split is taken at 150000 bytes; the assertion below guarantees at least two parts. Only
    // the second part is tested.
    const QStringList parts = SplitImageFile(wim, path(QStringLiteral("part.swm")), 150000);
    ASSERT_GE(parts.size(), 2);
    for (const QString& file : {esd, parts.at(1)}) {
        SCOPED_TRACE(file.toStdString());
        ShellObject object(*module);
        ASSERT_EQ(object.initialize({file}), S_OK);
        const std::vector<HostItem> items = withoutUnmountAll(object.query());
        // Both files get three items, with no mount items after 279.
        ASSERT_EQ(items.size(), 3u) << show(items);
        EXPECT_EQ(items[1].stringNumber, 278);
        EXPECT_EQ(items[2].stringNumber, 279);
    }
}

TEST_F(ShellMenuTest, OnlyTheCarriedImagingLayerGreysTheMountItems)
{
    const ShellModuleCopy& carried = LoadShellModule(QStringLiteral("carried"), false);
    ASSERT_NE(carried.handle, nullptr);
    const QString wim = path(QStringLiteral("boot.wim"));
    ASSERT_TRUE(MakeImageFile(wim));
    ShellObject object(carried);
    ASSERT_EQ(object.initialize({wim}), S_OK);
    // The carried layer has no mount list: no unmount-all item either.
    const std::vector<HostItem> items = object.query();
    // No unmount-all item is stripped here; five items are expected exactly.
    ASSERT_EQ(items.size(), 5u) << show(items);
    EXPECT_TRUE(items[3].greyed);
    EXPECT_TRUE(items[4].greyed);
    ForgetStarted(carried);
    EXPECT_EQ(object.invoke(3), S_OK);
    EXPECT_EQ(object.invoke(0), S_OK);
    // After invoking greyed item 3 and then item 0, the first command seen is item 0's page
    // command, and nothing was spawned.
    EXPECT_EQ(NextStarted(carried).value(1), QStringLiteral("/Page"));
    EXPECT_TRUE(QDir(carried.folder + QStringLiteral("/spawned")).entryList(QDir::Files).isEmpty());
}

TEST_F(ShellMenuTest, RefusedCallsAndSelections)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    ShellObject object(*module);
    // A missing data object is rejected as an invalid argument, while an object with a null
    // payload (below) fails outright.
    EXPECT_EQ(object.init()->lpVtbl->Initialize(object.init(), nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(object.initialize({a, b}), E_FAIL) << "two items give no menu";
    EXPECT_EQ(object.initialize({path(QStringLiteral("missing"))}), E_FAIL);
    const KestrelDataObject noData{1, nullptr};
    EXPECT_EQ(object.init()->lpVtbl->Initialize(object.init(), nullptr, &noData, nullptr), E_FAIL);

    ASSERT_EQ(object.initialize({a}), S_OK);
    HRESULT used = -1;
    // The default-only flag yields no items, and 0 is reported as used.
    EXPECT_TRUE(object.query(&used, KESTREL_CMF_DEFAULTONLY).empty());
    EXPECT_EQ(used, 0);
    EXPECT_EQ(object.invokeVerb("open"), E_INVALIDARG);
    ASSERT_FALSE(object.query().empty());
    // Offset 40 lies past every item; the call still returns S_OK.
    EXPECT_EQ(object.invoke(40), S_OK) << "an offset without an item does nothing";
    IContextMenu* m = object.menu();
    EXPECT_EQ(m->lpVtbl->GetCommandString(m, 0, 0, nullptr, nullptr, 0), S_OK);
    // Offset 1 is refused while offset 0 succeeds, with the same null buffer and zero size.
    EXPECT_EQ(m->lpVtbl->GetCommandString(m, 1, 0, nullptr, nullptr, 0), E_INVALIDARG);
}

TEST_F(ShellMenuTest, PopupAndSeparatorGoIntoTheFileManagersMenu)
{
    ShellObject object(*module);
    ASSERT_EQ(object.initialize({folder(QStringLiteral("d"))}), S_OK);
    KestrelMenu* menu = module->menuCreate();
    IContextMenu* m = object.menu();
    // Inserts at position 0 with identifiers from 7 up to 200.
    const HRESULT used = m->lpVtbl->QueryContextMenu(m, menu, 0, 7, 200, 0);
    ASSERT_EQ(module->menuCount(menu), 2);
    KestrelMenuItem first{};
    KestrelMenuItem second{};
    module->menuItemAt(menu, 0, &first);
    module->menuItemAt(menu, 1, &second);
    EXPECT_EQ(first.flags, KMF_SEPARATOR);
    EXPECT_EQ(second.flags & KMF_POPUP, KMF_POPUP);
    EXPECT_EQ(QString::fromUtf8(second.text), BuiltInString(267));
    // The count reported as used equals the number of submenu items, whose first identifier is the
    // 7 passed as the first.
    EXPECT_EQ(used, HRESULT(module->menuCount(second.submenu)));
    KestrelMenuItem item{};
    module->menuItemAt(second.submenu, 0, &item);
    EXPECT_EQ(item.id, 7u);
    module->menuDestroy(menu);
}

// ---- With real FUSE mounts ----

const char16_t* units(const QString& text)
{
    // The pointer stays valid only while the QString lives unchanged; each call site keeps the
    // string alive for the call.
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// Unmounts on scope exit, including when an ASSERT leaves early. If the API unmount fails,
// `fusermount -u -z` detaches the mount lazily.
struct MountGuard {
    QString folder;
    // Set only after a successful mount and cleared after the test's own unmount, so the
    // destructor never unmounts twice.
    bool mounted = false;
    ~MountGuard()
    {
        if (mounted && !ImagingApi.WIMUnmountImage(units(folder), nullptr, 0, FALSE))
            RunTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), folder});
    }
};

TEST_F(ShellMenuTest, MountedImageItemsReadOnlyAndReadWrite)
{
    const QString problem = FuseProblem();
    if (!problem.isEmpty())
        GTEST_SKIP() << "FUSE mounts are not possible here: " << problem.toStdString();
    QString why;
    ASSERT_TRUE(BindTestImagingLayer(&why)) << why.toStdString();
    for (const bool readWrite : {false, true}) {
        SCOPED_TRACE(readWrite ? "read-write" : "read-only");
        const QString name = readWrite ? QStringLiteral("rw") : QStringLiteral("ro");
        const QString wim = path(name + QStringLiteral(".wim"));
        ASSERT_TRUE(MakeImageFile(wim, 2));
        MountGuard guard{folder(name + QStringLiteral("-mnt"))};
        const QString staging = folder(name + QStringLiteral("-tmp"));
        // Mounts image 2. Read-write mounts need a staging folder; nullptr gives a read-only
        // mount.
        guard.mounted = ImagingApi.WIMMountImage(units(guard.folder), units(wim), 2,
                                                 readWrite ? units(staging) : nullptr) != FALSE;
        ASSERT_TRUE(guard.mounted) << "WIMMountImage failed: errno " << errno;

        ShellObject onFile(*module);
        ASSERT_EQ(onFile.initialize({wim}), S_OK);
        // While mounted, 274 (plus 275 for read-write) replaces the mount items, and the
        // unmount-all item 282 is expected last.
        std::vector<Expected> fileItems{{272, BuiltInString(272)},
                                        {278, QStringLiteral("解压到 \"%1/\" (&E)").arg(name)},
                                        {279, BuiltInString(279)},
                                        {274, BuiltInString(274)}};
        if (readWrite)
            fileItems.push_back({275, BuiltInString(275)});
        fileItems.push_back({282, BuiltInString(282)});
        expectItems(onFile.query(), fileItems);
        // On the file, offset 3 unmounts its mount folder; for read-write, offset 4 adds /Commit.
        EXPECT_EQ(run(onFile, 3), (QStringList{kKestrel, QStringLiteral("/UnMount"), guard.folder}));
        if (readWrite) {
            EXPECT_EQ(run(onFile, 4),
                      (QStringList{kKestrel, QStringLiteral("/UnMount"), guard.folder, QStringLiteral("/Commit")}));
        }
        // The last offset is the unmount-all item, which passes /All instead of a folder.
        EXPECT_EQ(run(onFile, uint32_t(fileItems.size() - 1)),
                  (QStringList{kKestrel, QStringLiteral("/UnMount"), QStringLiteral("/All")}));

        ShellObject onFolder(*module);
        ASSERT_EQ(onFolder.initialize({guard.folder}), S_OK);
        // On the mount folder itself, only the open item and the unmount items appear.
        std::vector<Expected> folderItems{{272, BuiltInString(272)}, {274, BuiltInString(274)}};
        if (readWrite)
            folderItems.push_back({275, BuiltInString(275)});
        folderItems.push_back({282, BuiltInString(282)});
        expectItems(onFolder.query(), folderItems);
        EXPECT_EQ(run(onFolder, 1), (QStringList{kKestrel, QStringLiteral("/UnMount"), guard.folder}));
        if (readWrite) {
            EXPECT_EQ(run(onFolder, 2),
                      (QStringList{kKestrel, QStringLiteral("/UnMount"), guard.folder, QStringLiteral("/Commit")}));
        }

        // Unmounted between building the menu and choosing: the file's
        // unmount item finds no mount and runs nothing.
        ASSERT_TRUE(ImagingApi.WIMUnmountImage(units(guard.folder), nullptr, 0, FALSE));
        // Already unmounted above, so the guard must not unmount again.
        guard.mounted = false;
        // The onFile menu was built while the image was mounted; by now item 3 finds no mount.
        expectNothingRuns(onFile, 3, 0);
    }
}

} // namespace
