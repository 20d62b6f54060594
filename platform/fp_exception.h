// Continuable floating-point exceptions. The power and exponential functions
// report a result beyond the double range (and pow_trap a negative base with a
// non-integral exponent) by raising an exception code; when the raise returns,
// they go on and finish with a defined value.
//
// This platform has no structured exceptions: the host observes the codes
// through a handler it installs. The handler is called on the raising thread
// and returning from it continues execution; with no handler installed the
// raise does nothing.
#pragma once
#include <cstdint>

constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t POW_DOMAIN_EXCEPTION = 0xE0000001u;

using FpExceptionHandler = void (*)(uint32_t code);

// Installs the host's handler (null removes it) and returns the previous one.
FpExceptionHandler fp_exception_set_handler(FpExceptionHandler handler);

// Raises code as a continuable exception: calls the handler, if any, and returns.
void fp_exception_raise(uint32_t code);
