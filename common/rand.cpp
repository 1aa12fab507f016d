/*
 * The random draw: a 32-bit linear congruential generator.  Its exact
 * sequence decides which of several entries sharing a key is written, so
 * it must never change.
 */
#include "common/common.h"

static uint32_t s_state;

void seedrand(uint32_t p_seed)
{
    s_state = p_seed;
}

enum : uint32_t {
    RAND_MUL = 214013u,
    RAND_ADD = 2531011u,
};

int drawfrom(uint32_t *p_state)
{
    *p_state = *p_state * RAND_MUL + RAND_ADD;
    return (int)((*p_state >> 16) & 0x7FFF);
}

int drawrand(void)
{
    return drawfrom(&s_state);
}

uint32_t randstate(void)
{
    return s_state;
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
