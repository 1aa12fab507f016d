/*
 * The random draw: a 32-bit linear congruential generator.  Its exact
 * sequence decides which of several entries sharing a key is written, so
 * it must never change.  The step itself is inline in common.h.
 */
#include "common/common.h"

uint32_t g_randstate;

void seedrand(uint32_t p_seed)
{
    g_randstate = p_seed;
}

uint32_t randstate(void)
{
    return g_randstate;
}

/*
 * A step is x -> a x + c (mod 2^32), and two maps of that shape make one
 * again: x -> a2 (a1 x + c1) + c2.  So the map of 2^i steps is squared
 * from the map of 2^(i-1), and the maps of the bits of p_n are applied in
 * turn (they commute, being powers of one map).
 */
uint32_t skiprand(uint32_t p_state, uint64_t p_n)
{
    uint32_t a = RAND_MUL;
    uint32_t c = RAND_ADD;
    uint32_t x = p_state;
    while (p_n != 0) {
        if (p_n & 1)
            x = x * a + c;
        c = c * a + c;
        a = a * a;
        p_n >>= 1;
    }
    return x;
}
