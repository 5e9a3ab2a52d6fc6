#pragma once

#include <cstdint>

namespace kiv::orbs {

// The orbs' seeded layouts: a 64-bit linear congruential generator with
// Knuth's MMIX multiplier and increment, so a layout drawn from one seed is
// the same in every run and process. The state advances before each draw.
class SeededRandom {
public:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t kIncrement = 1442695040888963407ULL;

    explicit constexpr SeededRandom(std::uint64_t seed)
        : m_state(seed)
    {
    }

    // The next state, modulo 2^64.
    constexpr std::uint64_t advance()
    {
        m_state = m_state * kMultiplier + kIncrement;
        return m_state;
    }
    // A number in [0, 1) from the top 53 bits of the next state.
    constexpr double unit() { return static_cast<double>(advance() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t m_state;
};

} // namespace kiv::orbs
