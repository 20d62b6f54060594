// Parameter reading and parameter reports shared by all RAND handlers.
// Arguments are numbered with the keyword as argument 1, so the first
// parameter is argument 2.
#pragma once
#include <cstdint>

struct FunctionCall;
struct KeywordEntry;

// Marks argument argno as the one that made the call fail (bit 0 of its
// flags); numbers outside 1..argCount are ignored.
void param_flag(FunctionCall* call, int32_t argno);

// Reads argument argno. RC_OK with *x set; otherwise the result holds the
// missing value, the argument is flagged and the status is RC_INVALID_ARGUMENT
// (no value pointer) or RC_MISSING_ARGUMENT (the missing value). No message.
uint32_t param_read(FunctionCall* call, int32_t argno, double* result, double* x);

// A silent domain check: missing result, argument flagged, RC_INVALID_ARGUMENT.
uint32_t param_reject(FunctionCall* call, int32_t argno, double* result);

// The integer test: x counts as the whole number t = floor(x + e) when
// |x - t| <= 2 e |x|, e just above 2^-42. *t is set either way (for a
// finite x).
bool param_integer(double x, double* t);

// RC_INVALID_QUIET under context 0x88, else RC_INVALID_ARGUMENT.
uint32_t invalid_status(const FunctionCall* call);

// The status of an invalid call for which no message is due (an unrecognised
// keyword, a spent budget): RC_INVALID_QUIET under context 0x88 or 0x58.
uint32_t silent_invalid_status(const FunctionCall* call);

// 1 when the keyword ended in "?" (accuracy warnings are skipped).
bool call_lenient(const FunctionCall* call);

// Before a report: the values of the parameters present in the call, in
// argument order from argument 2 (at most three are kept), and, for a domain
// error, the bound that was violated.
void report_values(FunctionCall* call, const double* values, int32_t count);
void report_bound(FunctionCall* call, double bound);

constexpr int32_t REPORT_ERROR = 0;
constexpr int32_t REPORT_WARNING = 1;
constexpr int32_t REPORT_SKIPPED = -1;

// Reports a parameter outside its domain (kind 0) or its accuracy range
// (kind 1). Returns REPORT_SKIPPED for a warning under "?" (nothing written:
// the handler draws), else the status to return at once, the result already
// holding the missing value. argno 0: the parameters together.
int32_t report_domain_violation(int32_t kind, FunctionCall* call, double* result, const KeywordEntry* table,
                                int32_t keywordIndex, int32_t argno, uint32_t code, const char* condition);

// Merges a second reported check into the status of the first: -1 takes the
// new result, RC_INVALID_QUIET gives way to any result other than -1.
int32_t report_merge(int32_t status, int32_t r);

// Spends one error of the tool for a range error that a handler issues
// itself; true when the message is due (the note is given when the budget
// reaches 0).
bool spend_error(FunctionCall* call);
