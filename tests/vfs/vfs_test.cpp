// The native file backend against real files and directories in a fresh
// temporary directory per test.

#include "vfs_implementation.h"

#include "files.h"
#include "temp_dir.h"
#include "working_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kUnbuffered = KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED;

using discara_test::slurp;
using discara_test::spill;
using discara_test::WorkingDirectory;

class VfsTest : public ::testing::Test
{
protected:
   std::string at(const std::string &name) const { return temp.at(name); }

   discara_test::TempDir temp{"discara-vfs"};
   const fs::path &root = temp.path();
};

TEST_F(VfsTest, RefusedModesOpenNothing)
{
   const unsigned modes[] = {0, 4, 5, 8, 9, 15, 0x80000000u};
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (unsigned mode : modes)
      {
         SCOPED_TRACE("mode " + std::to_string(mode) + " hints " + std::to_string(hints));
         errno = 0;
         EXPECT_EQ(kovra_vfs_file_open_impl(at("new").c_str(), mode, hints), nullptr);
         EXPECT_EQ(errno, EINVAL);
         EXPECT_FALSE(fs::exists(at("new")));
      }
   }
}

TEST_F(VfsTest, MissingFilesFailWithTheSystemError)
{
   struct Case
   {
      const char *name;
      unsigned mode;
   };
   const Case cases[] = {
      {"read", KOVRA_VFS_FILE_ACCESS_READ},
      {"update", KOVRA_VFS_FILE_ACCESS_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING},
      {"read and update", KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING},
   };
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (const auto &c : cases)
      {
         SCOPED_TRACE(std::string(c.name) + (hints ? " unbuffered" : " buffered"));
         errno = 0;
         EXPECT_EQ(kovra_vfs_file_open_impl(at("missing").c_str(), c.mode, hints), nullptr);
         EXPECT_EQ(errno, ENOENT);
         EXPECT_FALSE(fs::exists(at("missing")));
      }
   }
   errno = 0;
   EXPECT_EQ(kovra_vfs_file_open_impl(at("no/such/dir").c_str(), KOVRA_VFS_FILE_ACCESS_WRITE, 0), nullptr);
   EXPECT_EQ(errno, ENOENT);
}

TEST_F(VfsTest, WriteModesEmptyOrKeepExistingContent)
{
   struct Case
   {
      const char *name;
      unsigned mode;
      int64_t size_at_open;
      const char *after; // content once "XY" has been written at the start
   };
   const Case cases[] = {
      {"write", KOVRA_VFS_FILE_ACCESS_WRITE, 0, "XY"},
      {"read and write", KOVRA_VFS_FILE_ACCESS_READ_WRITE, 0, "XY"},
      {"write, update existing", KOVRA_VFS_FILE_ACCESS_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING, 6,
       "XYcdef"},
      {"read and write, update existing",
       KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING, 6, "XYcdef"},
   };
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (const auto &c : cases)
      {
         SCOPED_TRACE(std::string(c.name) + (hints ? " unbuffered" : " buffered"));
         spill(at("f"), "abcdef");
         kovra_vfs_file *file = kovra_vfs_file_open_impl(at("f").c_str(), c.mode, hints);
         ASSERT_NE(file, nullptr);
         EXPECT_EQ(kovra_vfs_file_size_impl(file), c.size_at_open);
         EXPECT_EQ(kovra_vfs_file_tell_impl(file), 0);
         EXPECT_EQ(kovra_vfs_file_write_impl(file, "XY", 2), 2);
         EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
         EXPECT_EQ(slurp(at("f")), c.after);
      }
   }
}

TEST_F(VfsTest, SizeIsKnownRightAfterOpenAndReadsStopAtTheEnd)
{
   spill(at("f"), "0123456789");
   for (unsigned hints : {0u, kUnbuffered, unsigned{KOVRA_VFS_FILE_ACCESS_HINT_FREQUENT_ACCESS}})
   {
      SCOPED_TRACE("hints " + std::to_string(hints));
      kovra_vfs_file *file = kovra_vfs_file_open_impl(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ, hints);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->hints, hints & ~static_cast<unsigned>(KOVRA_VFS_FILE_ACCESS_HINT_FREQUENT_ACCESS));
      EXPECT_EQ(file->scheme, KOVRA_VFS_SCHEME_NATIVE);
      EXPECT_EQ(kovra_vfs_file_size_impl(file), 10);
      EXPECT_EQ(kovra_vfs_file_tell_impl(file), 0);
      EXPECT_STREQ(kovra_vfs_file_get_path_impl(file), at("f").c_str());

      char data[16] = {};
      EXPECT_EQ(kovra_vfs_file_read_impl(file, data, 4), 4);
      EXPECT_STREQ(data, "0123");
      EXPECT_EQ(kovra_vfs_file_read_impl(file, data, sizeof data), 6);
      EXPECT_EQ(kovra_vfs_file_read_impl(file, data, sizeof data), 0);
      EXPECT_EQ(kovra_vfs_file_read_impl(file, nullptr, 1), -1);
      EXPECT_EQ(kovra_vfs_file_error_impl(file), 0);
      EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
   }
}

// A directory opens for reading, but has no bytes: its size is 0 in both
// kinds of handle, not what a seek to its end happens to say.
TEST_F(VfsTest, DirectoryOpensWithSizeZero)
{
   fs::create_directory(at("d"));
   for (int entry = 0; entry < 40; ++entry)
      spill(at("d/entry" + std::to_string(entry)), "x");
   for (unsigned hints : {0u, kUnbuffered})
   {
      SCOPED_TRACE(hints ? "unbuffered" : "buffered");
      kovra_vfs_file *file = kovra_vfs_file_open_impl(at("d").c_str(), KOVRA_VFS_FILE_ACCESS_READ, hints);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(kovra_vfs_file_size_impl(file), 0);
      EXPECT_EQ(kovra_vfs_file_tell_impl(file), 0);
      char byte = 0;
      EXPECT_LE(kovra_vfs_file_read_impl(file, &byte, 1), 0);
      EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
   }
}

TEST_F(VfsTest, SeekPositions)
{
   spill(at("f"), "0123456789");
   struct Case
   {
      const char *name;
      int64_t offset;
      int position;
      int64_t result;
      int64_t tell; // from a start at 4
   };
   const Case cases[] = {
      {"start", 2, KOVRA_VFS_SEEK_POSITION_START, 0, 2},
      {"current", 3, KOVRA_VFS_SEEK_POSITION_CURRENT, 0, 7},
      {"current back", -4, KOVRA_VFS_SEEK_POSITION_CURRENT, 0, 0},
      {"end", -1, KOVRA_VFS_SEEK_POSITION_END, 0, 9},
      {"past the end", 5, KOVRA_VFS_SEEK_POSITION_END, 0, 15},
      {"before the start", -1, KOVRA_VFS_SEEK_POSITION_START, -1, 4},
      {"unknown position 3", 0, 3, -1, 4},
      {"unknown position -1", 0, -1, -1, 4},
      {"unknown position 4", 0, 4, -1, 4},
      {"largest position", 0, INT_MAX, -1, 4},
      {"smallest position", 0, INT_MIN, -1, 4},
   };
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (const auto &c : cases)
      {
         SCOPED_TRACE(std::string(c.name) + (hints ? " unbuffered" : " buffered"));
         kovra_vfs_file *file = kovra_vfs_file_open_impl(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ, hints);
         ASSERT_NE(file, nullptr);
         ASSERT_EQ(kovra_vfs_file_seek_impl(file, 4, KOVRA_VFS_SEEK_POSITION_START), 0);
         EXPECT_EQ(kovra_vfs_file_seek_impl(file, c.offset, c.position), c.result);
         EXPECT_EQ(kovra_vfs_file_tell_impl(file), c.tell);
         kovra_vfs_file_close_impl(file);
      }
   }
}

TEST_F(VfsTest, UnbufferedFilesAreCreatedForTheOwnerOnly)
{
   const mode_t saved = umask(022);
   kovra_vfs_file *file = kovra_vfs_file_open_impl(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_WRITE, kUnbuffered);
   umask(saved);
   ASSERT_NE(file, nullptr);
   EXPECT_GT(file->fd, 0);
   EXPECT_EQ(file->fp, nullptr);
   kovra_vfs_file_close_impl(file);
   EXPECT_EQ(fs::status(at("f")).permissions() & fs::perms::all,
             fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(VfsTest, TruncateCutsAfterPendingOutput)
{
   kovra_vfs_file *file = kovra_vfs_file_open_impl(at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ_WRITE, 0);
   ASSERT_NE(file, nullptr);
   // Still in the stdio buffer when the file is cut.
   ASSERT_EQ(kovra_vfs_file_write_impl(file, "0123456789", 10), 10);
   EXPECT_EQ(kovra_vfs_file_truncate_impl(file, 4), 0);
   EXPECT_EQ(kovra_vfs_file_flush_impl(file), 0);
   EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
   EXPECT_EQ(slurp(at("f")), "0123");
}

TEST_F(VfsTest, UnbufferedHandlesHaveNoStdioStreamToAsk)
{
   spill(at("f"), "0123456789");
   kovra_vfs_file *file = kovra_vfs_file_open_impl(
      at("f").c_str(), KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING, kUnbuffered);
   ASSERT_NE(file, nullptr);
   EXPECT_EQ(kovra_vfs_file_truncate_impl(file, 2), -1);
   EXPECT_EQ(kovra_vfs_file_error_impl(file), 0);
   EXPECT_EQ(kovra_vfs_file_flush_impl(file), 0);
   EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
   EXPECT_EQ(slurp(at("f")), "0123456789");
}

TEST_F(VfsTest, NullHandles)
{
   char byte;
   EXPECT_EQ(kovra_vfs_file_close_impl(nullptr), -1);
   EXPECT_EQ(kovra_vfs_file_size_impl(nullptr), 0);
   EXPECT_EQ(kovra_vfs_file_tell_impl(nullptr), -1);
   EXPECT_EQ(kovra_vfs_file_seek_impl(nullptr, 0, KOVRA_VFS_SEEK_POSITION_START), -1);
   EXPECT_EQ(kovra_vfs_file_read_impl(nullptr, &byte, 1), -1);
   EXPECT_EQ(kovra_vfs_file_write_impl(nullptr, &byte, 1), -1);
   EXPECT_EQ(kovra_vfs_file_flush_impl(nullptr), -1);
   EXPECT_EQ(kovra_vfs_file_truncate_impl(nullptr, 0), -1);
   EXPECT_EQ(kovra_vfs_file_error_impl(nullptr), 0);
   EXPECT_EQ(kovra_vfs_file_open_impl(nullptr, KOVRA_VFS_FILE_ACCESS_READ, 0), nullptr);
}

TEST(VfsDeathTest, PathOfANullHandleAborts)
{
   EXPECT_DEATH(kovra_vfs_file_get_path_impl(nullptr), "");
}

// Standard input closed: the descriptor the system hands out is 0, which a
// handle reads as "none". The handle must still own and close a real one.
TEST_F(VfsTest, DescriptorZeroIsNotTakenForNone)
{
   spill(at("f"), "x");
   const std::string path = at("f");
   EXPECT_EXIT(
      {
         close(0);
         kovra_vfs_file *file =
            kovra_vfs_file_open_impl(path.c_str(), KOVRA_VFS_FILE_ACCESS_READ, kUnbuffered);
         const bool moved = file && file->fd > 0;
         const bool zero_free = fcntl(0, F_GETFD) == -1;
         char byte = 0;
         const bool reads = file && kovra_vfs_file_read_impl(file, &byte, 1) == 1 && byte == 'x';
         const int fd = file ? file->fd : -1;
         kovra_vfs_file_close_impl(file);
         const bool closed = fcntl(fd, F_GETFD) == -1;
         _exit(moved && zero_free && reads && closed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Descriptor 0 standing for a file of this test's own while the fixture
// lives, and standard input as it was afterwards.
class StandardInputAs
{
public:
   explicit StandardInputAs(const std::string &path) : saved_(dup(0))
   {
      const int fd = open(path.c_str(), O_RDONLY);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(dup2(fd, 0), 0);
      close(fd);
   }
   ~StandardInputAs()
   {
      if (saved_ >= 0)
      {
         dup2(saved_, 0);
         close(saved_);
      }
      else
         close(0);
   }
   StandardInputAs(const StandardInputAs &) = delete;
   StandardInputAs &operator=(const StandardInputAs &) = delete;

private:
   int saved_;
};

// The descriptors open in this process, as the kernel lists them.
std::set<std::string> open_descriptors()
{
   std::set<std::string> fds;
   for (const auto &entry : fs::directory_iterator("/proc/self/fd"))
      fds.insert(entry.path().filename().string());
   return fds;
}

// Whether descriptor fd is open on the file at path.
bool descriptor_names(int fd, const std::string &path)
{
   struct stat open_file, named;
   return fstat(fd, &open_file) == 0 && stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
          open_file.st_ino == named.st_ino;
}

// A handle closes its own descriptor and nothing else: not descriptor 0,
// which a buffered handle (it holds a stdio stream, no descriptor) or an
// open that failed half-way leaves in its record as "none".
TEST_F(VfsTest, ClosingAHandleClosesItsOwnDescriptorOnly)
{
   spill(at("stdin"), "standard input");
   spill(at("f"), "0123456789");
   fs::create_directory(at("d"));
   struct Case
   {
      const char *name;
      std::string path;
      unsigned mode;
      unsigned hints;
      bool opens;
   };
   constexpr unsigned kUpdate = KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING;
   const Case cases[] = {
      {"buffered read", at("f"), KOVRA_VFS_FILE_ACCESS_READ, 0, true},
      {"buffered write", at("new"), KOVRA_VFS_FILE_ACCESS_WRITE, 0, true},
      {"buffered update", at("f"), kUpdate, 0, true},
      {"buffered directory", at("d"), KOVRA_VFS_FILE_ACCESS_READ, 0, true},
      {"buffered, missing", at("missing"), KOVRA_VFS_FILE_ACCESS_READ, 0, false},
      {"unbuffered read", at("f"), KOVRA_VFS_FILE_ACCESS_READ, kUnbuffered, true},
      {"unbuffered write", at("new"), KOVRA_VFS_FILE_ACCESS_WRITE, kUnbuffered, true},
      {"unbuffered update", at("f"), kUpdate, kUnbuffered, true},
      {"unbuffered directory", at("d"), KOVRA_VFS_FILE_ACCESS_READ, kUnbuffered, true},
      {"unbuffered, missing", at("missing"), KOVRA_VFS_FILE_ACCESS_READ, kUnbuffered, false},
   };
   StandardInputAs input(at("stdin"));
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::set<std::string> before = open_descriptors();
      kovra_vfs_file *file = kovra_vfs_file_open_impl(c.path.c_str(), c.mode, c.hints);
      ASSERT_EQ(file != nullptr, c.opens);
      if (file)
      {
         EXPECT_NE(open_descriptors(), before) << "the handle holds a descriptor of its own";
         EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
      }
      EXPECT_EQ(open_descriptors(), before);
      EXPECT_TRUE(descriptor_names(0, at("stdin"))) << "descriptor 0 is no longer the file it was";
   }
   char text[32] = {};
   EXPECT_EQ(read(0, text, sizeof text), 14);
   EXPECT_STREQ(text, "standard input");
}

// Reading or writing nothing is no error and moves nothing, wherever the
// position is, also when there is no data at all to write.
TEST_F(VfsTest, EmptyReadsAndWritesChangeNothing)
{
   struct Case
   {
      const char *name;
      int64_t at; // position before the call
      bool write;
      bool without_data;
   };
   const Case cases[] = {
      {"read at the start", 0, false, false},
      {"read inside", 4, false, false},
      {"read at the end", 10, false, false},
      {"read past the end", 12, false, false},
      {"write at the start", 0, true, false},
      {"write inside", 4, true, false},
      {"write at the end", 10, true, false},
      {"write without data", 4, true, true},
      {"write without data at the end", 10, true, true},
   };
   constexpr unsigned kUpdate = KOVRA_VFS_FILE_ACCESS_READ_WRITE | KOVRA_VFS_FILE_ACCESS_UPDATE_EXISTING;
   for (unsigned hints : {0u, kUnbuffered})
   {
      for (const Case &c : cases)
      {
         SCOPED_TRACE(std::string(c.name) + (hints ? " unbuffered" : " buffered"));
         spill(at("f"), "0123456789");
         kovra_vfs_file *file = kovra_vfs_file_open_impl(at("f").c_str(), kUpdate, hints);
         ASSERT_NE(file, nullptr);
         ASSERT_EQ(kovra_vfs_file_seek_impl(file, c.at, KOVRA_VFS_SEEK_POSITION_START), 0);
         char data[4] = {'X', 'X', 'X', 'X'};
         if (c.write)
            EXPECT_EQ(kovra_vfs_file_write_impl(file, c.without_data ? nullptr : data, 0), 0);
         else
            EXPECT_EQ(kovra_vfs_file_read_impl(file, data, 0), 0);
         EXPECT_EQ(kovra_vfs_file_tell_impl(file), c.at);
         EXPECT_EQ(kovra_vfs_file_error_impl(file), 0);
         EXPECT_EQ(std::string(data, sizeof data), "XXXX");
         // The next byte is still the one that was there.
         char next = 0;
         EXPECT_EQ(kovra_vfs_file_read_impl(file, &next, 1), c.at < 10 ? 1 : 0);
         if (c.at < 10)
         {
            EXPECT_EQ(next, char('0' + c.at));
         }
         EXPECT_EQ(kovra_vfs_file_flush_impl(file), 0);
         EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
         EXPECT_EQ(slurp(at("f")), "0123456789");
      }
   }
}

TEST_F(VfsTest, CdromPrefixAloneIsANativePath)
{
   fs::create_directory(root / "cdrom:");
   WorkingDirectory cwd(root);
   kovra_vfs_file *file = kovra_vfs_file_open_impl("cdrom://", KOVRA_VFS_FILE_ACCESS_READ, 0);
   ASSERT_NE(file, nullptr);
   EXPECT_EQ(file->scheme, KOVRA_VFS_SCHEME_NATIVE);
   EXPECT_STREQ(kovra_vfs_file_get_path_impl(file), "cdrom://");
   kovra_vfs_file_close_impl(file);
}

TEST_F(VfsTest, CdromPathsNeverOpenALocalFile)
{
   // A file of the same name as the part behind the prefix.
   spill(at("drive1.cue"), "not a disc");
   WorkingDirectory cwd(root);
   for (unsigned hints : {0u, kUnbuffered})
   {
      SCOPED_TRACE(hints ? "unbuffered" : "buffered");
      EXPECT_EQ(kovra_vfs_file_open_impl("cdrom://drive1.cue", KOVRA_VFS_FILE_ACCESS_READ, hints), nullptr);
   }
   EXPECT_EQ(slurp(at("drive1.cue")), "not a disc");
}

// A CD handle's stream is the drive's SCSI generic device. Here a plain
// file stands in for it, to show that nothing is written or cut there.
TEST_F(VfsTest, CdHandlesNeverWriteOrTruncateTheDevice)
{
   spill(at("sg"), "device");
   auto *file = static_cast<kovra_vfs_file *>(calloc(1, sizeof(kovra_vfs_file)));
   ASSERT_NE(file, nullptr);
   file->scheme = KOVRA_VFS_SCHEME_CDROM;
   file->orig_path = strdup("drive1-track01.bin");
   file->fp = fopen(at("sg").c_str(), "r+b");
   ASSERT_NE(file->fp, nullptr);

   EXPECT_EQ(kovra_vfs_file_write_impl(file, "XYZ", 3), -1);
   EXPECT_EQ(kovra_vfs_file_truncate_impl(file, 0), -1);
   EXPECT_EQ(kovra_vfs_file_error_impl(file), 0);
   EXPECT_STREQ(kovra_vfs_file_get_path_impl(file), "drive1-track01.bin");
   EXPECT_EQ(kovra_vfs_file_close_impl(file), 0);
   EXPECT_EQ(slurp(at("sg")), "device");
}

TEST_F(VfsTest, RemoveAndRename)
{
   spill(at("a"), "A");
   struct Case
   {
      const char *name;
      const char *from;
      const char *to;
   };
   const std::string a = at("a");
   const Case refused[] = {
      {"empty new name", a.c_str(), ""},
      {"null new name", a.c_str(), nullptr},
      {"empty old name", "", a.c_str()},
      {"null old name", nullptr, a.c_str()},
   };
   for (const auto &c : refused)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(kovra_vfs_file_rename_impl(c.from, c.to), -1);
      EXPECT_EQ(slurp(at("a")), "A");
   }
   EXPECT_EQ(kovra_vfs_file_rename_impl(a.c_str(), at("b").c_str()), 0);
   EXPECT_FALSE(fs::exists(at("a")));
   EXPECT_EQ(slurp(at("b")), "A");
   EXPECT_EQ(kovra_vfs_file_rename_impl(a.c_str(), at("c").c_str()), -1);

   EXPECT_EQ(kovra_vfs_file_remove_impl(at("b").c_str()), 0);
   EXPECT_FALSE(fs::exists(at("b")));
   errno = 0;
   EXPECT_EQ(kovra_vfs_file_remove_impl(at("b").c_str()), -1);
   EXPECT_EQ(errno, ENOENT);
   EXPECT_EQ(kovra_vfs_file_remove_impl(nullptr), -1);
}

// What the C library would make of a "cdrom://" path: the local folder
// "cdrom:" in the working directory. A disc's files are read-only, so
// nothing there is removed or renamed.
TEST_F(VfsTest, CdromPathsAreNeverRemovedOrRenamed)
{
   fs::create_directory(root / "cdrom:");
   spill(root / "cdrom:" / "drive0.cue", "cue");
   spill(root / "cdrom:" / "drive0-track01.bin", "track");
   spill(at("local"), "local");
   WorkingDirectory cwd(root);

   errno = 0;
   EXPECT_EQ(kovra_vfs_file_remove_impl("cdrom://drive0.cue"), -1);
   EXPECT_EQ(errno, EROFS);

   struct Case
   {
      const char *name;
      const char *from;
      const char *to;
   };
   const Case cases[] = {
      {"from a disc", "cdrom://drive0.cue", "local-copy"},
      {"onto a disc", "local", "cdrom://drive0-track01.bin"},
      {"within a disc", "cdrom://drive0.cue", "cdrom://drive0-track01.bin"},
      {"onto a new name on a disc", "local", "cdrom://drive0-track02.bin"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      errno = 0;
      EXPECT_EQ(kovra_vfs_file_rename_impl(c.from, c.to), -1);
      EXPECT_EQ(errno, EROFS);
   }

   EXPECT_EQ(slurp(root / "cdrom:" / "drive0.cue"), "cue");
   EXPECT_EQ(slurp(root / "cdrom:" / "drive0-track01.bin"), "track");
   EXPECT_FALSE(fs::exists(root / "cdrom:" / "drive0-track02.bin"));
   EXPECT_EQ(slurp(at("local")), "local");
   EXPECT_FALSE(fs::exists(at("local-copy")));
}

TEST_F(VfsTest, StatFlagsAndSize)
{
   spill(at("f"), "12345");
   fs::create_directory(at("d"));
   fs::create_symlink(at("d"), at("link"));
   struct Case
   {
      const char *name;
      std::string path;
      int flags;
      std::optional<int32_t> size; // unset: not checked
   };
   constexpr int32_t kUntouched = -7;
   const Case cases[] = {
      {"regular file", at("f"), KOVRA_VFS_STAT_IS_VALID, 5},
      {"directory", at("d"), KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_DIRECTORY, {}},
      {"link to a directory", at("link"), KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_DIRECTORY, {}},
      {"character device", "/dev/null", KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_CHARACTER_SPECIAL, 0},
      {"missing", at("missing"), 0, kUntouched},
      {"empty", "", 0, kUntouched},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      int32_t size = kUntouched;
      EXPECT_EQ(kovra_vfs_stat_impl(c.path.c_str(), &size), c.flags);
      if (c.size)
      {
         EXPECT_EQ(size, *c.size);
      }
      EXPECT_EQ(kovra_vfs_stat_impl(c.path.c_str(), nullptr), c.flags);
   }
   EXPECT_EQ(kovra_vfs_stat_impl(nullptr, nullptr), 0);
}

TEST_F(VfsTest, StatOfAFileBeyond32BitsReportsTheLargestSize)
{
   // A sparse file: no disk space is used.
   {
      std::ofstream(at("big"));
   }
   fs::resize_file(at("big"), (int64_t{1} << 32) + 10);
   int32_t size = 0;
   EXPECT_EQ(kovra_vfs_stat_impl(at("big").c_str(), &size), KOVRA_VFS_STAT_IS_VALID);
   EXPECT_EQ(size, INT32_MAX);
}

TEST_F(VfsTest, MakeDirectory)
{
   EXPECT_EQ(kovra_vfs_mkdir_impl(at("d").c_str()), 0);
   EXPECT_TRUE(fs::is_directory(at("d")));
   EXPECT_EQ(kovra_vfs_mkdir_impl(at("d").c_str()), -2);
   spill(at("f"), "");
   EXPECT_EQ(kovra_vfs_mkdir_impl(at("f").c_str()), -2);
   EXPECT_EQ(kovra_vfs_mkdir_impl(at("missing/d").c_str()), -1);
   EXPECT_EQ(kovra_vfs_mkdir_impl(nullptr), -1);
}

TEST_F(VfsTest, DirectoryReaderListsEveryEntryAndTellsDirectories)
{
   spill(at("file"), "");
   spill(at(".hidden"), "");
   fs::create_directory(at("sub"));
   fs::create_directory_symlink(at("sub"), at("link-to-sub"));
   fs::create_symlink(at("file"), at("link-to-file"));
   fs::create_symlink(at("nowhere"), at("broken-link"));

   kovra_vfs_dir *dir = kovra_vfs_opendir_impl(root.c_str(), false);
   ASSERT_NE(dir, nullptr);
   EXPECT_EQ(dir->entry, nullptr);
   std::set<std::string> dirs, files;
   while (kovra_vfs_readdir_impl(dir))
   {
      const char *name = kovra_vfs_dirent_get_name_impl(dir);
      (kovra_vfs_dirent_is_dir_impl(dir) ? dirs : files).insert(name);
   }
   EXPECT_EQ(kovra_vfs_closedir_impl(dir), 0);

   // Hidden entries are not filtered here, whatever was asked.
   EXPECT_EQ(dirs, (std::set<std::string>{".", "..", "sub", "link-to-sub"}));
   EXPECT_EQ(files, (std::set<std::string>{"file", ".hidden", "link-to-file", "broken-link"}));
}

TEST_F(VfsTest, DirectoryReaderRefusesWhatIsNoDirectory)
{
   spill(at("file"), "");
   struct Case
   {
      const char *name;
      const char *path;
      int error;
   };
   const std::string missing = at("missing"), file = at("file");
   const Case cases[] = {
      {"null", nullptr, 0},
      {"empty", "", 0},
      {"missing", missing.c_str(), ENOENT},
      {"file", file.c_str(), ENOTDIR},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      errno = 0;
      EXPECT_EQ(kovra_vfs_opendir_impl(c.path, true), nullptr);
      EXPECT_EQ(errno, c.error);
   }
   EXPECT_EQ(kovra_vfs_closedir_impl(nullptr), -1);
   EXPECT_FALSE(kovra_vfs_readdir_impl(nullptr));
}

} // namespace
