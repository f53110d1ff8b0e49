// SPDX-License-Identifier: GPL-3.0-or-later
// The GNOME Files extension loaded as GNOME Files loads it, with the real
// libnautilus-extension-4, asked for its items for a file and a folder.
#if KESTREL_HAVE_NAUTILUS

// GLib's headers first: Qt's keyword macros ("signals") would break them.
#include <nautilus-extension.h>

#include "shellhost.h"

#include "imaging/imagingapi.h"
#include "support/fusesupport.h"
#include "support/imagefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// ---- A file as GNOME Files describes it to extensions ----

struct TestFileInfo {
    // Loads the built GNOME Files extension with dlopen, runs its entry points against a hand-made
    // GTypeModule the way GNOME Files does, and asks its menu provider for items on fake file
    // objects. TestFileInfo is a GObject that implements NautilusFileInfo with only a location, a
    // parent location and a directory flag. provider() loads the extension once and keeps the
    // object in a function static, so all tests share one provider. Tests read labels and
    // sensitivity from the submenu, activate items and compare the command lines returned by
    // NextStarted, and with FUSE mount an image to watch the items-updated signal.
    GObject parent;
    char* path;
    char* parentPath;
    gboolean directory;
};
struct TestFileInfoClass {
    GObjectClass parent;
};

// Each call returns a new GFile reference that the caller owns.
GFile* testGetLocation(NautilusFileInfo* info)
{
    return g_file_new_for_path(reinterpret_cast<TestFileInfo*>(info)->path);
}
GFile* testGetParentLocation(NautilusFileInfo* info)
{
    return g_file_new_for_path(reinterpret_cast<TestFileInfo*>(info)->parentPath);
}
gboolean testIsDirectory(NautilusFileInfo* info)
{
    return reinterpret_cast<TestFileInfo*>(info)->directory;
}
// Fills the three interface slots this fake file object answers.
void testFileInfoIfaceInit(gpointer iface, gpointer)
{
    auto* i = static_cast<NautilusFileInfoInterface*>(iface);
    i->get_location = testGetLocation;
    i->get_parent_location = testGetParentLocation;
    i->is_directory = testIsDirectory;
}
void testFileInfoFinalize(GObject* object)
{
    auto* self = reinterpret_cast<TestFileInfo*>(object);
    g_free(self->path);
    g_free(self->parentPath);
    // Chains to the parent class finalize so the GObject itself is freed after the two path
    // strings.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}
void testFileInfoClassInit(gpointer klass, gpointer)
{
    G_OBJECT_CLASS(klass)->finalize = testFileInfoFinalize;
}

// Registers the type on the first call; the static initialiser runs once even across threads. The
// GTypeInfo fields are class size, base init and finalize, class init, class finalize, class data,
// instance size, preallocs, instance init and value table.
GType testFileInfoType()
{
    static GType type = [] {
        const GTypeInfo info{sizeof(TestFileInfoClass), nullptr, nullptr, testFileInfoClassInit, nullptr, nullptr,
                             sizeof(TestFileInfo), 0, nullptr, nullptr};
        const GType t = g_type_register_static(G_TYPE_OBJECT, "KestrelTestFileInfo", &info, GTypeFlags(0));
        const GInterfaceInfo iface{testFileInfoIfaceInit, nullptr, nullptr};
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &iface);
        return t;
    }();
    return type;
}

// Returns a new reference owned by the caller; itemsFor releases it after the query. Paths go
// through encodeName to get file-system bytes.
NautilusFileInfo* fileInfo(const QString& path, const QString& parent, bool directory)
{
    auto* info = static_cast<TestFileInfo*>(g_object_new(testFileInfoType(), nullptr));
    info->path = g_strdup(QFile::encodeName(path).constData());
    info->parentPath = g_strdup(QFile::encodeName(parent).constData());
    info->directory = directory;
    return NAUTILUS_FILE_INFO(info);
}

// ---- The type module GNOME Files loads extensions into ----

using InitializeFn = void (*)(GTypeModule*);
using ListTypesFn = void (*)(const GType**, int*);
// Global because the load hook receives only the module, with no user data to carry the pointer.
InitializeFn g_initialize = nullptr;

struct TestTypeModule {
    GTypeModule parent;
};
struct TestTypeModuleClass {
    GTypeModuleClass parent;
};
// Loading the module runs the extension's initialize, which registers its types into this module.
gboolean testModuleLoad(GTypeModule* module)
{
    g_initialize(module);
    return TRUE;
}
void testModuleUnload(GTypeModule*) {}
void testTypeModuleClassInit(gpointer klass, gpointer)
{
    G_TYPE_MODULE_CLASS(klass)->load = testModuleLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = testModuleUnload;
}

// The provider of the extension, loaded once.
GObject* provider(const ShellModuleCopy& module)
{
    // The lambda runs once; a failure caches nullptr, so every later SetUp fails on its provider
    // check.
    static GObject* object = [&]() -> GObject* {
        // Set before dlopen, so the path is already in the environment when the extension's code
        // first runs.
        g_setenv("KESTREL_SHELL_MODULE", QFile::encodeName(module.path()).constData(), TRUE);
        // RTLD_NOW resolves every symbol at load so a missing one shows at once in dlerror;
        // RTLD_LOCAL keeps the extension's symbols out of later lookups.
        void* handle = dlopen(KESTREL_OUT_DIR "/libkestrel-nautilus.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return nullptr;
        }
        g_initialize = reinterpret_cast<InitializeFn>(dlsym(handle, "nautilus_module_initialize"));
        auto listTypes = reinterpret_cast<ListTypesFn>(dlsym(handle, "nautilus_module_list_types"));
        // The shutdown entry point is only checked for; it is never called.
        if (!g_initialize || !listTypes || !dlsym(handle, "nautilus_module_shutdown")) {
            ADD_FAILURE() << "the extension lacks the three entry points of a GNOME Files extension";
            return nullptr;
        }
        const GTypeInfo info{sizeof(TestTypeModuleClass), nullptr, nullptr, testTypeModuleClassInit, nullptr, nullptr,
                             sizeof(TestTypeModule), 0, nullptr, nullptr};
        const GType moduleType = g_type_register_static(G_TYPE_TYPE_MODULE, "KestrelTestTypeModule", &info, GTypeFlags(0));
        auto* typeModule = G_TYPE_MODULE(g_object_new(moduleType, nullptr));
        // Using the module triggers its load hook and so the extension's initialize; this must
        // come before asking for the type list.
        g_type_module_use(typeModule);
        const GType* types = nullptr;
        int count = 0;
        listTypes(&types, &count);
        // Exactly one type must be offered, and it must implement the menu provider interface.
        if (count != 1 || !g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER)) {
            ADD_FAILURE() << "the extension offers no menu provider";
            return nullptr;
        }
        // The provider instance is never released and lives for the rest of the process.
        return G_OBJECT(g_object_new(types[0], nullptr));
    }();
    return object;
}

struct Item {
    QString label;
    bool sensitive;
    NautilusMenuItem* item;
};

// The items for a selection: the top item's label, and its submenu's items.
QString topLabel(GList* items)
{
    char* label = nullptr;
    g_object_get(items->data, "label", &label, nullptr);
    const QString text = QString::fromUtf8(label);
    g_free(label);
    return text;
}

// The menu property returns a reference that is released at the end; an item with no menu gives an
// empty list.
std::vector<Item> submenuItems(GList* items)
{
    std::vector<Item> result;
    NautilusMenu* menu = nullptr;
    g_object_get(items->data, "menu", &menu, nullptr);
    if (!menu)
        return result;
    GList* list = nautilus_menu_get_items(menu);
    for (GList* l = list; l; l = l->next) {
        char* label = nullptr;
        gboolean sensitive = FALSE;
        g_object_get(l->data, "label", &label, "sensitive", &sensitive, nullptr);
        result.push_back({QString::fromUtf8(label), sensitive != FALSE, NAUTILUS_MENU_ITEM(l->data)});
        g_free(label);
    }
    nautilus_menu_item_list_free(list);
    g_object_unref(menu);
    return result;
}

class NautilusExtensionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The module copy stays valid for the whole test; its handle is checked next.
        module = &LoadShellModule(QStringLiteral("nautilus"), true);
        ASSERT_NE(module->handle, nullptr);
        ASSERT_NE(provider(*module), nullptr);
        // Clears what the module has recorded as started, so NextStarted sees only this test's
        // activations.
        ForgetStarted(*module);
    }
    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }
    // The list takes the references made by fileInfo and drops them once the provider has
    // answered. The caller frees the returned items; null means the provider offers nothing.
    GList* itemsFor(std::initializer_list<NautilusFileInfo*> files)
    {
        GList* list = nullptr;
        for (NautilusFileInfo* f : files)
            list = g_list_append(list, f);
        GList* items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider(*module)), list);
        g_list_free_full(list, g_object_unref);
        return items;
    }
    const ShellModuleCopy* module = nullptr;

private:
    QTemporaryDir m_dir;
};

TEST_F(NautilusExtensionTest, ImageFileGetsTheSubmenuAndItsCommandsRun)
{
    const QString wim = path(QStringLiteral("boot.wim"));
    ASSERT_TRUE(MakeImageFile(wim));
    GList* items = itemsFor({fileInfo(wim, path(QString()), false)});
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(g_list_length(items), 1u);
    EXPECT_EQ(topLabel(items), QStringLiteral("Kestrel - WIM映像处理工具"));
    std::vector<Item> sub = submenuItems(items);
    if (!sub.empty() && sub.back().label == QStringLiteral("用 Kestrel 卸载所有(T)"))
        sub.pop_back(); // images mounted elsewhere on this machine
    // Five commands remain once the optional last item is removed.
    ASSERT_EQ(sub.size(), 5u);
    EXPECT_EQ(sub[0].label, QStringLiteral("用 Kestrel 处理(S)..."));
    EXPECT_EQ(sub[1].label, QStringLiteral("解压到 \"boot/\" (E)"));
    EXPECT_EQ(sub[4].label, QStringLiteral("用 Kestrel 可写挂载(W)"));
    for (const Item& i : sub)
        EXPECT_TRUE(i.sensitive) << i.label.toStdString();

    // Activating the first item starts the program on the page option with the image and index 1.
    nautilus_menu_item_activate(sub[0].item);
    EXPECT_EQ(NextStarted(*module), (QStringList{QStringLiteral("Kestrel"), QStringLiteral("/Page"),
                                                 wim + QStringLiteral(",1")}));
    // A dialog item goes to the host program, which shows the dialog.
    nautilus_menu_item_activate(sub[2].item);
    EXPECT_EQ(NextStarted(*module), (QStringList{QStringLiteral("KestrelShell"), QStringLiteral("--pick"),
                                                 QStringLiteral("279"), wim}));
    // Freeing the top items also releases the submenu items taken from them.
    nautilus_menu_item_list_free(items);
}

TEST_F(NautilusExtensionTest, FolderItemsAndWhatGetsNone)
{
    const QString data = path(QStringLiteral("Data"));
    QDir().mkpath(data);
    // The folder shown is gone: the add-to-image item is insensitive.
    GList* items = itemsFor({fileInfo(data, path(QStringLiteral("gone")), true)});
    ASSERT_NE(items, nullptr);
    const std::vector<Item> sub = submenuItems(items);
    ASSERT_GE(sub.size(), 3u);
    EXPECT_EQ(sub[2].label, QStringLiteral("添加到 \"Data.WIM\" (C)"));
    // Only the add item depends on the parent; the item before it stays sensitive.
    EXPECT_TRUE(sub[1].sensitive);
    EXPECT_FALSE(sub[2].sensitive);
    nautilus_menu_item_list_free(items);

    const QString text = path(QStringLiteral("notes.txt"));
    QFile(text).open(QIODevice::WriteOnly);
    // A plain text file gets no items at all.
    EXPECT_EQ(itemsFor({fileInfo(text, path(QString()), false)}), nullptr);
    // A selection of two entries gets no items, even when both are the same folder.
    EXPECT_EQ(itemsFor({fileInfo(data, path(QString()), true), fileInfo(data, path(QString()), true)}), nullptr);
}

// ---- With a real FUSE mount ----

const char16_t* units(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// Counts each items-updated emission into the int passed as user data.
void countSignal(NautilusMenuProvider*, gpointer counter)
{
    ++*static_cast<int*>(counter);
}

// Runs the main loop until the provider has said `count` times that its
// items are stale, or until it is clear that it will not.
bool waitForItemsUpdated(const int& counter, int count)
{
    // At most 600 rounds of 50 ms, about 30 seconds; each round first handles every pending event
    // so the signal can be delivered.
    for (int i = 0; i < 600 && counter < count; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (counter < count)
            g_usleep(50000);
    }
    return counter >= count;
}

// The labels of the submenu only, not of the top item.
QStringList labels(GList* items)
{
    QStringList out;
    for (const Item& i : submenuItems(items))
        out << i.label;
    return out;
}

// A mount made from the menu happens in another process; GNOME Files keeps
// the items it has until told. The extension tells it when the mount table
// changes, and the items it then gives follow the file's state.
TEST_F(NautilusExtensionTest, MountChangeMakesGnomeFilesAskAgain)
{
    const QString problem = FuseProblem();
    if (!problem.isEmpty())
        GTEST_SKIP() << "FUSE mounts are not possible here: " << problem.toStdString();
    QString why;
    // Mounting needs the imaging layer bound first; the reason text tells why it failed.
    ASSERT_TRUE(BindTestImagingLayer(&why)) << why.toStdString();
    const QString wim = path(QStringLiteral("boot.wim"));
    ASSERT_TRUE(MakeImageFile(wim));
    const QString folder = path(QStringLiteral("mnt"));
    QDir().mkpath(folder);
    int updates = 0;
    GObject* object = provider(*module);
    // The provider outlives the test, so the handler must be removed, which Cleanup does even when
    // an ASSERT returns early.
    const gulong handler = g_signal_connect(object, "items-updated", G_CALLBACK(countSignal), &updates);
    struct Cleanup {
        GObject* object;
        gulong handler;
        QString folder;
        bool mounted = false;
        // If the image is still mounted and the API unmount fails, a lazy fusermount detaches the
        // folder.
        ~Cleanup()
        {
            g_signal_handler_disconnect(object, handler);
            if (mounted && !ImagingApi.WIMUnmountImage(units(folder), nullptr, 0, FALSE))
                RunTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), folder});
        }
    } cleanup{object, handler, folder};

    const QString mount = QStringLiteral("用 Kestrel 只读挂载(R)");
    const QString unmount = QStringLiteral("用 Kestrel 只读卸载(R)");
    GList* items = itemsFor({fileInfo(wim, path(QString()), false)});
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(labels(items).contains(mount)) << labels(items).join(u'|').toStdString();
    nautilus_menu_item_list_free(items);
    // Handles every pending event first, so updates queued before the mount are counted in before,
    // not as the mount's signal.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const int before = updates;

    // Mounts index 1 of the image read-only on the folder; the extension must notice it through
    // the mount table, not through this process.
    cleanup.mounted = ImagingApi.WIMMountImage(units(folder), units(wim), 1, nullptr) != FALSE;
    ASSERT_TRUE(cleanup.mounted) << "WIMMountImage failed: errno " << errno;
    ASSERT_TRUE(waitForItemsUpdated(updates, before + 1)) << "GNOME Files was not told that the items changed";
    items = itemsFor({fileInfo(wim, path(QString()), false)});
    EXPECT_TRUE(labels(items).contains(unmount)) << labels(items).join(u'|').toStdString();
    EXPECT_FALSE(labels(items).contains(mount));
    nautilus_menu_item_list_free(items);

    // The count after the mount is the baseline for the unmount's signal.
    const int mounted = updates;
    ASSERT_TRUE(ImagingApi.WIMUnmountImage(units(folder), nullptr, 0, FALSE));
    // Cleared at once so the destructor does not try a second unmount.
    cleanup.mounted = false;
    ASSERT_TRUE(waitForItemsUpdated(updates, mounted + 1)) << "the unmount was not told";
    items = itemsFor({fileInfo(wim, path(QString()), false)});
    EXPECT_TRUE(labels(items).contains(mount)) << labels(items).join(u'|').toStdString();
    nautilus_menu_item_list_free(items);
}

} // namespace

#endif
