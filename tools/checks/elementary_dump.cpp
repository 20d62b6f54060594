// Reads doubles (raw, 8 bytes each) on stdin and writes f(x) for each of them
// (raw) on stdout, f named by the argument: ln, sine, cosine, arctan, or the C
// library's log, sin, cos, atan; for power, pow_trap and the C library's pow,
// the doubles are read as pairs (x, y) and f(x, y) is written for each pair.
// Built and driven by tools/checks/elementary_accuracy.py.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "numeric/elementary.h"
#include "numeric/power.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* n = argv[1];
  double (*f)(double) = nullptr;
  double (*g)(double, double) = nullptr;
  if (!std::strcmp(n, "ln")) f = ln;
  if (!std::strcmp(n, "sine")) f = sine;
  if (!std::strcmp(n, "cosine")) f = cosine;
  if (!std::strcmp(n, "arctan")) f = arctan;
  if (!std::strcmp(n, "log")) f = [](double x) { return std::log(x); };
  if (!std::strcmp(n, "sin")) f = [](double x) { return std::sin(x); };
  if (!std::strcmp(n, "cos")) f = [](double x) { return std::cos(x); };
  if (!std::strcmp(n, "atan")) f = [](double x) { return std::atan(x); };
  if (!std::strcmp(n, "power")) g = power;
  if (!std::strcmp(n, "pow_trap")) g = pow_trap;
  if (!std::strcmp(n, "pow")) g = [](double x, double y) { return std::pow(x, y); };
  if (!f && !g) return 2;
  double buf[4096];
  size_t k;
  while ((k = std::fread(buf, sizeof(double), 4096, stdin)) > 0) {
    if (f) {
      for (size_t i = 0; i < k; ++i) buf[i] = f(buf[i]);
    } else {
      k &= ~size_t{1};
      for (size_t i = 0; i < k; i += 2) buf[i / 2] = g(buf[i], buf[i + 1]);
      k /= 2;
    }
    std::fwrite(buf, sizeof(double), k, stdout);
  }
  return 0;
}
