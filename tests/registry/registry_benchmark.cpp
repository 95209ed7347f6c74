// Round trips through the registry, so that later changes can be compared:
//   registry_benchmark [--benchmark_filter=...]
// Uses a private temporary registry (VNT_REGISTRY_DIR) and removes it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "request_builder.h"

using namespace win;

namespace {

constexpr const char* kKey = "Software\\Kestova\\Ventaro Desktop\\Bench";

void OpenQueryClose(benchmark::State& state) {
  for (auto _ : state) {
    HKEY key = 0;
    RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key);
    BYTE data[64];
    DWORD size = sizeof data, type = 0;
    benchmark::DoNotOptimize(RegQueryValueExA(key, "Value", nullptr, &type, data, &size));
    RegCloseKey(key);
  }
}
BENCHMARK(OpenQueryClose);

// The same through the service's READ VALUE (split, open, two queries, close).
void ServiceReadValue(benchmark::State& state) {
  RegistryRequest request(15);
  request.S(std::string("HKEY_CURRENT_USER\\") + kKey).S("Value");
  for (auto _ : state) benchmark::DoNotOptimize(request.Send());
}
BENCHMARK(ServiceReadValue);

void SetValue(benchmark::State& state) {
  HKEY key = 0;
  RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key);
  DWORD n = 0;
  for (auto _ : state) {
    ++n;
    benchmark::DoNotOptimize(RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
  }
  RegCloseKey(key);
}
BENCHMARK(SetValue);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/vnt-registry-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  setenv("VNT_REGISTRY_DIR", pattern, 1);
  HKEY key = 0;
  RegCreateKeyA(HKEY_CURRENT_USER, kKey, &key);
  RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("some text\0"), 10);
  RegCloseKey(key);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RegResetStorage();
  std::filesystem::remove_all(pattern);
  return 0;
}
