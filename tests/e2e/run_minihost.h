// Runs the minihost program with arguments (and optional standard input) and
// collects its exit code and both output streams.
#pragma once
#include <string>
#include <vector>

struct MinihostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines() const;     // stdout split at newlines
  std::vector<std::string> errLines() const;  // stderr split at newlines
};

// stopAfter > 0: the reader closes standard output once it holds that many
// bytes, as a pipe into head does; out keeps what was read.
MinihostRun run_minihost(const std::vector<std::string>& args, const std::string& input = "", size_t stopAfter = 0);
