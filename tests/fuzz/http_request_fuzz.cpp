// The HTTP request parser on arbitrary bytes: no crash, no read outside the
// input, a parse is repeatable (parsing the same bytes again, into a used
// request, gives the same request), and the end of a request in a receive
// buffer is found consistently.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_quiet.h"
#include "http/request.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  return 0;
}

namespace {

bool SameFields(const http::FieldArray& a, const http::FieldArray& b) {
  if (a.Count() != b.Count()) return false;
  for (size_t i = 0; i < a.Count(); ++i)
    if (a[i].name != b[i].name || a[i].value != b[i].value || a.Get(a[i].name) != b.Get(a[i].name)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  http::Request first;
  bool ok = first.Parse(data, size);
  http::Request again(nullptr, std::string_view("GET /used?a=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
  if (again.Parse(data, size) != ok) std::abort();
  if (first.Method() != again.Method() || first.Uri() != again.Uri() || first.Version() != again.Version() ||
      !SameFields(first.Headers(), again.Headers()) || !SameFields(first.Query(), again.Query()) ||
      !SameFields(first.Form(), again.Form()))
    std::abort();
  if (!ok && (!first.Method().empty() || first.Headers().Count() != 0)) std::abort();  // a failed parse is empty
  for (char sep : {'&', '\n'}) http::SplitEscaped({reinterpret_cast<const char*>(data), size}, sep);

  // Where a request ends in a receive buffer: inside the bytes, the head
  // closed by its empty line; the same bytes cut there give the same extent,
  // one byte fewer is not complete, and the head parses within the field cap.
  http::RequestExtent extent = http::FindRequestExtent({data, size});
  if (extent.kind == http::RequestExtent::Kind::kComplete) {
    if (extent.headLength < 4 || extent.headLength > size || extent.bodyLength > size - extent.headLength ||
        std::memcmp(data + extent.headLength - 4, "\r\n\r\n", 4) != 0)
      std::abort();
    size_t whole = extent.headLength + extent.bodyLength;
    http::RequestExtent cut = http::FindRequestExtent({data, whole});
    if (cut.kind != extent.kind || cut.headLength != extent.headLength || cut.bodyLength != extent.bodyLength)
      std::abort();
    if (http::FindRequestExtent({data, whole - 1}).kind == http::RequestExtent::Kind::kComplete) std::abort();
    http::Request request;
    if (request.Parse(data, whole) && request.Headers().Count() > http::kMaxRequestFields) std::abort();
  }
  return 0;
}
