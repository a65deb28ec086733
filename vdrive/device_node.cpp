/*
 * Presents the numbered drives as device nodes, directory entries and sysfs files, answering from
 * the settings instead of the kernel. device_node turns a path into a drive number and a node
 * kind, and the stat, statx and link functions describe that pair. Sysfs paths go another way:
 * sysfs_path maps them into a temporary directory tree, which current_root builds on first need
 * and again when the settings generation changes, and sysfs_name maps such a path back. The tree's
 * location is shared state, guarded by one mutex and tied to the process that made it.
 */
#include "device_node.h"

#include "cdrom_layer.h"
#include "settings.h"
#include "vdrive_state.h"

#include <dirent.h>
#include <grp.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace vdrive {
namespace {

constexpr unsigned kScsiGenericMajor = 21;
constexpr unsigned kScsiCdromMajor = 11;
constexpr int kCdDrive = 0x05;
constexpr mode_t kNodeMode = 0660;
constexpr gid_t kDebianCdromGroup = 24;
constexpr ino_t kFirstInode = 0x7D000; // as the /dev listing numbers its entries
// The gaps of 0x100 keep the ranges apart for single-digit drives: sg2 gets 0x7D002, sr2 gets
// 0x7D102, and links start at 0x7D200.
constexpr ino_t kFirstBlockInode = kFirstInode + 0x100;
constexpr ino_t kLinkInode = kFirstInode + 0x200;
constexpr int kScsiLevel = 6; // the midlayer's level for an SPC-3 device (INQUIRY version 5)

// Looked up once and kept. Group 24 is used when there is no cdrom group, or when its entry does
// not fit the 4096-byte buffer and getgrnam_r reports an error.
gid_t cdrom_group()
{
   static const gid_t gid = [] {
      group entry{};
      group *found = nullptr;
      std::vector<char> buffer(4096);
      if (getgrnam_r("cdrom", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
         return found->gr_gid;
      return kDebianCdromGroup;
   }();
   return gid;
}

// The device and times of the directory the node is in.
const struct stat &dev_directory()
{
   // Taken once, so the nodes keep the same times for the life of the process. If /dev cannot be
   // examined, the time of this first call is used.
   static const struct stat st = [] {
      struct stat d
      {};
      if (::stat("/dev", &d) != 0)
         d.st_mtim = {std::time(nullptr), 0};
      return d;
   }();
   return st;
}

// The primary group is compared first because getgroups need not list it. Only that comparison
// depends on effective; the supplementary list is the same either way.
bool in_group(gid_t gid, bool effective)
{
   if ((effective ? getegid() : getgid()) == gid)
      return true;
   const int n = getgroups(0, nullptr);
   std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
   const int got = getgroups(static_cast<int>(groups.size()), groups.data());
   for (int i = 0; i < got; ++i)
      if (groups[static_cast<std::size_t>(i)] == gid)
         return true;
   return false;
}

// The generated sysfs tree: the drives under one made-up host each, as
// the kernel lays out an ATAPI drive behind libata, with the class and bus
// directories as relative links into it.
constexpr std::string_view kRedirected[] = {"/sys/class/scsi_generic", "/sys/bus/scsi/devices",
                                            "/sys/devices/vdrive",     "/sys/class/scsi_host",
                                            "/sys/class/scsi_device",  "/proc/sys/dev/cdrom"};
// The block devices' entries among the machine's own: only the drives'
// names lead into the tree.
constexpr std::string_view kBlockEntries[] = {"/sys/class/block/sr", "/sys/block/sr", "/sys/dev/block/11:"};
constexpr std::string_view kCdromInfo = "/proc/sys/dev/cdrom/info";

bool is_cd_drive(int number)
{
   return drive_present(number) && device_type(number) == kCdDrive;
}

// An empty root means there is no tree. After a fork the child holds a copy of root that still
// names its parent's directory, and owner is how it can tell. The mutex guards the other three
// fields.
struct Tree
{
   std::mutex mutex;
   std::string root;
   unsigned generation = 0;
   pid_t owner = 0;
};

Tree &tree()
{
   static auto *t = new Tree; // used until the process ends
   return *t;
}

// Runs at exit. A forked child inherits the registration, so the owner check keeps its exit from
// deleting the tree its parent still uses.
void remove_tree()
{
   Tree &t = tree();
   std::lock_guard guard(t.mutex);
   if (!t.root.empty() && t.owner == getpid())
   {
      std::error_code ignored;
      std::filesystem::remove_all(t.root, ignored);
   }
   t.root.clear();
}

// Replaces the file's contents; the folder must exist already. A failed open or write passes
// silently.
void put(const std::filesystem::path &file, const std::string &text)
{
   std::ofstream out(file);
   out << text;
}

// The field has a fixed width and need not end in a NUL, so its size is passed in and any padding
// is kept.
std::string padded(const char *field, std::size_t size)
{
   return std::string(field, size) + "\n";
}

// Makes each directory before the files and links that go in it. Errors are dropped, so a full
// disk leaves a partial tree, not a failure. The caller holds the tree's mutex, so nothing here
// may lock it again.
void build(const std::filesystem::path &root)
{
   namespace fs = std::filesystem;
   const Identification id = identification();
   std::error_code error;
   for (const char *dir :
        {"sys/class/scsi_generic", "sys/bus/scsi/devices", "sys/class/scsi_host", "sys/class/scsi_device",
         "sys/class/block", "sys/block", "sys/dev/block", "proc/sys/dev/cdrom"})
      fs::create_directories(root / dir, error);
   // The CD-ROM layer's settings, at the module's defaults; info is
   // written when it is read.
   for (const auto &[name, value] :
        {std::pair{"autoclose", "1"}, std::pair{"autoeject", "0"}, std::pair{"check_media", "0"},
         std::pair{"debug", "0"}, std::pair{"lock", "1"}})
      put(root / "proc/sys/dev/cdrom" / name, std::string(value) + "\n");
   put(root / "proc/sys/dev/cdrom/info", "");
   for (int n : drive_numbers())
   {
      const std::string host = "host" + std::to_string(n);
      // Only the host number differs between drives: drive 2 is 2:0:0:0, in
      // sys/devices/vdrive/host2/target2:0:0/2:0:0:0.
      const std::string hctl = std::to_string(n) + ":0:0:0";
      const std::string sg = "sg" + std::to_string(n);
      const fs::path host_dir = root / "sys/devices/vdrive" / host;
      const fs::path device = host_dir / ("target" + std::to_string(n) + ":0:0") / hctl;
      // The same directory as device, but relative to sys, so that the links do not depend on the
      // root's temporary name.
      const std::string device_link =
         "devices/vdrive/" + host + "/target" + std::to_string(n) + ":0:0/" + hctl;
      fs::create_directories(device / "scsi_generic" / sg, error);
      fs::create_directories(device / "scsi_device" / hctl, error);
      fs::create_directories(host_dir / "scsi_host" / host, error);
      put(device / "type", std::to_string(device_type(n)) + "\n");
      put(device / "vendor", padded(id.vendor.data(), id.vendor.size()));
      put(device / "model", padded(id.product.data(), id.product.size()));
      put(device / "rev", padded(id.revision.data(), id.revision.size()));
      put(device / "scsi_level", std::to_string(kScsiLevel) + "\n");
      put(device / "state", "running\n");
      put(device / "device_blocked", "0\n");
      put(device / "queue_depth", "1\n");
      put(device / "timeout", "30\n");
      fs::create_directory_symlink("scsi_generic/" + sg, device / "generic", error);
      put(device / "scsi_generic" / sg / "dev",
          std::to_string(kScsiGenericMajor) + ":" + std::to_string(n) + "\n");
      // For drive 2 this climbs from scsi_generic/sg2 past the device directory to target2:0:0,
      // then comes down by name to 2:0:0:0.
      fs::create_directory_symlink("../../../" + hctl, device / "scsi_generic" / sg / "device", error);
      fs::create_directory_symlink("../../../" + hctl, device / "scsi_device" / hctl / "device", error);
      put(host_dir / "scsi_host" / host / "proc_name", "ahci\n");
      fs::create_directory_symlink("../../../" + host, host_dir / "scsi_host" / host / "device", error);
      // sys/bus/scsi/devices lies three levels below sys and needs three steps up; the class
      // directories lie two below, and sys/block one.
      fs::create_directory_symlink("../../../" + device_link, root / "sys/bus/scsi/devices" / hctl, error);
      fs::create_directory_symlink("../../" + device_link + "/scsi_generic/" + sg,
                                   root / "sys/class/scsi_generic" / sg, error);
      fs::create_directory_symlink("../../" + device_link + "/scsi_device/" + hctl,
                                   root / "sys/class/scsi_device" / hctl, error);
      fs::create_directory_symlink("../../devices/vdrive/" + host + "/scsi_host/" + host,
                                   root / "sys/class/scsi_host" / host, error);
      // Other device types have the generic node only, in line with device_node, which answers sr
      // paths for CD drives alone.
      if (device_type(n) != kCdDrive)
         continue;
      // The sr driver's disk, below the SCSI device as the sg node is.
      const std::string sr = "sr" + std::to_string(n);
      const std::string dev = std::to_string(kScsiCdromMajor) + ":" + std::to_string(n);
      const fs::path disk = device / "block" / sr;
      fs::create_directories(disk / "queue", error);
      put(disk / "dev", dev + "\n");
      // The numbers must agree with the dev file above and with st_rdev in fill_device_stat. Drive
      // 0 has major 11, minor 0 and sequence number 1.
      put(disk / "uevent", "MAJOR=" + std::to_string(kScsiCdromMajor) + "\nMINOR=" + std::to_string(n) +
                              "\nDEVNAME=" + sr + "\nDEVTYPE=disk\nDISKSEQ=" + std::to_string(n + 1) + "\n");
      put(disk / "range", "1\n");
      put(disk / "ext_range", "1\n");
      put(disk / "removable", "1\n");
      put(disk / "ro", "0\n");
      put(disk / "events", "media_change eject_request\n");
      put(disk / "events_async", "\n");
      put(disk / "events_poll_msecs", "-1\n");
      put(disk / "queue" / "logical_block_size", "2048\n");
      put(disk / "queue" / "hw_sector_size", "2048\n");
      put(disk / "queue" / "rotational", "1\n");
      fs::create_directory_symlink("../../../" + hctl, disk / "device", error);
      fs::create_directory_symlink("../../" + device_link + "/block/" + sr, root / "sys/class/block" / sr,
                                   error);
      fs::create_directory_symlink("../" + device_link + "/block/" + sr, root / "sys/block" / sr, error);
      fs::create_directory_symlink("../../" + device_link + "/block/" + sr, root / "sys/dev/block" / dev,
                                   error);
   }
}

// The root of the tree for the present settings, made when first needed.
std::string current_root()
{
   // Read before the tree is built, so that a change of settings during the build leaves the older
   // number on record and the next call builds anew.
   const unsigned generation = settings_generation();
   if (drive_numbers().empty())
      return {};
   Tree &t = tree();
   std::lock_guard guard(t.mutex);
   // The tree is reused only if it matches the settings and belongs to this process; a forked
   // child makes its own and leaves its parent's in place.
   if (!t.root.empty() && t.generation == generation && t.owner == getpid())
      return t.root;
   if (!t.root.empty() && t.owner == getpid())
   {
      std::error_code ignored;
      std::filesystem::remove_all(t.root, ignored);
   }
   const char *tmp = std::getenv("TMPDIR");
   // mkdtemp writes the unique ending over the X characters in name itself.
   std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vdrive-sysfs-XXXXXX";
   if (!mkdtemp(name.data()))
      return {};
   // Static, so that a rebuild does not register the handler again; it removes whichever root is
   // current at exit.
   static const bool registered = std::atexit(remove_tree) == 0;
   (void)registered;
   t.root = name;
   t.generation = generation;
   t.owner = getpid();
   // Still under the mutex, so no other thread is handed the root of a half-built tree.
   build(t.root);
   return t.root;
}

} // namespace

std::optional<DeviceNode> device_node(const char *path)
{
   if (!path)
      return std::nullopt;
   const std::string_view p(path);
   if (p == "/dev/cdrom")
   {
      // The link goes to the first CD drive in the order of drive_numbers, the same choice
      // dev_entries makes.
      for (int n : drive_numbers())
         if (device_type(n) == kCdDrive)
            return DeviceNode{n, NodeKind::kCdromLink};
      return std::nullopt;
   }
   // The length is tested first, as the fixed positions 6 and 7 need an eight-character path.
   // /dev/sr3 passes with 'r' and '3'; /dev/sg10 has nine characters and is no node here.
   if (p.size() != 8 || !(p.starts_with("/dev/sg") || p.starts_with("/dev/sr")) || p[7] < '0' || p[7] > '9')
      return std::nullopt;
   const int number = p[7] - '0';
   if (p[6] == 'g')
      return drive_present(number) ? std::optional(DeviceNode{number, NodeKind::kGeneric}) : std::nullopt;
   return is_cd_drive(number) ? std::optional(DeviceNode{number, NodeKind::kBlock}) : std::nullopt;
}

// For calls that look through a symbolic link. The number stays, since device_node has already
// chosen the drive.
DeviceNode follow_link(DeviceNode node)
{
   if (node.kind == NodeKind::kCdromLink)
      node.kind = NodeKind::kBlock;
   return node;
}

// Relative, so it resolves within /dev: drive 1 gives sr1.
std::string link_target(DeviceNode node)
{
   return "sr" + std::to_string(node.number);
}

// The inode numbers and types must match those of fill_device_stat, as a program may compare a
// listing with a stat of the same name.
std::vector<DevEntry> dev_entries()
{
   std::vector<DevEntry> entries;
   const std::vector<int> numbers = drive_numbers();
   for (int n : numbers)
      entries.push_back({"sg" + std::to_string(n), kFirstInode + static_cast<ino_t>(n), DT_CHR});
   bool linked = false;
   for (int n : numbers)
   {
      if (device_type(n) != kCdDrive)
         continue;
      entries.push_back({"sr" + std::to_string(n), kFirstBlockInode + static_cast<ino_t>(n), DT_BLK});
      if (!linked)
         entries.push_back({"cdrom", kLinkInode, DT_LNK});
      linked = true;
   }
   return entries;
}

// nullopt means that nothing is ever added to this directory; an empty list means that it takes
// entries but no drive supplies one now.
std::optional<std::vector<DevEntry>> added_entries(const char *path)
{
   if (!path)
      return std::nullopt;
   std::string_view p(path);
   // /dev/, /dev/. and /dev/./ all come down to /dev, while the size test keeps a lone slash from
   // becoming empty.
   while (p.size() > 1 && p.back() == '/')
      p.remove_suffix(1);
   if (p.ends_with("/."))
      p.remove_suffix(2);
   if (p == "/dev")
      return dev_entries();
   const bool by_name = p == "/sys/class/block" || p == "/sys/block";
   if (!by_name && p != "/sys/dev/block")
      return std::nullopt;
   std::vector<DevEntry> entries;
   // The extra 1 in the inode keeps drive 0's entry, 0x7D201, apart from the cdrom link at
   // 0x7D200.
   for (int n : drive_numbers())
      if (device_type(n) == kCdDrive)
         entries.push_back(
            {by_name ? "sr" + std::to_string(n) : std::to_string(kScsiCdromMajor) + ":" + std::to_string(n),
             kLinkInode + 1 + static_cast<ino_t>(n), DT_LNK});
   return entries;
}

// Describes the node itself, so for what the cdrom link points to, the node goes through
// follow_link first. Fields not set here are 0, the size of a device node among them.
void fill_device_stat(DeviceNode node, struct stat &st)
{
   const struct stat &dev = dev_directory();
   const unsigned minor_number = static_cast<unsigned>(node.number);
   st = {};
   st.st_dev = dev.st_dev;
   st.st_nlink = 1;
   st.st_uid = 0;
   st.st_blksize = 4096;
   st.st_atim = dev.st_mtim;
   st.st_mtim = dev.st_mtim;
   st.st_ctim = dev.st_mtim;
   switch (node.kind)
   {
   case NodeKind::kGeneric:
      st.st_ino = kFirstInode + static_cast<ino_t>(node.number);
      st.st_mode = S_IFCHR | kNodeMode;
      st.st_gid = cdrom_group();
      st.st_rdev = makedev(kScsiGenericMajor, minor_number);
      break;
   case NodeKind::kBlock:
      st.st_ino = kFirstBlockInode + static_cast<ino_t>(node.number);
      st.st_mode = S_IFBLK | kNodeMode;
      st.st_gid = cdrom_group();
      st.st_rdev = makedev(kScsiCdromMajor, minor_number);
      break;
   case NodeKind::kCdromLink:
      // udev's link: root's, every permission, its size the target's length.
      st.st_ino = kLinkInode;
      st.st_mode = S_IFLNK | 0777;
      st.st_gid = 0;
      st.st_size = static_cast<off_t>(link_target(node).size());
      break;
   }
}

void fill_device_statx(DeviceNode node, struct statx &sx)
{
   // Needs no initial value, because fill_device_stat clears the whole struct before filling it.
   struct stat st;
   fill_device_stat(node, st);
   sx = {};
   // The basic set leaves out the birth time, which stays zero.
   sx.stx_mask = STATX_BASIC_STATS;
   sx.stx_blksize = static_cast<std::uint32_t>(st.st_blksize);
   sx.stx_nlink = static_cast<std::uint32_t>(st.st_nlink);
   sx.stx_uid = st.st_uid;
   sx.stx_gid = st.st_gid;
   sx.stx_mode = static_cast<std::uint16_t>(st.st_mode);
   sx.stx_ino = st.st_ino;
   sx.stx_size = static_cast<std::uint64_t>(st.st_size);
   const auto time = [](const timespec &t) {
      return statx_timestamp{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec), 0};
   };
   sx.stx_atime = time(st.st_atim);
   sx.stx_mtime = time(st.st_mtim);
   sx.stx_ctime = time(st.st_ctim);
   sx.stx_rdev_major = major(st.st_rdev);
   sx.stx_rdev_minor = minor(st.st_rdev);
   sx.stx_dev_major = major(st.st_dev);
   sx.stx_dev_minor = minor(st.st_dev);
}

// Takes no node, because the generic and block nodes share one mode, owner and group. Returns 0,
// or -1 with errno set, as access does.
int device_access(int mode, bool effective)
{
   if (mode == F_OK)
      return 0;
   const uid_t uid = effective ? geteuid() : getuid();
   mode_t granted = 0;
   if (uid == 0)
      granted = R_OK | W_OK; // root reads and writes anything; executes only with an x bit
   else if (in_group(cdrom_group(), effective))
      granted = (kNodeMode >> 3) & 07;
   else
      granted = kNodeMode & 07;
   // The access bits have the values of one octal permission digit. A member of the group is
   // granted 6, so reading and writing pass, while X_OK leaves 1 over and fails, as it does for
   // root. Others are granted 0.
   if ((mode & (R_OK | W_OK | X_OK)) & ~granted)
   {
      errno = EACCES;
      return -1;
   }
   return 0;
}

// nullopt leaves the path to the machine's own files. That is also the answer when there are no
// drives or the temporary directory cannot be made.
std::optional<std::string> sysfs_path(const char *path)
{
   if (!path)
      return std::nullopt;
   const std::string_view p(path);
   if (!p.starts_with("/sys/") && !p.starts_with("/proc/sys/dev/cdrom"))
      return std::nullopt;
   bool routed = false;
   // What follows the prefix must be a slash or the end, so a longer name that merely begins alike
   // is not taken.
   for (std::string_view prefix : kRedirected)
      routed = routed || (p.starts_with(prefix) && (p.size() == prefix.size() || p[prefix.size()] == '/'));
   for (std::string_view prefix : kBlockEntries)
   {
      // The index just past the drive's digit. In /sys/block/sr0/dev the prefix has 13 characters,
      // p[13] is '0' and p[14] a slash, so it matches; sr10 has a '0' at 14 and does not. The size
      // test keeps these reads inside the path.
      const std::size_t end = prefix.size() + 1;
      routed = routed || (p.starts_with(prefix) && p.size() >= end && p[prefix.size()] >= '0' &&
                          p[prefix.size()] <= '9' && (p.size() == end || p[end] == '/') &&
                          is_cd_drive(p[prefix.size()] - '0'));
   }
   if (!routed)
      return std::nullopt;
   const std::string root = current_root();
   if (root.empty())
      return std::nullopt;
   if (p == kCdromInfo)
      put(root + std::string(p), cdrom_info_text()); // as the layer writes it on each read
   return root + std::string(p);
}

// Undoes sysfs_path by cutting the root off the front; other paths, and the bare root, come back
// unchanged. The result points into the caller's string and lasts no longer than it.
std::string_view sysfs_name(std::string_view path)
{
   Tree &t = tree();
   std::lock_guard guard(t.mutex);
   if (!t.root.empty() && path.starts_with(t.root) && path.size() > t.root.size() &&
       path[t.root.size()] == '/')
      path.remove_prefix(t.root.size());
   return path;
}

} // namespace vdrive
