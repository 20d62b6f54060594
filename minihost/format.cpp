/*
 * Renders printf-like UTF-16 formats. run walks the format, copying literal units, and hands each
 * conversion to parse_spec. It then takes the values from a Source: VaSource reads a va_list at
 * the types the conversions fix and records each value as an Arg, while ListSource replays such a
 * list and marks a mismatch as failed. Numbers go through snprintf with a rebuilt narrow spec and
 * are widened back to UTF-16; texts and characters are padded directly. to_utf8 and from_utf8
 * convert between encodings, replacing bad input with U+FFFD.
 */
#include "minihost/format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace minihost {

namespace {

// Length modifier read by parse_spec; Default means none, and z, j and I64 all map to LongLong.
enum class Size { Default, Char, Short, Long, LongLong };

struct Spec {
  std::string flags;
  bool widthStar = false;
  // -1 means no width given; widthStar means it comes from an int argument instead.
  int width = -1;
  bool precisionStar = false;
  // -1 means no precision; a '.' with no digits gives 0.
  int64_t precision = -1;
  Size size = Size::Default;
  bool narrowText = false;  // 'h' before s, S or c
  char16_t conv = 0;
};

// Where conversions take their values from: a va_list (recording what it
// reads) or a list of decoded values.
class Source {
 public:
  virtual ~Source() = default;
  virtual int64_t integer(bool wide) = 0;
  virtual double real() = 0;
  virtual Arg text(int64_t maxUnits) = 0;
  virtual Arg wideText(int64_t maxUnits) = 0;
  bool failed = false;
};

class VaSource : public Source {
 public:
  // Works on its own copy of ap, ended in the destructor, and appends each value it reads to out.
  VaSource(va_list ap, std::vector<Arg>& out) : out_(out) { va_copy(ap_, ap); }
  ~VaSource() override { va_end(ap_); }
  int64_t integer(bool wide) override {
    // Non-wide integers are read as int and sign-extended, matching default argument promotion for
    // short and char.
    const int64_t v = wide ? va_arg(ap_, int64_t) : static_cast<int64_t>(va_arg(ap_, int));
    out_.push_back(int_arg(v));
    return v;
  }
  double real() override {
    const double v = va_arg(ap_, double);
    out_.push_back(double_arg(v));
    return v;
  }
  Arg text(int64_t maxUnits) override {
    const char* p = va_arg(ap_, const char*);
    // A null pointer renders as (null). Otherwise at most maxUnits chars are read, so with a
    // precision the text need not be terminated.
    Arg a = text_arg(p ? std::string(p, bounded_length(p, maxUnits)) : std::string("(null)"));
    out_.push_back(a);
    return a;
  }
  Arg wideText(int64_t maxUnits) override {
    const char16_t* p = va_arg(ap_, const char16_t*);
    Arg a = wide_arg(p ? std::u16string(p, bounded_length(p, maxUnits)) : std::u16string(u"(null)"));
    out_.push_back(a);
    return a;
  }

 private:
  template <typename C>
  static size_t bounded_length(const C* p, int64_t maxUnits) {
    size_t n = 0;
    while ((maxUnits < 0 || static_cast<int64_t>(n) < maxUnits) && p[n] != 0) ++n;
    return n;
  }
  va_list ap_;
  std::vector<Arg>& out_;
};

class ListSource : public Source {
 public:
  explicit ListSource(const std::vector<Arg>& in) : in_(in) {}
  // Values are already decoded, so the wide flag has no effect.
  int64_t integer(bool) override { return next(Arg::Kind::Int).i; }
  double real() override { return next(Arg::Kind::Double).d; }
  Arg text(int64_t maxUnits) override {
    Arg a = next(Arg::Kind::Text);
    // A precision cuts the stored text to that many units, as reading from a va_list would.
    if (maxUnits >= 0 && static_cast<int64_t>(a.text.size()) > maxUnits) a.text.resize(static_cast<size_t>(maxUnits));
    return a;
  }
  Arg wideText(int64_t maxUnits) override {
    Arg a = next(Arg::Kind::WideText);
    if (maxUnits >= 0 && static_cast<int64_t>(a.wide.size()) > maxUnits) a.wide.resize(static_cast<size_t>(maxUnits));
    return a;
  }

 private:
  Arg next(Arg::Kind kind) {
    // Past the end, or at a value of another kind, it sets failed and returns an empty Arg of the
    // wanted kind, so rendering goes on and run then reports ok = false.
    if (pos_ >= in_.size() || in_[pos_].kind != kind) {
      failed = true;
      Arg a;
      a.kind = kind;
      return a;
    }
    return in_[pos_++];
  }
  const std::vector<Arg>& in_;
  size_t pos_ = 0;
};

// Parses flags, width, precision and length modifier in printf order and leaves i after the
// conversion character. Returns false when a width or precision passes 100000 or the format ends
// before a conversion character.
bool parse_spec(std::u16string_view f, size_t& i, Spec& s) {
  // f[i] is the character after '%'.
  while (i < f.size() && std::u16string_view(u"-+ #0").find(f[i]) != std::u16string_view::npos) {
    s.flags.push_back(static_cast<char>(f[i++]));
  }
  if (i < f.size() && f[i] == u'*') {
    s.widthStar = true;
    ++i;
  } else {
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
      s.width = (s.width < 0 ? 0 : s.width) * 10 + (f[i++] - u'0');
      if (s.width > 100000) return false;
    }
  }
  if (i < f.size() && f[i] == u'.') {
    ++i;
    if (i < f.size() && f[i] == u'*') {
      s.precisionStar = true;
      ++i;
    } else {
      // A '.' alone means precision 0, as in printf.
      s.precision = 0;
      while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        s.precision = s.precision * 10 + (f[i++] - u'0');
        if (s.precision > 100000) return false;
      }
    }
  }
  if (i < f.size() && f[i] == u'h') {
    ++i;
    s.size = Size::Short;
    // Any h prefix marks narrow text for %s, %S and %c; integer conversions use size instead.
    s.narrowText = true;
    if (i < f.size() && f[i] == u'h') {
      ++i;
      s.size = Size::Char;
    }
  } else if (i < f.size() && f[i] == u'l') {
    ++i;
    s.size = Size::Long;
    if (i < f.size() && f[i] == u'l') {
      ++i;
      s.size = Size::LongLong;
    }
  } else if (i < f.size() && (f[i] == u'z' || f[i] == u'j')) {
    ++i;
    s.size = Size::LongLong;
  } else if (f.substr(i, 3) == u"I64") {
    i += 3;
    s.size = Size::LongLong;
  }
  if (i >= f.size()) return false;
  s.conv = f[i++];
  return true;
}

void append_ascii(std::u16string& out, const char* p) {
  for (; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
}

void append_padded(std::u16string& out, const std::u16string& body, const Spec& s, int width) {
  const bool left = s.flags.find('-') != std::string::npos;
  // Width counts UTF-16 units of body. Only the '-' flag matters here, so 0 and the other flags
  // have no effect on texts and characters.
  const size_t pad = width > 0 && static_cast<size_t>(width) > body.size() ? width - body.size() : 0;
  if (!left) out.append(pad, u' ');
  out += body;
  if (left) out.append(pad, u' ');
}

// Rebuilds a narrow printf spec from resolved values. E.g. flags "-", width 5, no precision, size
// "ll" and 'd' give %-5lld.
std::string narrow_spec(const Spec& s, int width, int64_t precision, const char* size, char conv) {
  std::string spec = "%" + s.flags;
  if (width >= 0) spec += std::to_string(width);
  if (precision >= 0) spec += "." + std::to_string(precision);
  spec += size;
  spec.push_back(conv);
  return spec;
}

std::string printf_one(const std::string& spec, auto value) {
  // The first call measures, the second writes into a string of exactly that size, the +1 leaving
  // room for snprintf's terminator. A negative result yields empty text.
  const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, spec.c_str(), value);
  return out;
}

Formatted run(std::u16string_view f, Source& src) {
  Formatted r;
  for (size_t i = 0; i < f.size();) {
    if (f[i] != u'%') {
      r.text.push_back(f[i++]);
      continue;
    }
    ++i;
    // %% emits one percent sign and reads no argument.
    if (i < f.size() && f[i] == u'%') {
      r.text.push_back(u'%');
      ++i;
      continue;
    }
    Spec s;
    if (!parse_spec(f, i, s)) {
      r.ok = false;
      // A bad spec stops rendering; the text up to that point is kept.
      break;
    }
    int width = s.width;
    if (s.widthStar) {
      // A * width is read before any * precision, as in printf. A negative width means
      // left-justified, and both signs are capped at 100000.
      const int64_t w = src.integer(false);
      if (w < 0) {
        s.flags += "-";
        width = w < -100000 ? 100000 : static_cast<int>(-w);
      } else {
        width = w > 100000 ? 100000 : static_cast<int>(w);
      }
    }
    int64_t precision = s.precision;
    // A * precision is read as a 64-bit integer; anything below -1 counts as none.
    if (s.precisionStar) precision = src.integer(true);
    if (precision < -1) precision = -1;
    std::string body;
    switch (s.conv) {
      case u'd':
      case u'i': {
        const bool wide = s.size == Size::Long || s.size == Size::LongLong;
        int64_t v = src.integer(wide);
        // The value is cut to its size before printing. E.g. %hd with 70000 reads int 70000 and
        // narrows it to int16 4464. Without l or ll it is narrowed to int32; it is always printed
        // through %lld.
        if (s.size == Size::Short) v = static_cast<int16_t>(v);
        if (s.size == Size::Char) v = static_cast<int8_t>(v);
        if (!wide) v = static_cast<int32_t>(v);
        body = printf_one(narrow_spec(s, width, precision, "ll", 'd'), static_cast<long long>(v));
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        const bool wide = s.size == Size::Long || s.size == Size::LongLong;
        uint64_t v = static_cast<uint64_t>(src.integer(wide));
        // Unsigned forms narrow the same way; e.g. %hhx with 0x1FF prints ff.
        if (s.size == Size::Short) v = static_cast<uint16_t>(v);
        if (s.size == Size::Char) v = static_cast<uint8_t>(v);
        if (!wide) v = static_cast<uint32_t>(v);
        body = printf_one(narrow_spec(s, width, precision, "ll", static_cast<char>(s.conv)),
                          static_cast<unsigned long long>(v));
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        body = printf_one(narrow_spec(s, width, precision, "", static_cast<char>(s.conv)), src.real());
        break;
      case u'p':
        // %p reads a 64-bit integer and prints it as hex through %llx, ignoring any precision.
        body = printf_one(narrow_spec(s, width, -1, "ll", 'x'),
                          static_cast<unsigned long long>(src.integer(true)));
        break;
      case u'c':
      case u'C': {
        const int64_t v = src.integer(false);
        // %hc keeps only the value's low byte; otherwise the low 16 bits become one unit.
        const std::u16string unit(1, s.narrowText ? static_cast<char16_t>(static_cast<unsigned char>(v))
                                                  : static_cast<char16_t>(v));
        append_padded(r.text, unit, s, width);
        // Characters and texts are appended directly and skip the ASCII append below.
        continue;
      }
      case u's':
      case u'S': {
        std::u16string unitText;
        // Only an h prefix selects a narrow text; %s, %S and %ls all read char16_t texts. Narrow
        // bytes widen one to one, without UTF-8 decoding.
        if (s.narrowText) {
          const Arg a = src.text(precision);
          for (unsigned char c : a.text) unitText.push_back(c);
        } else {
          unitText = src.wideText(precision).wide;
        }
        append_padded(r.text, unitText, s, width);
        continue;
      }
      default:
        // Unknown conversion character: stop with ok = false.
        r.ok = false;
        break;
    }
    if (!r.ok) break;
    append_ascii(r.text, body.c_str());
  }
  // A ListSource mismatch anywhere marks the result bad, even if the text finished.
  if (src.failed) r.ok = false;
  return r;
}

}  // namespace

Formatted format_va(std::u16string_view format, va_list ap) {
  std::vector<Arg> args;
  VaSource src(ap, args);
  Formatted r = run(format, src);
  // The values read are returned with the text, in the order the format consumed them.
  r.args = std::move(args);
  return r;
}

Formatted format_args(std::u16string_view format, const std::vector<Arg>& args) {
  ListSource src(args);
  Formatted r = run(format, src);
  r.args = args;
  return r;
}

std::string to_utf8(std::u16string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t c = t[i];
    // A valid high-low surrogate pair becomes one code point; a surrogate not in such a pair
    // becomes U+FFFD. E.g. U+20AC encodes as E2 82 AC.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string from_utf8(std::string_view t) {
  std::u16string out;
  for (size_t i = 0; i < t.size();) {
    const unsigned char b = static_cast<unsigned char>(t[i]);
    uint32_t c;
    size_t n;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      n = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end yields one U+FFFD and ends the conversion.
    if (i + n > t.size()) {
      out.push_back(0xFFFD);
      break;
    }
    bool good = true;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cb = static_cast<unsigned char>(t[i + k]);
      if ((cb & 0xC0) != 0x80) good = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // A bad continuation byte yields U+FFFD and resumes at the next byte, which can then start a
    // new sequence.
    i += good ? n : 1;
    if (!good) {
      out.push_back(0xFFFD);
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace minihost
