#include "base/MinimalStandard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// s' = 16807 s mod (2^31 - 1) in 64 bits, without Schrage's decomposition.
int32_t Direct(int32_t s)
{
    return static_cast<int32_t>(static_cast<int64_t>(s) * 16807 % 2147483647);
}

struct Shuffled {
    int32_t seed = 0;
    int32_t last = 0;
    int32_t table[kMinimalStandardTableSize] = {};
    float Next() { return MinimalStandardShuffled(seed, last, table); }
};

} // namespace

TEST(MinimalStandard, StepMatchesTheDirectProduct)
{
    // The published check value: 10000 steps from seed 1.
    int32_t s = 1;
    for (int i = 0; i < 10000; ++i)
        s = MinimalStandardStep(s);
    EXPECT_EQ(s, 1043618065);
    // Schrage's decomposition never overflows, up to the largest state.
    for (int32_t v : {1, 2, 127772, 127773, 127774, 16807, 1043618065, 2147483645, 2147483646})
        EXPECT_EQ(MinimalStandardStep(v), Direct(v)) << v;
}

TEST(MinimalStandard, ShuffledSequenceFromKnownSeeds)
{
    struct Case {
        int32_t seed;
        int at;          // call number, from 1
        float value;
        int32_t state;   // the seed after that call
    } cases[] = {
        {-1, 1, 0.415999353f, 530511967},
        {-1, 2, 0.091964893f, 2110010672},
        {-1, 1000, 0.576430082f, 1222648128},
        {-1, 10000, 0.694331765f, 1315012073},
        {0, 1, 0.415999353f, 530511967},
        {-12345, 1, 0.923120558f, 1492592912},
        {-12345, 3, 0.197888419f, 521081698},
        {-12345, 10000, 0.239553452f, 995153512},
        // Seeds whose negation is a multiple of the modulus or beyond the int range
        // restart from 1 like seed 0 instead of sticking at a state of 0.
        {-2147483647, 1, 0.415999353f, 530511967},
        {INT_MIN, 1, 0.415999353f, 530511967},
        {INT_MIN, 10000, 0.694331765f, 1315012073},
    };
    for (const Case& c : cases) {
        Shuffled g;
        g.seed = c.seed;
        float v = 0;
        for (int i = 0; i < c.at; ++i)
            v = g.Next();
        EXPECT_EQ(v, c.value) << c.seed << " call " << c.at;
        EXPECT_EQ(g.seed, c.state) << c.seed << " call " << c.at;
    }
}

TEST(MinimalStandard, NegativeSeedRestartsAndOutputsStayInsideTheUnitInterval)
{
    Shuffled g;
    g.seed = -7;
    const float first = g.Next();
    for (int i = 0; i < 200000; ++i) {
        const float u = g.Next();
        ASSERT_GT(u, 0.f);
        ASSERT_LT(u, 1.f);
    }
    g.seed = -7; // a fresh negative seed restarts whatever the table holds
    EXPECT_EQ(g.Next(), first);
}
