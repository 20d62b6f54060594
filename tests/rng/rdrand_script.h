// A scripted RDRAND for the tests of this folder. The test program is linked
// with --wrap for the two instruction steps, so the module's calls land in
// the wrappers of rdrand_script.cpp: while a script is set they answer from
// it, otherwise they execute the real instruction.
#pragma once
#include <cstdint>
#include <vector>

namespace rdrand_script {

// One answer of the instruction: ok false is a step that delivered nothing.
struct Step {
  bool ok;
  uint64_t value;
};

// Answers the next steps from steps in order, then fails every later step
// while the script stays set.
void set(const std::vector<Step>& steps);
void clear();
int stepsTaken();  // steps answered since set()

// Sets the script for the life of a scope.
struct Scope {
  explicit Scope(const std::vector<Step>& steps) { set(steps); }
  ~Scope() { clear(); }
};

}  // namespace rdrand_script
