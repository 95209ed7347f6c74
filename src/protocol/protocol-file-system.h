// File system service (request code 2): paths, files and folders, chunked
// file transfers, directory listings and URL downloads for the client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Worker;
namespace util {
class BufferReader;
}

// The client path with its folder token replaced and made absolute against
// the worker's current folder (the process's when it has none), as a host
// path; false for a path that names nothing here (empty, UNC).
bool ExpandPathTokens(std::string_view path, Worker* worker, std::string* hostPath);

uint8_t* rurFileSystemHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);
