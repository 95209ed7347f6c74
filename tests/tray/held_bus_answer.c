// Preloaded into the program by the tray tests: the indicator library's own
// request for the session bus (g_bus_get, started beside its watch on the
// StatusNotifierWatcher name) is held until that watch has seen the watcher,
// the order in which libayatana-appindicator never registers its item. Only
// the library's first request is held; its answer is then, by
// VNT_HELD_BUS_ANSWER:
//   late   the real connection, as from a bus that answered slowly
//   error  an error, as from a bus that did not accept the connection yet
// Everything else goes straight to GLib.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef void (*BusGetFn)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
typedef guint (*WatchNameFn)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                             GBusNameVanishedCallback, gpointer, GDestroyNotify);

static BusGetFn RealBusGet(void) { return (BusGetFn)dlsym(RTLD_NEXT, "g_bus_get"); }

static gboolean FromIndicatorLibrary(gpointer function) {
  Dl_info info;
  return dladdr(function, &info) && info.dli_fname && strstr(info.dli_fname, "libayatana-appindicator");
}

// The held request (GUI thread only, like the library's calls).
static struct {
  gboolean done;  // the first request was seen (held or let through)
  gboolean held;
  GBusType type;
  GCancellable* cancellable;
  GAsyncReadyCallback callback;
  gpointer data;
} g_held;

static void Release(void) {
  if (!g_held.held) return;
  g_held.held = FALSE;
  const char* answer = g_getenv("VNT_HELD_BUS_ANSWER");
  if (answer && strcmp(answer, "error") == 0) {
    GTask* task = g_task_new(NULL, g_held.cancellable, g_held.callback, g_held.data);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "held: the bus refused the connection");
    g_object_unref(task);
  } else {
    RealBusGet()(g_held.type, g_held.cancellable, g_held.callback, g_held.data);
  }
  g_clear_object(&g_held.cancellable);
}

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  if (!g_held.done && FromIndicatorLibrary((gpointer)callback)) {
    g_held.done = TRUE;
    g_held.held = TRUE;
    g_held.type = type;
    g_held.cancellable = cancellable ? g_object_ref(cancellable) : NULL;
    g_held.callback = callback;
    g_held.data = data;
    return;
  }
  RealBusGet()(type, cancellable, callback, data);
}

// The library's watch, with its handlers run first and the held request
// answered after them.
typedef struct {
  GBusNameAppearedCallback appeared;
  GBusNameVanishedCallback vanished;
  gpointer data;
  GDestroyNotify free;
} Watch;

static void OnAppeared(GDBusConnection* connection, const gchar* name, const gchar* owner, gpointer data) {
  Watch* watch = data;
  if (watch->appeared) watch->appeared(connection, name, owner, watch->data);
  Release();
}

static void OnVanished(GDBusConnection* connection, const gchar* name, gpointer data) {
  Watch* watch = data;
  if (watch->vanished) watch->vanished(connection, name, watch->data);
  Release();
}

static void FreeWatch(gpointer data) {
  Watch* watch = data;
  if (watch->free) watch->free(watch->data);
  g_free(watch);
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags, GBusNameAppearedCallback appeared,
                       GBusNameVanishedCallback vanished, gpointer data, GDestroyNotify free) {
  WatchNameFn real = (WatchNameFn)dlsym(RTLD_NEXT, "g_bus_watch_name");
  if (!FromIndicatorLibrary(appeared ? (gpointer)appeared : (gpointer)vanished))
    return real(type, name, flags, appeared, vanished, data, free);
  Watch* watch = g_new0(Watch, 1);
  watch->appeared = appeared;
  watch->vanished = vanished;
  watch->data = data;
  watch->free = free;
  return real(type, name, flags, OnAppeared, OnVanished, watch, FreeWatch);
}
