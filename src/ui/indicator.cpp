#include "ui/indicator.h"

#include <fcntl.h>
#include <unistd.h>

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "platform/lazylib.h"
#include "shell/private-folder.h"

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
  AppIndicator* indicator = api->app_indicator_new(kIconName, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return nullptr;
  if (!iconFolder.empty()) api->app_indicator_set_icon_theme_path(indicator, iconFolder.c_str());
  api->app_indicator_set_icon_full(indicator, kIconName, "Ventaro Desktop");
  api->app_indicator_set_menu(indicator, menu);
  if (secondaryTarget) api->app_indicator_set_secondary_activate_target(indicator, secondaryTarget);
  api->app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Indicator>(new Indicator(indicator));
}

Indicator::~Indicator() {
  if (const IndicatorApi* api = Api()) api->app_indicator_set_status(static_cast<AppIndicator*>(_indicator), APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(_indicator);
}

void Indicator::SetTitle(const std::string& title) {
  Api()->app_indicator_set_title(static_cast<AppIndicator*>(_indicator), title.c_str());
}

}  // namespace ui
