// RDRAND engine: every draw from the processor's RDRAND instruction.
#pragma once

struct RngMethod;

void rdrand_method_init(RngMethod* m);
