// minihost: evaluates RAND from the command line the way the host does. It
// loads libvantrel.so with dlopen, hands it the stand-in host's kernel record
// through mcn_main, finds the module through the image information, registers
// it and calls its entry once per evaluation.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/missing.h"
#include "minihost/minihost.h"

namespace {

// Evaluates RAND call sites from the command line or a script by loading the module library and
// calling its RAND entry the way the host does. `parse_options` and `read_sites` turn the
// arguments into `Options` and one `SiteSpec` per call site. `run` then loads the library, builds
// a `MiniHost` from its `mcn_main`, applies the settings and finds RAND's entry through
// `register_module`. Next it gives each tool its own `Site` list and drives `run_tool`, either one
// tool after another or one thread per tool. Rows go to standard output through `Output`, the
// module's log lines go to standard error through `show_log`, and `main` maps `UsageError` and
// `FatalError` to exit statuses.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_LOAD = 1;
constexpr int EXIT_FATAL = 3;
constexpr int EXIT_WRITE = 4;
constexpr long MAX_TOOLS = 1024;

const char USAGE[] =
    "usage: minihost [options] KEYWORD [PARAM ...]\n"
    "       minihost [options] --script FILE\n"
    "\n"
    "Evaluates RAND(KEYWORD, PARAM, ...) through libvantrel.so and prints each\n"
    "result on its own line with 17 significant digits. A PARAM of . is the\n"
    "missing value (printed as .); a negative number is a value, not an option.\n"
    "\n"
    "options:\n"
    "  --count N         evaluate N times (default 1)\n"
    "  --script FILE     each non-empty line \"KEYWORD, PARAM, ...\" is one call\n"
    "                    site; every iteration evaluates all lines in order and\n"
    "                    prints one tab-separated row (FILE - reads standard input)\n"
    "  --rngseed N       the invocation option -rngseed\n"
    "  --set NAME=VALUE  a name-value setting: a whole number is stored as an\n"
    "                    integer (as a double for qzbug.RNGSEED), another number\n"
    "                    as a double, anything else as text\n"
    "  --method NAME     short for --set OSENV.ZOV_RNG_METHOD=NAME\n"
    "  --context CODE    the context byte of every call (e.g. 0x88)\n"
    "  --tools K         run the calls in K tools, each with its own stream; rows\n"
    "                    start with the tool's id\n"
    "  --threads         run each tool on its own thread (the tools' rows\n"
    "                    interleave as they are made)\n"
    "  --macros          print SYSRANDOM and SYSRANEND at the end\n"
    "  --status          print each call's status after its value\n"
    "  --library PATH    the module to load (default: libvantrel.so beside minihost)\n"
    "  --help            print this text\n"
    "\n"
    "The module's log lines go to standard error. RAND('GAMMA', 2.5, 3) is\n"
    "\"minihost GAMMA 2.5 3\" on the command line and \"GAMMA, 2.5, 3\" in a script.\n"
    "A keyword may end in ? to draw beyond its accuracy range without a warning.\n"
    "Exit status: 0 when every call was made (a failed call prints . and its\n"
    "status, not an error), 1 the library cannot be loaded, 2 usage, 3 a fatal\n"
    "error of the module, 4 the output cannot be written.\n"
    "\n"
    "keywords (docs/keywords.md gives parameters, defaults and domains):\n"
    "  BERNOULLI BETA BINOMIAL CAUCHY CHISQUARE CONMAXPOI ERLANG EXPONENTIAL\n"
    "  EXTREME F GAMMA GAUSSIAN GENPOISSON GEOMETRIC GOMPERTZ GUMBEL\n"
    "  HYPERGEOMETRIC IGAUSS INTEGER LAPLACE LOGISTIC LOGNORMAL NEGBINOMIAL\n"
    "  NORMAL PARETO POISSON SHGOMPERTZ T TABLE TRIANGLE TWEEDIE UNIFORM WALD\n"
    "  WEIBULL; control: GETID GETSEED GETTHREAD GETTHRID RESETSEED REWIND\n"
    "  SETERRORS SETWARNINGS\n"
    "engines for --method (docs/engines.md): MTHYBRID (the default) MT1998 MT32\n"
    "  MT64 XOR64 XOR128 XOR1024 XOR4096 XORGENS MH3 PCG32I PCG64I SUBKEY32\n"
    "  SUBKEY64 FRY2X32 FRY2X64 FRY4X64 RANUNI RDRAND; also MT (MT64), MT2002\n"
    "  (MT32), PCG (PCG64I), TF TF4 THREEFRY THREEFRY4X64 (FRY4X64), TF2\n"
    "  THREEFRY2X64 (FRY2X64), THREEFRY2X32 (FRY2X32), HARD HARDWARE TRNG (RDRAND)\n";

using RandCallFn = uint32_t (*)(FunctionCall* call, double* result);

// One `--set` or `--method` pair, kept as text until `apply_setting` picks its type.
struct Setting {
  std::string name;
  std::string value;
};

// One call site. Script parameters `"2.5, ., 3"` become {2.5, MISSING_VALUE, 3}.
struct SiteSpec {
  std::string keyword;
  std::vector<double> params;  // the missing value stands for "."
};

// Parsed command line. `tools` stays within 1..MAX_TOOLS and `context` within 0..255. `positional`
// holds the keyword followed by its parameters.
struct Options {
  long long count = 1;
  std::optional<std::string> script;
  std::optional<std::string> rngseed;
  std::vector<Setting> settings;
  uint8_t context = 0;
  long tools = 1;
  bool threads = false;
  bool macros = false;
  bool status = false;
  std::string library;
  std::vector<std::string> positional;
};

// Thrown for bad arguments, for an unreadable script and, inside `register_module`, for a library
// without RAND. `main` turns it into EXIT_USAGE, while `run` turns the `register_module` case into
// EXIT_LOAD.
struct UsageError {
  std::string message;
};

// Accepts a value only when strtod consumes the whole text, so "2.5x" and "" are rejected. Words
// strtod knows, such as "inf" or "nan", are accepted as numbers.
bool parse_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

// Base 0 lets strtoll read prefixes: "0x88" gives 136 and "010" gives 8. Values beyond long long
// are rejected through ERANGE.
bool parse_integer(const std::string& text, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (end != text.c_str() + text.size() || errno == ERANGE) return false;
  *value = v;
  return true;
}

// Only the exact text "." is the missing value. Any other non-number, including an empty field, is
// a usage error.
double parse_param(const std::string& text) {
  if (text == ".") return MISSING_VALUE;
  double v;
  if (!parse_number(text, &v)) throw UsageError{"not a number: '" + text + "' (use . for the missing value)"};
  return v;
}

// Strips blanks, tabs and carriage returns at both ends only, so "  2.5\r" becomes "2.5".
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Options are read until the first word that does not start with "--". That word becomes the
// keyword, and every later word is a parameter. So "minihost GAMMA 2.5 --count 3" fails with "not
// a number: '--count'".
Options parse_options(int argc, char** argv) {
  Options o;
  // Consumes the word after an option by advancing i, so the main loop skips it.
  auto value = [&](int& i, const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError{name + " needs a value"};
    return argv[++i];
  };
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Options come before the keyword; after it every word is a parameter,
    // so negative numbers are values.
    if (optionsDone || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      // After a bare "--", a second "--" that comes before any keyword is dropped. Otherwise every
      // such word, "--foo" included, becomes positional.
      if (!(o.positional.empty() && a == "--")) o.positional.push_back(a);
      optionsDone = true;
      continue;
    }
    if (a == "--") {
      optionsDone = true;
    } else if (a == "--help") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    } else if (a == "--count") {
      const std::string v = value(i, a);
      if (!parse_integer(v, &o.count) || o.count < 0) throw UsageError{"--count needs a whole number >= 0"};
    } else if (a == "--script") {
      o.script = value(i, a);
    } else if (a == "--rngseed") {
      const std::string v = value(i, a);
      long long n;
      if (!parse_integer(v, &n)) throw UsageError{"--rngseed needs a whole number"};
      // Kept as the text the user typed, once it parses as an integer, and passed on later as
      // "RNGSEED=" plus that text.
      o.rngseed = v;
    } else if (a == "--set") {
      const std::string v = value(i, a);
      const size_t eq = v.find('=');
      // An '=' at position 0 means an empty name, which is refused. An empty value ("NAME=") is
      // allowed and later stored as text.
      if (eq == std::string::npos || eq == 0) throw UsageError{"--set needs NAME=VALUE"};
      o.settings.push_back({v.substr(0, eq), v.substr(eq + 1)});
    } else if (a == "--method") {
      o.settings.push_back({"OSENV.ZOV_RNG_METHOD", value(i, a)});
    } else if (a == "--context") {
      long long c;
      if (!parse_integer(value(i, a), &c) || c < 0 || c > 255) throw UsageError{"--context needs a code 0..255"};
      o.context = static_cast<uint8_t>(c);
    } else if (a == "--tools") {
      long long k;
      if (!parse_integer(value(i, a), &k) || k < 1 || k > MAX_TOOLS) {
        throw UsageError{"--tools needs a count 1.." + std::to_string(MAX_TOOLS)};
      }
      o.tools = static_cast<long>(k);
    } else if (a == "--threads") {
      o.threads = true;
    } else if (a == "--macros") {
      o.macros = true;
    } else if (a == "--status") {
      o.status = true;
    } else if (a == "--library") {
      o.library = value(i, a);
    } else {
      throw UsageError{"unknown option " + a};
    }
  }
  // A script and a command-line keyword exclude each other. Exactly one of them must be given.
  if (o.script && !o.positional.empty()) throw UsageError{"give either --script or a KEYWORD, not both"};
  if (!o.script && o.positional.empty()) throw UsageError{"no KEYWORD given"};
  return o;
}

// Without a script, the one site is positional[0] with the remaining words as parameters. A script
// yields one site per non-blank line, read from the file or, for "-", from standard input.
std::vector<SiteSpec> read_sites(const Options& o) {
  std::vector<SiteSpec> sites;
  if (!o.script) {
    SiteSpec s;
    s.keyword = o.positional[0];
    for (size_t i = 1; i < o.positional.size(); ++i) s.params.push_back(parse_param(o.positional[i]));
    sites.push_back(s);
    return sites;
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  if (*o.script != "-") {
    file.open(*o.script);
    if (!file) throw UsageError{"cannot read " + *o.script};
    in = &file;
  }
  std::string line;
  int number = 0;
  while (std::getline(*in, line)) {
    ++number;
    if (trim(line).empty()) continue;
    SiteSpec s;
    std::stringstream fields(line);
    std::string field;
    bool first = true;
    while (std::getline(fields, field, ',')) {
      if (first) {
        // The keyword keeps its surrounding blanks, and only a trailing carriage return is
        // dropped.
        s.keyword = field;  // the module trims the keyword itself
        if (!s.keyword.empty() && s.keyword.back() == '\r') s.keyword.pop_back();
        first = false;
      } else {
        try {
          s.params.push_back(parse_param(trim(field)));
        } catch (const UsageError& e) {
          throw UsageError{"line " + std::to_string(number) + ": " + e.message};
        }
      }
    }
    // getline yields no final empty field after a trailing comma, so "GAMMA, 2.5," would silently
    // lose a parameter without this check. An empty field in the middle, as in "GAMMA,,3", already
    // fails in `parse_param`.
    if (!line.empty() && line.back() == ',') throw UsageError{"line " + std::to_string(number) + ": empty parameter"};
    sites.push_back(s);
  }
  if (sites.empty()) throw UsageError{"the script holds no call"};
  return sites;
}

// Integer text becomes a long, so "12" stores 12 and "0x10" stores 16. qzbug.RNGSEED takes whole
// numbers as doubles (12.0). Other numbers, such as "2.5", become doubles, and anything else is
// stored as text.
void apply_setting(minihost::MiniHost& host, const Setting& s) {
  long long whole;
  double number;
  if (parse_integer(s.value, &whole) && s.name != "qzbug.RNGSEED") {
    host.setLong(s.name, whole);
  } else if (parse_number(s.value, &number)) {
    host.setDouble(s.name, number);
  } else {
    host.setText(s.name, s.value);
  }
}

// %.17g prints enough significant digits for the double to read back exactly. The missing value
// prints as ".".
std::string format_value(double v) {
  if (is_missing(v)) return ".";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// A nonzero status prints in hex, e.g. 31 as "0x1F".
std::string format_status(uint32_t status) {
  if (status == 0) return "0";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", status);
  return buffer;
}

// One call site: the host keeps its cache slot between evaluations.
struct Site {
  // Points into the `specs` vector in `run`. That vector is never changed after the sites are
  // built, so the pointer stays valid.
  const SiteSpec* spec;
  // Points at spec->keyword's characters without copying them.
  HostString keyword{};
  // Null before the first evaluation. After each call it takes whatever the module left in the
  // call record, so the module's per-site state carries over to the next evaluation.
  CallSiteCache* cache = nullptr;
};

// One tool with its own copy of every call site, so each tool keeps separate cache slots.
struct ToolRun {
  ToolContext* tool;
  std::vector<Site> sites;
};

// Standard output, written row by row as the rows are made, so that a run
// of any length keeps nothing but the row at hand. A reader that went away
// (a pipe into head) ends the run quietly; any other failed write is an
// error.
class Output {
 public:
  // False once the output can take no more rows.
  bool write(const std::string& row) {
    if (failed_) return false;
    // A short write marks the output failed, and every later write returns false without writing.
    if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) note_failure();
    return !failed_;
  }
  bool flush() {
    if (!failed_ && std::fflush(stdout) != 0) note_failure();
    return !failed_;
  }
  // The exit status of a run whose output failed: 0 for a closed pipe.
  int failure_status() const { return brokenPipe_ ? 0 : EXIT_WRITE; }
  bool failed() const { return failed_; }

 private:
  void note_failure() {
    failed_ = true;
    // errno is read straight after the failing stdio call. With SIGPIPE ignored in `run`, a closed
    // reader shows up as EPIPE.
    brokenPipe_ = errno == EPIPE;
    if (!brokenPipe_) std::fprintf(stderr, "minihost: cannot write the output: %s\n", std::strerror(errno));
  }
  bool failed_ = false;
  bool brokenPipe_ = false;
};

// Writes the host log's lines from index *shown on to standard error.
void show_log(const minihost::MiniHost& host, size_t* shown) {
  const std::vector<minihost::LogLine>& log = host.log();
  // *shown persists across calls, so each log line is printed exactly once however often this is
  // called.
  for (; *shown < log.size(); ++*shown) {
    const char* kind = "";
    switch (log[*shown].kind) {
      case minihost::LineKind::Error: kind = "ERROR: "; break;
      case minihost::LineKind::Warning: kind = "WARNING: "; break;
      case minihost::LineKind::Note: kind = "NOTE: "; break;
      case minihost::LineKind::Info: kind = "INFO: "; break;
      // Unopened lines are printed without a prefix.
      case minihost::LineKind::Unopened: break;
    }
    std::fprintf(stderr, "%s%s\n", kind, log[*shown].text.c_str());
  }
  std::fflush(stderr);
}

// evaluate: one call into the module's entry; emit: hands on one row (with
// its newline), false when no more rows can be written.
using Evaluate = std::function<uint32_t(FunctionCall*, double*)>;
using Emit = std::function<bool(const std::string&)>;

// Each iteration evaluates every site of the tool in order and emits one row. With prefix set, the
// row starts with the tool's id and a tab. Values are tab-separated, each optionally followed by
// its status. A false from emit ends this tool early.
void run_tool(ToolRun& run, const Evaluate& evaluate, const Emit& emit, const Options& o, bool prefix) {
  std::vector<uint8_t> record;
  std::vector<double> values;
  for (long long iteration = 0; iteration < o.count; ++iteration) {
    std::string row;
    if (prefix) row = std::to_string(run.tool->id) + "\t";
    for (size_t k = 0; k < run.sites.size(); ++k) {
      Site& site = run.sites[k];
      // Argument 1 is the keyword, so "GAMMA 2.5 3" has argCount 3.
      const int32_t argCount = static_cast<int32_t>(site.spec->params.size() + 1);
      // A new call record for every evaluation, as the host makes one.
      record.assign(function_call_size(argCount), 0);
      // The module gets pointers into a fresh copy of the parameters, so nothing it writes through
      // them can change the spec used by later iterations.
      values = site.spec->params;
      auto* call = reinterpret_cast<FunctionCall*>(record.data());
      call->tool = run.tool;
      call->callSiteCache = site.cache;
      call->context = o.context;
      call->argCount = argCount;
      CallArgument* keyword = call_argument(call, 1);
      keyword->info = ARG_CONSTANT;
      keyword->value = &site.keyword;
      // Arguments are numbered from 1, so argument n reads values[n-2]: for "GAMMA 2.5 3",
      // argument 2 is 2.5 and argument 3 is 3.
      for (int32_t n = 2; n <= argCount; ++n) call_argument(call, n)->value = &values[static_cast<size_t>(n - 2)];
      double result = 0.0;
      // The row is built even when the call fails. `result` then holds whatever the module stored,
      // or 0.0 if it stored nothing.
      const uint32_t status = evaluate(call, &result);
      site.cache = call->callSiteCache;
      if (k > 0) row += "\t";
      row += format_value(result);
      if (o.status) row += "\t" + format_status(status);
    }
    row += "\n";
    if (!emit(row)) return;
  }
}

}  // namespace

namespace {

// The default is the library beside the executable. /proc/self/exe gives, for example,
// "/usr/local/bin/minihost", which yields "/usr/local/bin/libvantrel.so". readlink does not add a
// terminator, so only n bytes are used. If the link cannot be read, a bare file name is returned,
// and dlopen then searches its usual library paths.
std::string library_path(const Options& o) {
  if (!o.library.empty()) return o.library;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libvantrel.so";
  std::string dir(self, static_cast<size_t>(n));
  return dir.substr(0, dir.rfind('/') + 1) + "libvantrel.so";
}

// Finds RAND's entry through the image information, as the host does:
// the module list's descriptor, registration type 1 for the name and type 2
// for the entry points.
RandCallFn register_module(const ImageInformation* info) {
  // The key must begin with the whole 22-character prefix "ZOV_Image_Information=".
  if (info == nullptr || std::strncmp(info->key, "ZOV_Image_Information=", 22) != 0) {
    throw UsageError{"the library returned no image information"};
  }
  const ModuleDescriptor* module = info->modules ? info->modules[0] : nullptr;
  if (module == nullptr || module->registrationHandler == nullptr) throw UsageError{"the library lists no module"};
  const auto* names = static_cast<const NameList*>(module->registrationHandler(1));
  if (names == nullptr || names->count < 1 || names->entry == nullptr ||
      std::strncmp(names->entry->name, "RAND", sizeof names->entry->name) != 0) {
    throw UsageError{"the module does not register RAND"};
  }
  const auto* entries = static_cast<const HostEntryPoint*>(module->registrationHandler(2));
  if (entries == nullptr || entries[1] == nullptr) throw UsageError{"the module registers no entry for RAND"};
  // Element 1 of the type-2 list is the one cast to RAND's call signature.
  return reinterpret_cast<RandCallFn>(entries[1]);
}

// Steps run in a fixed order. Script errors surface before anything is loaded. Settings and the
// rngseed text are set before RAND's first call. Every tool and site is built before any
// evaluation starts. Returns the process exit status, while a `FatalError` from the module
// propagates to `main`.
int run(const Options& o) {
  const std::vector<SiteSpec> specs = read_sites(o);
  const std::string path = library_path(o);
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
  // and not in the middle of a run.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "minihost: cannot load %s: %s\n", path.c_str(), dlerror());
    return EXIT_LOAD;
  }
  auto entry = reinterpret_cast<minihost::McnMainFn>(dlsym(library, "mcn_main"));
  if (entry == nullptr) {
    std::fprintf(stderr, "minihost: %s exports no mcn_main\n", path.c_str());
    return EXIT_LOAD;
  }

  // The constructor already calls mcn_main, which is why the image information can be read right
  // after.
  minihost::MiniHost host(entry);
  host.setSystemOption("YEARCUTOFF", "1940");
  for (const Setting& s : o.settings) apply_setting(host, s);
  if (o.rngseed) host.setOptionText("RNGSEED=" + *o.rngseed);
  size_t shown = 0;
  RandCallFn randCall;
  try {
    // A library whose image information fails the checks is a load failure (EXIT_LOAD), not a
    // usage error.
    randCall = register_module(host.imageInformation());
  } catch (const UsageError& e) {
    std::fprintf(stderr, "minihost: %s: %s\n", path.c_str(), e.message.c_str());
    return EXIT_LOAD;
  }

  std::vector<ToolRun> runs(static_cast<size_t>(o.tools));
  for (long t = 0; t < o.tools; ++t) {
    ToolRun& r = runs[static_cast<size_t>(t)];
    // Tool 0 is the host's first tool. Tools added here get ids t+1, so with --tools 3 the rows
    // start with 1, 2 or 3 when the first tool carries id 1.
    r.tool = t == 0 ? host.tool() : host.addTool(static_cast<uint32_t>(t + 1));
    for (const SiteSpec& spec : specs) {
      Site site;
      site.spec = &spec;
      site.keyword.length = static_cast<int32_t>(spec.keyword.size());
      site.keyword.text = spec.keyword.data();
      r.sites.push_back(site);
    }
  }
  // Rows carry a tool id only when there is more than one tool.
  const bool prefix = o.tools > 1;
  // A closed pipe shows as a failed write (EPIPE), not as a signal.
  signal(SIGPIPE, SIG_IGN);
  Output out;
  if (o.threads) {
    // The stand-in host's services (log, settings, allocators, current task)
    // are not made for concurrent use, so the host takes one lock around each
    // call into the module; every tool still runs on its own thread.
    std::mutex hostLock;
    std::mutex outLock;
    std::optional<minihost::FatalError> fatal;
    std::vector<std::thread> workers;
    for (ToolRun& r : runs) {
      // Each worker captures its own tool and run by value. host, the locks, out and fatal are
      // shared by reference and outlive the threads because all of them are joined below.
      workers.emplace_back([&, tool = r.tool, run = &r] {
        try {
          run_tool(*run, [&](FunctionCall* call, double* result) {
            std::lock_guard<std::mutex> lock(hostLock);
            // The current tool is switched under the same lock as the call, so the module always
            // sees the calling thread's tool.
            host.setCurrentTool(tool);
            return randCall(call, result);
          }, [&](const std::string& row) {
            // Rows of different tools interleave; each starts with its tool's id.
            std::lock_guard<std::mutex> lock(outLock);
            return out.write(row);
          }, o, prefix);
        } catch (const minihost::FatalError& e) {
          std::lock_guard<std::mutex> lock(hostLock);
          // A fatal error ends only this tool's thread. If several tools fail, the last one stored
          // is the one rethrown.
          fatal = e;
        }
      });
    }
    for (std::thread& w : workers) w.join();
    // In thread mode the log is printed once, after every thread has finished, and not after each
    // call.
    show_log(host, &shown);
    if (fatal) throw *fatal;
  } else {
    for (ToolRun& r : runs) {
      // In sequential mode the current tool is set once per tool, and log lines are printed right
      // after the call that made them.
      host.setCurrentTool(r.tool);
      run_tool(r, [&](FunctionCall* call, double* result) {
        const uint32_t status = randCall(call, result);
        show_log(host, &shown);
        return status;
      }, [&](const std::string& row) { return out.write(row); }, o, prefix);
      // Flushing after each tool stops the remaining tools as soon as the output has failed.
      if (!out.flush()) break;
    }
  }
  if (o.macros) {
    for (const char* name : {"SYSRANDOM", "SYSRANEND"}) {
      const std::optional<minihost::MacroValue> m = host.macro(name);
      // A macro that is not set prints with an empty value, e.g. "SYSRANEND=".
      out.write(std::string(name) + "=" + (m ? m->value : "") + "\n");
    }
  }
  // A closed pipe gives status 0, so "minihost ... | head" exits quietly. Any other write failure
  // gives EXIT_WRITE.
  if (!out.flush()) return out.failure_status();
  return 0;
}

}  // namespace

// Usage errors exit with 2 and print a pointer to --help. A fatal error raised by the module exits
// with 3 and shows its code.
int main(int argc, char** argv) {
  try {
    return run(parse_options(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "minihost: %s\n(minihost --help prints the usage)\n", e.message.c_str());
    return EXIT_USAGE;
  } catch (const minihost::FatalError& e) {
    std::fprintf(stderr, "minihost: the module raised fatal error %u\n", e.code);
    return EXIT_FATAL;
  }
}
