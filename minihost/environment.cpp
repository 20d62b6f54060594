#include <algorithm>
#include <cstring>

#include "minihost/catalogue.h"
#include "minihost/format.h"
#include "minihost/state.h"

namespace minihost {

namespace {

// ---- environment services ----

void pool_destroy(HostPool* pool) {
  // Finds the record by the address of its base, the pointer e_create_pool handed out; an unknown
  // pool is ignored. Every block the pool still holds is released before the record is erased.
  MiniHost::State& s = active();
  for (auto it = s.pools.begin(); it != s.pools.end(); ++it) {
    if (&it->base == pool) {
      for (void* b : it->blocks) ::operator delete(b);
      s.pools.erase(it);
      return;
    }
  }
}

// The pool pointer is cast straight to its PoolRecord, so it must be one returned by
// e_create_pool.
void* pool_allocate(HostPool* pool, uint64_t bytes, uint32_t) {
  active();
  auto* rec = reinterpret_cast<PoolRecord*>(pool);
  // Requests above 1 << 32 bytes fail with null instead of allocating.
  if (bytes > (uint64_t{1} << 32)) return nullptr;
  // A zero-byte request still gets a one-byte zeroed block, so each success returns a distinct
  // address that the pool's block set can track and pool_free can find.
  void* block = ::operator new(bytes ? bytes : 1);
  std::memset(block, 0, bytes ? bytes : 1);
  rec->blocks.insert(block);
  return block;
}

void pool_free(HostPool* pool, void* block) {
  active();
  auto* rec = reinterpret_cast<PoolRecord*>(pool);
  // Only a block this pool handed out and has not yet freed is deleted; any other pointer,
  // including a second free of the same block, is ignored.
  if (rec->blocks.erase(block)) ::operator delete(block);
}

HostPool* e_create_pool(HostEnvironment*, const PoolOptions* options, int64_t, const char* name) {
  MiniHost::State& s = active();
  // Only a pool named WORKPOOL with options present is created; any other request gets null.
  if (options == nullptr || name == nullptr || std::strcmp(name, "WORKPOOL") != 0) return nullptr;
  PoolRecord& rec = s.pools.emplace_back();
  rec.base.poolDestroy = pool_destroy;
  rec.base.poolAllocate = pool_allocate;
  rec.base.poolFree = pool_free;
  return &rec.base;
}

// Every caller gets the same thread record held in the state.
ThreadRecord* e_current_thread(HostEnvironment*) { return &active().thread; }

uint8_t e_name_value_exists(HostEnvironment*, const char16_t* name, int64_t length) {
  MiniHost::State& s = active();
  // All three setting services build the key with upper_key, so they address the same entry for
  // the same name.
  const std::string key = upper_key(name_view(name, length));
  const bool found = s.settings.count(key) != 0;
  // Each query is logged with its key and result (1 found, 0 not), whatever the outcome.
  s.settingAccesses.push_back({SettingAccess::Op::Exists, key, 0, found ? 1u : 0u});
  return found ? 1 : 0;
}

// Looks up a scripted failure for the key; a count of zero means none is pending. On a hit it
// hands back the scripted status. A positive count is used up one per call (count 2 fails the next
// two calls), while any other nonzero count is left as it is and so fails every call.
bool take_setting_failure(std::map<std::string, SettingFailure>& failures, const std::string& key,
                          uint32_t* status) {
  auto it = failures.find(key);
  if (it == failures.end() || it->second.count == 0) return false;
  *status = it->second.status;
  if (it->second.count > 0) --it->second.count;
  return true;
}

uint32_t setting_get(MiniHost::State& s, const std::string& key, int32_t type, void* buffer, int64_t* size) {
  uint32_t status = 0;
  // Scripted failures come before any argument check, so they fire even for calls that would
  // otherwise be rejected.
  if (take_setting_failure(s.readFailures, key, &status)) return status;
  if (buffer == nullptr || size == nullptr || *size < 0) return MH_BAD_ARGUMENT;
  auto it = s.settings.find(key);
  if (it == s.settings.end()) return NV_NOT_FOUND;
  const SettingValue& v = it->second;
  // A stored value of another type yields the state's configurable wrongTypeStatus rather than a
  // fixed code.
  if (v.type != type) return s.wrongTypeStatus;
  if (type == NV_TEXT) {
    const int64_t whole = static_cast<int64_t>(v.bytes.size());
    // Text is copied in whole UTF-16 units only: the size is rounded down to an even byte count.
    // E.g. size 7 for a 10-byte value copies 6 bytes; the size reported back is 10 when
    // fullTextSize is set, otherwise 6.
    const int64_t copy = std::min(*size & ~int64_t{1}, whole);
    if (copy > 0) std::memcpy(buffer, v.bytes.data(), static_cast<size_t>(copy));
    *size = s.fullTextSize ? whole : copy;
    return 0;
  }
  // Longs and doubles are stored as 8 bytes (setting_set enforces it), so the buffer must hold 8.
  if (*size < 8) return MH_BAD_ARGUMENT;
  std::memcpy(buffer, v.bytes.data(), 8);
  *size = 8;
  return 0;
}

uint32_t e_name_value_get(HostEnvironment*, const char16_t* name, int64_t length, int32_t type, void* buffer,
                          int64_t* size) {
  MiniHost::State& s = active();
  const std::string key = upper_key(name_view(name, length));
  const uint32_t status = setting_get(s, key, type, buffer, size);
  // Every read is logged with the status it returned, failed ones included.
  s.settingAccesses.push_back({SettingAccess::Op::Get, key, type, status});
  return status;
}

uint32_t setting_set(MiniHost::State& s, const std::string& key, int32_t type, const void* buffer, int64_t size) {
  uint32_t status = 0;
  if (take_setting_failure(s.storeFailures, key, &status)) return status;
  // A zero size with a null buffer is allowed and stores an empty value.
  if (size < 0 || (size > 0 && buffer == nullptr)) return MH_BAD_ARGUMENT;
  if (type != NV_TEXT && type != NV_LONG && type != NV_DOUBLE) return MH_BAD_ARGUMENT;
  if (type != NV_TEXT && size != 8) return MH_BAD_ARGUMENT;
  auto it = s.settings.find(key);
  // An existing key keeps its type: storing another type fails with wrongTypeStatus and leaves the
  // value untouched. A new key takes whatever valid type it is first given.
  if (it != s.settings.end() && it->second.type != type) return s.wrongTypeStatus;
  const auto* p = static_cast<const uint8_t*>(buffer);
  // Stores its own copy of the bytes, replacing any earlier value.
  s.settings[key] = {type, std::vector<uint8_t>(p, p + size)};
  return 0;
}

uint32_t e_name_value_set(HostEnvironment*, const char16_t* name, int64_t length, int32_t, int32_t type,
                          const void* buffer, int64_t size, int64_t, int64_t) {
  MiniHost::State& s = active();
  const std::string key = upper_key(name_view(name, length));
  const uint32_t status = setting_set(s, key, type, buffer, size);
  // Logged like reads, whether the store succeeded or not.
  s.settingAccesses.push_back({SettingAccess::Op::Set, key, type, status});
  return status;
}

uint32_t e_query_system_info(int32_t selector, void* block, uint32_t item) {
  MiniHost::State& s = active();
  if (block == nullptr) return MH_BAD_ARGUMENT;
  // Each clock query first takes the next scripted value, which also becomes the current value.
  // Once the script is empty the clock advances by clockStep. E.g. clockValue 5 and step 0.5 give
  // 5.5, then 6.0.
  if (item == SYSINFO_CLOCK && selector == SYSINFO_CLOCK_SELECTOR) {
    ++s.clockQueries;
    double now;
    if (!s.clockScript.empty()) {
      now = s.clockScript.front();
      s.clockScript.pop_front();
      s.clockValue = now;
    } else {
      s.clockValue += s.clockStep;
      now = s.clockValue;
    }
    // The host's clock is a difference of two readings.
    const double clock[2] = {now + 100.0, 100.0};
    // The block must hold both doubles, 16 bytes.
    std::memcpy(block, clock, sizeof clock);
    return 0;
  }
  if (item == SYSINFO_PROCESS && selector == SYSINFO_PROCESS_SELECTOR) {
    // Copies the whole processWords array as it stands; the block must be at least that large.
    std::memcpy(block, s.processWords.data(), sizeof s.processWords);
    return 0;
  }
  if (item == SYSINFO_CPU && selector == SYSINFO_CPU_SELECTOR) {
    // The block is zeroed over CPU_BLOCK_SIZE bytes, so fields not set here read as zero.
    std::memset(block, 0, CPU_BLOCK_SIZE);
    // Leaf-1 ECX is recomputed from realLeaf1Ecx on every query, so a change to hideRdrand takes
    // effect at the next call. Only the RDRAND bit is cleared.
    s.cpu.leaf1Ecx = s.hideRdrand ? (s.realLeaf1Ecx & ~CPUID1_ECX_RDRAND) : s.realLeaf1Ecx;
    CpuDescription* d = s.cpuMissing ? nullptr : &s.cpu;
    // Stores the description pointer itself at offset CPU_BLOCK_DESCRIPTION; it is null when
    // cpuMissing is set.
    std::memcpy(static_cast<uint8_t*>(block) + CPU_BLOCK_DESCRIPTION, &d, sizeof d);
    return 0;
  }
  // Any other pairing of item and selector is rejected.
  return MH_BAD_QUERY;
}

// ---- message service ----

// Writes text into the caller's buffer; a text longer than capacity is cut
// and reports its whole length.
uint32_t deliver(const std::u16string& text, char16_t* buffer, int64_t capacity, int64_t* length) {
  // Capacity counts UTF-16 units. E.g. a 10-unit text with capacity 4 copies 4 units, sets length
  // to 10 and returns MH_TEXT_TRUNCATED. No terminator is written, a null buffer only reports the
  // length, and a negative capacity copies nothing.
  const int64_t whole = static_cast<int64_t>(text.size());
  const int64_t copy = std::clamp<int64_t>(whole, 0, capacity < 0 ? 0 : capacity);
  if (buffer != nullptr && copy > 0) std::memcpy(buffer, text.data(), static_cast<size_t>(copy) * 2);
  if (length) *length = whole;
  return whole > capacity ? MH_TEXT_TRUNCATED : 0;
}

uint32_t ms_format_text(MessageService*, const char16_t* format, int64_t formatLength, char16_t* buffer,
                        int64_t capacity, int64_t* length, va_list args) {
  MiniHost::State& s = active();
  const std::u16string_view f = name_view(format, formatLength);
  Formatted r = format_va(f, args);
  // The message is recorded before delivery or any scripted failure, so it is kept even when the
  // call fails.
  s.messages.push_back({Message::Via::FormatText, 0, 0, std::u16string(f), r.args, to_utf8(r.text), true});
  uint32_t status = deliver(r.text, buffer, capacity, length);
  // Later statuses override earlier ones: first truncation, then a bad format, then a scripted
  // failure. The buffer has already been written in every case.
  if (!r.ok) status = MH_BAD_FORMAT;
  if (const Failure* f2 = take_failure(s, ServiceOp::FormatText)) {
    status = f2->status;
    // A scripted failure can also replace the reported length when its reportedLength is zero or
    // more.
    if (f2->reportedLength >= 0 && length) *length = f2->reportedLength;
  }
  return status;
}

uint32_t ms_print_line(MessageService*, int32_t severity, const char16_t* format, int64_t, va_list args) {
  MiniHost::State& s = active();
  const std::u16string_view f = name_view(format, 0);
  Formatted r = format_va(f, args);
  const std::string text = to_utf8(r.text);
  s.messages.push_back({Message::Via::Print, severity, 0, std::u16string(f), r.args, text, true});
  // A scripted failure returns before the line reaches the log, though the message itself stays
  // recorded.
  if (const Failure* fail = take_failure(s, ServiceOp::PrintLine)) return fail->status;
  s.log.push_back({kind_of_severity(severity), text, false, nullptr});
  // Text from a bad format is still logged up to where rendering stopped.
  return r.ok ? 0 : MH_BAD_FORMAT;
}

uint32_t ms_format_message(MessageService*, uint32_t code, char16_t* buffer, int64_t capacity, int64_t* length,
                           va_list args) {
  MiniHost::State& s = active();
  bool known = false;
  // Arguments are decoded at the types the catalogue text fixes for this code; an unknown code
  // reads none.
  Formatted r = catalogue_format(code, args, &known);
  // known is stored so an unknown code stays visible in the message record.
  s.messages.push_back({Message::Via::FormatMessage, 0, code, {}, r.args, to_utf8(r.text), known});
  uint32_t status = deliver(r.text, buffer, capacity, length);
  if (!r.ok) status = MH_BAD_FORMAT;
  if (const Failure* f = take_failure(s, ServiceOp::FormatMessage)) {
    status = f->status;
    if (f->reportedLength >= 0 && length) *length = f->reportedLength;
  }
  return status;
}

uint32_t ms_issue_message(MessageService*, int32_t severity, uint32_t code, va_list args) {
  MiniHost::State& s = active();
  bool known = false;
  Formatted r = catalogue_format(code, args, &known);
  const std::string text = to_utf8(r.text);
  s.messages.push_back({Message::Via::Issue, severity, code, {}, r.args, text, known});
  // A scripted failure keeps the line out of the log; otherwise the call reports success.
  if (const Failure* f = take_failure(s, ServiceOp::IssueMessage)) return f->status;
  s.log.push_back({kind_of_severity(severity), text, false, nullptr});
  return 0;
}

// ---- national-language service and transcoders ----

char16_t nls_upcase(NlsService*, char16_t unit, int32_t) {
  MiniHost::State& s = active();
  // Every unit asked for is recorded, whether or not it changes.
  s.nlsAsked.push_back(unit);
  // Scripted mappings in nlsUpcase take precedence over the built-in rules.
  auto it = s.nlsUpcase.find(unit);
  if (it != s.nlsUpcase.end()) return it->second;
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 32);
  // Latin-1 lower-case letters sit 32 above their capitals, except 0xF7. 0xFF maps outside
  // Latin-1, to 0x178.
  if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return static_cast<char16_t>(unit - 32);
  if (unit == 0xFF) return 0x178;
  return unit;
}

char16_t nls_lowcase(NlsService*, char16_t unit, int32_t) {
  MiniHost::State& s = active();
  s.nlsAsked.push_back(unit);
  // Lower-casing inverts the scripted table: a unit equal to a mapped result returns its source,
  // taking the first such entry found.
  for (const auto& [from, to] : s.nlsUpcase) {
    if (to == unit) return from;
  }
  if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + 32);
  if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return static_cast<char16_t>(unit + 32);
  if (unit == 0x178) return 0xFF;
  return unit;
}

// Each supported encoding has one transcoder held in the state, so repeated calls return the same
// pointer; other encodings get null.
Transcoder* nls_transcoder_for(NlsService*, uint32_t encodingId, int64_t, int64_t) {
  MiniHost::State& s = active();
  switch (encodingId) {
    case ENCODING_LATIN1:
      return &s.latin1Transcoder.base;
    case ENCODING_UTF8:
      return &s.utf8Transcoder.base;
    case ENCODING_UTF16:
      return &s.utf16Transcoder.base;
    default:
      return nullptr;
  }
}

uint32_t convert(Transcoder* t, const void* source, int64_t sourceBytes, void* target, int64_t capacityBytes,
                 int64_t* targetBytes, void*) {
  MiniHost::State& s = active();
  // The transcoder's base is cast back to its TranscoderRecord, whose codec picks the conversion.
  auto* rec = reinterpret_cast<TranscoderRecord*>(t);
  // Negative sizes are treated as zero.
  if (sourceBytes < 0) sourceBytes = 0;
  if (capacityBytes < 0) capacityBytes = 0;
  std::string bytes;  // converted text
  const auto* src = static_cast<const char*>(source);
  switch (rec->codec) {
    case Codec::Utf16ToUtf8: {
      // An odd trailing source byte is dropped. E.g. 7 bytes convert as 3 units.
      std::u16string units(static_cast<size_t>(sourceBytes / 2), u'\0');
      if (!units.empty()) std::memcpy(units.data(), src, units.size() * 2);
      bytes = to_utf8(units);
      break;
    }
    case Codec::Utf8ToUtf16:
    case Codec::Latin1ToUtf16: {
      std::u16string units;
      if (rec->codec == Codec::Utf8ToUtf16) {
        units = from_utf8(std::string_view(src, static_cast<size_t>(sourceBytes)));
      } else {
        // Latin-1 bytes widen one to one into UTF-16 units. E.g. byte 0xE9 becomes unit 0x00E9,
        // two output bytes.
        for (int64_t i = 0; i < sourceBytes; ++i) units.push_back(static_cast<unsigned char>(src[i]));
      }
      // The UTF-16 output is the units' bytes in the host's byte order.
      bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
      break;
    }
    case Codec::Utf16ToUtf16:
      bytes.assign(src, static_cast<size_t>(sourceBytes & ~int64_t{1}));
      break;
  }
  const int64_t whole = static_cast<int64_t>(bytes.size());
  // As in deliver, the output is cut to capacityBytes while targetBytes always gets the whole
  // size, so a caller can retry with a buffer large enough. targetBytes must not be null.
  const int64_t copy = std::min(whole, capacityBytes);
  if (copy > 0) std::memcpy(target, bytes.data(), static_cast<size_t>(copy));
  *targetBytes = whole;
  uint32_t status = whole > capacityBytes ? MH_CONVERT_OVERFLOW : 0;
  if (const Failure* f = take_failure(s, ServiceOp::Convert)) {
    status = f->status;
    if (f->reportedLength >= 0) *targetBytes = f->reportedLength;
  }
  return status;
}

}  // namespace

void install_environment_services(MiniHost::State& s) {
  // All four transcoders share one convert function, which dispatches on the record's codec.
  for (TranscoderRecord* t : {&s.logTranscoder, &s.utf8Transcoder, &s.latin1Transcoder, &s.utf16Transcoder}) {
    t->base.convert = convert;
  }
  s.ms.formatText = ms_format_text;
  s.ms.printLine = ms_print_line;
  s.ms.formatMessage = ms_format_message;
  s.ms.issueMessage = ms_issue_message;
  s.nls.transcoderFor = nls_transcoder_for;
  s.nls.upcaseUnit = nls_upcase;
  s.nls.lowcaseUnit = nls_lowcase;
  s.env.createPool = e_create_pool;
  s.env.currentThread = e_current_thread;
  s.env.nameValueExists = e_name_value_exists;
  s.env.qzNameValueGet = e_name_value_get;
  s.env.qzNameValueSet = e_name_value_set;
  // The environment table links to the message and NLS tables, so the module reaches them through
  // it.
  s.env.messages = &s.ms;
  s.env.nls = &s.nls;
  s.env.querySystemInfo = e_query_system_info;
  s.env.messages = &s.ms;
  s.env.nls = &s.nls;
}

}  // namespace minihost
