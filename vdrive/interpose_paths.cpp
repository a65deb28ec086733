// The C library calls the virtual drive takes over on paths: the opens of
// the drives' nodes (/dev/sgN, /dev/srN and /dev/cdrom), which the
// descriptor side turns into descriptors; the nodes' stat, access, link,
// path and attribute calls, with the stat of a descriptor of a drive, which
// is the same node's; listings of /dev and of the folders that list the
// drives (readdir, scandir, glob); and the paths of the drives' sysfs and
// /proc entries, routed to a generated tree. Everything else goes on to the
// next definition (the C library, or a sanitizer's interceptor in front of
// it).
#include "device_node.h"
#include "interpose.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

extern "C" int __open_2(const char *path, int flags);
extern "C" int __open64_2(const char *path, int flags);
extern "C" char *__realpath_chk(const char *path, char *resolved, size_t room) __THROW;
extern "C" int __xstat(int ver, const char *path, struct stat *buf);
extern "C" int __xstat64(int ver, const char *path, struct stat64 *buf);
extern "C" int __lxstat(int ver, const char *path, struct stat *buf);
extern "C" int __lxstat64(int ver, const char *path, struct stat64 *buf);
extern "C" int __fxstat(int ver, int fd, struct stat *buf);
extern "C" int __fxstat64(int ver, int fd, struct stat64 *buf);
extern "C" int __fxstatat(int ver, int dirfd, const char *path, struct stat *buf, int flags);
extern "C" int __fxstatat64(int ver, int dirfd, const char *path, struct stat64 *buf, int flags);

using vdrive::interpose::fopen_device;
using vdrive::interpose::next_definition;
using vdrive::interpose::node_of_fd;
using vdrive::interpose::NodeOf;
using vdrive::interpose::open_device;

namespace {

using vdrive::DeviceNode;
using vdrive::NodeKind;

// Listings of /dev go on, after the real entries, with the drives' nodes:
// sgN for each configured drive, srN for each CD drive and the cdrom link.
struct DevListing
{
   std::vector<vdrive::DevEntry> numbers;
   std::size_t next = 0;
   dirent entry{};
   dirent64 entry64{};
};

std::mutex &listings_mutex()
{
   static std::mutex mutex;
   return mutex;
}
std::unordered_map<DIR *, DevListing> &listings()
{
   static auto *map = new std::unordered_map<DIR *, DevListing>;
   return *map;
}

bool is_configured_sg_name(const char *name, const std::vector<vdrive::DevEntry> &numbers)
{
   for (const vdrive::DevEntry &entry : numbers)
      if (entry.name == name)
         return true;
   return false;
}

template <typename Entry>
void fill_entry(Entry &e, const vdrive::DevEntry &node, std::size_t index)
{
   std::memset(&e, 0, sizeof e);
   e.d_ino = node.inode;
   e.d_off = static_cast<decltype(e.d_off)>(index + 1);
   e.d_reclen = sizeof e;
   e.d_type = node.type;
   std::snprintf(e.d_name, sizeof e.d_name, "%s", node.name.c_str());
}

template <typename Entry, Entry DevListing::*Slot>
Entry *read_entry(DIR *dir, Entry *(*real)(DIR *))
{
   {
      std::lock_guard guard(listings_mutex());
      if (listings().find(dir) == listings().end())
         return real(dir);
   }
   for (;;)
   {
      Entry *e = real(dir);
      std::lock_guard guard(listings_mutex());
      DevListing &listing = listings().at(dir);
      if (e)
      {
         if (is_configured_sg_name(e->d_name, listing.numbers))
            continue; // listed below instead
         return e;
      }
      if (listing.next >= listing.numbers.size())
         return nullptr;
      Entry &slot = listing.*Slot;
      fill_entry(slot, listing.numbers[listing.next], listing.next);
      ++listing.next;
      return &slot;
   }
}

// The path a call goes on with: the generated tree's for the drives'
// sysfs entries, the caller's own for every other.
class RoutedPath
{
public:
   explicit RoutedPath(const char *path) : path_(path)
   {
      if (std::optional<std::string> routed = vdrive::sysfs_path(path))
      {
         routed_ = std::move(*routed);
         path_ = routed_.c_str();
      }
   }
   const char *get() const { return path_; }

private:
   std::string routed_;
   const char *path_;
};

int fill_stat(DeviceNode node, struct stat *buf)
{
   if (!buf)
   {
      errno = EFAULT;
      return -1;
   }
   vdrive::fill_device_stat(node, *buf);
   return 0;
}

// The node of a path, /dev/cdrom followed to its target unless `follow`
// is false.
NodeOf node_at(const char *path, bool follow = true)
{
   NodeOf node = vdrive::device_node(path);
   if (node && follow)
      node = vdrive::follow_link(*node);
   return node;
}

// stat of a path: the node of a drive, or the real call on the routed path.
template <typename Buffer, typename Real>
int stat_path(const char *path, Buffer *buf, Real real, bool follow = true)
{
   static_assert(sizeof(Buffer) == sizeof(struct stat));
   if (const NodeOf node = node_at(path, follow))
      return fill_stat(*node, reinterpret_cast<struct stat *>(buf));
   const RoutedPath routed(path);
   return real(routed.get(), buf);
}

template <typename Buffer, typename Real>
int stat_fd(int fd, Buffer *buf, Real real)
{
   static_assert(sizeof(Buffer) == sizeof(struct stat));
   if (const NodeOf node = node_of_fd(fd))
      return fill_stat(*node, reinterpret_cast<struct stat *>(buf));
   return real(fd, buf);
}

template <typename Buffer, typename Real>
int stat_at(int dirfd, const char *path, Buffer *buf, int flags, Real real)
{
   static_assert(sizeof(Buffer) == sizeof(struct stat));
   if ((flags & AT_EMPTY_PATH) && path && *path == '\0')
      if (const NodeOf node = node_of_fd(dirfd))
         return fill_stat(*node, reinterpret_cast<struct stat *>(buf));
   if (const NodeOf node = node_at(path, !(flags & AT_SYMLINK_NOFOLLOW)))
      return fill_stat(*node, reinterpret_cast<struct stat *>(buf));
   const RoutedPath routed(path);
   return real(dirfd, routed.get(), buf, flags);
}

// The node a statx call asks about, else empty.
NodeOf statx_drive(int dirfd, const char *path, int flags)
{
   if ((flags & AT_EMPTY_PATH) && path && *path == '\0')
      if (const NodeOf node = node_of_fd(dirfd))
         return node;
   return node_at(path, !(flags & AT_SYMLINK_NOFOLLOW));
}

int fill_statx(DeviceNode node, struct statx *buf)
{
   if (!buf)
   {
      errno = EFAULT;
      return -1;
   }
   vdrive::fill_device_statx(node, *buf);
   return 0;
}

// readlink of a path: the target of /dev/cdrom, EINVAL for the nodes, which
// are no links, the real call for the rest.
template <typename Real>
ssize_t read_link(const char *path, char *buffer, size_t size, Real real)
{
   const NodeOf node = node_at(path, false);
   if (!node)
      return real(RoutedPath(path).get(), buffer, size);
   if (node->kind != NodeKind::kCdromLink)
   {
      errno = EINVAL;
      return -1;
   }
   const std::string target = vdrive::link_target(*node);
   const std::size_t n = std::min(target.size(), size);
   std::memcpy(buffer, target.data(), n);
   return static_cast<ssize_t>(n);
}

int access_path(const char *path, int mode, bool effective, int (*real)(const char *, int))
{
   if (node_at(path))
      return vdrive::device_access(mode, effective);
   const RoutedPath routed(path);
   return real(routed.get(), mode);
}

ssize_t no_attribute()
{
   errno = ENODATA;
   return -1;
}

// Moves a resolved path inside the generated tree back to its sysfs name.
char *unroute(char *resolved)
{
   if (resolved)
   {
      const std::string_view name = vdrive::sysfs_name(resolved);
      if (name.data() != resolved)
         std::memmove(resolved, name.data(), name.size() + 1);
   }
   return resolved;
}

char *resolve(const char *path, char *resolved, std::size_t room, char *(*real)(const char *, char *))
{
   if (const NodeOf node = node_at(path, false))
   {
      // A node is no link: its own name; the link leads to its node.
      const std::string name =
         node->kind == NodeKind::kCdromLink ? "/dev/" + vdrive::link_target(*node) : std::string(path);
      const std::size_t n = name.size() + 1;
      if (!resolved)
         return strdup(name.c_str());
      if (n > room)
      {
         errno = ENAMETOOLONG;
         return nullptr;
      }
      std::memcpy(resolved, name.c_str(), n);
      return resolved;
   }
   const RoutedPath routed(path);
   return unroute(real(routed.get(), resolved));
}

// scandir of /dev lists the drives too; the caller's filter and order apply.
thread_local int (*t_user_filter)(const void *) = nullptr;
thread_local std::vector<vdrive::DevEntry> *t_numbers = nullptr;

template <typename Entry>
int skip_configured(const Entry *e)
{
   if (t_numbers && is_configured_sg_name(e->d_name, *t_numbers))
      return 0;
   return t_user_filter ? t_user_filter(e) : 1;
}

template <typename Entry, typename Real>
int scan_directory(const char *path, Entry ***list, int (*filter)(const Entry *),
                   int (*compar)(const Entry **, const Entry **), Real real)
{
   std::optional<std::vector<vdrive::DevEntry>> added = vdrive::added_entries(path);
   if (!added)
   {
      const RoutedPath routed(path);
      return real(routed.get(), list, filter, compar);
   }
   std::vector<vdrive::DevEntry> numbers = std::move(*added);
   t_user_filter = reinterpret_cast<int (*)(const void *)>(filter);
   t_numbers = &numbers;
   const int n = real(path, list, &skip_configured<Entry>, compar);
   t_user_filter = nullptr;
   t_numbers = nullptr;
   if (n < 0)
      return n;
   std::vector<Entry *> entries(*list, *list + n);
   for (std::size_t i = 0; i < numbers.size(); ++i)
   {
      auto *e = static_cast<Entry *>(std::malloc(sizeof(Entry)));
      if (!e)
         break;
      fill_entry(*e, numbers[i], i);
      if (filter && !filter(e))
      {
         std::free(e);
         continue;
      }
      entries.push_back(e);
   }
   if (compar)
      std::sort(entries.begin(), entries.end(),
                [compar](const Entry *a, const Entry *b) { return compar(&a, &b) < 0; });
   auto *out =
      static_cast<Entry **>(std::realloc(*list, std::max<std::size_t>(1, entries.size()) * sizeof(Entry *)));
   if (!out)
   {
      for (std::size_t i = static_cast<std::size_t>(n); i < entries.size(); ++i)
         std::free(entries[i]);
      return n; // the real entries only
   }
   std::copy(entries.begin(), entries.end(), out);
   *list = out;
   return static_cast<int>(entries.size());
}

// A drive's node opens the drive; any other path opens as it is (routed
// where the drive stands in for sysfs) through `open_routed`.
template <typename Open>
int open_path(const char *path, int flags, Open open_routed)
{
   if (const NodeOf node = node_at(path))
      return open_device(*node, flags);
   return open_routed(RoutedPath(path).get());
}

} // namespace

// The mode argument of an open call, there only with O_CREAT or O_TMPFILE:
// `mode` from the arguments after `flags`.
#define VDRIVE_OPEN_MODE(flags, mode)                                                                        \
   mode_t mode = 0;                                                                                          \
   if ((flags) & (O_CREAT | O_TMPFILE))                                                                      \
   {                                                                                                         \
      va_list mode_args;                                                                                     \
      va_start(mode_args, flags);                                                                            \
      mode = va_arg(mode_args, mode_t);                                                                      \
      va_end(mode_args);                                                                                     \
   }

extern "C" {

VDRIVE_EXPORT FILE *fopen(const char *path, const char *mode)
{
   if (const NodeOf node = node_at(path))
      return fopen_device(*node, mode);
   VDRIVE_REAL("fopen", FILE * (*)(const char *, const char *));
   return real(RoutedPath(path).get(), mode);
}

VDRIVE_EXPORT FILE *fopen64(const char *path, const char *mode)
{
   if (const NodeOf node = node_at(path))
      return fopen_device(*node, mode);
   VDRIVE_REAL("fopen64", FILE * (*)(const char *, const char *));
   return real(RoutedPath(path).get(), mode);
}

VDRIVE_EXPORT int open(const char *path, int flags, ...)
{
   VDRIVE_OPEN_MODE(flags, mode);
   VDRIVE_REAL("open", int (*)(const char *, int, ...));
   return open_path(path, flags, [&](const char *routed) { return real(routed, flags, mode); });
}

VDRIVE_EXPORT int open64(const char *path, int flags, ...)
{
   VDRIVE_OPEN_MODE(flags, mode);
   VDRIVE_REAL("open64", int (*)(const char *, int, ...));
   return open_path(path, flags, [&](const char *routed) { return real(routed, flags, mode); });
}

// The fortified forms that open() becomes under _FORTIFY_SOURCE.
VDRIVE_EXPORT int __open_2(const char *path, int flags)
{
   VDRIVE_REAL("__open_2", int (*)(const char *, int));
   return open_path(path, flags, [&](const char *routed) { return real(routed, flags); });
}

VDRIVE_EXPORT int __open64_2(const char *path, int flags)
{
   VDRIVE_REAL("__open64_2", int (*)(const char *, int));
   return open_path(path, flags, [&](const char *routed) { return real(routed, flags); });
}

// "/dev/sgN" is absolute, so the directory descriptor does not matter.
VDRIVE_EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
   VDRIVE_OPEN_MODE(flags, mode);
   VDRIVE_REAL("openat", int (*)(int, const char *, int, ...));
   return open_path(path, flags, [&](const char *routed) { return real(dirfd, routed, flags, mode); });
}

VDRIVE_EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
   VDRIVE_OPEN_MODE(flags, mode);
   VDRIVE_REAL("openat64", int (*)(int, const char *, int, ...));
   return open_path(path, flags, [&](const char *routed) { return real(dirfd, routed, flags, mode); });
}

VDRIVE_EXPORT DIR *opendir(const char *path)
{
   VDRIVE_REAL("opendir", DIR * (*)(const char *));
   DIR *dir = real(RoutedPath(path).get());
   if (dir)
   {
      if (std::optional<std::vector<vdrive::DevEntry>> added = vdrive::added_entries(path))
      {
         std::lock_guard guard(listings_mutex());
         listings()[dir].numbers = std::move(*added);
      }
   }
   return dir;
}

// A directory opened first and listed through its descriptor (find's fts,
// opendirat): the drives' entries too when the descriptor is one of the
// directories they are added to.
VDRIVE_EXPORT DIR *fdopendir(int fd)
{
   VDRIVE_REAL("fdopendir", DIR * (*)(int));
   static const auto real_fstat = next_definition<int (*)(int, struct stat *)>("fstat");
   static const auto real_stat = next_definition<int (*)(const char *, struct stat *)>("stat");
   DIR *dir = real(fd);
   struct stat here
   {};
   if (!dir || real_fstat(fd, &here) != 0)
      return dir;
   for (const char *listed : vdrive::kListedDirectories)
   {
      struct stat there
      {};
      if (real_stat(listed, &there) != 0 || here.st_dev != there.st_dev || here.st_ino != there.st_ino)
         continue;
      if (std::optional<std::vector<vdrive::DevEntry>> added = vdrive::added_entries(listed))
      {
         std::lock_guard guard(listings_mutex());
         listings()[dir].numbers = std::move(*added);
      }
      break;
   }
   return dir;
}

VDRIVE_EXPORT dirent *readdir(DIR *dir)
{
   VDRIVE_REAL("readdir", dirent * (*)(DIR *));
   return read_entry<dirent, &DevListing::entry>(dir, real);
}

VDRIVE_EXPORT dirent64 *readdir64(DIR *dir)
{
   VDRIVE_REAL("readdir64", dirent64 * (*)(DIR *));
   return read_entry<dirent64, &DevListing::entry64>(dir, real);
}

VDRIVE_EXPORT void rewinddir(DIR *dir) __THROW
{
   {
      std::lock_guard guard(listings_mutex());
      if (auto it = listings().find(dir); it != listings().end())
         it->second.next = 0;
   }
   VDRIVE_REAL("rewinddir", void (*)(DIR *));
   real(dir);
}

VDRIVE_EXPORT int closedir(DIR *dir)
{
   {
      std::lock_guard guard(listings_mutex());
      listings().erase(dir);
   }
   VDRIVE_REAL("closedir", int (*)(DIR *));
   return real(dir);
}

// glob lists directories through the C library's own internal calls,
// which no interposer sees; asked to use the caller's directory functions
// instead (GLOB_ALTDIRFUNC), it lists them through the ones above, so that
// the drives' nodes and sysfs entries match as in any other listing.
namespace {

void *glob_opendir(const char *path)
{
   return opendir(path);
}

void glob_closedir(void *dir)
{
   closedir(static_cast<DIR *>(dir));
}

dirent *glob_readdir(void *dir)
{
   return readdir(static_cast<DIR *>(dir));
}

dirent64 *glob_readdir64(void *dir)
{
   return readdir64(static_cast<DIR *>(dir));
}

// The caller's own functions stay when it gave some.
void use_our_listings(glob_t *pglob, int flags)
{
   if (flags & GLOB_ALTDIRFUNC)
      return;
   pglob->gl_opendir = glob_opendir;
   pglob->gl_readdir = glob_readdir;
   pglob->gl_closedir = glob_closedir;
   pglob->gl_stat = stat;
   pglob->gl_lstat = lstat;
}

void use_our_listings64(glob64_t *pglob, int flags)
{
   if (flags & GLOB_ALTDIRFUNC)
      return;
   pglob->gl_opendir = glob_opendir;
   pglob->gl_readdir = glob_readdir64;
   pglob->gl_closedir = glob_closedir;
   pglob->gl_stat = stat64;
   pglob->gl_lstat = lstat64;
}

} // namespace

VDRIVE_EXPORT int glob(const char *pattern, int flags, int (*errfunc)(const char *, int),
                       glob_t *pglob) __THROW
{
   VDRIVE_REAL("glob", int (*)(const char *, int, int (*)(const char *, int), glob_t *));
   if (!pglob)
      return real(pattern, flags, errfunc, pglob);
   use_our_listings(pglob, flags);
   return real(pattern, flags | GLOB_ALTDIRFUNC, errfunc, pglob);
}

VDRIVE_EXPORT int glob64(const char *pattern, int flags, int (*errfunc)(const char *, int),
                         glob64_t *pglob) __THROW
{
   VDRIVE_REAL("glob64", int (*)(const char *, int, int (*)(const char *, int), glob64_t *));
   if (!pglob)
      return real(pattern, flags, errfunc, pglob);
   use_our_listings64(pglob, flags);
   return real(pattern, flags | GLOB_ALTDIRFUNC, errfunc, pglob);
}

// The device node and the sysfs entries: stat and its older and newer
// forms, access, link and path resolution, scandir and chdir.
VDRIVE_EXPORT int stat(const char *path, struct stat *buf) __THROW
{
   VDRIVE_REAL("stat", int (*)(const char *, struct stat *));
   return stat_path(path, buf, real);
}

VDRIVE_EXPORT int stat64(const char *path, struct stat64 *buf) __THROW
{
   VDRIVE_REAL("stat64", int (*)(const char *, struct stat64 *));
   return stat_path(path, buf, real);
}

VDRIVE_EXPORT int lstat(const char *path, struct stat *buf) __THROW
{
   VDRIVE_REAL("lstat", int (*)(const char *, struct stat *));
   return stat_path(path, buf, real, false);
}

VDRIVE_EXPORT int lstat64(const char *path, struct stat64 *buf) __THROW
{
   VDRIVE_REAL("lstat64", int (*)(const char *, struct stat64 *));
   return stat_path(path, buf, real, false);
}

VDRIVE_EXPORT int fstat(int fd, struct stat *buf) __THROW
{
   VDRIVE_REAL("fstat", int (*)(int, struct stat *));
   return stat_fd(fd, buf, real);
}

VDRIVE_EXPORT int fstat64(int fd, struct stat64 *buf) __THROW
{
   VDRIVE_REAL("fstat64", int (*)(int, struct stat64 *));
   return stat_fd(fd, buf, real);
}

VDRIVE_EXPORT int fstatat(int dirfd, const char *path, struct stat *buf, int flags) __THROW
{
   VDRIVE_REAL("fstatat", int (*)(int, const char *, struct stat *, int));
   return stat_at(dirfd, path, buf, flags, real);
}

VDRIVE_EXPORT int fstatat64(int dirfd, const char *path, struct stat64 *buf, int flags) __THROW
{
   VDRIVE_REAL("fstatat64", int (*)(int, const char *, struct stat64 *, int));
   return stat_at(dirfd, path, buf, flags, real);
}

// The versioned entry points programs built against a C library before
// 2.33 call instead.
VDRIVE_EXPORT int __xstat(int ver, const char *path, struct stat *buf)
{
   VDRIVE_REAL("__xstat", int (*)(int, const char *, struct stat *));
   return stat_path(path, buf, [&](const char *p, struct stat *b) { return real(ver, p, b); });
}

VDRIVE_EXPORT int __xstat64(int ver, const char *path, struct stat64 *buf)
{
   VDRIVE_REAL("__xstat64", int (*)(int, const char *, struct stat64 *));
   return stat_path(path, buf, [&](const char *p, struct stat64 *b) { return real(ver, p, b); });
}

VDRIVE_EXPORT int __lxstat(int ver, const char *path, struct stat *buf)
{
   VDRIVE_REAL("__lxstat", int (*)(int, const char *, struct stat *));
   return stat_path(
      path, buf, [&](const char *p, struct stat *b) { return real(ver, p, b); }, false);
}

VDRIVE_EXPORT int __lxstat64(int ver, const char *path, struct stat64 *buf)
{
   VDRIVE_REAL("__lxstat64", int (*)(int, const char *, struct stat64 *));
   return stat_path(
      path, buf, [&](const char *p, struct stat64 *b) { return real(ver, p, b); }, false);
}

VDRIVE_EXPORT int __fxstat(int ver, int fd, struct stat *buf)
{
   VDRIVE_REAL("__fxstat", int (*)(int, int, struct stat *));
   return stat_fd(fd, buf, [&](int f, struct stat *b) { return real(ver, f, b); });
}

VDRIVE_EXPORT int __fxstat64(int ver, int fd, struct stat64 *buf)
{
   VDRIVE_REAL("__fxstat64", int (*)(int, int, struct stat64 *));
   return stat_fd(fd, buf, [&](int f, struct stat64 *b) { return real(ver, f, b); });
}

VDRIVE_EXPORT int __fxstatat(int ver, int dirfd, const char *path, struct stat *buf, int flags)
{
   VDRIVE_REAL("__fxstatat", int (*)(int, int, const char *, struct stat *, int));
   return stat_at(dirfd, path, buf, flags,
                  [&](int d, const char *p, struct stat *b, int f) { return real(ver, d, p, b, f); });
}

VDRIVE_EXPORT int __fxstatat64(int ver, int dirfd, const char *path, struct stat64 *buf, int flags)
{
   VDRIVE_REAL("__fxstatat64", int (*)(int, int, const char *, struct stat64 *, int));
   return stat_at(dirfd, path, buf, flags,
                  [&](int d, const char *p, struct stat64 *b, int f) { return real(ver, d, p, b, f); });
}

VDRIVE_EXPORT int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf) __THROW
{
   if (const NodeOf node = statx_drive(dirfd, path, flags))
      return fill_statx(*node, buf);
   VDRIVE_REAL("statx", int (*)(int, const char *, int, unsigned int, struct statx *));
   return real(dirfd, RoutedPath(path).get(), flags, mask, buf);
}

VDRIVE_EXPORT int access(const char *path, int mode) __THROW
{
   VDRIVE_REAL("access", int (*)(const char *, int));
   return access_path(path, mode, false, real);
}

VDRIVE_EXPORT int euidaccess(const char *path, int mode) __THROW
{
   VDRIVE_REAL("euidaccess", int (*)(const char *, int));
   return access_path(path, mode, true, real);
}

VDRIVE_EXPORT int eaccess(const char *path, int mode) __THROW
{
   VDRIVE_REAL("eaccess", int (*)(const char *, int));
   return access_path(path, mode, true, real);
}

VDRIVE_EXPORT int faccessat(int dirfd, const char *path, int mode, int flags) __THROW
{
   if (node_at(path))
      return vdrive::device_access(mode, (flags & AT_EACCESS) != 0);
   VDRIVE_REAL("faccessat", int (*)(int, const char *, int, int));
   return real(dirfd, RoutedPath(path).get(), mode, flags);
}

VDRIVE_EXPORT ssize_t readlink(const char *path, char *buffer, size_t size) __THROW
{
   VDRIVE_REAL("readlink", ssize_t(*)(const char *, char *, size_t));
   return read_link(path, buffer, size, real);
}

VDRIVE_EXPORT ssize_t readlinkat(int dirfd, const char *path, char *buffer, size_t size) __THROW
{
   VDRIVE_REAL("readlinkat", ssize_t(*)(int, const char *, char *, size_t));
   return read_link(path, buffer, size,
                    [&](const char *p, char *b, size_t n) { return real(dirfd, p, b, n); });
}

VDRIVE_EXPORT char *realpath(const char *path, char *resolved) __THROW
{
   VDRIVE_REAL("realpath", char *(*)(const char *, char *));
   return resolve(path, resolved, PATH_MAX, real);
}

VDRIVE_EXPORT char *__realpath_chk(const char *path, char *resolved, size_t room) __THROW
{
   if (room < PATH_MAX)
      __chk_fail();
   VDRIVE_REAL("realpath", char *(*)(const char *, char *));
   return resolve(path, resolved, room, real);
}

VDRIVE_EXPORT char *canonicalize_file_name(const char *path) __THROW
{
   VDRIVE_REAL("realpath", char *(*)(const char *, char *));
   return resolve(path, nullptr, PATH_MAX, real);
}

// Extended attributes: the node has none (ENODATA, an empty list); the
// sysfs entries answer from the generated tree.
VDRIVE_EXPORT ssize_t getxattr(const char *path, const char *name, void *value, size_t size) __THROW
{
   if (node_at(path))
      return no_attribute();
   VDRIVE_REAL("getxattr", ssize_t(*)(const char *, const char *, void *, size_t));
   return real(RoutedPath(path).get(), name, value, size);
}

VDRIVE_EXPORT ssize_t lgetxattr(const char *path, const char *name, void *value, size_t size) __THROW
{
   if (node_at(path))
      return no_attribute();
   VDRIVE_REAL("lgetxattr", ssize_t(*)(const char *, const char *, void *, size_t));
   return real(RoutedPath(path).get(), name, value, size);
}

VDRIVE_EXPORT ssize_t listxattr(const char *path, char *list, size_t size) __THROW
{
   if (node_at(path))
      return 0;
   VDRIVE_REAL("listxattr", ssize_t(*)(const char *, char *, size_t));
   return real(RoutedPath(path).get(), list, size);
}

VDRIVE_EXPORT ssize_t llistxattr(const char *path, char *list, size_t size) __THROW
{
   if (node_at(path))
      return 0;
   VDRIVE_REAL("llistxattr", ssize_t(*)(const char *, char *, size_t));
   return real(RoutedPath(path).get(), list, size);
}

VDRIVE_EXPORT int chdir(const char *path) __THROW
{
   VDRIVE_REAL("chdir", int (*)(const char *));
   return real(RoutedPath(path).get());
}

VDRIVE_EXPORT char *getcwd(char *buffer, size_t size) __THROW
{
   VDRIVE_REAL("getcwd", char *(*)(char *, size_t));
   return unroute(real(buffer, size));
}

VDRIVE_EXPORT int scandir(const char *path, dirent ***list, int (*filter)(const dirent *),
                          int (*compar)(const dirent **, const dirent **))
{
   VDRIVE_REAL("scandir", int (*)(const char *, dirent ***, int (*)(const dirent *),
                                  int (*)(const dirent **, const dirent **)));
   return scan_directory(path, list, filter, compar, real);
}

VDRIVE_EXPORT int scandir64(const char *path, dirent64 ***list, int (*filter)(const dirent64 *),
                            int (*compar)(const dirent64 **, const dirent64 **))
{
   VDRIVE_REAL("scandir64", int (*)(const char *, dirent64 ***, int (*)(const dirent64 *),
                                    int (*)(const dirent64 **, const dirent64 **)));
   return scan_directory(path, list, filter, compar, real);
}

} // extern "C"
