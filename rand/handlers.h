// The common form of the RAND keyword handlers, the statuses they return and
// the handlers themselves, grouped as the keyword table names them.
#pragma once
#include <cstdint>

#include "host/missing.h"

struct FunctionCall;
struct RngStream;

// Statuses returned to the host.
constexpr uint32_t RC_OK = 0;
constexpr uint32_t RC_MISSING_ARGUMENT = 0x1D801;   // a parameter was the missing value
constexpr uint32_t RC_INVALID_ARGUMENT = 0x1D804;   // invalid, a message was due
constexpr uint32_t RC_INVALID_QUIET = 0x8001D84A;   // invalid, no further message due
constexpr uint32_t RC_NO_MEMORY = 0x8001D811;       // a call-site record could not be made
constexpr uint32_t RC_STATE_FAILED = 0x80000803;    // the tool state or its stream is missing

// argCount counts the keyword as argument 1, so parameter k is argument k + 1.
// keywordIndex is the keyword_table index; stream is never null. The handler
// writes *result (the value, or the missing value) and returns a status.
using KeywordHandler = uint32_t (*)(int32_t argCount, int32_t keywordIndex, FunctionCall* call,
                                    double* result, RngStream* stream);

// Answers every call as invalid without looking at it.
uint32_t rand_invalid_call(int32_t argCount, int32_t keywordIndex, FunctionCall* call, double* result,
                           RngStream* stream);

#define RAND_HANDLER(name)                                                                          \
  uint32_t name(int32_t argCount, int32_t keywordIndex, FunctionCall* call, double* result, \
                RngStream* stream)

// Control keywords.
RAND_HANDLER(rand_getid);
RAND_HANDLER(rand_getseed);
RAND_HANDLER(rand_getthread);
RAND_HANDLER(rand_seterrors);
RAND_HANDLER(rand_setwarnings);
RAND_HANDLER(rand_rewind);
RAND_HANDLER(rand_resetseed);

// Distributions drawn by a closed formula.
RAND_HANDLER(rand_uniform);
RAND_HANDLER(rand_exponential);
RAND_HANDLER(rand_cauchy);
RAND_HANDLER(rand_extreme);
RAND_HANDLER(rand_gumbel);
RAND_HANDLER(rand_laplace);
RAND_HANDLER(rand_logistic);
RAND_HANDLER(rand_pareto);
RAND_HANDLER(rand_weibull);
RAND_HANDLER(rand_gompertz);
RAND_HANDLER(rand_shgompertz);
RAND_HANDLER(rand_triangle);

// Distributions drawn through the normal, gamma, beta and inverse Gaussian
// generators.
RAND_HANDLER(rand_normal);
RAND_HANDLER(rand_lognormal);
RAND_HANDLER(rand_gamma);
RAND_HANDLER(rand_erlang);
RAND_HANDLER(rand_chisquare);
RAND_HANDLER(rand_beta);
RAND_HANDLER(rand_f);
RAND_HANDLER(rand_t);
RAND_HANDLER(rand_igauss);

// Discrete distributions.
RAND_HANDLER(rand_bernoulli);
RAND_HANDLER(rand_binomial);
RAND_HANDLER(rand_geometric);
RAND_HANDLER(rand_hypergeometric);
RAND_HANDLER(rand_integer);
RAND_HANDLER(rand_negbinomial);
RAND_HANDLER(rand_poisson);
RAND_HANDLER(rand_table);

// Distributions drawn by inverting their distribution functions.
RAND_HANDLER(rand_conmaxpoi);
RAND_HANDLER(rand_genpoisson);
RAND_HANDLER(rand_tweedie);
