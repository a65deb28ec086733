#ifndef KOVRA_COMPAT_STRL_H
#define KOVRA_COMPAT_STRL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies at most size - 1 bytes of source into dest and always terminates
 * the copy when size > 0; with size 0 nothing is written. Bytes behind the
 * terminator are left untouched. Returns strlen(source): a result of size
 * or more means the copy was cut short. dest and source must not overlap. */
size_t strlcpy_kovra__(char *dest, const char *source, size_t size);

/* Appends source to the terminated string in dest, bounded by size, the
 * capacity of dest. Writes nothing when strlen(dest) >= size. Returns
 * strlen(dest) + strlen(source), measured before the append. */
size_t strlcat_kovra__(char *dest, const char *source, size_t size);

/* A new heap block of n + 1 bytes holding at most the first n - 1 bytes of
 * str, terminated (as strlcpy_kovra__ with size n). The caller frees it.
 * With n 0 the block holds the empty string. Null when memory runs out. */
char *strldup(const char *str, size_t n);

#ifdef __cplusplus
}
#endif

#endif
