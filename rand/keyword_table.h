// The RAND keywords: names, abbreviation lengths, argument counts, handlers
// and the parameter names that messages quote.
#pragma once
#include <cstdint>

#include "rand/handlers.h"

struct KeywordEntry {
  uint32_t minAbbrev;       // leading characters compared when matching
  uint32_t nameLength;
  const char* name;         // upper case
  KeywordHandler handler;
  int32_t minArgs;          // keyword included
  int32_t maxArgs;          // keyword included; 0 = no limit
  const char* paramNames[3];
};

// Index 0 is the invalid-call entry, never matched; 1..42 are searched in order.
constexpr int32_t RAND_KEYWORD_COUNT = 42;
extern const KeywordEntry keyword_table[RAND_KEYWORD_COUNT + 1];
