/*
 * Hints to the system about large tables that are read at random.  A hint
 * that is not taken changes nothing but speed.
 */
#include "common/common.h"

#include <stdint.h>
#include <sys/mman.h>

void releasepages(void *p_area, size_t p_n)
{
    enum { PAGE = 4096 };
    uintptr_t lo = ((uintptr_t)p_area + PAGE - 1) / PAGE * PAGE;
    uintptr_t hi = ((uintptr_t)p_area + p_n) / PAGE * PAGE;
    if (hi > lo)
        (void)madvise((void *)lo, hi - lo, MADV_DONTNEED);
}

void askhugepages(void *p_area, size_t p_size)
{
#ifdef MADV_HUGEPAGE
    enum { HUGE_PAGE = 2 << 20 };
    uintptr_t lo = ((uintptr_t)p_area + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    uintptr_t hi = ((uintptr_t)p_area + p_size) / HUGE_PAGE * HUGE_PAGE;
    /* only whole large pages inside the area; a refusal is harmless */
    if (hi > lo)
        (void)madvise((void *)lo, hi - lo, MADV_HUGEPAGE);
#else
    (void)p_area;
    (void)p_size;
#endif
}
