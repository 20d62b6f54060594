// Derived quantities of a Tweedie record and the choice of its density method.
#pragma once
#include <cstdint>

#include "distributions/tweedie/record.h"

// After y, p or phi changed: phiPrime = phi / y^(2-p) (phi when y = 0),
// alpha = (2 - p) / (1 - p), and for p < 2 zeroProb = exp(-1 / ((2 - p) phiPrime)).
void tweedie_prepare(TweedieDist* d);

// The density method (TWEEDIE_METHOD_*) for y, power, phiPrime, p2Window and noTable.
uint32_t tweedie_choose_method(const TweedieDist* d);
