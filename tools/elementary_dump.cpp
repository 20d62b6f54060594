// Reads doubles (raw, 8 bytes each) on stdin and writes f(x) for each of them
// (raw) on stdout, f named by the argument: ln, sine, cosine, arctan, or the C
// library's log, sin, cos, atan. Built and driven by tools/elementary_accuracy.py.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "numeric/elementary.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* n = argv[1];
  double (*f)(double) = nullptr;
  if (!std::strcmp(n, "ln")) f = ln;
  if (!std::strcmp(n, "sine")) f = sine;
  if (!std::strcmp(n, "cosine")) f = cosine;
  if (!std::strcmp(n, "arctan")) f = arctan;
  if (!std::strcmp(n, "log")) f = [](double x) { return std::log(x); };
  if (!std::strcmp(n, "sin")) f = [](double x) { return std::sin(x); };
  if (!std::strcmp(n, "cos")) f = [](double x) { return std::cos(x); };
  if (!std::strcmp(n, "atan")) f = [](double x) { return std::atan(x); };
  if (!f) return 2;
  double buf[4096];
  size_t k;
  while ((k = std::fread(buf, sizeof(double), 4096, stdin)) > 0) {
    for (size_t i = 0; i < k; ++i) buf[i] = f(buf[i]);
    std::fwrite(buf, sizeof(double), k, stdout);
  }
  return 0;
}
