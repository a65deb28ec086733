// How a drive shows in the file system: the character device node
// /dev/sgN (major 21, minor N, mode 0660, group cdrom) and the sysfs entries
// discovery tools read, kept in a generated tree the sysfs paths lead to.
#ifndef DISCARA_VDRIVE_DEVICE_NODE_H
#define DISCARA_VDRIVE_DEVICE_NODE_H

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace vdrive {

void fill_device_stat(int number, struct stat &st);
void fill_device_statx(int number, struct statx &st);
// access() of the node for `mode`: 0, or -1 with errno. `effective` checks
// the effective rather than the real user and group.
int device_access(int mode, bool effective);

// Where the sysfs path `path` of a configured drive is in the generated
// tree; empty for every other path.
std::optional<std::string> sysfs_path(const char *path);
// The sysfs path for a path inside the generated tree, else `path` as it is.
std::string_view sysfs_name(std::string_view path);

} // namespace vdrive

#endif
