/*
 * Case-insensitive substring search that tries start positions from the left and returns the first
 * match.
 */
#include "compat_strcasestr.h"

#include <cctype>
#include <cstring>

namespace {

bool equal_folded(const char *a, const char *b, size_t count)
{
   for (size_t i = 0; i < count; i++)
   {
      // Without the casts, bytes above 0x7F could reach tolower as negative values, which is
      // undefined.
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
         return false;
   }
   return true;
}

} // namespace

extern "C" char *strcasestr_kovra__(const char *haystack, const char *needle)
{
   const size_t haystack_length = std::strlen(haystack);
   const size_t needle_length = std::strlen(needle);
   // Both lengths are unsigned, so a longer needle would wrap the loop bound below.
   if (needle_length > haystack_length)
      return nullptr;
   for (size_t position = 0; position <= haystack_length - needle_length; position++)
   {
      if (equal_folded(haystack + position, needle, needle_length))
         return const_cast<char *>(haystack + position);
   }
   return nullptr;
}
