// Processor features that select the AVX-class builds of the hot functions.
// Each fast function is chosen once, on its first call, from these answers.
#pragma once

// AVX2 usable: the processor has it and the operating system saves the
// wide registers.
bool cpu_has_avx2();
