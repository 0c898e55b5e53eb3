// desktop/maths_random.h: the process-wide pseudo-random generator behind RANDOM and SRANDOM: the
// published MT19937 with its 1812433253 seeding, regeneration and tempering, so seeds reproduce.
#pragma once
#include <cstdint>
#include <random>

class RandomGenerator {
public:
    void Seed(uint32_t seed) {
        engine_.seed(seed);
        seeded_ = true;
    }
    // The next tempered 32-bit word; a generator never seeded first seeds itself with the time in seconds.
    uint32_t NextWord();
    // 0 <= r < 1: the word times 2 to the power -32.
    double NextUnit() { return double(NextWord()) * (1.0 / 4294967296.0); }
    // 0 to 2147483647: the word shifted right by one.
    int32_t NextInt31() { return int32_t(NextWord() >> 1); }

private:
    std::mt19937 engine_;  // the standard library's mt19937 is the published algorithm, word for word
    bool seeded_ = false;
};

// The one generator of the process, used only from the script thread.
RandomGenerator& ProcessRandom();
