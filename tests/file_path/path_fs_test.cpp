// Paths on the real file system: stat queries, sizes and recursive
// directory creation, in a fresh temporary directory per test.

#include "file_path.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PathFsTest : public testing::Test
{
protected:
   // A test may take its own rights on the folder away; they come back
   // before the folder goes.
   void TearDown() override
   {
      std::error_code ignored;
      fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
   }

   std::string at(const std::string &relative) const { return (root_ / relative).string(); }

   void write_file(const std::string &relative, size_t bytes) const
   {
      // The temporary stream closes at the end of the statement, so the bytes are in the file
      // before a test asks for its size.
      std::ofstream(at(relative), std::ios::binary) << std::string(bytes, 'z');
   }

   discara_test::TempDir dir_{"discara-path"};
   const fs::path root_ = dir_.path();
};

TEST_F(PathFsTest, StatFlagsAndSizes)
{
   write_file("song.wav", 1000);
   write_file("empty", 0);
   fs::create_directory(at("dir"));

   // Flags are compared as a whole, so an extra bit fails too. A size of -1 is the expected answer
   // for a missing path, while -2 marks a size that is not checked.
   const struct
   {
      const char *name;
      std::string path;
      int flags;
      int32_t size;
   } cases[] = {
      {"file", at("song.wav"), KOVRA_VFS_STAT_IS_VALID, 1000},
      {"empty file", at("empty"), KOVRA_VFS_STAT_IS_VALID, 0},
      {"directory", at("dir"), KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_DIRECTORY, -2},
      {"missing", at("missing"), 0, -1},
      {"character device", "/dev/null", KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_CHARACTER_SPECIAL, 0},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const char *path = c.path.c_str();
      EXPECT_EQ(path_stat(path), c.flags);
      EXPECT_EQ(path_is_valid(path), (c.flags & KOVRA_VFS_STAT_IS_VALID) != 0);
      EXPECT_EQ(path_is_directory(path), (c.flags & KOVRA_VFS_STAT_IS_DIRECTORY) != 0);
      EXPECT_EQ(path_is_character_special(path), (c.flags & KOVRA_VFS_STAT_IS_CHARACTER_SPECIAL) != 0);
      if (c.size != -2) // a directory's size depends on the file system
      {
         EXPECT_EQ(path_get_size(path), c.size);
      }
      // Expected true even for the missing path, so the result says nothing about whether a file
      // exists.
      EXPECT_TRUE(is_path_accessible_using_standard_io(path));
   }
}

TEST_F(PathFsTest, MkdirCreatesMissingParents)
{
   const std::string target = at("p/q/r");
   EXPECT_TRUE(path_mkdir(target.c_str()));
   EXPECT_TRUE(fs::is_directory(at("p")));
   EXPECT_TRUE(fs::is_directory(at("p/q")));
   EXPECT_TRUE(fs::is_directory(target));

   // Again: it exists now, which counts as success.
   EXPECT_TRUE(path_mkdir(target.c_str()));
   // With a trailing separator.
   EXPECT_TRUE(path_mkdir(at("p/s/").c_str()));
   EXPECT_TRUE(fs::is_directory(at("p/s")));
}

TEST_F(PathFsTest, MkdirFailures)
{
   write_file("file", 3);
   // The root fails although it exists, unlike the existing directory in the test above, which
   // counts as success.
   const struct
   {
      const char *name;
      std::string dir;
   } cases[] = {
      {"parent is a regular file", at("file/sub")},
      {"deeper under a regular file", at("file/sub/deeper")},
      {"a regular file is in the way", at("file")},
      {"root", "/"},
      {"empty", ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_FALSE(path_mkdir(c.dir.c_str()));
   }
   EXPECT_FALSE(path_mkdir(nullptr));
   // The failed calls must leave the file in the way as it was.
   EXPECT_TRUE(fs::is_regular_file(at("file")));
}

TEST_F(PathFsTest, MkdirKeepsParentsMadeBeforeAFailure)
{
   // A component longer than any file system allows fails below a parent
   // that was made first.
   const std::string too_long(NAME_MAX + 1, 'n');
   // The parent "made" is created first, then the component of NAME_MAX + 1 characters fails, and
   // "x" below it cannot be made either.
   EXPECT_FALSE(path_mkdir(at("made/" + too_long + "/x").c_str()));
   EXPECT_TRUE(fs::is_directory(at("made")));
}

// The second mkdir runs in a child that gives up the superuser's rights,
// which would write into the locked directory anyway.
TEST_F(PathFsTest, MkdirWithoutPermission)
{
   ASSERT_TRUE(path_mkdir(at("open/locked").c_str()));
   constexpr fs::perms kTraverse = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
   // mkdtemp opens root_ to its owner alone. The child may run under another user id, so it needs
   // the right to pass through here and "open"; otherwise it would fail before reaching the locked
   // directory.
   fs::permissions(root_, kTraverse | fs::perms::owner_write);
   fs::permissions(at("open"), kTraverse | fs::perms::owner_write);
   fs::permissions(at("open/locked"), kTraverse);
   const std::string deeper = at("open/locked/a/b");
   // The child's exit code carries the result: 0 when path_mkdir failed as expected, 1 when it
   // succeeded, 2 when the rights could not be given up. The group is changed first, because after
   // setuid the process may no longer do so.
   EXPECT_EXIT(
      {
         constexpr uid_t kNobody = 65534;
         if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
         _exit(path_mkdir(deeper.c_str()) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
   EXPECT_TRUE(fs::is_directory(at("open/locked")));
   EXPECT_FALSE(fs::exists(at("open/locked/a")));
   // TearDown restores rights on root_ alone, so this directory gets its own back here.
   fs::permissions(at("open/locked"), fs::perms::owner_all);
}

TEST_F(PathFsTest, MkdirOfNamesInTheWorkingDirectory)
{
   // The working directory belongs to the whole process. The results are stored and the old
   // directory is restored before they are checked, so later tests do not start inside a removed
   // one.
   char saved[PATH_MAX];
   ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
   ASSERT_EQ(chdir(root_.c_str()), 0);
   // A one-byte name, a longer one, and a relative chain.
   const bool one_byte = path_mkdir("a");
   const bool longer = path_mkdir("ab");
   const bool chain = path_mkdir("c/d/");
   ASSERT_EQ(chdir(saved), 0);

   EXPECT_TRUE(one_byte);
   EXPECT_TRUE(longer);
   EXPECT_TRUE(chain);
   EXPECT_TRUE(fs::is_directory(at("a")));
   EXPECT_TRUE(fs::is_directory(at("ab")));
   EXPECT_TRUE(fs::is_directory(at("c/d")));
}

// A host file interface whose stat and mkdir record their calls and then
// ask the real file system.
std::vector<std::string> host_calls;

// Reports 4242 instead of the real size, so a caller can tell which backend answered. A failed
// stat returns 0, meaning no flags, and is recorded too.
int host_stat(const char *path, int32_t *size)
{
   host_calls.push_back(std::string("stat ") + path);
   struct stat info;
   if (stat(path, &info) != 0)
      return 0;
   if (size)
      *size = 4242;
   return S_ISDIR(info.st_mode) ? KOVRA_VFS_STAT_IS_VALID | KOVRA_VFS_STAT_IS_DIRECTORY
                                : KOVRA_VFS_STAT_IS_VALID;
}

int host_mkdir(const char *dir)
{
   host_calls.push_back(std::string("mkdir ") + dir);
   if (mkdir(dir, 0755) == 0)
      return 0;
   // An existing target gets its own code, which lets a caller tell it from a real failure.
   return errno == EEXIST ? -2 : -1;
}

class PathVfsTest : public PathFsTest
{
protected:
   void TearDown() override
   {
      // The chosen backend and the call record outlive a test. A request without an interface
      // brings the native backend back, so the next test does not reach the host functions.
      const kovra_vfs_interface_request none{0, nullptr};
      path_vfs_init(&none);
      host_calls.clear();
      PathFsTest::TearDown();
   }
};

TEST_F(PathVfsTest, HostInterfaceOfVersion3ServesStatAndMkdir)
{
   write_file("f", 10);
   // Value initialisation leaves the remaining members null, so the host offers just these two
   // functions.
   kovra_vfs_interface host{};
   host.stat = host_stat;
   host.mkdir = host_mkdir;
   const kovra_vfs_interface_request request{3, &host};
   path_vfs_init(&request);

   EXPECT_EQ(path_get_size(at("f").c_str()), 4242);
   EXPECT_TRUE(path_mkdir(at("n").c_str()));
   EXPECT_TRUE(fs::is_directory(at("n")));
   // The exact order matters: one stat for the size, then one of the parent, written with its
   // trailing separator. The parent exists, so a single mkdir follows and the target itself is not
   // queried.
   EXPECT_EQ(host_calls, (std::vector<std::string>{"stat " + at("f"), "stat " + root_.string() + "/",
                                                   "mkdir " + at("n")}));
}

TEST_F(PathVfsTest, OlderOrMissingInterfaceLeavesTheNativeBackend)
{
   write_file("f", 10);
   kovra_vfs_interface host{};
   host.stat = host_stat;
   host.mkdir = host_mkdir;

   // Version 2 is refused although its interface is complete, and version 3 is refused when its
   // interface is null. Both must report the real 10 bytes.
   const kovra_vfs_interface_request older{2, &host};
   const kovra_vfs_interface_request missing{3, nullptr};
   for (const auto *request : {&older, &missing})
   {
      path_vfs_init(request);
      EXPECT_EQ(path_get_size(at("f").c_str()), 10);
   }
   // A newer request replaces an older one, and a later empty one undoes it.
   const kovra_vfs_interface_request current{3, &host};
   path_vfs_init(&current);
   EXPECT_EQ(path_get_size(at("f").c_str()), 4242);
   path_vfs_init(&missing);
   EXPECT_EQ(path_get_size(at("f").c_str()), 10);
   // Of the four size queries, just the one made under the current request may have reached the
   // host.
   EXPECT_EQ(host_calls.size(), 1u);
}

} // namespace
