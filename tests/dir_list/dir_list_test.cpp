// Directory listings of real directory trees in a fresh temporary
// directory per test.

#include "dir_list.h"
#include "kovra_dirent.h"
#include "vfs_implementation.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <strings.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr own a list, so that a failed ASSERT, which returns from the test at once,
// still frees it.
struct FreeList
{
   void operator()(string_list *list) const { dir_list_free(list); }
};
using ListPtr = std::unique_ptr<string_list, FreeList>;

// An element as (path relative to the listed directory, attribute).
using Entry = std::pair<std::string, int>;

// The switches of dir_list_new under names. All start out false, so a case spells out just the
// ones it turns on.
struct Options
{
   bool include_dirs = false;
   bool include_hidden = false;
   bool include_compressed = false;
   bool recursive = false;
};

class DirListTest : public ::testing::Test
{
protected:
   // Writes the file's own name into it. The stream does not create folders, so the parent has to
   // exist first; make_fixture creates s before s/t.cue for that reason.
   void touch(const std::string &name) { std::ofstream(root / name) << name; }

   // a.cue, b.BIN, c.txt, d.zip and .hidden, and s holding t.cue.
   void make_fixture()
   {
      for (const char *name : {"a.cue", "b.BIN", "c.txt", "d.zip", ".hidden"})
         touch(name);
      fs::create_directory(root / "s");
      touch("s/t.cue");
   }

   // The elements in list order, paths made relative to root.
   std::vector<Entry> entries(const string_list *list) const
   {
      std::vector<Entry> out;
      const std::string prefix = root.string() + "/";
      for (uint32_t i = 0; i < list->count; ++i)
      {
         std::string path = list->items[i].text;
         // A path outside root keeps its full text, so it shows up in a failed comparison instead
         // of being cut at the wrong place.
         if (path.starts_with(prefix))
            path.erase(0, prefix.size());
         out.emplace_back(path, list->items[i].attribute);
      }
      return out;
   }

   // Lists root and sorts the result by path, then attribute, because the order in which a file
   // system returns names is not fixed. The comparison is by bytes, which puts ".hidden" ahead of
   // "a.cue" in the expected lists.
   std::vector<Entry> sorted_entries(const char *ext, Options o) const
   {
      ListPtr list(dir_list_new(root.c_str(), ext, o.include_dirs, o.include_hidden, o.include_compressed,
                                o.recursive));
      // A failed listing becomes one impossible entry, so the comparison fails with a readable
      // message instead of going through a null pointer.
      if (!list)
         return {{"(null)", -1}};
      std::vector<Entry> out = entries(list.get());
      std::sort(out.begin(), out.end());
      return out;
   }

   discara_test::TempDir temp{"discara-dirlist"};
   // Refers to the path held by temp, so temp has to stay declared above it: members are built in
   // the order of their declaration.
   const fs::path &root = temp.path();
};

TEST_F(DirListTest, FiltersAndOptions)
{
   make_fixture();
   struct Case
   {
      const char *name;
      const char *ext;
      Options opts;
      std::vector<Entry> expected; // sorted
   };
   // In these rows the attribute is 1 for a file the filter matched, 3 for an archive it did not
   // match, 4 for a directory and 0 for any other file listed without a filter. So d.zip is 3
   // without a filter but 1 under "zip". A null filter lets every kind of file in, while an empty
   // one matches none: with include_compressed, d.zip alone is left. Hidden files still have to
   // pass the filter, which is why .hidden is absent from "filter and hidden".
   const Case cases[] = {
      {"filter only", "cue|bin", {}, {{"a.cue", 1}, {"b.BIN", 1}}},
      {"filter with dots", ".cue|.bin", {}, {{"a.cue", 1}, {"b.BIN", 1}}},
      {"filter in capitals", "CUE|Bin", {}, {{"a.cue", 1}, {"b.BIN", 1}}},
      {"filter and compressed",
       "cue|bin",
       {.include_compressed = true},
       {{"a.cue", 1}, {"b.BIN", 1}, {"d.zip", 3}}},
      {"filter and directories", "cue|bin", {.include_dirs = true}, {{"a.cue", 1}, {"b.BIN", 1}, {"s", 4}}},
      {"filter and hidden", "cue|bin", {.include_hidden = true}, {{"a.cue", 1}, {"b.BIN", 1}}},
      {"filter matching an archive", "zip", {}, {{"d.zip", 1}}},
      {"no filter", nullptr, {}, {{"a.cue", 0}, {"b.BIN", 0}, {"c.txt", 0}, {"d.zip", 3}}},
      {"no filter and compressed",
       nullptr,
       {.include_compressed = true},
       {{"a.cue", 0}, {"b.BIN", 0}, {"c.txt", 0}, {"d.zip", 3}}},
      {"no filter and hidden",
       nullptr,
       {.include_hidden = true},
       {{".hidden", 0}, {"a.cue", 0}, {"b.BIN", 0}, {"c.txt", 0}, {"d.zip", 3}}},
      {"no filter and directories",
       nullptr,
       {.include_dirs = true},
       {{"a.cue", 0}, {"b.BIN", 0}, {"c.txt", 0}, {"d.zip", 3}, {"s", 4}}},
      {"empty filter", "", {.include_compressed = true}, {{"d.zip", 3}}},
      {"recursive", "cue|bin", {.recursive = true}, {{"a.cue", 1}, {"b.BIN", 1}, {"s/t.cue", 1}}},
      {"recursive with directories",
       "cue|bin",
       {.include_dirs = true, .recursive = true},
       {{"a.cue", 1}, {"b.BIN", 1}, {"s", 4}, {"s/t.cue", 1}}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(sorted_entries(c.ext, c.opts), c.expected);
   }
}

TEST_F(DirListTest, SubdirectoryEntriesComeBeforeTheSubdirectory)
{
   make_fixture();
   ListPtr list(dir_list_new(root.c_str(), "cue|bin", true, false, false, true));
   ASSERT_NE(list, nullptr);
   // Taken unsorted, since the order of the list itself is what is tested here.
   const std::vector<Entry> got = entries(list.get());
   const auto t = std::find(got.begin(), got.end(), Entry{"s/t.cue", 1});
   const auto s = std::find(got.begin(), got.end(), Entry{"s", 4});
   ASSERT_NE(t, got.end());
   ASSERT_NE(s, got.end());
   // Both iterators point into the same vector, so the smaller one is the earlier element.
   EXPECT_LT(t, s);
}

TEST_F(DirListTest, DotAndDotDotAreNeverListed)
{
   // The directory is empty and both hidden entries and directories are asked for, so "." and ".."
   // are the only names that could turn up.
   ListPtr list(dir_list_new(root.c_str(), nullptr, true, true, true, false));
   ASSERT_NE(list, nullptr);
   EXPECT_EQ(list->count, 0u);
}

TEST_F(DirListTest, MissingDirectoryGivesNullAndAppendKeepsTheList)
{
   EXPECT_EQ(dir_list_new((root / "missing").c_str(), nullptr, false, false, false, false), nullptr);
   touch("f");
   // A regular file cannot be listed as a directory and gives null too, here with recursion on.
   EXPECT_EQ(dir_list_new((root / "f").c_str(), nullptr, false, false, false, true), nullptr);

   ListPtr list(string_list_new());
   ASSERT_NE(list, nullptr);
   ASSERT_TRUE(string_list_append(list.get(), "kept", 9));
   // A failed append reports false and leaves the list usable: the next append adds f behind
   // "kept", which makes two elements.
   EXPECT_FALSE(dir_list_append(list.get(), (root / "missing").c_str(), nullptr, false, false, false, false));
   EXPECT_TRUE(dir_list_append(list.get(), root.c_str(), nullptr, false, false, false, false));
   ASSERT_EQ(list->count, 2u);
   EXPECT_STREQ(list->items[0].text, "kept");
   EXPECT_EQ(list->items[1].text, (root / "f").string());
}

// The listing runs in a child that gives up the superuser's rights, which
// would read the locked directory anyway.
TEST_F(DirListTest, UnreadableSubdirectoryIsPassedOver)
{
   make_fixture();
   fs::create_directory(root / "locked");
   touch("locked/x.cue");
   // Without any permission, opening the directory fails for an ordinary user, while its name can
   // still be read from root.
   fs::permissions(root / "locked", fs::perms::none);
   // The child may run as another user, who needs read and search rights on root itself; without
   // them the whole listing would fail, not just the locked part.
   fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
   // locked is listed as a directory although it cannot be entered, x.cue inside it is missing,
   // and the entries beside it are all there.
   const std::vector<Entry> expected{{"a.cue", 1}, {"locked", 4}, {"s", 4}, {"s/t.cue", 1}};
   // The block runs in a child process, so giving up the user and group does not affect later
   // tests. The group goes first, because after setuid the process has no right left to change it.
   // Exit status 0 means the listing matched, 1 that it differed and 2 that the rights could not
   // be dropped.
   EXPECT_EXIT(
      {
         constexpr uid_t kNobody = 65534;
         if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
         _exit(sorted_entries("cue", {.include_dirs = true, .recursive = true}) == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
   // Given back so that x.cue can be deleted when the temporary directory is cleared away.
   fs::permissions(root / "locked", fs::perms::owner_all);
}

TEST_F(DirListTest, LinksToDirectoriesCountAsDirectories)
{
   make_fixture();
   // The entry is a link, yet it gets attribute 4 like s, so the kind is taken from the link's
   // target.
   fs::create_directory_symlink(root / "s", root / "link");
   EXPECT_EQ(
      sorted_entries(nullptr, {.include_dirs = true}),
      (std::vector<Entry>{{"a.cue", 0}, {"b.BIN", 0}, {"c.txt", 0}, {"d.zip", 3}, {"link", 4}, {"s", 4}}));
}

// Links back to the directory itself and to a parent: each directory is
// read once, the links are still listed, and the listing ends.
TEST_F(DirListTest, LinkCyclesUnderARecursiveListingEnd)
{
   make_fixture();
   // The targets "." and ".." are resolved from the folder that holds the link, so self leads to s
   // and up leads to root; top reaches root by its absolute path. Following any of them would go
   // round without end.
   fs::create_directory_symlink(".", root / "s" / "self");
   fs::create_directory_symlink("..", root / "s" / "up");
   fs::create_directory_symlink(root, root / "s" / "top");

   EXPECT_EQ(
      sorted_entries("cue", {.include_dirs = true, .recursive = true}),
      (std::vector<Entry>{{"a.cue", 1}, {"s", 4}, {"s/self", 4}, {"s/t.cue", 1}, {"s/top", 4}, {"s/up", 4}}));
   // With directories left out the links disappear as well, and each file still appears exactly
   // once.
   EXPECT_EQ(sorted_entries("cue", {.recursive = true}), (std::vector<Entry>{{"a.cue", 1}, {"s/t.cue", 1}}));
}

// A link may lead above the listed directory; that tree is read once too.
TEST_F(DirListTest, LinkToAnAncestorOfTheListedDirectory)
{
   fs::create_directories(root / "top" / "low");
   touch("top/x.cue");
   touch("top/low/y.cue");
   // The link leads from low back to its parent top. Reading it yields x.cue, but the low found
   // there is the directory being listed and is not read again, so y.cue appears once.
   fs::create_directory_symlink(root / "top", root / "top" / "low" / "back");

   ListPtr list(dir_list_new((root / "top" / "low").c_str(), "cue", false, false, false, true));
   ASSERT_NE(list, nullptr);
   std::vector<Entry> got = entries(list.get());
   std::sort(got.begin(), got.end());
   // Only root's prefix is cut off, so these paths start at top and not at the listed directory
   // low.
   EXPECT_EQ(got, (std::vector<Entry>{{"top/low/back/x.cue", 1}, {"top/low/y.cue", 1}}));
}

TEST_F(DirListTest, DevListsDeviceFilesWithoutDirectories)
{
   ListPtr list(dir_list_new("/dev", nullptr, false, false, false, false));
   ASSERT_NE(list, nullptr);
   bool saw_null = false;
   for (uint32_t i = 0; i < list->count; ++i)
   {
      const std::string path = list->items[i].text;
      SCOPED_TRACE(path);
      ASSERT_TRUE(path.starts_with("/dev/"));
      // "/dev/" is five characters long, so index 5 is the first character of the name; a dot
      // there would mean a hidden entry got through.
      EXPECT_NE(path[5], '.');
      // is_directory follows links, so a link to a directory must not be listed either.
      EXPECT_FALSE(fs::is_directory(path));
      if (path == "/dev/null")
      {
         saw_null = true;
         EXPECT_EQ(list->items[i].attribute, DIR_ENTRY_UNCLASSIFIED);
      }
   }
   EXPECT_TRUE(saw_null);
}

TEST(DirListSortTest, DirectoriesFirstThenByKindAndName)
{
   ListPtr list(string_list_new());
   ASSERT_NE(list, nullptr);
   // Upper and lower case are mixed on purpose: comparing plain bytes would put "Zeta" before
   // "alpha" and "C.zip" before "b.7z".
   const Entry input[] = {
      {"b.txt", 0}, {"Zeta", 4},  {"a.cue", 1}, {"C.zip", 3},
      {"alpha", 4}, {"B.cue", 1}, {"A.txt", 0}, {"b.7z", 3},
   };
   for (const auto &[text, attribute] : input)
      ASSERT_TRUE(string_list_append(list.get(), text.c_str(), attribute));

   auto order = [&] {
      std::vector<Entry> out;
      for (uint32_t i = 0; i < list->count; ++i)
         out.emplace_back(list->items[i].text, list->items[i].attribute);
      return out;
   };

   // With true, the elements go by attribute from high to low, 4, 3, 1, 0, and within one
   // attribute by name without regard to case.
   dir_list_sort(list.get(), true);
   EXPECT_EQ(order(), (std::vector<Entry>{{"alpha", 4},
                                          {"Zeta", 4},
                                          {"b.7z", 3},
                                          {"C.zip", 3},
                                          {"a.cue", 1},
                                          {"B.cue", 1},
                                          {"A.txt", 0},
                                          {"b.txt", 0}}));

   // With false the attribute plays no part: the directory "Zeta" moves from second place to the
   // last, and "a.cue" comes first because its 'c' sorts before the 't' of "A.txt".
   dir_list_sort(list.get(), false);
   const std::vector<Entry> by_name = order();
   for (size_t i = 1; i < by_name.size(); ++i)
      EXPECT_LT(strcasecmp(by_name[i - 1].first.c_str(), by_name[i].first.c_str()), 0) << i;
   EXPECT_EQ(by_name.front().first, "a.cue");
   EXPECT_EQ(by_name.back().first, "Zeta");

   // Both functions have to accept a null list.
   dir_list_sort(nullptr, true);
   dir_list_free(nullptr);
}

// A host interface made of the native reader, counting its calls.
struct HostReader
{
   // Static because open is passed as a plain function pointer and has no object to count in. It
   // has to be set back to 0 before each count.
   static inline int opens = 0;
   static kovra_vfs_dir *open(const char *dir, bool hidden)
   {
      ++opens;
      return kovra_vfs_opendir_impl(dir, hidden);
   }
};

TEST_F(DirListTest, HostReaderServesFromVersionThree)
{
   make_fixture();
   // Starts with every member null; just the functions needed for listing directories are filled
   // in.
   kovra_vfs_interface vfs{};
   vfs.opendir = HostReader::open;
   vfs.readdir = kovra_vfs_readdir_impl;
   vfs.dirent_get_name = kovra_vfs_dirent_get_name_impl;
   vfs.dirent_is_dir = kovra_vfs_dirent_is_dir_impl;
   vfs.closedir = kovra_vfs_closedir_impl;

   struct Case
   {
      uint32_t version;
      int opens;
   };
   // An interface of version 2 is not used, so the host's open is called 0 times and the listing
   // still comes out right. Version 3 is used: one open for root and one for s make 2.
   for (const Case c : {Case{2, 0}, Case{3, 2}})
   {
      SCOPED_TRACE(c.version);
      HostReader::opens = 0;
      kovra_vfs_interface_request request{c.version, &vfs};
      dirent_vfs_init(&request);
      EXPECT_EQ(sorted_entries("cue", {.recursive = true}),
                (std::vector<Entry>{{"a.cue", 1}, {"s/t.cue", 1}}));
      EXPECT_EQ(HostReader::opens, c.opens);
   }
   // A null request takes the host reader out again, as the count of 0 below shows. Without this
   // step, later tests in the same process would still go through the host's functions.
   dirent_vfs_init(nullptr);
   HostReader::opens = 0;
   ListPtr list(dir_list_new(root.c_str(), nullptr, false, false, false, false));
   EXPECT_EQ(HostReader::opens, 0);
}

TEST(DirentTest, NullHandlesAndTheErrorQuery)
{
   EXPECT_EQ(kovra_opendir(nullptr), nullptr);
   EXPECT_EQ(kovra_opendir(""), nullptr);
   EXPECT_EQ(kovra_closedir(nullptr), -1);
   EXPECT_FALSE(kovra_dirent_error(nullptr));

   kovra_vfs_dir *dir = kovra_opendir("/");
   ASSERT_NE(dir, nullptr);
   EXPECT_FALSE(kovra_dirent_error(dir));
   // The name is asked for only after a successful read, which is what puts the handle on an
   // entry.
   ASSERT_TRUE(kovra_readdir(dir));
   EXPECT_NE(kovra_dirent_get_name(dir), nullptr);
   EXPECT_EQ(kovra_closedir(dir), 0);
}

} // namespace
