/*
 * Allocation recording for the fuzz targets: the linker's --wrap routes
 * the filter's malloc, calloc, realloc, aligned_alloc, strdup and free
 * here, and what was allocated between corebegin and corerelease and is
 * still held is freed by corerelease.  The huge-page blocks (hugeblock,
 * freehuge) are taken from the heap so that they are recorded too.
 */
#include "fuzzkit.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_set>


static std::unordered_set<void *> *s_held; /* live allocations made while recording */
static int s_recording;
/* the block converter's threads allocate too */
static pthread_mutex_t s_heldlock = PTHREAD_MUTEX_INITIALIZER;

static void held(void *p_old, void *p_new)
{
    pthread_mutex_lock(&s_heldlock);
    if (s_held == nullptr)
        s_held = new std::unordered_set<void *>;
    int was = p_old != nullptr && s_held->erase(p_old) > 0;
    if (p_new != nullptr && (s_recording || was))
        s_held->insert(p_new);
    pthread_mutex_unlock(&s_heldlock);
}

/* p_p, a new allocation, recorded. */
static void *recorded(void *p_p)
{
    held(nullptr, p_p);
    return p_p;
}

extern "C" {
void *__real_malloc(size_t p_n);
void *__real_calloc(size_t p_n, size_t p_size);
void *__real_realloc(void *p_p, size_t p_n);
void *__real_aligned_alloc(size_t p_align, size_t p_n);
char *__real_strdup(const char *p_s);
void __real_free(void *p_p);

void *__wrap_malloc(size_t p_n)
{
    return recorded(__real_malloc(p_n));
}

void *__wrap_calloc(size_t p_n, size_t p_size)
{
    return recorded(__real_calloc(p_n, p_size));
}

void *__wrap_realloc(void *p_p, size_t p_n)
{
    void *p = __real_realloc(p_p, p_n);
    if (p != nullptr || p_n == 0)
        held(p_p, p);
    return p;
}

void *__wrap_aligned_alloc(size_t p_align, size_t p_n)
{
    return recorded(__real_aligned_alloc(p_align, p_n));
}

char *__wrap_strdup(const char *p_s)
{
    return (char *)recorded(__real_strdup(p_s));
}

void __wrap_free(void *p_p)
{
    held(p_p, nullptr);
    __real_free(p_p);
}

/* The tables made on huge-page bounds are mapped apart, out of the heap:
 * here they come from it, on the same bounds, so that they are recorded
 * and freed with the rest.  hugeblock and freehuge are C++ functions, so
 * the linker knows them by their mangled names. */
void *__wrap__Z9hugeblockm(size_t p_n)
{
    return __wrap_aligned_alloc(hugebytes(1), hugebytes(p_n));
}

void __wrap__Z8freehugePvm(void *p_block, size_t p_n)
{
    (void)p_n;
    __wrap_free(p_block);
}
}

void corebegin(void)
{
    s_recording = 1;
}

void corerelease(void)
{
    s_recording = 0;
    if (s_held == nullptr)
        return;
    for (void *p : *s_held)
        __real_free(p);
    s_held->clear();
}
