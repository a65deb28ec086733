#include "compat_strl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" size_t strlcpy_kovra__(char *dest, const char *source, size_t size)
{
   const size_t length = std::strlen(source);
   if (size == 0)
      return length;
   const size_t copied = length < size - 1 ? length : size - 1;
   std::memcpy(dest, source, copied);
   dest[copied] = '\0';
   return length;
}

extern "C" size_t strlcat_kovra__(char *dest, const char *source, size_t size)
{
   const size_t length = std::strlen(dest);
   if (length < size)
      return length + strlcpy_kovra__(dest + length, source, size - length);
   return length + std::strlen(source);
}

extern "C" char *strldup(const char *str, size_t n)
{
   if (n == SIZE_MAX)
      return nullptr; // n + 1 would wrap to an empty block
   // The block is one byte larger than the bounded copy can ever fill.
   char *copy = static_cast<char *>(std::malloc(n + 1));
   if (!copy)
      return nullptr;
   if (n == 0)
      copy[0] = '\0'; // a zero-sized copy writes nothing: keep the block a string
   else
      strlcpy_kovra__(copy, str, n);
   return copy;
}
