#pragma once

#if defined(__x86_64__)

namespace qrx::cpu {

// What the processor offers beyond the x86-64 baseline, asked once: code built for more checks before it runs.
inline bool hasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

inline bool hasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

} // namespace qrx::cpu

#endif
