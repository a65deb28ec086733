// The descriptors that stand for an open file of a drive, one table for
// each kind of file (the sg driver's, the CD-ROM layer's): a flag per
// descriptor, readable before any constructor has run, so that every
// interposed call on any other descriptor passes by without a lock, and
// the open file each tracked descriptor belongs to.
#ifndef DISCARA_VDRIVE_DESCRIPTOR_TABLE_H
#define DISCARA_VDRIVE_DESCRIPTOR_TABLE_H

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vdrive {

template <typename File>
class DescriptorTable
{
public:
   // The open file of `fd`, else null.
   static std::shared_ptr<File> find(int fd)
   {
      if (!tracked(fd))
         return nullptr;
      Files &f = files();
      std::lock_guard guard(f.mutex);
      const auto it = f.by_fd.find(fd);
      return it == f.by_fd.end() ? nullptr : it->second;
   }

   // Makes `fd` a descriptor of `file` and returns it; a descriptor beyond
   // the table is closed, -1 with EMFILE. A negative `fd` (a failed open or
   // dup) is returned as it is.
   static int track(int fd, std::shared_ptr<File> file)
   {
      if (fd < 0)
         return fd;
      if (fd >= kLimit)
      {
         ::syscall(SYS_close, fd);
         errno = EMFILE;
         return -1;
      }
      Files &f = files();
      std::lock_guard guard(f.mutex);
      f.by_fd[fd] = std::move(file);
      g_tracked[fd].store(true, std::memory_order_relaxed);
      return fd;
   }

   // Forgets `fd`. The file is released, when this was its last
   // descriptor, after the lock is given back: its release may talk to the
   // drive, which may take its time.
   static void untrack(int fd)
   {
      if (!tracked(fd))
         return;
      std::shared_ptr<File> last;
      Files &f = files();
      std::lock_guard guard(f.mutex);
      g_tracked[fd].store(false, std::memory_order_relaxed);
      if (const auto it = f.by_fd.find(fd); it != f.by_fd.end())
      {
         last = std::move(it->second);
         f.by_fd.erase(it);
      }
   }

   // Forgets every descriptor, as a process that ends closes them all; the
   // files are released after the lock is given back.
   static void untrack_all()
   {
      std::unordered_map<int, std::shared_ptr<File>> open;
      Files &f = files();
      std::lock_guard guard(f.mutex);
      for (const auto &entry : f.by_fd)
         g_tracked[entry.first].store(false, std::memory_order_relaxed);
      open.swap(f.by_fd);
   }

private:
   static constexpr int kLimit = 65536;

   struct Files
   {
      std::mutex mutex;
      std::unordered_map<int, std::shared_ptr<File>> by_fd;
   };

   static Files &files()
   {
      static auto *f = new Files; // used until the process ends
      return *f;
   }

   static bool tracked(int fd)
   {
      return fd >= 0 && fd < kLimit && g_tracked[fd].load(std::memory_order_relaxed);
   }

   inline static std::atomic<bool> g_tracked[kLimit];
};

} // namespace vdrive

#endif
