/*
 * Advances a state held entirely by the caller, so equal states give equal sequences and threads
 * need separate ones.
 */
#include "base/MinimalStandard.h"

namespace {

constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;
constexpr int32_t kQuotient = 127773;  // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;   // kModulus % kMultiplier
constexpr int32_t kTableDivisor = 1 + (kModulus - 1) / kMinimalStandardTableSize; // 2^26
constexpr float kScale = 4.656612873077393e-10f;  // 2^-31
constexpr float kLargest = 0.9999998807907104f;   // 1 - 2^-23, the second float below 1

} // namespace

int32_t MinimalStandardStep(int32_t seed)
{
    const int32_t k = seed / kQuotient;
    // Subtracting k * kQuotient first keeps both products within 32 bits. For seed 127774, k is 1
    // and the result is 16807 - 2836 = 13971.
    seed = kMultiplier * (seed - k * kQuotient) - kRemainder * k;
    if (seed < 0)
        seed += kModulus;
    return seed;
}

float MinimalStandardShuffled(int32_t& seed, int32_t& last, int32_t (&table)[kMinimalStandardTableSize])
{
    if (seed <= 0 || last == 0) {
        // Restart: the state must lie in 1 .. modulus - 1, or the sequence would stick at 0.
        int64_t s = -static_cast<int64_t>(seed);
        if (s < 1)
            s = 1;
        else if (s >= kModulus)
            s = s % kModulus == 0 ? 1 : s % kModulus;
        seed = static_cast<int32_t>(s);
        // The first eight steps, j from 39 to 32, only warm up the seed and are not stored.
        for (int j = kMinimalStandardTableSize + 7; j >= 0; --j) {
            seed = MinimalStandardStep(seed);
            if (j < kMinimalStandardTableSize)
                table[j] = seed;
        }
        last = table[0];
    }
    seed = MinimalStandardStep(seed);
    // At most 2147483646 / 2^26 = 31, so the index stays inside the table.
    const int j = last / kTableDivisor;
    last = table[j];
    table[j] = seed;
    const float t = kScale * static_cast<float>(last);
    // The largest words round up to 2^31 as floats and would give exactly 1.
    return t > kLargest ? kLargest : t;
}
