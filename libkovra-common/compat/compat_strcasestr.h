#ifndef KOVRA_COMPAT_STRCASESTR_H
#define KOVRA_COMPAT_STRCASESTR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the first occurrence of needle in haystack, comparing bytes through
 * the standard lower-case mapping. An empty needle matches at haystack;
 * returns null when there is no match. */
char *strcasestr_kovra__(const char *haystack, const char *needle);

#ifdef __cplusplus
}
#endif

#endif
