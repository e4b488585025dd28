// What the processor offers beyond the baseline the program is built for, asked once at run
// time, for the scanners that have a wider path (XML text, JSON escapes). Only amd64 has one.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define GHFEED_AVX2_PATHS 1

// Whether the processor runs AVX2 instructions.
inline bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif
