// Shared by the two halves of the drive's interposers: the descriptor side
// (interpose_descriptors.cpp) and the path side (interpose_paths.cpp). How
// an interposer reaches the next definition of its name, and what the two
// halves ask of each other: the path side opens a drive's node through the
// descriptor side, and asks it which node an open descriptor is.
#ifndef DISCARA_VDRIVE_INTERPOSE_H
#define DISCARA_VDRIVE_INTERPOSE_H

#include "device_node.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

#define VDRIVE_EXPORT __attribute__((visibility("default")))

extern "C" [[noreturn]] void __chk_fail(void);

namespace vdrive::interpose {

template <typename F>
F next_definition(const char *name)
{
   return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
#define VDRIVE_REAL(name, type) static const auto real = ::vdrive::interpose::next_definition<type>(name)

using NodeOf = std::optional<DeviceNode>;

// Opens the drive of `node` (/dev/cdrom followed to its target): a new
// descriptor, or -1 with errno.
int open_device(DeviceNode node, int flags);
// The same as a stream, `mode` as fopen takes it.
FILE *fopen_device(DeviceNode node, const char *mode);
// The node an open descriptor of a drive is, else empty.
NodeOf node_of_fd(int fd);

} // namespace vdrive::interpose

#endif
