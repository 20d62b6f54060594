// The stand-in host's message catalogue: a text of its own for every code the
// module issues, written as a UTF-16 format whose conversions fix the types at
// which the message's arguments are read (%hs a char* text, %s a char16_t*
// text, %lld/%llu/%llx an int64_t, %g a double; %.*hs and %.*s take the
// int64_t length first).
#pragma once
#include <cstdarg>
#include <cstdint>

#include "minihost/format.h"

namespace minihost {

struct CatalogueEntry {
  uint32_t code;
  const char16_t* text;
  // A second argument form of the same code: chosen when the second pointer-
  // or integer-class argument is not a small number (an argument number).
  const char16_t* altText;
};

const CatalogueEntry* catalogue_find(uint32_t code);
// Decodes the arguments and renders the text; an unknown code reads no
// arguments and says so in the text (known = false).
Formatted catalogue_format(uint32_t code, va_list ap, bool* known);

}  // namespace minihost
