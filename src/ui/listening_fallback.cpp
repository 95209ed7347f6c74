// Stand-ins for the listening control until the session layer is built in.
#include "ui/listening.h"

__attribute__((weak)) bool rurStartListening(const char*, uint16_t first, uint16_t) {
  return first != 0;
}
__attribute__((weak)) bool rurStopListening() { return true; }
__attribute__((weak)) bool rurSendToPorts(uint16_t, uint16_t, bool) { return true; }
__attribute__((weak)) uint16_t rurListeningPort() { return 0; }
