/*
 * Gives the configured drives a presence in the file system without touching the real /dev or
 * /sys. fill_device_stat makes up the facts of a node, fill_device_statx converts them to the
 * statx form, and device_access judges permissions by the same mode and group. For sysfs,
 * sysfs_path leads a path into a temporary directory that current_root builds when first needed
 * and builds again after a settings change or in a forked child; sysfs_name takes a path back the
 * other way. The record of that directory is shared under one mutex, and an exit handler deletes
 * it.
 */
#include "device_node.h"

#include "settings.h"
#include "vdrive_state.h"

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
constexpr mode_t kNodeMode = 0660;
constexpr gid_t kDebianCdromGroup = 24;
constexpr ino_t kFirstInode = 0x7D000; // as the /dev listing numbers its entries
constexpr int kScsiLevel = 6;          // the midlayer's level for an SPC-3 device (INQUIRY version 5)

// The lookup runs once and its answer holds for the life of the process. A system without the
// group, or an entry too long for the 4096-byte buffer, gets the fallback 24.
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
   static const struct stat st = [] {
      struct stat d
      {};
      // A failed stat keeps the zeroed fields and takes the present time, so the node doesn't
      // appear to date from 1970.
      if (::stat("/dev", &d) != 0)
         d.st_mtim = {std::time(nullptr), 0};
      return d;
   }();
   return st;
}

bool in_group(gid_t gid, bool effective)
{
   // The process's own group is compared first because getgroups need not include it.
   if ((effective ? getegid() : getgid()) == gid)
      return true;
   // The first call asks for the count, the second fetches the list. A failed count becomes an
   // empty vector, and a failed fetch returns -1, which skips the loop and ends in "not a member".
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
                                            "/sys/devices/vdrive", "/sys/class/scsi_host",
                                            "/sys/class/scsi_device"};

// An empty `root` means there is no tree. `generation` is the settings state the tree was built
// from, and `owner` the process that made it; a forked child inherits the record but not the right
// to delete the directory.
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

void remove_tree()
{
   Tree &t = tree();
   std::lock_guard guard(t.mutex);
   // A forked child runs this exit handler too. The owner test keeps it from deleting the tree its
   // parent is still using.
   if (!t.root.empty() && t.owner == getpid())
   {
      std::error_code ignored;
      std::filesystem::remove_all(t.root, ignored);
   }
   t.root.clear();
}

// Write errors are dropped: a file that can't be written is just missing or short in the tree.
void put(const std::filesystem::path &file, const std::string &text)
{
   std::ofstream out(file);
   out << text;
}

// Copies the whole fixed-width field, padding included, so it needs no terminating NUL in the
// source; the newline ends it as in a sysfs attribute.
std::string padded(const char *field, std::size_t size)
{
   return std::string(field, size) + "\n";
}

// Fills a fresh, empty root. Drive 1 gets sys/devices/vdrive/host1/target1:0:0/1:0:0:0 with its
// attribute files, and the class and bus directories link to it. Errors are ignored, so one failed
// entry doesn't stop the rest.
void build(const std::filesystem::path &root)
{
   namespace fs = std::filesystem;
   const Identification id = identification();
   std::error_code error;
   for (const char *dir :
        {"sys/class/scsi_generic", "sys/bus/scsi/devices", "sys/class/scsi_host", "sys/class/scsi_device"})
      fs::create_directories(root / dir, error);
   for (int n : drive_numbers())
   {
      const std::string host = "host" + std::to_string(n);
      const std::string hctl = std::to_string(n) + ":0:0:0";
      const std::string sg = "sg" + std::to_string(n);
      const fs::path host_dir = root / "sys/devices/vdrive" / host;
      const fs::path device = host_dir / ("target" + std::to_string(n) + ":0:0") / hctl;
      // The device directory as seen from sys/; the links below put the right number of "../" in
      // front of it.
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
      // Counted from the directory holding the link: from 1:0:0:0/scsi_generic/sg1, three steps up
      // reach target1:0:0, and the name then leads back down to the device. Moving a directory by
      // a level means changing its count.
      fs::create_directory_symlink("../../../" + hctl, device / "scsi_generic" / sg / "device", error);
      fs::create_directory_symlink("../../../" + hctl, device / "scsi_device" / hctl / "device", error);
      put(host_dir / "scsi_host" / host / "proc_name", "ahci\n");
      fs::create_directory_symlink("../../../" + host, host_dir / "scsi_host" / host / "device", error);
      // This link sits three levels below sys/ (bus/scsi/devices), the class links two
      // (class/scsi_generic), hence the different prefixes.
      fs::create_directory_symlink("../../../" + device_link, root / "sys/bus/scsi/devices" / hctl, error);
      fs::create_directory_symlink("../../" + device_link + "/scsi_generic/" + sg,
                                   root / "sys/class/scsi_generic" / sg, error);
      fs::create_directory_symlink("../../" + device_link + "/scsi_device/" + hctl,
                                   root / "sys/class/scsi_device" / hctl, error);
      fs::create_directory_symlink("../../devices/vdrive/" + host + "/scsi_host/" + host,
                                   root / "sys/class/scsi_host" / host, error);
   }
}

// The root of the tree for the present settings, made when first needed.
std::string current_root()
{
   // Read before building: if the settings change meanwhile, the tree carries the older number and
   // the next call builds it again.
   const unsigned generation = settings_generation();
   if (drive_numbers().empty())
      return {};
   Tree &t = tree();
   std::lock_guard guard(t.mutex);
   if (!t.root.empty() && t.generation == generation && t.owner == getpid())
      return t.root;
   // A stale tree is deleted if this process made it; after a fork the child leaves the parent's
   // alone and makes its own.
   if (!t.root.empty() && t.owner == getpid())
   {
      std::error_code ignored;
      std::filesystem::remove_all(t.root, ignored);
   }
   const char *tmp = std::getenv("TMPDIR");
   std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vdrive-sysfs-XXXXXX";
   // mkdtemp replaces the X's inside `name` and creates the directory, so `name` is the real path
   // from here on.
   if (!mkdtemp(name.data()))
      return {};
   // A static, so the handler is registered once however often the tree is rebuilt.
   static const bool registered = std::atexit(remove_tree) == 0;
   (void)registered;
   t.root = name;
   t.generation = generation;
   t.owner = getpid();
   // Runs with the tree's mutex held. The mutex isn't recursive, so build must not reach
   // sysfs_path for a redirected path, nor sysfs_name.
   build(t.root);
   return t.root;
}

} // namespace

void fill_device_stat(int number, struct stat &st)
{
   const struct stat &dev = dev_directory();
   st = {};
   st.st_dev = dev.st_dev;
   // Has to agree with the inode numbers that the /dev listing gives its sgN entries.
   st.st_ino = kFirstInode + static_cast<ino_t>(number);
   st.st_mode = S_IFCHR | kNodeMode;
   st.st_nlink = 1;
   st.st_uid = 0;
   st.st_gid = cdrom_group();
   st.st_rdev = makedev(kScsiGenericMajor, static_cast<unsigned>(number));
   st.st_blksize = 4096;
   st.st_atim = dev.st_mtim;
   st.st_mtim = dev.st_mtim;
   st.st_ctim = dev.st_mtim;
}

void fill_device_statx(int number, struct statx &sx)
{
   struct stat st;
   fill_device_stat(number, st);
   sx = {};
   // Reports the basic fields whatever the caller's mask asked for, which statx allows.
   sx.stx_mask = STATX_BASIC_STATS;
   sx.stx_blksize = static_cast<std::uint32_t>(st.st_blksize);
   sx.stx_nlink = static_cast<std::uint32_t>(st.st_nlink);
   sx.stx_uid = st.st_uid;
   sx.stx_gid = st.st_gid;
   sx.stx_mode = static_cast<std::uint16_t>(st.st_mode);
   sx.stx_ino = st.st_ino;
   const auto time = [](const timespec &t) {
      return statx_timestamp{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec), 0};
   };
   sx.stx_atime = time(st.st_atim);
   sx.stx_mtime = time(st.st_mtim);
   sx.stx_ctime = time(st.st_ctim);
   sx.stx_rdev_major = kScsiGenericMajor;
   sx.stx_rdev_minor = static_cast<std::uint32_t>(number);
   sx.stx_dev_major = major(st.st_dev);
   sx.stx_dev_minor = minor(st.st_dev);
}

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
   // The rwx bits of an octal digit have the values of R_OK (4), W_OK (2) and X_OK (1). From 0660
   // a group member is granted 6 and others 0, so asking for R_OK|X_OK (5) as a member leaves 5 &
   // ~6 = 1 and fails.
   if ((mode & (R_OK | W_OK | X_OK)) & ~granted)
   {
      errno = EACCES;
      return -1;
   }
   return 0;
}

std::optional<std::string> sysfs_path(const char *path)
{
   // Turns most paths away before the settings or the mutex are touched; callers ask this for
   // ordinary files too.
   if (!path || std::string_view(path).substr(0, 5) != "/sys/")
      return std::nullopt;
   const std::string_view p(path);
   for (std::string_view prefix : kRedirected)
   {
      // The prefix has to end at a component boundary: "/sys/class/scsi_host/host0" matches,
      // "/sys/class/scsi_hostile" doesn't.
      if (p.starts_with(prefix) && (p.size() == prefix.size() || p[prefix.size()] == '/'))
      {
         const std::string root = current_root();
         // With no drive configured or no directory to be had, the caller goes on with the real
         // sysfs path.
         if (root.empty())
            return std::nullopt;
         return root + std::string(p);
      }
   }
   return std::nullopt;
}

std::string_view sysfs_name(std::string_view path)
{
   Tree &t = tree();
   std::lock_guard guard(t.mutex);
   // With root /tmp/vdrive-sysfs-Ab12Cd, that root followed by /sys/class/scsi_host becomes
   // /sys/class/scsi_host. The result is a tail of the view passed in, sharing its memory and its
   // end.
   if (!t.root.empty() && path.starts_with(t.root) && path.size() > t.root.size() &&
       path[t.root.size()] == '/')
      path.remove_prefix(t.root.size());
   return path;
}

} // namespace vdrive
