// How a drive shows in the file system: the character device node
// /dev/sgN (major 21, minor N, mode 0660, group cdrom), for a CD drive also
// the block device /dev/srN (major 11) and /dev/cdrom, a link to the first
// one, and the sysfs and /proc entries discovery tools read, kept in a
// generated tree those paths lead to.
#ifndef DISCARA_VDRIVE_DEVICE_NODE_H
#define DISCARA_VDRIVE_DEVICE_NODE_H

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdrive {

enum class NodeKind
{
   kGeneric,  // /dev/sgN
   kBlock,    // /dev/srN
   kCdromLink // /dev/cdrom
};

struct DeviceNode
{
   int number = 0;
   NodeKind kind = NodeKind::kGeneric;
};

// The node of a configured drive `path` names, else empty. /dev/cdrom is
// the link itself; follow_link() gives the node it leads to.
std::optional<DeviceNode> device_node(const char *path);
DeviceNode follow_link(DeviceNode node);
// What readlink() of /dev/cdrom gives: "srN".
std::string link_target(DeviceNode node);

// The entries a listing of /dev adds, in order.
struct DevEntry
{
   std::string name;
   ino_t inode = 0;
   unsigned char type = 0; // DT_CHR, DT_BLK or DT_LNK
};
std::vector<DevEntry> dev_entries();
// The entries the drives add to a listing of directory `path`: /dev's, and
// srN (or 11:N) in sysfs' directories of block devices; empty for any other.
std::optional<std::vector<DevEntry>> added_entries(const char *path);
// The directories added_entries() adds to.
inline constexpr const char *kListedDirectories[] = {"/dev", "/sys/class/block", "/sys/block",
                                                     "/sys/dev/block"};

void fill_device_stat(DeviceNode node, struct stat &st);
void fill_device_statx(DeviceNode node, struct statx &st);
// access() of the node for `mode`: 0, or -1 with errno. `effective` checks
// the effective rather than the real user and group.
int device_access(int mode, bool effective);

// Where the sysfs or /proc path `path` of a configured drive is in the
// generated tree; empty for every other path.
std::optional<std::string> sysfs_path(const char *path);
// The sysfs path for a path inside the generated tree, else `path` as it is.
std::string_view sysfs_name(std::string_view path);

} // namespace vdrive

#endif
