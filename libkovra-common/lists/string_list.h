#ifndef KOVRA_STRING_LIST_H
#define KOVRA_STRING_LIST_H

/* A growable list of owned strings, each with a 32-bit attribute beside it.
 * Lists start with 32 zeroed slots and double whenever an append finds them
 * full; they never shrink. Elements keep insertion order. Every list is the
 * caller's to release with string_list_free. Nothing here prints. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct string_list_item
{
   char *text;        /* owned heap copy; null in unused slots */
   int32_t attribute; /* the caller's value, 0 when it has none */
} string_list_item;

typedef struct string_list
{
   string_list_item *items; /* capacity slots, owned by the list */
   uint32_t count;          /* slots 0 .. count - 1 are elements */
   uint32_t capacity;
} string_list;

/* A new empty list of capacity 32, or null when memory runs out. */
string_list *string_list_new(void);

/* Frees every element text, the slots and the record. list may be null. */
void string_list_free(string_list *list);

/* Appends a copy of text. False, with every element kept, when memory runs
 * out. */
bool string_list_append(string_list *list, const char *text, int32_t attribute);

/* Appends a copy of at most the first length bytes of text. */
bool string_list_append_n(string_list *list, const char *text, size_t length, int32_t attribute);

/* Replaces the text of element index (below count) with a copy of text; the
 * element's text is null when the copy cannot be made. The attribute stays. */
void string_list_set(string_list *list, unsigned index, const char *text);

/* Appends the element texts, delim between neighbours, to the string already
 * in buffer (which must be shorter than size), cut short within size. An
 * element without text adds nothing but its delimiter. */
void string_list_join_concat(char *buffer, size_t size, const string_list *list, const char *delim);

/* The tokens of str: every byte of delim separates, runs of separators count
 * as one, no element is empty, every attribute is 0. Null when memory runs
 * out. */
string_list *string_split(const char *str, const char *delim);

/* Position + 1 of the first element equal to text ignoring case, 0 for none.
 * list and text may be null. */
int string_list_find_elem(const string_list *list, const char *text);

/* True when an element equals text, or prefix followed by text, ignoring
 * case (the prefixed text is cut at 254 bytes). list may be null. */
bool string_list_find_elem_prefix(const string_list *list, const char *prefix, const char *text);

/* A copy of list with its count, capacity (at least the count) and
 * attributes; an empty text becomes null. Null when memory runs out. */
string_list *string_list_clone(const string_list *list);

#ifdef __cplusplus
}
#endif

#endif
