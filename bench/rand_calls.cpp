// Runs one RAND call COUNT times through a cached call site and prints the
// a hash of the values' bits (seed 12345, so runs compare), for instruction counts under callgrind, which are the
// same from run to run where timings on a shared machine are not:
//
//   valgrind --tool=callgrind --toggle-collect=rand_call build/bench/bench/rand_calls 100000 GAMMA 2.5
//
// Instructions per call: the total over COUNT.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "minihost/minihost.h"
#include "rand/rand_call.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s COUNT KEYWORD [PARAMETER...]\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  std::string keyword = argv[2];
  std::vector<double> values;
  for (int i = 3; i < argc; ++i) values.push_back(std::strtod(argv[i], nullptr));

  minihost::MiniHost host;
  host.setDouble("qzbug.RNGSEED", 12345.0);
  const int32_t argCount = static_cast<int32_t>(values.size()) + 1;
  std::vector<uint8_t> record(function_call_size(argCount), 0);
  HostString text{};
  text.length = static_cast<int32_t>(keyword.size());
  text.text = keyword.data();
  auto* call = reinterpret_cast<FunctionCall*>(record.data());
  call->tool = host.tool();
  call->argCount = argCount;
  call_argument(call, 1)->info = ARG_CONSTANT;
  call_argument(call, 1)->value = &text;
  for (size_t i = 0; i < values.size(); ++i) call_argument(call, static_cast<int32_t>(i) + 2)->value = &values[i];

  double r = 0;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the values' bit patterns
  rand_call(call, &r);  // resolves and caches the handler
  for (long i = 0; i < count; ++i) {
    rand_call(call, &r);
    hash = (hash ^ std::bit_cast<uint64_t>(r)) * 1099511628211ull;
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(hash));
  return 0;
}
