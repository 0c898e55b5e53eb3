// tests/unit/maths_test.cpp: the random generator: the published MT19937 sequence, reproducible
// reseeding, and the two derived draws.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/maths_random.h"

namespace {

TEST(RandomGenerator, FollowsThePublishedSequence) {
    RandomGenerator random;
    random.Seed(5489);
    EXPECT_EQ(random.NextWord(), 3499211612u);
    EXPECT_EQ(random.NextWord(), 581869302u);
    for (int i = 2; i < 9999; ++i) random.NextWord();
    EXPECT_EQ(random.NextWord(), 4123659995u);  // the 10000th word
}

TEST(RandomGenerator, SameSeedSameDraws) {
    RandomGenerator a, b;
    a.Seed(0xFFFFFFFF);
    std::vector<uint32_t> first;
    for (int i = 0; i < 700; ++i) first.push_back(a.NextWord());  // past one regeneration of the state
    a.Seed(0xFFFFFFFF);
    for (uint32_t word : first) EXPECT_EQ(a.NextWord(), word);

    a.Seed(7);
    b.Seed(7);
    for (int i = 0; i < 100; ++i) {
        uint32_t word = b.NextWord();
        double unit = a.NextUnit();
        EXPECT_EQ(unit, double(word) / 4294967296.0);
        EXPECT_LT(unit, 1.0);
        EXPECT_EQ(a.NextInt31(), int32_t(b.NextWord() >> 1));
    }
}

}  // namespace
