// The host's format engine for UTF-16 formats: printf-like conversions
// (%s %S %ls wide texts, %hs narrow texts, %c, %d %i %u %x %X %o with h, l,
// ll, z, j, I64 sizes, %e %f %g %a, %%; width and precision as digits or *,
// a * precision read as int64_t, a * width as int).
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/minihost.h"

namespace minihost {

struct Formatted {
  std::u16string text;
  std::vector<Arg> args;
  bool ok = true;  // false: a conversion the engine does not know (text stops there)
};

// Reads the arguments from ap at the types the format's conversions fix.
Formatted format_va(std::u16string_view format, va_list ap);
// Renders from already decoded arguments (the message catalogue's use).
Formatted format_args(std::u16string_view format, const std::vector<Arg>& args);

std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view text);

}  // namespace minihost
