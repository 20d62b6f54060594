// Message emitters: catalogue codes and module texts to host log lines, and the
// thin wrappers of the host's message service.
#pragma once
#include <cstdint>

struct MessageService;

// Path A: the module formats the line, converts it to the log's encoding and
// writes it as one log line of type error (1), warning (2) or note (3).
// A null ms stands for HostEnvironment.messages; code 0 writes nothing.
void log_error_code(MessageService* ms, uint32_t code, ...);
void log_warning_code(MessageService* ms, uint32_t code, ...);
void log_note_code(MessageService* ms, uint32_t code, ...);
// The int32 is not read; a null format writes nothing.
void log_error_text(MessageService* ms, int32_t unused, const char16_t* format, ...);

// Paths B and C and the number formatter: pass the variable arguments on to
// MessageService.issueMessage, .printLine and .formatText. None tests ms.
uint32_t msg_issue_code(MessageService* ms, int32_t severity, uint32_t code, ...);
uint32_t msg_print_line(MessageService* ms, int32_t severity, const char16_t* format, int64_t x, ...);
uint32_t msg_format_text(MessageService* ms, const char16_t* format, int64_t formatLength,
                         char16_t* buffer, int64_t capacity, int64_t* length, ...);
