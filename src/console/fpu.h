// The x87 floating-point unit's control word and the SSE control register.
//
// All of the program's arithmetic is done in the x87 80-bit extended format
// (long double with g++ on x86). The control word decides its precision and
// rounding, so the program loads its own word once at start-up and puts it
// back after every system call, in case a system library changed it.
#pragma once

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#error "Nullmark computes in the x87 80-bit extended format and builds only for x86"
#endif

// Every exception masked (bits 0-5), 64-bit significand (bits 8-9 = 3),
// round to nearest even (bits 10-11 = 0), infinity control set (bit 12).
constexpr uint16_t FPU_CONTROL_WORD = 0x133F;
static_assert((FPU_CONTROL_WORD & 0x3F) == 0x3F, "all exceptions masked");
static_assert(((FPU_CONTROL_WORD >> 8) & 3) == 3, "64-bit significand");
static_assert(((FPU_CONTROL_WORD >> 10) & 3) == 0, "round to nearest even");

struct FpuState {
    uint16_t controlWord;
    uint32_t mxcsr;
};

inline uint16_t ReadFpuControlWord() {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

inline void LoadFpuControlWord(uint16_t word) {
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}

inline FpuState SaveFpuState() {
    FpuState state{};
    state.controlWord = ReadFpuControlWord();
#if defined(__SSE__) || defined(__x86_64__)
    __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
#endif
    return state;
}

inline void RestoreFpuState(const FpuState& state) {
    // Clear pending exception flags first so that reloading an unmasked word
    // can never raise one on the next instruction.
    __asm__ __volatile__("fnclex");
    LoadFpuControlWord(state.controlWord);
#if defined(__SSE__) || defined(__x86_64__)
    uint32_t mxcsr = state.mxcsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#endif
}
