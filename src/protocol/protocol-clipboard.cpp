#include "protocol/protocol-clipboard.h"

#include <mutex>
#include <string>
#include <type_traits>

#include "protocol/protocol.h"
#include "shell/clipboard.h"
#include "util/buffer.h"
#include "util/json.h"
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
  if (!text || text->size() > ui::kMaxClipboardText) return util::JsonText({{"retCode", false}});
  // Narrow text ends at its first NUL.
  text->resize(std::min(text->size(), text->find('\0')));
  return util::JsonText({{"retCode", true}, {"text", *text}});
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

// A method under the clipboard lock; its text reply is sent with its NUL.
template <auto Method>
uint8_t* Locked(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string reply;
  {
    std::lock_guard<std::mutex> guard(g_clipboardLock);
    if constexpr (std::is_invocable_v<decltype(Method), util::BufferReader&>) {
      reply = Method(*reader);
    } else {
      reply = Method();
    }
  }
  return rurLoggedTextReply(reply, length);
}

constexpr ServiceMethod kMethods[] = {
    {kClipboardGetText, "CLIPBOARD|GET TEXT", Locked<GetText>},
    {kClipboardSetText, "CLIPBOARD|SET TEXT", Locked<SetText>},
    {kClipboardIsTextPresent, "CLIPBOARD|IS TEXT PRESENT", Locked<IsTextPresent>},
};

}  // namespace

uint8_t* rurClipboardHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  // A request that ends before its method gets no reply.
  return rurRunMethod({kMethods}, worker, reader, length);
}
