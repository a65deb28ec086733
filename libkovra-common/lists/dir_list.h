#ifndef KOVRA_DIR_LIST_H
#define KOVRA_DIR_LIST_H

/* Directory listings as string lists of full paths (directory and entry
 * name joined, at most 4095 characters), each element's attribute telling
 * the entry's kind. Lists are the caller's to free with dir_list_free. */

#include <stdbool.h>

#include "string_list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
   DIR_ENTRY_UNCLASSIFIED = 0,  /* a file listed without an extension filter */
   DIR_ENTRY_MATCHING_FILE = 1, /* a file whose extension is in the filter */
   DIR_ENTRY_ARCHIVE = 3,       /* a compressed archive the filter did not match */
   DIR_ENTRY_DIRECTORY = 4
};

/* Lists dir into a new list, or gives null when dir cannot be read or
 * memory runs out. ext is a filter such as "cue|bin" (leading dots allowed,
 * case ignored) or null for none. include_dirs lists directories,
 * include_hidden names beginning with a dot ("." and ".." never),
 * include_compressed archives the filter does not match; recursive
 * descends into subdirectories, listing their entries before the
 * subdirectory itself. Each directory is read once per listing, so links
 * that lead back up the tree end there. */
struct string_list *dir_list_new(const char *dir, const char *ext, bool include_dirs, bool include_hidden,
                                 bool include_compressed, bool recursive);

/* As dir_list_new, appending to list. False when dir itself could not be
 * read; entries appended before a failure stay. */
bool dir_list_append(struct string_list *list, const char *dir, const char *ext, bool include_dirs,
                     bool include_hidden, bool include_compressed, bool recursive);

/* Sorts by path ignoring case; with dir_first, by kind first: directories,
 * archives, matching files, then the rest. list may be null. */
void dir_list_sort(struct string_list *list, bool dir_first);

/* The same as string_list_free. list may be null. */
void dir_list_free(struct string_list *list);

#ifdef __cplusplus
}
#endif

#endif
