#ifndef KOVRA_MEMALIGN_H
#define KOVRA_MEMALIGN_H

/* Heap blocks whose start is a multiple of a chosen boundary, for transfer
 * buffers that the SCSI generic driver can hand to the drive directly. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* size usable bytes starting at a multiple of boundary (any non-zero value),
 * or null when memory runs out or boundary is 0. The block is zero only if
 * the caller makes it so. Release it with memalign_free, never with free. */
void *memalign_alloc(size_t boundary, size_t size);

/* memalign_alloc(32, size). */
void *memalign_alloc_aligned(size_t size);

/* Releases a block of memalign_alloc; p may be null. */
void memalign_free(void *p);

#ifdef __cplusplus
}
#endif

#endif
