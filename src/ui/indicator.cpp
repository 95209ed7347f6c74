#include "ui/indicator.h"

#include <fcntl.h>
#include <unistd.h>

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cstdio>

#include "platform/lazylib.h"
#include "shell/private-folder.h"
#include "util/log.h"

namespace ui {

extern const unsigned char kProgramIconPng[];
extern const unsigned long kProgramIconPngSize;

namespace {

// The entry points we use, typed by the library's own header.
#define VNT_INDICATOR_FUNCTIONS(X)               \
  X(app_indicator_new)                           \
  X(app_indicator_set_status)                    \
  X(app_indicator_set_menu)                      \
  X(app_indicator_set_title)                     \
  X(app_indicator_set_icon_theme_path)           \
  X(app_indicator_set_icon_full)                 \
  X(app_indicator_set_secondary_activate_target)

struct IndicatorApi {
  VNT_INDICATOR_FUNCTIONS(VNT_LAZY_MEMBER)
};

// Loaded once, on first use; the library stays loaded for the process.
VNT_LAZY_LOADER(IndicatorApi, Api, "libayatana-appindicator3.so.1", VNT_INDICATOR_FUNCTIONS)

constexpr const char* kIconName = "vntdesktop";

// The watcher normally takes an item within milliseconds; the pause before
// replacing one that it has not taken doubles from the first to the last
// value, for at most kTries indicators.
constexpr unsigned kFirstCheckMs = 1000;
constexpr unsigned kLastCheckMs = 16000;
constexpr unsigned kTries = 6;

// Hosts take an indicator's image from a file: the program icon is written
// to a private folder (replaced whole, so that a host never reads half of it).
// Returns the folder, empty when it could not be written.
std::string WriteIconFolder() {
  const auto runtime = PrivateRuntimeFolder();
  if (!runtime) return {};
  const std::string folder = *runtime + "/vntdesktop-icons";
  if (!EnsurePrivateFolder(folder)) return {};
  const std::string target = folder + "/" + kIconName + ".png";
  const std::string partial = folder + "/." + kIconName + "." + std::to_string(::getpid());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const bool written = ::write(fd, kProgramIconPng, kProgramIconPngSize) == static_cast<ssize_t>(kProgramIconPngSize);
  ::close(fd);
  if (!written || std::rename(partial.c_str(), target.c_str()) != 0) {
    ::unlink(partial.c_str());
    return {};
  }
  return folder;
}

}  // namespace

bool Indicator::IsAvailable() { return Api() != nullptr; }

std::unique_ptr<Indicator> Indicator::Create(GtkMenu* menu, GtkWidget* secondaryTarget,
                                             std::function<void()> onGiveUp) {
  if (!Api()) return nullptr;
  std::unique_ptr<Indicator> indicator(new Indicator(menu, secondaryTarget, std::move(onGiveUp)));
  indicator->_iconFolder = WriteIconFolder();
  if (!indicator->Build()) return nullptr;
  indicator->ScheduleCheck(kFirstCheckMs);
  return indicator;
}

Indicator::~Indicator() {
  if (_check) g_source_remove(_check);
  Drop();
}

void Indicator::SetTitle(const std::string& title) {
  _title = title;
  if (_indicator) Api()->app_indicator_set_title(static_cast<AppIndicator*>(_indicator), title.c_str());
}

bool Indicator::Build() {
  const IndicatorApi* api = Api();
  AppIndicator* indicator = api->app_indicator_new(kIconName, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return false;
  _indicator = indicator;
  // Emitted with TRUE once the watcher has answered the item's registration.
  void (*onConnection)(AppIndicator*, gboolean, gpointer) = [](AppIndicator*, gboolean connected, gpointer self) {
    auto* owner = static_cast<Indicator*>(self);
    if (!connected || owner->_registered) return;
    owner->_registered = true;
    if (owner->_check) g_source_remove(owner->_check);
    owner->_check = 0;
  };
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(onConnection), this);
  if (!_iconFolder.empty()) api->app_indicator_set_icon_theme_path(indicator, _iconFolder.c_str());
  api->app_indicator_set_icon_full(indicator, kIconName, "Ventaro Desktop");
  if (!_title.empty()) api->app_indicator_set_title(indicator, _title.c_str());
  api->app_indicator_set_menu(indicator, _menu);
  if (_secondaryTarget) api->app_indicator_set_secondary_activate_target(indicator, _secondaryTarget);
  api->app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

void Indicator::Drop() {
  auto* indicator = static_cast<AppIndicator*>(_indicator);
  if (!indicator) return;
  _indicator = nullptr;
  g_signal_handlers_disconnect_by_data(indicator, this);
  Api()->app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  // An indicator that never reached the watcher may hold a reference to
  // itself, and with it its object path on the bus, which a successor of
  // the same id needs: it is disposed, not only released. The library's
  // dispose frees the menu server without forgetting it (a second dispose,
  // at the last release, would free it again): it forgets it first.
  g_object_set(indicator, "dbus-menu-server", nullptr, nullptr);
  g_object_run_dispose(G_OBJECT(indicator));
  g_object_unref(indicator);
}

void Indicator::ScheduleCheck(unsigned delayMs) {
  _delayMs = delayMs;
  _check = g_timeout_add(delayMs, [](gpointer self) -> gboolean {
    static_cast<Indicator*>(self)->Check();
    return G_SOURCE_REMOVE;
  }, this);
}

void Indicator::Check() {
  _check = 0;
  if (_registered || !_indicator) return;
  // Connected: the library has its watcher and has asked it to take the
  // item; from there it registers, or falls back to a status icon itself.
  gboolean connected = FALSE;
  g_object_get(_indicator, "connected", &connected, nullptr);
  if (connected) return;
  if (_tries >= kTries) {
    VNT_LOG_WARNING("The tray has not taken the indicator after %u tries", _tries);
    if (_onGiveUp) _onGiveUp();  // may destroy this object
    return;
  }
  VNT_LOG_WARNING("The tray has not taken the indicator within %u ms: trying a new one", _delayMs);
  Drop();
  ++_tries;
  if (!Build()) {
    VNT_LOG_WARNING("Could not make a new indicator");
    if (_onGiveUp) _onGiveUp();  // may destroy this object
    return;
  }
  ScheduleCheck(std::min(_delayMs * 2, kLastCheckMs));
}

}  // namespace ui
