// Path names: separators, archive members, base names, extensions, joins.

#include "file_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// -1 stands for a null result, otherwise the offset into the input.
constexpr int kNone = -1;

// Turns a returned pointer into an offset, so that a failed check prints a number instead of an
// address. A null result becomes -1, which no position inside the string can equal. found must
// point into the string that starts at base, since subtracting unrelated pointers is undefined.
int offset_in(const char *base, const char *found)
{
   return found ? static_cast<int>(found - base) : kNone;
}

TEST(FindLastSlashTest, PointsAtTheLastSeparator)
{
   // A trailing separator counts as the last one, so "a/b/" gives 3. An empty path and a path
   // without a separator both give null rather than the start or the end of the string.
   const struct
   {
      const char *path;
      int offset;
   } cases[] = {
      {"abc", kNone}, {"/", 0}, {"", kNone}, {"/a/b", 2}, {"a/b/", 3},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(offset_in(c.path, find_last_slash(c.path)), c.offset);
   }
}

// One row per path: where the archive delimiter and the base name start,
// and what the extension is.
struct NameCase
{
   const char *path;
   int delim;
   const char *basename;
   const char *extension;
   bool compressed;
};

TEST(PathNamesTest, ArchiveDelimiterBaseNameAndExtension)
{
   // The delimiter is a '#' that follows .zip, .apk or .7z in any letter case. In
   // "/music/Album.ZIP#track.bin" the name before it fills offsets 0 to 15, so the '#' is at 16.
   // With two candidates the later wins: "/x/a.7z#b.zip#c" gives 13, not 7. Without a separator
   // before the archive name, or with one behind the '#', there is none, and the base name then
   // starts after the last separator, or at the start of the path.
   const NameCase cases[] = {
      {"/music/Album.ZIP#track.bin", 16, "track.bin", "bin", false},
      {"album.zip#track.bin", kNone, "album.zip#track.bin", "bin", false},
      {"/a.zip#/b.bin", kNone, "b.bin", "bin", false},
      {"/x/a.7z#b.zip#c", 13, "c", "", false},
      {"/x/a.apk#b", 8, "b", "", false},
      {"/x/a.7Z#b.txt", 7, "b.txt", "txt", false},
      {"/a/b/", kNone, "", "", false},
      {"/a.d/b", kNone, "b", "", false},
      {".profile", kNone, ".profile", "profile", false},
      {"name.", kNone, "name.", "", false},
      {"a.tar.gz", kNone, "a.tar.gz", "gz", false},
      {"/roms/set.zip", kNone, "set.zip", "zip", true},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(offset_in(c.path, path_get_archive_delim(c.path)), c.delim);
      const char *base = path_basename(c.path);
      EXPECT_STREQ(base, c.basename);
      // The base name is a position inside the path, never a copy.
      EXPECT_EQ(base + std::strlen(base), c.path + std::strlen(c.path));
      EXPECT_STREQ(path_get_extension(c.path), c.extension);
      // Only the extension of the whole path decides: "/roms/set.zip" is an archive, while a
      // member such as "/music/Album.ZIP#track.bin" has the extension "bin" and is not.
      EXPECT_EQ(path_is_compressed_file(c.path), c.compressed);
   }
}

TEST(PathNamesTest, ExtensionOfNullOrEmptyIsEmpty)
{
   // A missing extension is an empty string and never null, so callers may compare the result
   // without a null check.
   ASSERT_NE(path_get_extension(nullptr), nullptr);
   EXPECT_STREQ(path_get_extension(nullptr), "");
   EXPECT_STREQ(path_get_extension(""), "");
}

TEST(PathNamesTest, ExtensionPointsIntoThePath)
{
   // The dot is at offset 4, so the extension starts at 5, right behind it.
   const char path[] = "/a/b.cue";
   EXPECT_EQ(path_get_extension(path), path + 5);
}

TEST(PathRemoveExtensionTest, CutsAtTheBaseNamesLastDot)
{
   // The last dot counts only inside the base name: "/a.d/b" stays whole because its dot belongs
   // to the directory. A leading dot counts too, so ".profile" is cut down to an empty string.
   const struct
   {
      const char *path;
      bool cut;
      const char *after;
   } cases[] = {
      {"a.tar.gz", true, "a.tar"},
      {"/a.d/b", false, "/a.d/b"},
      {".profile", true, ""},
      {"/x/song.wav", true, "/x/song"},
      {"/m/a.zip#t.bin", true, "/m/a.zip#t"},
      {"", false, ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      char buffer[64];
      // The cut is made in place, so each path is copied from its constant literal into a writable
      // buffer first.
      std::strcpy(buffer, c.path);
      char *result = path_remove_extension(buffer);
      // The argument itself comes back after a cut and null when there was no dot to cut at. Null
      // therefore doesn't mean that the buffer was lost; it still holds the unchanged path.
      EXPECT_EQ(result, c.cut ? buffer : nullptr);
      EXPECT_STREQ(buffer, c.after);
   }
   EXPECT_EQ(path_remove_extension(nullptr), nullptr);
}

TEST(PathIsCompressedFileTest, LooksForArchiveNamesInTheExtension)
{
   // "x.zipx" counts as compressed although its extension isn't exactly "zip", so an exact
   // comparison would break this row. "/zip.d/x" doesn't count, because that text is in a
   // directory name.
   const struct
   {
      const char *path;
      bool compressed;
   } cases[] = {
      {"x.zip", true},  {"x.ZIP", true}, {"x.7z", true}, {"x.apk", true},
      {"x.zipx", true}, {"x.gz", false}, {"x", false},   {"/zip.d/x", false},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(path_is_compressed_file(c.path), c.compressed);
   }
}

TEST(PathIsAbsoluteTest, OnlyALeadingSeparatorCounts)
{
   EXPECT_TRUE(path_is_absolute("/"));
   EXPECT_TRUE(path_is_absolute("/a"));
   EXPECT_FALSE(path_is_absolute(""));
   EXPECT_FALSE(path_is_absolute("a/b"));
   EXPECT_FALSE(path_is_absolute("./a"));
}

TEST(FillPathnameSlashTest, AddsOneTrailingSeparator)
{
   // The size includes the terminator. "a" with a separator needs 3 bytes, so at size 2 it stays
   // "a", and "ab" at size 3 would need 4. A path that already ends in a separator gets no second
   // one.
   const struct
   {
      const char *path;
      size_t size;
      const char *after;
   } cases[] = {
      {"", 8, "/"},       {"a", 8, "a/"}, {"a/", 8, "a/"},
      {"a/b", 8, "a/b/"}, {"a", 2, "a"}, // no room for the separator
      {"ab", 3, "ab"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.path) + " size " + std::to_string(c.size));
      char buffer[16];
      // With 'x' behind the path, a separator written over the terminator without a new terminator
      // would show up as extra characters in the comparison.
      std::memset(buffer, 'x', sizeof buffer);
      std::strcpy(buffer, c.path);
      fill_pathname_slash(buffer, c.size);
      EXPECT_STREQ(buffer, c.after);
      EXPECT_LT(std::strlen(buffer), c.size);
   }
}

TEST(FillPathnameJoinTest, JoinsWithExactlyOneAddedSeparator)
{
   // A separator is added only when the directory is not empty and doesn't end in one. The name is
   // taken as it is: its own leading separator is kept, so "a" and "/b" give "a//b". An empty name
   // still leaves the separator, as in "a/".
   const struct
   {
      const char *dir;
      const char *name;
      const char *joined;
   } cases[] = {
      {"", "b", "b"},
      {"a", "", "a/"},
      {"a/", "b", "a/b"},
      {"a", "b", "a/b"},
      {"a", "/b", "a//b"},
      {"/", "b", "/b"},
      {"/music/cd", "track01.bin", "/music/cd/track01.bin"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
      char out[64];
      fill_pathname_join(out, c.dir, c.name, sizeof out);
      EXPECT_STREQ(out, c.joined);

      // Joining in place, with the directory already in the output buffer.
      char in_place[64];
      std::strcpy(in_place, c.dir);
      // Output and directory are the same pointer here, so the join must not clear or overwrite
      // the output before it has used the directory.
      fill_pathname_join(in_place, in_place, c.name, sizeof in_place);
      EXPECT_STREQ(in_place, c.joined);
   }
}

TEST(FillPathnameJoinTest, CutsShortWithinSize)
{
   // The full result "ab/cd" has 5 characters and needs 6 bytes. Each smaller size keeps size - 1
   // characters, so size 4 gives "ab/", and size 7 adds nothing more.
   const struct
   {
      size_t size;
      const char *joined;
   } cases[] = {
      {1, ""}, {2, "a"}, {3, "ab"}, {4, "ab/"}, {5, "ab/c"}, {6, "ab/cd"}, {7, "ab/cd"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE("size " + std::to_string(c.size));
      char out[16];
      std::memset(out, 'x', sizeof out);
      fill_pathname_join(out, "ab", "cd", c.size);
      EXPECT_STREQ(out, c.joined);
      // Nothing is written behind the capacity.
      EXPECT_EQ(out[c.size], 'x');
   }
}

} // namespace
