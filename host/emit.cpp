/*
 * Turns message codes and module format texts into host log lines. log_code and log_error_text
 * resolve a null service to host_messages(), format into a 1000-unit UTF-16 stack buffer, and hand
 * the result to write_line. write_line converts it with the transcoder kept in the host's log
 * block into a 2000-byte buffer and writes one line through host_log_line. A failed format or
 * conversion is issued as an error message, and the line is still written from whatever was
 * produced. The msg_ wrappers only pack their variable arguments into a va_list for the service.
 */
#include "host/emit.h"

#include <cstdarg>

#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/util.h"

namespace {

constexpr int64_t TEXT_CAPACITY = 1000;   // UTF-16 units
constexpr int64_t LINE_CAPACITY = 2000;   // bytes in the log's encoding

// Bounds a length reported by a service: below 0 gives 0 and above capacity gives capacity, so
// 2500 against 2000 gives 2000.
int64_t clamp_length(int64_t n, int64_t capacity) {
  if (n < 0) return 0;
  return n > capacity ? capacity : n;
}

// Copies the pointer's bytes out of the untyped block instead of reading through a cast, so no
// type or alignment is assumed of logBlock.
Transcoder* log_transcoder() {
  Transcoder* t;
  __builtin_memcpy(&t, g_hostCore->logBlock + LOG_BLOCK_TRANSCODER, sizeof t);
  return t;
}

// Path A after formatting: convert the n units to the log's encoding and
// write them as one line of the given type.
void write_line(MessageService* ms, int32_t lineType, const char16_t* text, int64_t n) {
  char line[LINE_CAPACITY];
  unsigned char state[CONVERT_STATE_SIZE] = {};
  int64_t m = 0;
  Transcoder* t = log_transcoder();
  // sourceBytes is 2 * n because each UTF-16 unit is two bytes.
  const uint32_t status = t->convert(t, text, 2 * n, line, LINE_CAPACITY, &m, state);
  if (status != 0) msg_issue_code(ms, SEV_ERROR, status);
  // The transcoder may report more than it could write.
  m = clamp_length(m, LINE_CAPACITY);
  host_log_line(lineType, line, m);
}

void log_code(int32_t lineType, MessageService* ms, uint32_t code, va_list args) {
  if (code == 0) return;
  // A null ms falls back to the environment's service, and if that is null too nothing is logged,
  // so write_line always receives a non-null ms.
  if (ms == nullptr) ms = host_messages();
  if (ms == nullptr) return;
  char16_t text[TEXT_CAPACITY];
  int64_t n = 0;
  const uint32_t status = ms->formatMessage(ms, code, text, TEXT_CAPACITY, &n, args);
  if (status != 0) msg_issue_code(ms, SEV_ERROR, status);
  write_line(ms, lineType, text, clamp_length(n, TEXT_CAPACITY));
}

}  // namespace

void log_error_code(MessageService* ms, uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  log_code(LINE_ERROR, ms, code, args);
  va_end(args);
}

void log_warning_code(MessageService* ms, uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  log_code(LINE_WARNING, ms, code, args);
  va_end(args);
}

void log_note_code(MessageService* ms, uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  log_code(LINE_NOTE, ms, code, args);
  va_end(args);
}

void log_error_text(MessageService* ms, int32_t /*unused*/, const char16_t* format, ...) {
  if (format == nullptr) return;
  if (ms == nullptr) ms = host_messages();
  if (ms == nullptr) return;
  char16_t text[TEXT_CAPACITY];
  int64_t n = 0;
  va_list args;
  va_start(args, format);
  // wstr_length measures format, so the format must end in a 0 unit.
  const uint32_t status = ms->formatText(ms, format, wstr_length(format), text, TEXT_CAPACITY, &n, args);
  va_end(args);
  if (status != 0) msg_issue_code(ms, SEV_ERROR, status);
  write_line(ms, LINE_ERROR, text, clamp_length(n, TEXT_CAPACITY));
}

uint32_t msg_issue_code(MessageService* ms, int32_t severity, uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  const uint32_t status = ms->issueMessage(ms, severity, code, args);
  va_end(args);
  return status;
}

uint32_t msg_print_line(MessageService* ms, int32_t severity, const char16_t* format, int64_t x, ...) {
  va_list args;
  // va_start follows x, the last named parameter, so only the arguments after x reach printLine.
  va_start(args, x);
  const uint32_t status = ms->printLine(ms, severity, format, x, args);
  va_end(args);
  return status;
}

uint32_t msg_format_text(MessageService* ms, const char16_t* format, int64_t formatLength, char16_t* buffer,
                         int64_t capacity, int64_t* length, ...) {
  va_list args;
  va_start(args, length);
  const uint32_t status = ms->formatText(ms, format, formatLength, buffer, capacity, length, args);
  va_end(args);
  return status;
}
