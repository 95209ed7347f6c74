// The mapping between .NET object ids and the object handles the client sees:
// handle = id + 0x3FFFFFFF in 32-bit wrap-around arithmetic, so object id 1 is
// handle 0x40000000. One process-wide instance, created on first use.
#pragma once

#include <cstdint>

namespace dotnetinvoke {

class ClrHandleOffset {
 public:
  static ClrHandleOffset& Instance();

  uint32_t ToHandle(int32_t objectId) const { return static_cast<uint32_t>(objectId) + static_cast<uint32_t>(_offset); }
  int32_t ToObjectId(uint32_t handle) const { return static_cast<int32_t>(handle - static_cast<uint32_t>(_offset)); }

 private:
  ClrHandleOffset() = default;
  int32_t _offset = 0x3FFFFFFF;
};

}  // namespace dotnetinvoke
