#!/usr/bin/python3
"""Generates host/case_tables.cpp, the UTF-16 case tables of the module.

Source: the Unicode Character Database as ICU 72 carries it (Unicode 15.0),
read through libicuuc's simple case mappings and character ages. Run with
Debian's python3 where libicu72 is installed:

    /usr/bin/python3 tools/generators/gen_case_tables.py > host/case_tables.cpp

Compact tables (utf16_upper, utf16_lower, the case-insensitive comparisons):
the simple upper- and lower-case mappings of the characters assigned by
Unicode 2.1, mapped unit included, restricted to the nineteen 128-unit pages
the module has always covered. A mapping whose delta fits a signed byte
(-127..127) goes into the page's delta table. The exception pairs are the
module's own, kept as they always were (some, such as U+0258 to U+018E, come
from the earliest editions and win over the current mapping); every other far
mapping (U+00B5 to U+039C, U+0131 to U+0049, ...) stays unmapped. The Georgian
capitals U+10A0..U+10C5 lower-case to U+10D0..U+10F5 as in Unicode 2.1.

Full tables (utf16_upper_full, utf16_lower_full): the case classes of the
whole Basic Multilingual Plane of Unicode 15.0, formed by the simple upper,
lower and folding mappings; the first table sends every unit to the smallest
member of its class, the second to the largest.
"""
import ctypes
import sys

ICU = ctypes.CDLL("libicuuc.so.72")
VERSION = "72"


def icu(name, restype, *argtypes):
    f = getattr(ICU, name + "_" + VERSION)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


to_upper = icu("u_toupper", ctypes.c_int32, ctypes.c_int32)
to_lower = icu("u_tolower", ctypes.c_int32, ctypes.c_int32)
fold_case = icu("u_foldCase", ctypes.c_int32, ctypes.c_int32, ctypes.c_uint32)
char_age = icu("u_charAge", None, ctypes.c_int32, ctypes.c_uint8 * 4)


def age(c):
    a = (ctypes.c_uint8 * 4)()
    char_age(c, a)
    return (a[0], a[1])


COMPACT_PAGES = [0x0000, 0x0080, 0x0100, 0x0180, 0x0200, 0x0280, 0x0380, 0x0400, 0x0480, 0x0500, 0x0580,
                 0x1080, 0x1E00, 0x1E80, 0x1F00, 0x1F80, 0x2100, 0x2480, 0xFF00]
UPPER_EXCEPTIONS = [(0x017F, 0x0053), (0x0253, 0x0181), (0x0254, 0x0186), (0x0257, 0x018A), (0x0258, 0x018E),
                    (0x0259, 0x018F), (0x025B, 0x0190), (0x0260, 0x0193), (0x0263, 0x0194), (0x0268, 0x0197),
                    (0x0269, 0x0196), (0x026F, 0x019C), (0x0272, 0x019D), (0x0283, 0x01A9), (0x0288, 0x01AE),
                    (0x028A, 0x01B1), (0x028B, 0x01B2), (0x0292, 0x01B7), (0x1F78, 0x1FF8), (0x1F79, 0x1FF9)]
LOWER_EXCEPTIONS = [(t, f) for (f, t) in UPPER_EXCEPTIONS if f != 0x017F]
EARLY = (2, 1)
# Before Unicode 4.1 the Georgian capitals lower-cased to the Mkhedruli letters.
EARLY_LOWER = {0x10A0 + i: 0x10D0 + i for i in range(38)}


def compact(mapping, exceptions):
    deltas = []
    mapped = 0
    allowed = set(exceptions)
    listed = {f for (f, _) in exceptions}
    for page in COMPACT_PAGES:
        for u in range(page, page + 128):
            t = mapping(u)
            d = 0
            if u in listed:
                d = -128
            elif t != u and t <= 0xFFFF and age(u) <= EARLY and age(t) <= EARLY:
                if -127 <= t - u <= 127:
                    d = t - u
                elif (u, t) in allowed:
                    d = -128
            if d:
                mapped += 1
            deltas.append(d)
    return deltas, mapped


def case_classes():
    parent = list(range(0x10000))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for c in range(0x10000):
        if 0xD800 <= c <= 0xDFFF:
            continue
        for t in (to_upper(c), to_lower(c), fold_case(c, 0)):
            if t != c and t <= 0xFFFF:
                parent[find(c)] = find(t)
    members = {}
    for c in range(0x10000):
        members.setdefault(find(c), []).append(c)
    smallest = [0] * 0x10000
    largest = [0] * 0x10000
    for group in members.values():
        for c in group:
            smallest[c] = min(group)
            largest[c] = max(group)
    return smallest, largest


def full(target):
    index = []
    deltas = []
    mapped = 0
    for page in range(512):
        block = [target[u] - u for u in range(page * 128, page * 128 + 128)]
        if any(block):
            index.append(len(deltas))
            deltas.extend(block)
            mapped += sum(1 for d in block if d)
        else:
            index.append(-1)
    return index, deltas, mapped


def rows(values, fmt, per_line):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(out)


def main():
    up, up_count = compact(to_upper, UPPER_EXCEPTIONS)
    low, low_count = compact(lambda u: EARLY_LOWER.get(u, to_lower(u)), LOWER_EXCEPTIONS)
    page_index = [-1] * 512
    for i, page in enumerate(COMPACT_PAGES):
        page_index[page >> 7] = i * 128
    smallest, largest = case_classes()
    s_index, s_deltas, s_count = full(smallest)
    l_index, l_deltas, l_count = full(largest)
    for c in range(0x10000):
        assert smallest[c] <= c <= largest[c]
        assert smallest[smallest[c]] == smallest[c] and largest[largest[c]] == largest[c]

    w = sys.stdout.write
    w("// Generated by tools/generators/gen_case_tables.py from the Unicode Character Database of\n")
    w("// Unicode 15.0 (ICU 72); the compact tables keep the characters of Unicode 2.1.\n")
    w("// Do not edit.\n")
    w(f"// Compact: {up_count} units upper-case ({len(UPPER_EXCEPTIONS)} by exception), "
      f"{low_count} lower-case ({len(LOWER_EXCEPTIONS)} by exception).\n")
    w(f"// Full: {s_count} units to the smallest of their case class "
      f"({sum(1 for v in s_index if v >= 0)} pages), {l_count} to the largest "
      f"({sum(1 for v in l_index if v >= 0)} pages).\n")
    w('#include "host/case_tables.h"\n\n')
    w(f"const int16_t CASE_PAGE_INDEX[512] = {{\n{rows(page_index, str, 16)}\n}};\n\n")
    w(f"const int8_t CASE_UPPER_DELTAS[{len(up)}] = {{\n{rows(up, str, 16)}\n}};\n\n")
    w(f"const int8_t CASE_LOWER_DELTAS[{len(low)}] = {{\n{rows(low, str, 16)}\n}};\n\n")
    pair = lambda p: "{0x%04X, 0x%04X}" % p
    w(f"const char16_t CASE_UPPER_EXCEPTIONS[][2] = {{\n{rows(UPPER_EXCEPTIONS + [(0, 0)], pair, 4)}\n}};\n\n")
    w(f"const char16_t CASE_LOWER_EXCEPTIONS[][2] = {{\n{rows(LOWER_EXCEPTIONS + [(0, 0)], pair, 4)}\n}};\n\n")
    w(f"const int32_t CASE_SMALLEST_INDEX[512] = {{\n{rows(s_index, str, 16)}\n}};\n\n")
    w(f"const int32_t CASE_SMALLEST_DELTAS[{len(s_deltas)}] = {{\n{rows(s_deltas, str, 16)}\n}};\n\n")
    w(f"const int32_t CASE_LARGEST_INDEX[512] = {{\n{rows(l_index, str, 16)}\n}};\n\n")
    w(f"const int32_t CASE_LARGEST_DELTAS[{len(l_deltas)}] = {{\n{rows(l_deltas, str, 16)}\n}};\n")


if __name__ == "__main__":
    main()
