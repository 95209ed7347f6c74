// A second process for the multi-process registry tests. It uses the hives
// named by VNT_REGISTRY_DIR, like every process of the program.
//   registry_peer stream KEYPATH   writes v0, v1, ... = "0", "1", ... through
//                                  WRITE VALUE and prints each index once the
//                                  write was acknowledged
#include <cstdio>
#include <cstring>
#include <string>

#include "request_builder.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "stream") != 0) {
    std::fprintf(stderr, "usage: registry_peer stream KEYPATH\n");
    return 2;
  }
  const std::string ok = std::string("{\"response\": 0}") + '\0';
  for (unsigned i = 0;; ++i) {
    std::string index = std::to_string(i);
    auto reply = RegistryRequest(16).S(argv[2]).S("v" + index).U32(1).LS(index).Send();
    if (!reply || *reply != ok) return 1;
    std::printf("%u\n", i);
    std::fflush(stdout);
  }
}
