/*
 * Runs one routine on several POSIX threads at once over one shared
 * record, for the table builds that split their work into parts.
 */
#include "common/common.h"

#include <pthread.h>

void runcrew(int p_threads, void *(*p_work)(void *), void *p_arg)
{
    pthread_t tid[TABLE_THREADS];
    int started = 0;
    for (int i = 1; i < p_threads && i < TABLE_THREADS; i++)
        if (pthread_create(&tid[started], nullptr, p_work, p_arg) == 0)
            started++;
    p_work(p_arg);
    for (int i = 0; i < started; i++)
        pthread_join(tid[i], nullptr);
}
