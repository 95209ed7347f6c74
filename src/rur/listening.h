// Listening control: the process-wide server on the first free port of a
// range, its status text, and the requests that stop or restart the
// instances listening on a range.
#pragma once

#include <cstdint>

// True when the server listens on one port of first..last (both included).
bool rurStartListening(const char* host, uint16_t first, uint16_t last);
// Ends listening and forgets the server (program exit). Always true.
bool rurStopListening();
// Sends "GET /rur_restart" (restart) or "GET /rur_stop" to every port of
// first..last on 127.0.0.1; ports without a listener are passed over. True.
bool rurSendToPorts(uint16_t first, uint16_t last, bool restart);
// The port of the last successful rurStartListening.
uint16_t rurListeningPort();

// Recomputes the status text from the process-wide server (nothing once the
// program is stopping).
void rurUpdateStatus();
