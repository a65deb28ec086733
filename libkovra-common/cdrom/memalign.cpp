#include "memalign.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

/* The heap block's address is kept in the pointer word right in front of the
 * aligned block. Room for a whole pointer word is reserved (not just four
 * bytes), so that small boundaries cannot push that word in front of the
 * heap block; for the boundaries in use (32, 4096) the aligned address is
 * the same either way. The word is copied with memcpy because it need not
 * be aligned for a pointer when the boundary is small. */

namespace {

constexpr size_t kHeader = sizeof(void *);

} // namespace

extern "C" {

void *memalign_alloc(size_t boundary, size_t size)
{
   if (boundary == 0 || size > SIZE_MAX - boundary - kHeader)
      return nullptr;

   void *block = std::malloc(size + boundary + kHeader);
   if (!block)
      return nullptr;

   const uintptr_t start = reinterpret_cast<uintptr_t>(block);
   const uintptr_t past_header = start + kHeader + boundary;
   const uintptr_t aligned = past_header - past_header % boundary;

   auto *result = static_cast<unsigned char *>(block) + (aligned - start);
   std::memcpy(result - kHeader, &block, kHeader);
   return result;
}

void *memalign_alloc_aligned(size_t size)
{
   return memalign_alloc(32, size);
}

void memalign_free(void *p)
{
   if (!p)
      return;
   void *block = nullptr;
   std::memcpy(&block, static_cast<unsigned char *>(p) - kHeader, kHeader);
   std::free(block);
}

} // extern "C"
