#include "ui/indicator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <mutex>

#include "shell/private_folder.h"

namespace ui {

extern const unsigned char kProgramIconPng[];
extern const unsigned long kProgramIconPngSize;

namespace {

// The entry points we use, typed by the library's own header.
struct IndicatorApi {
  decltype(&app_indicator_new) create = nullptr;
  decltype(&app_indicator_set_status) setStatus = nullptr;
  decltype(&app_indicator_set_menu) setMenu = nullptr;
  decltype(&app_indicator_set_title) setTitle = nullptr;
  decltype(&app_indicator_set_icon_theme_path) setIconThemePath = nullptr;
  decltype(&app_indicator_set_icon_full) setIcon = nullptr;
  decltype(&app_indicator_set_secondary_activate_target) setSecondaryTarget = nullptr;
};

template <typename F>
bool Bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(library, name));
  return slot != nullptr;
}

// Loaded once, on first use; the library stays loaded for the process.
const IndicatorApi* Api() {
  static std::once_flag once;
  static IndicatorApi api;
  static bool loaded = false;
  std::call_once(once, [] {
    void* library = ::dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    loaded = Bind(library, "app_indicator_new", api.create) &&
             Bind(library, "app_indicator_set_status", api.setStatus) &&
             Bind(library, "app_indicator_set_menu", api.setMenu) &&
             Bind(library, "app_indicator_set_title", api.setTitle) &&
             Bind(library, "app_indicator_set_icon_theme_path", api.setIconThemePath) &&
             Bind(library, "app_indicator_set_icon_full", api.setIcon) &&
             Bind(library, "app_indicator_set_secondary_activate_target", api.setSecondaryTarget);
  });
  return loaded ? &api : nullptr;
}

constexpr const char* kIconName = "vntdesktop";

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

std::unique_ptr<Indicator> Indicator::Create(GtkMenu* menu, GtkWidget* secondaryTarget) {
  const IndicatorApi* api = Api();
  if (!api) return nullptr;
  const std::string iconFolder = WriteIconFolder();
  AppIndicator* indicator = api->create(kIconName, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return nullptr;
  if (!iconFolder.empty()) api->setIconThemePath(indicator, iconFolder.c_str());
  api->setIcon(indicator, kIconName, "Ventaro Desktop");
  api->setMenu(indicator, menu);
  if (secondaryTarget) api->setSecondaryTarget(indicator, secondaryTarget);
  api->setStatus(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Indicator>(new Indicator(indicator));
}

Indicator::~Indicator() {
  if (const IndicatorApi* api = Api()) api->setStatus(static_cast<AppIndicator*>(_indicator), APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(_indicator);
}

void Indicator::SetTitle(const std::string& title) {
  Api()->setTitle(static_cast<AppIndicator*>(_indicator), title.c_str());
}

}  // namespace ui
