#include "protocol/protocol-clipboard.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

#include "protocol/protocol.h"
#include "shell/clipboard.h"
#include "util/buffer.h"
#include "util/log.h"
#include "worker.h"

namespace {

constexpr const char* kTrue = "{\"response\": true}";
constexpr const char* kFalse = "{\"response\": false}";

// One worker's clipboard operation is never mixed with another's.
std::mutex g_clipboardLock;

std::string GetText() {
  ui::ClipboardProvider* clipboard = ui::GetClipboardProvider();
  std::optional<std::string> text = clipboard ? clipboard->GetText() : std::nullopt;
  if (!text || text->size() > ui::kMaxClipboardText) return nlohmann::json{{"retCode", false}}.dump();
  // Narrow text ends at its first NUL.
  text->resize(std::min(text->size(), text->find('\0')));
  return nlohmann::json{{"retCode", true}, {"text", *text}}.dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace);
}

std::string SetText(util::BufferReader& reader) {
  std::string text;
  if (!reader.GetString(&text)) return kFalse;
  VNT_LOG_DEBUG("\tparameters - text:'%s'", text.c_str());
  ui::ClipboardProvider* clipboard = ui::GetClipboardProvider();
  return clipboard && clipboard->SetText(text) ? kTrue : kFalse;
}

std::string IsTextPresent() {
  ui::ClipboardProvider* clipboard = ui::GetClipboardProvider();
  return clipboard && clipboard->HasText() ? kTrue : kFalse;
}

}  // namespace

uint8_t* rurClipboardHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  uint16_t alias = worker ? worker->GetAlias() : 0;
  uint16_t method = 0;
  reader->GetUShort(&method);  // a missing method reads as 0 and gets no reply
  std::string reply;
  {
    std::lock_guard<std::mutex> guard(g_clipboardLock);
    switch (method) {
      case kClipboardGetText:
        VNT_LOG_DEBUG("CLIPBOARD|GET TEXT[%hu]", alias);
        reply = GetText();
        break;
      case kClipboardSetText:
        VNT_LOG_DEBUG("CLIPBOARD|SET TEXT[%hu]", alias);
        reply = SetText(*reader);
        break;
      case kClipboardIsTextPresent:
        VNT_LOG_DEBUG("CLIPBOARD|IS TEXT PRESENT[%hu]", alias);
        reply = IsTextPresent();
        break;
      default:
        return nullptr;
    }
  }
  VNT_LOG_DEBUG("\texit - response:'%s'", reply.c_str());
  return rurTextReply(reply, length);
}
