#ifndef KOVRA_VFS_HOST_INTERFACE_H
#define KOVRA_VFS_HOST_INTERFACE_H

// Taking a host's file interface (C++ only): the one place that copies the
// host's slots, for the file streams, the directory entries and the path
// queries, each of which keeps its own copy and calls the slots it serves.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kovra_vfs.h"

namespace kovra_vfs {

// The bytes of the host's table that a request of this version promises:
// slots 0-10 from version 1, slot 11 from version 2, slots 12-18 from
// version 3. A host of an older version may hand a shorter table.
[[nodiscard]] constexpr size_t interface_bytes(uint32_t version)
{
   if (version >= 3)
      return sizeof(kovra_vfs_interface);
   if (version == 2)
      return offsetof(kovra_vfs_interface, stat);
   return offsetof(kovra_vfs_interface, truncate);
}

// The host's slots when the request carries a table of min_version or
// later (the slots its version does not promise stay null); every slot null
// otherwise. A null slot means the native operation.
[[nodiscard]] inline kovra_vfs_interface host_interface(const kovra_vfs_interface_request *request,
                                                        uint32_t min_version)
{
   kovra_vfs_interface slots{};
   if (!request || !request->interface || request->min_version < min_version)
      return slots;
   std::memcpy(&slots, request->interface, interface_bytes(request->min_version));
   return slots;
}

} // namespace kovra_vfs

#endif
