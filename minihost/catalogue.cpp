/*
 * Holds the mini host's message catalogue: a table pairing each status or message code with a
 * UTF-16 printf-style text and, for some codes, an alternate text. catalogue_find scans the table
 * by code. catalogue_format looks the code up, peeks at the variadic arguments to choose the main
 * or the alternate text, and formats it with format_va. An unknown code gets a fallback sentence
 * that names the code.
 */
#include "minihost/catalogue.h"

#include <cstdio>

#include "minihost/minihost.h"

namespace minihost {

namespace {

// Texts of the parameter reports (name, values, bound, name, parameter names, range text).
#define ERROR_1(what) u"RAND('%hs', %g): the parameter is " what u" %g. For %hs, %hs must satisfy %hs."
// The pieces join into one UTF-16 literal, so `what` must itself be a u-prefixed literal. ERROR_2
// takes an argument number for its %lld after the two values; ERROR_2_JOINT has no such slot, and
// catalogue_format relies on that difference.
#define ERROR_2(what) \
  u"RAND('%hs', %g, %g): argument %lld is " what u" %g. For %hs, %hs and %hs must satisfy %hs."
#define ERROR_2_JOINT(what) u"RAND('%hs', %g, %g): the parameters are invalid together. For %hs, %hs and %hs must satisfy %hs."
#define WARN_1(what) u"RAND('%hs', %g): the parameter is " what u"; the result may be inaccurate. For %hs, %hs is accurate where %hs."
#define WARN_2(what) \
  u"RAND('%hs', %g, %g): the parameters are " what u"; the result may be inaccurate. For %hs, %hs and %hs are accurate where %hs."

// Codes match exactly and the scan takes the first hit, so a repeated code would only ever show
// its first entry; altText is set only on the two-parameter error reports.
const CatalogueEntry ENTRIES[] = {
    // Host statuses, issued as codes of their own.
    {NV_NOT_FOUND, u"The setting does not exist.", nullptr},
    {NV_WRONG_TYPE, u"The setting holds a value of another type.", nullptr},
    {NV_WRONG_TYPE_2, u"The setting's value cannot be converted to the type asked for.", nullptr},
    {MH_TEXT_TRUNCATED, u"The formatted text did not fit its buffer.", nullptr},
    {MH_BAD_FORMAT, u"The format holds a conversion the host does not know.", nullptr},
    {MH_CONVERT_OVERFLOW, u"The converted text did not fit its buffer.", nullptr},
    {MH_NO_SUCH_OPTION, u"No such system option.", nullptr},
    {MH_BAD_QUERY, u"No such system-information item.", nullptr},
    {MH_BAD_ARGUMENT, u"A host service was called with unusable arguments.", nullptr},
    {MH_INJECTED, u"A host service failed.", nullptr},
    // Stream statuses.
    {0x8C7FE80B, u"The random-number engine name was not recognised.", nullptr},
    {0x8C7FE80C, u"The random-number engine is not available on this processor.", nullptr},
    {0x8C7FE80D, u"The random-number engine refused the seed.", nullptr},
    {0x8C7FE80F, u"The random-number engine refused the stream number.", nullptr},
    {0x8C7FE810, u"The stream number is out of the engine's range.", nullptr},
    // Random-number layer.
    {0x8C7FE817, u"Seed %.17g ignored: the %s engine takes no seed.", nullptr},
    {0x8C7FE818, u"Seed option %.17g lies outside 1 to %llu for the %s engine; seed %llu (0x%llx) used instead.",
     nullptr},
    {0x8C7FE819, u"Seed %.17g mapped outside 1 to %llu: %.17g.", nullptr},
    {0x8C7FE81A, u"Stream number %.17g ignored: the %s engine has no streams.", nullptr},
    {0x8C7FE81B, u"Stream option %.17g is not a whole number from 0 to %llu for the %s engine.", nullptr},
    {0x8C7FE81C, u"Stream number %llu exceeds %llu, the largest the %s engine takes.", nullptr},
    {0x8C7FE828, u"Random-number engine %hs bound (seed %lld).", nullptr},
    {0x8C7FE829, u"Random-number engine %hs bound with seed %llu (0x%llx).", nullptr},
    {0x8C7FE82A, u"Random-number engine %hs bound with seed %llu (0x%llx), stream %llu (0x%llx).", nullptr},
    {0x8C7FE851, u"Random-number engine: %hs.", nullptr},
    {0x8C7FE852, u"The state of random-number engine %hs takes %lld bytes.", nullptr},
    {0x8C7FE85B, u"Binomial variate underflow for n = %lld, p = %.17g; the result is missing.", nullptr},
    // Settings access.
    {0x8C7FE8C8, u"The text '%.*s' of setting %.*s is not an integer from %lld to %lld; the default is used.",
     nullptr},
    {0x8C7FE8C9, u"The word '%.*s' of setting %.*s is not one the setting knows; the default is used.", nullptr},
    {0x8C7FE8CA, u"The count-down setting %.*s has reached 0; later messages of its kind are dropped.", nullptr},
    // RAND front end: argument counts (keyword as length and text).
    {0x8C7FE936, u"RAND('%.*hs') needs %lld parameters; none was given.", nullptr},
    {0x8C7FE937, u"RAND('%.*hs', %g) needs %lld parameters; one was given.", nullptr},
    {0x8C7FE938, u"RAND('%.*hs', %g, %g) needs %lld parameters; two were given.", nullptr},
    {0x8C7FE939, u"RAND('%.*hs', %g, %g, %g) needs %lld parameters; three were given.", nullptr},
    {0x8C7FE93F, u"RAND('%.*hs', ...) needs %lld parameters; %lld were given.", nullptr},
    {0x8C7FE940, u"RAND('%.*hs') needs %lld to %lld parameters; none was given.", nullptr},
    {0x8C7FE941, u"RAND('%.*hs', %g) needs %lld to %lld parameters; one was given.", nullptr},
    {0x8C7FE942, u"RAND('%.*hs', %g, %g) needs %lld to %lld parameters; two were given.", nullptr},
    {0x8C7FE943, u"RAND('%.*hs', %g, %g, %g) needs %lld to %lld parameters; three were given.", nullptr},
    {0x8C7FE949, u"RAND('%.*hs', ...) needs %lld to %lld parameters; %lld were given.", nullptr},
    // Unrecognised keywords.
    {0x8C7FE990, u"RAND('%.*hs'): the keyword is not recognised.", nullptr},
    {0x8C7FE991, u"RAND('%.*hs', %g): the keyword is not recognised.", nullptr},
    {0x8C7FE992, u"RAND('%.*hs', %g, %g): the keyword is not recognised.", nullptr},
    {0x8C7FE993, u"RAND('%.*hs', %g, %g, %g): the keyword is not recognised.", nullptr},
    {0x8C7FE995, u"RAND takes a distribution name or a control keyword as its first argument.", nullptr},
    {0x8C7FE998, u"The limit of RAND error messages is reached; later errors are not shown.", nullptr},
    {0x8C7FE999, u"The limit of RAND accuracy warnings is reached; later warnings are not shown.", nullptr},
    // Range errors the handlers issue themselves.
    {0x8C7FE99A, u"RAND('%hs'): %g lies outside %g to %g.", nullptr},
    {0x8C7FE99B, u"RAND('%hs'): %g is not a whole number from %g to %g.", nullptr},
    {0x8C7FE9A4, u"RAND('%hs', %g, %g): argument %lld is not a whole number from %g to %g.", nullptr},
    {0x8C7FE9A5, u"RAND('%hs', %g, %g): argument %lld is not a whole number from %g to %g.", nullptr},
    // Parameter reports.
    {0x8C7FE99C, ERROR_1(u"below"), nullptr},
    {0x8C7FE99D, ERROR_1(u"not above"), nullptr},
    {0x8C7FE9A6, ERROR_2(u"below"), ERROR_2_JOINT(u"below")},
    {0x8C7FE9A7, ERROR_2(u"not above"), ERROR_2_JOINT(u"not above")},
    {0x8C7FE9A8, ERROR_2(u"above"), ERROR_2_JOINT(u"above")},
    {0x8C7FE9AE, WARN_1(u"very large"), nullptr},
    {0x8C7FE9AF, WARN_1(u"very small"), nullptr},
    {0x8C7FE9B0, WARN_1(u"out of the accurate range"), nullptr},
    {0x8C7FE9B1, WARN_1(u"large in magnitude"), nullptr},
    {0x8C7FE9B8, WARN_2(u"very large"), nullptr},
    {0x8C7FE9B9, WARN_2(u"very small"), nullptr},
    {0x8C7FE9BA, WARN_2(u"out of the accurate range"), nullptr},
    {0x8C7FE9BB, WARN_2(u"large in ratio"), nullptr},
};

#undef ERROR_1
#undef ERROR_2
#undef ERROR_2_JOINT
#undef WARN_1
#undef WARN_2

}  // namespace

// Linear scan over ENTRIES; a code not listed gives nullptr.
const CatalogueEntry* catalogue_find(uint32_t code) {
  for (const CatalogueEntry& e : ENTRIES) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

// known tells the caller whether the code was found; an unknown code still yields a text, and ap
// is then never read.
Formatted catalogue_format(uint32_t code, va_list ap, bool* known) {
  const CatalogueEntry* e = catalogue_find(code);
  *known = e != nullptr;
  if (e == nullptr) {
    // 64 bytes hold the fixed sentence, eight hex digits and the terminating 0.
    char text[64];
    std::snprintf(text, sizeof text, "Message 0x%08X is not in the catalogue.", code);
    Formatted r;
    // The fallback is plain ASCII, so copying one byte per unit gives the same characters.
    for (const char* p = text; *p; ++p) r.text.push_back(static_cast<unsigned char>(*p));
    return r;
  }
  const char16_t* text = e->text;
  if (e->altText != nullptr) {
    // Both forms start with a text pointer; an argument number follows it in
    // the first form, another text pointer in the second.
    va_list peek;
    // The peek reads from a copy, so ap is untouched and format_va still reads the arguments from
    // their start.
    va_copy(peek, ap);
    (void)va_arg(peek, const char*);
    const uint64_t second = va_arg(peek, uint64_t);
    va_end(peek);
    // Example: an ERROR_2 report passing argument number 2 keeps text; when the joint form's text
    // pointer stands in that place instead, a value of 4096 or more selects altText.
    if (second >= 4096) text = e->altText;
  }
  return format_va(text, ap);
}

}  // namespace minihost
