#pragma once

// The hot loops get a second build for CPUs with AVX2, chosen when the
// program loads: wider vectors and three-operand instructions, and the same
// samples, as nothing fuses a multiply and an add (-ffp-contract=off) and
// every operation rounds as it does in the first build. Where the system
// picks no such builds at load time (Windows), the one build serves.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define WIDE_VECTORS __attribute__ ((target_clones ("avx2", "default")))
#else
#define WIDE_VECTORS
#endif
