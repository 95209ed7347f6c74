/*
 * Keeps name/value fields in a vector in insertion order, plus a hash map from each lower-cased
 * name to its vector position so that Set, Get and Has find a name without a scan. Set, RemoveAt
 * and Clear each update both containers, so every map entry points at the field whose lower-cased
 * name it holds.
 */
#include "http/field.h"

#include <algorithm>

namespace http {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

size_t FieldArray::Find(std::string_view name) const {
  const auto found = _index.find(LowerAscii(name));
  return found == _index.end() ? _fields.size() : found->second;
}

bool FieldArray::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return false;
  // try_emplace inserts only for a new name, claiming the position the push_back below fills; a
  // repeated name keeps its existing position.
  const auto [entry, added] = _index.try_emplace(LowerAscii(name), _fields.size());
  if (added) {
    _fields.push_back(Field{std::string(name), std::string(value)});
  } else {
    _fields[entry->second].value.append(",").append(value);
  }
  return true;
}

std::string FieldArray::Get(std::string_view name) const {
  const size_t at = Find(name);
  return at == _fields.size() ? std::string() : _fields[at].value;
}

bool FieldArray::Has(std::string_view name) const { return Find(name) != _fields.size(); }

void FieldArray::RemoveAt(size_t index) {
  _index.erase(LowerAscii(_fields[index].name));
  _fields.erase(_fields.begin() + static_cast<std::ptrdiff_t>(index));
  // Every later field moved down one, so its entry drops by one: removing 1 of fields 0, 1, 2
  // turns entry 2 into 1.
  for (auto& [key, at] : _index)
    if (at > index) --at;
}

}  // namespace http
