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

int drawrand(void)
{
    s_state = s_state * 214013u + 2531011u;
    return (int)((s_state >> 16) & 0x7FFF);
}
