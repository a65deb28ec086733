// Growable lists of owned strings with an attribute each, tokenising a
// string into such a list, and case-insensitive lookups in it.

#include "string_list.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compat_strl.h"

namespace {

constexpr uint32_t kInitialCapacity = 32;

// string_list_find_elem_prefix builds the prefixed text in a buffer of this
// size, so at most 254 bytes of it take part.
constexpr size_t kPrefixedTextSize = 255;

struct FreeDeleter
{
   void operator()(char *p) const { std::free(p); }
};

bool equal_ignoring_case(const char *a, const char *b)
{
   for (;; a++, b++)
   {
      if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
         return false;
      if (*a == '\0')
         return true;
   }
}

// Makes room for one more element: doubles the slots when all are in use.
// On failure the list is left as it was.
[[nodiscard]] bool reserve_one(string_list *list)
{
   if (list->count < list->capacity)
      return true;
   // A record built by hand may come without slots; one of string_list_new
   // always has some.
   const uint32_t old_capacity = list->capacity;
   if (old_capacity > UINT32_MAX / 2)
      return false;
   const uint32_t new_capacity = old_capacity ? old_capacity * 2 : kInitialCapacity;
   auto *items =
      static_cast<string_list_item *>(std::realloc(list->items, new_capacity * sizeof(string_list_item)));
   if (!items)
      return false;
   std::memset(items + old_capacity, 0, (new_capacity - old_capacity) * sizeof(string_list_item));
   list->items = items;
   list->capacity = new_capacity;
   return true;
}

// Stores an owned copy in the next slot; room was made by reserve_one.
void store(string_list *list, char *copy, int32_t attribute)
{
   list->items[list->count].text = copy;
   list->items[list->count].attribute = attribute;
   list->count++;
}

} // namespace

extern "C" string_list *string_list_new(void)
{
   auto *list = static_cast<string_list *>(std::calloc(1, sizeof(string_list)));
   if (!list)
      return nullptr;
   list->items = static_cast<string_list_item *>(std::calloc(kInitialCapacity, sizeof(string_list_item)));
   if (!list->items)
   {
      std::free(list);
      return nullptr;
   }
   list->capacity = kInitialCapacity;
   return list;
}

extern "C" void string_list_free(string_list *list)
{
   if (!list)
      return;
   for (uint32_t i = 0; i < list->count; i++)
   {
      std::free(list->items[i].text);
      list->items[i].text = nullptr;
   }
   std::free(list->items);
   std::free(list);
}

extern "C" bool string_list_append(string_list *list, const char *text, int32_t attribute)
{
   if (!reserve_one(list))
      return false;
   char *copy = strdup(text);
   if (!copy)
      return false;
   store(list, copy, attribute);
   return true;
}

extern "C" bool string_list_append_n(string_list *list, const char *text, size_t length, int32_t attribute)
{
   if (length == SIZE_MAX || !reserve_one(list))
      return false;
   auto *copy = static_cast<char *>(std::malloc(length + 1));
   if (!copy)
      return false;
   strlcpy_kovra__(copy, text, length + 1);
   store(list, copy, attribute);
   return true;
}

extern "C" void string_list_set(string_list *list, unsigned index, const char *text)
{
   std::free(list->items[index].text);
   list->items[index].text = strdup(text);
}

extern "C" void string_list_join_concat(char *buffer, size_t size, const string_list *list, const char *delim)
{
   // The buffer must already hold a string shorter than size; otherwise
   // there is nowhere to append to (and with size 0 no string to measure).
   if (size == 0)
      return;
   const size_t length = std::strlen(buffer);
   if (length >= size)
      return;
   char *end = buffer + length;
   const size_t room = size - length;
   for (uint32_t i = 0; i < list->count; i++)
   {
      if (const char *text = list->items[i].text)
         strlcat_kovra__(end, text, room);
      if (i + 1 < list->count)
         strlcat_kovra__(end, delim, room);
   }
}

extern "C" string_list *string_split(const char *str, const char *delim)
{
   string_list *list = string_list_new();
   if (!list)
      return nullptr;
   std::unique_ptr<char, FreeDeleter> scratch(strdup(str));
   if (!scratch)
   {
      string_list_free(list);
      return nullptr;
   }
   char *save = nullptr;
   for (char *token = strtok_r(scratch.get(), delim, &save); token; token = strtok_r(nullptr, delim, &save))
   {
      if (!string_list_append(list, token, 0))
      {
         string_list_free(list);
         return nullptr;
      }
   }
   return list;
}

extern "C" int string_list_find_elem(const string_list *list, const char *text)
{
   if (!list || !text)
      return 0;
   for (uint32_t i = 0; i < list->count; i++)
   {
      const char *element = list->items[i].text;
      if (element && equal_ignoring_case(element, text))
         return static_cast<int>(i + 1);
   }
   return 0;
}

extern "C" bool string_list_find_elem_prefix(const string_list *list, const char *prefix, const char *text)
{
   if (!list)
      return false;
   char prefixed[kPrefixedTextSize];
   strlcpy_kovra__(prefixed, prefix, sizeof prefixed);
   strlcat_kovra__(prefixed, text, sizeof prefixed);
   for (uint32_t i = 0; i < list->count; i++)
   {
      const char *element = list->items[i].text;
      if (element && (equal_ignoring_case(element, text) || equal_ignoring_case(element, prefixed)))
         return true;
   }
   return false;
}

extern "C" string_list *string_list_clone(const string_list *list)
{
   auto *clone = static_cast<string_list *>(std::calloc(1, sizeof(string_list)));
   if (!clone)
      return nullptr;
   const uint32_t capacity = list->count > list->capacity ? list->count : list->capacity;
   // calloc of nothing may give null: a slotless source gets a slotless clone.
   clone->items =
      static_cast<string_list_item *>(std::calloc(capacity ? capacity : 1, sizeof(string_list_item)));
   if (!clone->items)
   {
      std::free(clone);
      return nullptr;
   }
   clone->capacity = capacity;
   clone->count = list->count; // slots not yet filled hold null texts
   for (uint32_t i = 0; i < list->count; i++)
   {
      const char *text = list->items[i].text;
      clone->items[i].attribute = list->items[i].attribute;
      if (text && *text)
      {
         const size_t length = std::strlen(text);
         auto *copy = static_cast<char *>(std::malloc(length + 1));
         if (!copy)
         {
            // Give up whole, as string_split does.
            string_list_free(clone);
            return nullptr;
         }
         std::memcpy(copy, text, length + 1);
         clone->items[i].text = copy;
      }
   }
   return clone;
}
