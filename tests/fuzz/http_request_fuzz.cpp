// The HTTP request parser on arbitrary bytes: no crash, no read outside the
// input, and a parse is repeatable (parsing the same bytes again, into a used
// request, gives the same request).
#include <cstdint>
#include <cstdlib>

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
  return 0;
}
