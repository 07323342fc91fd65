#pragma once
// The draws every part of the soak makes from a run's one generator. Distributions are kept out
// on purpose: these few lines give the same numbers for a seed on every standard library.

#include <cstdint>
#include <random>

// A whole number from low to high, both included.
inline std::uint32_t Uniform(std::mt19937& random, std::uint32_t low, std::uint32_t high) {
    if (high <= low) {
        return low;
    }
    const std::uint64_t span = std::uint64_t{high} - low + 1;
    return low + static_cast<std::uint32_t>(random() % span);
}

// True with the given chance, in percent.
inline bool Chance(std::mt19937& random, std::uint32_t percent) {
    return random() % 100 < percent;
}
