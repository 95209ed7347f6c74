// Outgoing TCP connections the client opens, sends on, receives from and
// closes.
//
// A connection is known to the client by an id from a process-wide table
// (256 and up), never by its descriptor, so no request can reach another
// descriptor of the process. At most kMaxSockets are open at once. Any worker
// may use any id. Closing an id that another worker is receiving or sending
// on wakes that worker (its call fails); the descriptor is released when the
// last user is done.
//
// Time-outs are seconds; 0 means no limit for send and receive, and one
// attempt for connect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tcp {

constexpr uint32_t kFirstSocketId = 256;
constexpr size_t kMaxSockets = 256;
// Largest number of bytes one receive may ask for.
constexpr uint32_t kMaxReceive = 16 * 1024 * 1024;

// Connects to host (a dotted IPv4 address; names are not resolved) and port,
// trying again about every 100 ms until the time-out. 1 with the new id in
// *id, else -1 with *id = 0xFFFFFFFF.
int connect(const std::string& host, uint16_t port, uint32_t timeoutSeconds, uint32_t* id);

// Sends every byte before the time-out: 1, else -1 (what was sent stays sent).
int send(uint32_t id, std::span<const uint8_t> bytes, uint32_t timeoutSeconds);

// Receives exactly `count` bytes before the time-out: 1 with them in *bytes,
// else -1. Bytes that arrived before a failure are kept for the next receive
// on the same id. count above kMaxReceive fails at once.
int recv(uint32_t id, uint32_t count, uint32_t timeoutSeconds, std::vector<uint8_t>* bytes);

// Closes the id: 1, or -1 when it is not open.
int close(uint32_t id);

}  // namespace tcp
