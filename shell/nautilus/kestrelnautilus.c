/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The GNOME Files extension: for one selected image file or folder, the
 * Kestrel submenu of libKestrelShell.so in the context menu itself, greyed
 * items insensitive, the chosen item run through the module. */
#define _GNU_SOURCE
#include "shell/module/kestrelshell.h"

#include <nautilus-extension.h>
#include <gio/gunixmounts.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

/* Identifiers handed to QueryContextMenu: starting at 1 makes item.id - 1 the entry offset, and
   the top of 0x7FFF keeps every offset below the 0x10000 limit the module accepts for a verb. */
#define KESTREL_FIRST_ID 1u
#define KESTREL_LAST_ID 0x7FFFu

/* ---- The module, loaded once ---- */

typedef struct ShellModuleApi {
    /* Non-null only once every export below resolved, so it doubles as the loaded flag; the
       library is never closed after that. */
    void *handle;
    HRESULT (*getClassObject)(const CLSID *, const IID *, void **);
    int (*menuCount)(const KestrelMenu *);
    int (*menuItemAt)(const KestrelMenu *, int, KestrelMenuItem *);
    KestrelMenu *(*menuCreate)(void);
    void (*menuDestroy)(KestrelMenu *);
} ShellModuleApi;

static ShellModuleApi module_api;

/* The module lies beside this extension's own file (the extension folder
 * holds a link to it, which is followed); KESTREL_SHELL_MODULE names another. */
static char *module_path(void)
{
    /* The environment variable wins; then a libKestrelShell.so next to this file; then the
       built-in default path. */
    const char *named = g_getenv("KESTREL_SHELL_MODULE");
    if (named && *named)
        return g_strdup(named);
    Dl_info info;
    /* dladdr on one of this file's own functions gives the path this extension was loaded from,
       and realpath resolves it to the real file. */
    if (dladdr((void *)&module_path, &info) && info.dli_fname) {
        char *real = realpath(info.dli_fname, NULL);
        if (real) {
            char *folder = g_path_get_dirname(real);
            char *path = g_build_filename(folder, "libKestrelShell.so", NULL);
            free(real);
            g_free(folder);
            if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
                return path;
            g_free(path);
        }
    }
    return g_strdup(KESTREL_SHELL_MODULE_DEFAULT);
}

static gboolean load_module(void)
{
    /* Loaded at most once; after a failure module_api stays zeroed, so the next menu request tries
       again. */
    if (module_api.handle)
        return TRUE;
    char *path = module_path();
    /* RTLD_NOW resolves every symbol while loading, so a missing dependency fails here rather than
       inside a menu call; RTLD_LOCAL keeps the module's symbols out of the global namespace. */
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        g_warning("Kestrel: cannot load %s: %s", path, dlerror());
    g_free(path);
    if (!handle)
        return FALSE;
    /* The casts store dlsym's object pointers into the function pointer fields, the usual POSIX
       way. */
    ShellModuleApi api = {handle, NULL, NULL, NULL, NULL, NULL};
    *(void **)&api.getClassObject = dlsym(handle, "DllGetClassObject");
    *(void **)&api.menuCount = dlsym(handle, "KestrelMenuCount");
    *(void **)&api.menuItemAt = dlsym(handle, "KestrelMenuItemAt");
    *(void **)&api.menuCreate = dlsym(handle, "KestrelMenuCreate");
    *(void **)&api.menuDestroy = dlsym(handle, "KestrelMenuDestroy");
    /* All five exports are needed; with one missing the library is closed again and nothing is
       kept. */
    if (!api.getClassObject || !api.menuCount || !api.menuItemAt || !api.menuCreate || !api.menuDestroy) {
        g_warning("Kestrel: the module lacks its exports");
        dlclose(handle);
        return FALSE;
    }
    module_api = api;
    return TRUE;
}

static IShellExtInit *create_object(void)
{
    static const CLSID clsid = KESTREL_SHELL_CLSID_INIT;
    static const IID factory_iid = IID_ICLASSFACTORY_INIT;
    static const IID init_iid = IID_ISHELLEXTINIT_INIT;
    IClassFactory *factory = NULL;
    /* The factory is only a step: it is released as soon as the object exists, and the object
       keeps its own reference. */
    if (module_api.getClassObject(&clsid, &factory_iid, (void **)&factory) != S_OK || !factory)
        return NULL;
    IShellExtInit *object = NULL;
    /* Any result other than S_OK yields NULL. */
    if (factory->lpVtbl->CreateInstance(factory, NULL, &init_iid, (void **)&object) != S_OK)
        object = NULL;
    factory->lpVtbl->Release(factory);
    return object;
}

/* ---- Menu items ---- */

/* Each item holds a reference on the menu interface until GNOME Files drops it. */
typedef struct ItemCommand {
    /* Reference taken in build_items and given back by item_command_free. */
    IContextMenu *menu;
    /* Index into the module's menu entries, passed back as the integer verb. */
    guint offset;
} ItemCommand;

static void item_command_free(gpointer data)
{
    ItemCommand *command = data;
    /* Runs as the destroy notifier of the item's data, when the item is finalised. */
    command->menu->lpVtbl->Release(command->menu);
    g_free(command);
}

static void on_activate(NautilusMenuItem *item, gpointer user_data)
{
    (void)user_data;
    /* Without the attached command the activation does nothing. */
    ItemCommand *command = g_object_get_data(G_OBJECT(item), "kestrel-command");
    if (!command)
        return;
    KestrelInvokeCommandInfo info;
    /* Zeroed so every field the module does not read is null, with cbSize giving the struct's
       size. */
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.lpVerb = KESTREL_MAKEINTVERB(command->offset);
    /* The module runs the command or starts another program for it; its result is not reported
       here. */
    command->menu->lpVtbl->InvokeCommand(command->menu, &info);
}

/* "&" marks an access key in the module's texts; GNOME Files shows none. */
static char *label_text(const char *text)
{
    GString *label = g_string_new(NULL);
    /* A lone & is dropped and && becomes one &: "E&xtract" gives "Extract", "A && B" gives "A &
       B". */
    for (const char *p = text; *p; ++p) {
        if (*p == '&') {
            if (p[1] != '&')
                continue;
            ++p;
        }
        g_string_append_c(label, *p);
    }
    return g_string_free(label, FALSE);
}

static gboolean is_image_file_name(const char *name)
{
    /* Only the part from the last dot counts, compared without case: "disk.install.WIM" matches,
       and a name without a dot never does. */
    const char *dot = name ? strrchr(name, '.') : NULL;
    return dot && (g_ascii_strcasecmp(dot, ".wim") == 0 || g_ascii_strcasecmp(dot, ".swm") == 0 ||
                   g_ascii_strcasecmp(dot, ".esd") == 0);
}

static GList *build_items(IContextMenu *context, const KestrelMenu *menu)
{
    /* The top menu holds the popup and a separator; the item carrying a submenu is taken as the
       popup, and if several do, the last one found wins. */
    const KestrelMenu *items = NULL;
    KestrelMenuItem popup;
    memset(&popup, 0, sizeof popup);
    for (int i = 0; i < module_api.menuCount(menu); ++i) {
        KestrelMenuItem item;
        if (module_api.menuItemAt(menu, i, &item) && item.submenu) {
            popup = item;
            items = item.submenu;
        }
    }
    if (!items)
        return NULL;
    /* Falls back to the plain name when the popup has no text. */
    char *top_label = label_text(popup.text ? popup.text : "Kestrel");
    NautilusMenuItem *top = nautilus_menu_item_new("Kestrel::Menu", top_label, NULL, NULL);
    g_free(top_label);
    NautilusMenu *submenu = nautilus_menu_new();
    for (int i = 0; i < module_api.menuCount(items); ++i) {
        KestrelMenuItem item;
        /* Separators have null text and are skipped. */
        if (!module_api.menuItemAt(items, i, &item) || !item.text)
            continue;
        /* Reverses the numbering of QueryContextMenu: identifier 1 is offset 0. */
        const guint offset = item.id - KESTREL_FIRST_ID;
        char name[64];
        /* The offset in the name keeps each item's name distinct within the menu. */
        g_snprintf(name, sizeof name, "Kestrel::Item%u", offset);
        char *label = label_text(item.text);
        NautilusMenuItem *entry = nautilus_menu_item_new(name, label, NULL, NULL);
        g_free(label);
        /* Greyed or disabled items appear but cannot be activated. */
        g_object_set(entry, "sensitive", (item.flags & (KMF_GRAYED | KMF_DISABLED)) == 0, NULL);
        ItemCommand *command = g_new0(ItemCommand, 1);
        /* One reference per item, so the menu object outlives get_file_items' own releases for as
           long as any item exists. */
        context->lpVtbl->AddRef(context);
        command->menu = context;
        command->offset = offset;
        g_object_set_data_full(G_OBJECT(entry), "kestrel-command", command, item_command_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_activate), NULL);
        nautilus_menu_append_item(submenu, entry);
        /* The menu holds its own reference after the append; this one is dropped, as is the
           submenu's after it is attached. */
        g_object_unref(entry);
    }
    nautilus_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    return g_list_append(NULL, top);
}

static GList *get_file_items(NautilusMenuProvider *provider, GList *files)
{
    (void)provider;
    /* Only a selection of exactly one file or folder gets the submenu. */
    if (!files || files->next)
        return NULL;
    NautilusFileInfo *file = files->data;
    GFile *location = nautilus_file_info_get_location(file);
    /* Files without a local path, such as remote ones, have none and get no items. */
    char *path = location ? g_file_get_path(location) : NULL;
    g_clear_object(&location);
    if (!path)
        return NULL;
    /* Folders always qualify; plain files only with an image extension. */
    if (!nautilus_file_info_is_directory(file) && !is_image_file_name(path)) {
        g_free(path);
        return NULL;
    }
    GFile *parent = nautilus_file_info_get_parent_location(file);
    /* The parent folder stands for the folder being shown; a NULL parent lets the module use the
       selection's own folder instead. */
    char *folder = parent ? g_file_get_path(parent) : NULL;
    g_clear_object(&parent);

    GList *result = NULL;
    IShellExtInit *init = load_module() ? create_object() : NULL;
    if (init) {
        static const IID menu_iid = IID_ICONTEXTMENU_INIT;
        const char *paths[] = {path};
        const KestrelDataObject data = {1, paths};
        IContextMenu *context = NULL;
        KestrelMenu *menu = module_api.menuCreate();
        /* Each step runs only if the one before succeeded; QueryContextMenu must return a positive
           count of identifiers, so a menu with nothing added, or an error, gives no items. */
        if (menu && init->lpVtbl->Initialize(init, folder, &data, NULL) == S_OK &&
            init->lpVtbl->QueryInterface(init, &menu_iid, (void **)&context) == S_OK &&
            context->lpVtbl->QueryContextMenu(context, menu, 0, KESTREL_FIRST_ID, KESTREL_LAST_ID, 0) > 0)
            result = build_items(context, menu);
        if (context)
            context->lpVtbl->Release(context);
        /* Also reached with a NULL menu, which KestrelMenuDestroy accepts, as deleting a null
           pointer does nothing. */
        module_api.menuDestroy(menu);
        /* When items were built, the object survives this release through the references they
           hold. */
        init->lpVtbl->Release(init);
    }
    g_free(folder);
    g_free(path);
    return result;
}

/* ---- The provider type ---- */

/* GNOME Files keeps the items of a selection until the selection changes or
 * the provider says they are stale. Mount items depend on the system's
 * mounts, which a menu command itself changes in another process: every
 * change of the mount table marks the items stale. */
typedef struct {
    GObject parent_instance;
    /* The shared monitor from g_unix_mount_monitor_get, held with one reference until dispose. */
    GUnixMountMonitor *mounts;
} KestrelMenuProvider;
typedef struct {
    GObjectClass parent_class;
} KestrelMenuProviderClass;

static void kestrel_menu_provider_iface_init(gpointer iface, gpointer data)
{
    (void)data;
    ((NautilusMenuProviderInterface *)iface)->get_file_items = get_file_items;
}

static GType kestrel_menu_provider_type;
static GObjectClass *kestrel_menu_provider_parent_class;

static void on_mounts_changed(GUnixMountMonitor *monitor, gpointer provider)
{
    (void)monitor;
    /* Asks GNOME Files to request the items again, so mount-dependent entries follow the new
       table. */
    nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(provider));
}

static void kestrel_menu_provider_dispose(GObject *object)
{
    KestrelMenuProvider *self = (KestrelMenuProvider *)object;
    /* dispose may run more than once; clearing the field makes later runs skip this. */
    if (self->mounts) {
        g_signal_handlers_disconnect_by_data(self->mounts, self);
        g_clear_object(&self->mounts);
    }
    /* The parent's dispose runs last, after this object's own references are gone. */
    kestrel_menu_provider_parent_class->dispose(object);
}

static void kestrel_menu_provider_class_init(gpointer klass, gpointer data)
{
    (void)data;
    /* Kept so dispose can chain to the parent class. */
    kestrel_menu_provider_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->dispose = kestrel_menu_provider_dispose;
}

static void kestrel_menu_provider_init(GTypeInstance *instance, gpointer klass)
{
    (void)klass;
    KestrelMenuProvider *self = (KestrelMenuProvider *)instance;
    /* Signalled in the main context of the thread that made the provider:
     * GNOME Files' own. */
    self->mounts = g_unix_mount_monitor_get();
    g_signal_connect(self->mounts, "mounts-changed", G_CALLBACK(on_mounts_changed), self);
}

static void register_type(GTypeModule *type_module)
{
    /* Positional GTypeInfo: class size, no base init or finalize, class_init, no class finalize or
       data, instance size, no preallocation, instance_init, no value table. */
    static const GTypeInfo info = {
        sizeof(KestrelMenuProviderClass), NULL, NULL, kestrel_menu_provider_class_init, NULL, NULL,
        sizeof(KestrelMenuProvider),      0,    kestrel_menu_provider_init,           NULL};
    static const GInterfaceInfo menu_provider = {kestrel_menu_provider_iface_init, NULL, NULL};
    /* Registered through the type module as a dynamic type; the id is kept for
       nautilus_module_list_types, which must run after this. */
    kestrel_menu_provider_type =
        g_type_module_register_type(type_module, G_TYPE_OBJECT, "KestrelMenuProvider", &info, 0);
    g_type_module_add_interface(type_module, kestrel_menu_provider_type, NAUTILUS_TYPE_MENU_PROVIDER, &menu_provider);
}

__attribute__((visibility("default"))) void nautilus_module_initialize(GTypeModule *module)
{
    register_type(module);
}

__attribute__((visibility("default"))) void nautilus_module_shutdown(void)
{
    /* The module stays loaded: its objects may outlive the extension's use. */
}

__attribute__((visibility("default"))) void nautilus_module_list_types(const GType **types, int *num_types)
{
    /* Static, as the caller keeps the pointer after the call returns. */
    static GType list[1];
    list[0] = kestrel_menu_provider_type;
    *types = list;
    *num_types = 1;
}
