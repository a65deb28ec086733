#include "compat_strl.h"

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
