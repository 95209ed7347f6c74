// The listening control the start-up and the shutdown call.
#pragma once

#include <cstdint>

// True when the server listens on one port of first..last.
bool rurStartListening(const char* host, uint16_t first, uint16_t last);
bool rurStopListening();
// Asks every instance listening in first..last to restart or stop.
bool rurSendToPorts(uint16_t first, uint16_t last, bool restart);
// The port of the last successful rurStartListening.
uint16_t rurListeningPort();
