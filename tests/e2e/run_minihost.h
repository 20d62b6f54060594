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

MinihostRun run_minihost(const std::vector<std::string>& args, const std::string& input = "");
