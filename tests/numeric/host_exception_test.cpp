// The overflow and domain exceptions reach the stand-in host's handler, and
// each function then finishes with its stated value.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "minihost/minihost.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "platform/fp_exception.h"

TEST(HostFpExceptions, RaisedCodesReachTheInstalledHandlerAndExecutionGoesOn) {
  minihost::MiniHost host;
  const FpExceptionHandler previous = fp_exception_set_handler(&minihost::MiniHost::fpExceptionHandler);
  EXPECT_EQ(exp_trap(800.0), INFINITY);
  EXPECT_EQ(pow_trap(-8.0, 1.0 / 3.0), DBL_MAX);
  EXPECT_EQ(pow_trap(10.0, 3e9), DBL_MAX);
  EXPECT_EQ(exp_minus_one(710.0), INFINITY);  // through exp_trap
  int status = -1;
  pow_checked(10.0, 400.0, &status);  // reports by status, raises nothing
  EXPECT_EQ(status, POW_OVERFLOW);
  fp_exception_set_handler(previous);
  EXPECT_EQ(host.fpExceptions(), (std::vector<uint32_t>{EXCEPTION_FLT_OVERFLOW, POW_DOMAIN_EXCEPTION,
                                                        EXCEPTION_FLT_OVERFLOW, EXCEPTION_FLT_OVERFLOW}));
}
