// Name/value fields: query and form fields of a request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace http {

struct Field {
  std::string name;
  std::string value;
};

// Fields in insertion order. Names are compared without regard to ASCII case;
// a repeated name joins its values with "," and keeps its first spelling.
// Lookups by name take constant time (an index by lower-cased name), so a
// head of many fields costs time in proportion to its size.
class FieldArray {
 public:
  // False, storing nothing, when the name or the value is empty. When a field
  // of that name exists its value becomes old + "," + new; otherwise a new
  // field is appended. True otherwise.
  bool Set(std::string_view name, std::string_view value);
  // The value of the first field of that name; empty when there is none.
  std::string Get(std::string_view name) const;
  // True when a field of that name exists.
  bool Has(std::string_view name) const;

  size_t Count() const { return _fields.size(); }
  bool IsEmpty() const { return _fields.empty(); }
  // REQUIRES: index < Count().
  const Field& operator[](size_t index) const { return _fields[index]; }
  // REQUIRES: index < Count().
  void RemoveAt(size_t index);
  void Clear() {
    _fields.clear();
    _index.clear();
  }

  std::vector<Field>::const_iterator begin() const { return _fields.begin(); }
  std::vector<Field>::const_iterator end() const { return _fields.end(); }

 private:
  // The field's position, or Count() when there is none.
  size_t Find(std::string_view name) const;

  std::vector<Field> _fields;
  // Lower-cased name -> position in _fields.
  std::unordered_map<std::string, size_t> _index;
};

// ASCII case-insensitive equality, as used for field and header names.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace http
