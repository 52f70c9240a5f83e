// The games' random numbers: one process-wide generator of 15-bit values
// (0..32767), the range every formula of the games is written for. The C
// library's rand() on this platform yields 31 bits, so the games use this
// one instead, through the same rand()/srand() pair.
#pragma once

namespace rand15 {

constexpr int max = 32767;

inline unsigned long& state() {
    static unsigned long next = 1;  // as if srand(1), like the C library
    return next;
}

// The linear congruential generator of the C standard's example.
inline int rand() {
    state() = state() * 1103515245UL + 12345UL;
    return static_cast<int>((state() / 65536UL) % 32768UL);
}

inline void srand(unsigned int seed) { state() = seed; }

}  // namespace rand15
