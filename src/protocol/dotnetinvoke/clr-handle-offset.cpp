/*
 * Hands out the one process-wide ClrHandleOffset, created on first use.
 */
#include "protocol/dotnetinvoke/clr-handle-offset.h"

namespace dotnetinvoke {

ClrHandleOffset& ClrHandleOffset::Instance() {
  // Thread-safe local static initialisation; never deleted, so it outlives static destruction.
  static ClrHandleOffset* instance = new ClrHandleOffset();
  return *instance;
}

}  // namespace dotnetinvoke
