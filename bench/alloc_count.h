/* Counts the calls to the C allocator made by this program, so that a benchmark can report
 * how many allocations its timed loop made. */
#ifndef MESK_BENCH_ALLOC_COUNT_H
#define MESK_BENCH_ALLOC_COUNT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Allocations (malloc, calloc, realloc, aligned allocators; operator new goes through malloc)
 * since the program started. */
uint64_t mesk_bench_allocations(void);

#ifdef __cplusplus
}
#endif

#endif
