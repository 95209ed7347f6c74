#include "http/field.h"

#include <algorithm>

namespace http {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::vector<Field>::iterator FieldArray::Find(std::string_view name) {
  return std::find_if(_fields.begin(), _fields.end(), [name](const Field& f) { return EqualsNoCase(f.name, name); });
}

std::vector<Field>::const_iterator FieldArray::Find(std::string_view name) const {
  return std::find_if(_fields.begin(), _fields.end(), [name](const Field& f) { return EqualsNoCase(f.name, name); });
}

bool FieldArray::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return false;
  auto found = Find(name);
  if (found == _fields.end()) {
    _fields.push_back(Field{std::string(name), std::string(value)});
  } else {
    found->value.append(",").append(value);
  }
  return true;
}

std::string FieldArray::Get(std::string_view name) const {
  auto found = Find(name);
  return found == _fields.end() ? std::string() : found->value;
}

bool FieldArray::Has(std::string_view name) const { return Find(name) != _fields.end(); }

void FieldArray::RemoveAt(size_t index) { _fields.erase(_fields.begin() + static_cast<std::ptrdiff_t>(index)); }

}  // namespace http
