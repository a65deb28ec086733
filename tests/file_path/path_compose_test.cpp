// Path composition: directory parts, parents, replaced extensions, joins
// with suffixes and delimiters, relative paths and dated names.

#include "file_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>

namespace {

// Shared capacity of the scratch buffers. Paths are copied in with strcpy, which checks nothing,
// so a table entry and its terminator must fit in 128 bytes.
constexpr size_t kPathSize = 128;

using InPlace = void (*)(char *);

// Runs an in-place operation on a copy of path.
std::string in_place(InPlace operation, const char *path)
{
   // The operation edits its argument, and the tables hold string literals, which must not be
   // written to. The returned std::string is built from the buffer up to its terminator before the
   // buffer goes out of scope.
   char buffer[kPathSize];
   std::strcpy(buffer, path);
   operation(buffer);
   return buffer;
}

TEST(PathBasedirTest, KeepsEverythingUpToTheLastSeparator)
{
   // Inputs shorter than two characters are expected back unchanged, so "a" stays "a", while "ab",
   // which has no separator either, becomes "./".
   const struct
   {
      const char *path;
      const char *dir;
   } cases[] = {
      {"/a/b.txt", "/a/"}, {"b.txt", "./"}, {"a", "a"}, {"", ""}, {"/", "/"}, {"/a/", "/a/"}, {"ab", "./"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(in_place(path_basedir, c.path), c.dir);
      // The wrapper and the copying form below must agree with the in-place form on every row, so
      // one expected column serves all three.
      EXPECT_EQ(in_place(path_basedir_wrapper, c.path), c.dir);

      char out[kPathSize];
      fill_pathname_basedir(out, c.path, sizeof out);
      EXPECT_EQ(std::string(out), c.dir);
   }
}

TEST(PathParentDirTest, GivesTheDirectoryAbove)
{
   // A trailing separator belongs to the last component: "/a/b/" and "/a/b" both give "/a/". The
   // root has nothing above it and gives an empty string.
   const struct
   {
      const char *path;
      const char *parent;
   } cases[] = {
      {"/a/b/", "/a/"}, {"/a/b", "/a/"}, {"/", ""}, {"/a/", "/"}, {"a/b/", "a/"}, {"", ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(in_place(path_parent_dir, c.path), c.parent);

      char out[kPathSize];
      fill_pathname_parent_dir(out, c.path, sizeof out);
      EXPECT_EQ(std::string(out), c.parent);

      // Passing one buffer as both input and output must give the same result as two separate
      // buffers.
      char same[kPathSize];
      std::strcpy(same, c.path);
      fill_pathname_parent_dir(same, same, sizeof same);
      EXPECT_EQ(std::string(same), c.parent);
   }
   path_parent_dir(nullptr); // does nothing
}

TEST(FillPathnameParentDirNameTest, NamesTheDirectoryHoldingTheLastComponent)
{
   // A null name stands for a call that must return false, as for "a/b", where no separator stands
   // before the directory's name. In "/a/b/" the last component is "b", so the name is "a".
   const struct
   {
      const char *path;
      const char *name;
   } cases[] = {
      {"/a/b/c.txt", "b"}, {"/a/b/", "a"}, {"a/b/c", "b"}, {"a/b", nullptr}, {"/c.txt", nullptr},
      {"c.txt", nullptr},  {"/", nullptr}, {"", nullptr},  {"//", nullptr},  {"/music/album/", "music"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.path);
      // The starting text makes a write on failure visible: rows without a name expect exactly
      // this text back.
      char out[kPathSize] = "untouched";
      EXPECT_EQ(fill_pathname_parent_dir_name(out, c.path, sizeof out), c.name != nullptr);
      EXPECT_STREQ(out, c.name ? c.name : "untouched");
   }
}

TEST(FillPathnameParentDirNameTest, CutsTheNameShortWithinSize)
{
   // The array is larger than the size passed, so a write past the limit lands in a known byte.
   // With size 5, "longname" is cut to 4 characters, the terminator takes out[4], and out[5] must
   // keep its 'x'. Cutting still counts as success.
   char out[8];
   std::memset(out, 'x', sizeof out);
   EXPECT_TRUE(fill_pathname_parent_dir_name(out, "/r/longname/file", 5));
   EXPECT_STREQ(out, "long");
   EXPECT_EQ(out[5], 'x');
}

// Operations of the form (out, in, text, size).
using WithText = void (*)(char *, const char *, const char *, size_t);

// One row for an operation with a text argument. The name is what a failure trace shows, because
// the same input appears in several rows.
struct TextCase
{
   const char *name;
   WithText operation;
   const char *in;
   const char *text;
   const char *expected;
};

TEST(FillPathnameTest, ReplacesOrAppendsAnExtension)
{
   // The dot must lie in the last component to count: "/x.d/song" gains ".cue" and keeps "x.d".
   // The noext operation removes nothing, hence "/x/song.wav.cue".
   const TextCase cases[] = {
      {"fill_pathname", fill_pathname, "/x/song.wav", ".cue", "/x/song.cue"},
      {"fill_pathname without extension", fill_pathname, "/x.d/song", ".cue", "/x.d/song.cue"},
      {"fill_pathname of the last dot only", fill_pathname, "a.tar.gz", ".zst", "a.tar.zst"},
      {"fill_pathname_noext", fill_pathname_noext, "/x/song.wav", ".cue", "/x/song.wav.cue"},
      {"fill_pathname_base_ext", fill_pathname_base_ext, "/x/song.wav", ".cue", "song.cue"},
      {"fill_pathname_base_ext without extension", fill_pathname_base_ext, "/x/song", ".cue", "song.cue"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      char out[kPathSize];
      c.operation(out, c.in, c.text, sizeof out);
      EXPECT_STREQ(out, c.expected);
   }
}

// Operations of the form (out, in, size).
using Plain = void (*)(char *, const char *, size_t);

TEST(FillPathnameTest, BaseNamesAndShortRepresentations)
{
   // A '#' ends an archive's path, so the base name of "/x/a.zip#t.bin" is "t.bin". The short form
   // drops one extension and its noext variant drops two: "album.tar.gz" becomes "album.tar" and
   // then "album".
   const struct
   {
      const char *name;
      Plain operation;
      const char *in;
      const char *expected;
   } cases[] = {
      {"base", fill_pathname_base, "/x/album.tar.gz", "album.tar.gz"},
      {"base of a member", fill_pathname_base, "/x/a.zip#t.bin", "t.bin"},
      {"base_noext", fill_pathname_base_noext, "/x/album.tar.gz", "album.tar"},
      {"basedir_noext", fill_pathname_basedir_noext, "/x.d/y.e/z", "/x.d/y.e/"},
      {"basedir_noext of a dot", fill_pathname_basedir_noext, ".", ""},
      {"short", fill_short_pathname_representation, "/x/album.tar.gz", "album.tar"},
      {"short without extension", fill_short_pathname_representation, "/x.d/album", "album"},
      {"short noext", fill_short_pathname_representation_noext, "/x/album.tar.gz", "album"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      char out[kPathSize];
      c.operation(out, c.in, sizeof out);
      EXPECT_STREQ(out, c.expected);
   }
}

TEST(FillPathnameTest, UsesAtMost4095BytesOfItsInput)
{
   // The dot lies beyond the scratch copy, so nothing is removed from it.
   std::string long_path(4095, 'a');
   // The dot lands at index 4095, while a copy of 4095 bytes ends at index 4094.
   long_path += ".wav";
   // The output has room for far more than the 4099 expected characters, so its capacity cannot be
   // what cuts the path.
   std::string out(8192, 'x');
   fill_pathname(out.data(), long_path.c_str(), ".cue", out.size());
   // Going through c_str() stops at the terminator. Comparing out itself would include the 'x'
   // filler behind it.
   EXPECT_EQ(std::string(out.c_str()), std::string(4095, 'a') + ".cue");
}

TEST(FillPathnameDirTest, PutsTheBaseNameIntoTheDirectory)
{
   // The replace text is appended after the full base name, so ".wav" stays. An empty directory
   // still gets a separator, which turns "t.bin" into "/t.bin".
   const struct
   {
      const char *dir;
      const char *name;
      const char *replace;
      const char *expected;
   } cases[] = {
      {"/out", "/in/song.wav", ".cue", "/out/song.wav.cue"},
      {"/out/", "song", "", "/out/song"},
      {"", "/in/a.zip#t.bin", "", "/t.bin"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.dir);
      char dir[kPathSize];
      // The directory buffer is also the output, so every row starts from a fresh copy.
      std::strcpy(dir, c.dir);
      fill_pathname_dir(dir, c.name, c.replace, sizeof dir);
      EXPECT_STREQ(dir, c.expected);
   }
}

TEST(FillPathnameResolveRelativeTest, BuildsOnTheReferencesDirectory)
{
   // An absolute input ignores the reference. A relative one is put behind "/r/", the directory of
   // "/r/list.txt", and ".." is kept as text rather than resolved.
   const struct
   {
      const char *in;
      const char *expected;
   } cases[] = {
      {"/abs/x", "/abs/x"},
      {"sub/x", "/r/sub/x"},
      {"../x", "/r/../x"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.in);
      char out[kPathSize];
      fill_pathname_resolve_relative(out, "/r/list.txt", c.in, sizeof out);
      EXPECT_STREQ(out, c.expected);
   }
}

TEST(FillPathnameJoinTest, VariantsWithSuffixes)
{
   char out[kPathSize];

   fill_pathname_join_concat(out, "/x", "y", ".z", sizeof out);
   EXPECT_STREQ(out, "/x/y.z");
   // Unlike the call above, this variant puts no separator between its parts, so "/x" and "y" run
   // together as "/xy.z".
   fill_pathname_join_concat_noext(out, "/x", "y", ".z", sizeof out);
   EXPECT_STREQ(out, "/xy.z");
   fill_pathname_join_noext(out, "/x.d", "y.bin", sizeof out);
   EXPECT_STREQ(out, "/x.d/y");
   // With no dot in the name, the search for an extension must not reach back to the one in
   // "/x.d".
   fill_pathname_join_noext(out, "/x.d", "y", sizeof out);
   EXPECT_STREQ(out, "/x.d/y");
   fill_pathname_join_special_ext(out, "/x", "y", "z", ".png", sizeof out);
   EXPECT_STREQ(out, "/x/y/z.png");
   // Empty leading parts must not leave separators behind, or the result would start with "/".
   fill_pathname_join_special_ext(out, "", "", "z", ".png", sizeof out);
   EXPECT_STREQ(out, "z.png");

   // Here out is both the directory and the destination, so the directory has to survive until the
   // name is appended.
   std::strcpy(out, "/x");
   fill_pathname_join_concat(out, out, "y", ".z", sizeof out);
   EXPECT_STREQ(out, "/x/y.z");
}

TEST(FillPathnameJoinDelimTest, JoinsWithOneCharacter)
{
   // A null concat selects the function without a suffix. A null name leaves the delimiter at the
   // end, and an empty directory still gets one in front.
   const struct
   {
      const char *dir;
      const char *name;
      const char *concat;
      const char *expected;
   } cases[] = {
      {"a", "b", nullptr, "a|b"},
      {"a", nullptr, nullptr, "a|"},
      {"", "b", nullptr, "|b"},
      {"a", "b", ".c", "a|b.c"},
   };
   for (const auto &c : cases)
   {
      // The null check is needed because appending a null char pointer to a std::string is
      // undefined.
      SCOPED_TRACE(std::string(c.dir) + "|" + (c.name ? c.name : "(null)"));
      char out[kPathSize];
      if (c.concat)
         fill_pathname_join_delim_concat(out, c.dir, c.name, '|', c.concat, sizeof out);
      else
         fill_pathname_join_delim(out, c.dir, c.name, '|', sizeof out);
      EXPECT_STREQ(out, c.expected);

      // The same row again with the directory already in the output buffer, which must not change
      // the result.
      char same[kPathSize];
      std::strcpy(same, c.dir);
      if (c.concat)
         fill_pathname_join_delim_concat(same, same, c.name, '|', c.concat, sizeof same);
      else
         fill_pathname_join_delim(same, same, c.name, '|', sizeof same);
      EXPECT_STREQ(same, c.expected);
   }
}

TEST(FillPathnameJoinDelimTest, StaysWithinSize)
{
   // A full directory leaves no room for the delimiter: it is dropped, so
   // the result is always the start of "abc|de".
   const struct
   {
      // Size 4 holds "abc" and the terminator, so '|' finds no byte. Size 5 admits the delimiter,
      // and sizes 6 and 7 admit one more letter each.
      size_t size;
      const char *expected;
   } cases[] = {
      {1, ""}, {3, "ab"}, {4, "abc"}, {5, "abc|"}, {6, "abc|d"}, {7, "abc|de"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE("size " + std::to_string(c.size));
      char out[16];
      std::memset(out, 'x', sizeof out);
      fill_pathname_join_delim(out, "abc", "de", '|', c.size);
      EXPECT_STREQ(out, c.expected);
      // The largest size is 7, so this index stays inside the 16-byte array and names the first
      // byte behind the capacity.
      EXPECT_EQ(out[c.size], 'x');

      char same[16];
      std::memset(same, 'x', sizeof same);
      std::strcpy(same, "abc");
      // The buffer already holds "abc" and its terminator, so a capacity below 4 would not
      // describe it. Sizes 1, 3 and 4 therefore all run with 4 and expect "abc" unchanged.
      fill_pathname_join_delim(same, same, "de", '|', c.size > 4 ? c.size : 4);
      EXPECT_STREQ(same, c.size > 4 ? c.expected : "abc");
   }
}

TEST(PathRelativeToTest, ClimbsOutOfTheBaseDirectory)
{
   // Whole components are compared, not characters: "/a/bc" and "/a/bd/" share the text "/a/b",
   // but the common directory is "/a/", which gives "../bc".
   const struct
   {
      const char *path;
      const char *base;
      const char *relative;
   } cases[] = {
      {"/a/b/c.txt", "/a/b/", "c.txt"},
      {"/a/x/y.txt", "/a/b/", "../x/y.txt"},
      {"/x/y", "/a/b/", "../../x/y"},
      {"/a/bc", "/a/bd/", "../bc"},
      {"a/b", "", "a/b"},
      {"/a/b/", "/a/b/", ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.path) + " against " + c.base);
      // The stale text shows that the row with an empty result really writes a terminator.
      char out[kPathSize] = "stale";
      path_relative_to(out, c.path, c.base, sizeof out);
      EXPECT_STREQ(out, c.relative);
   }
}

TEST(PathRelativeToTest, CutsShortWithinSize)
{
   char out[16];
   std::memset(out, 'x', sizeof out);
   // The full answer "../../x/y" has 9 characters. Size 6 leaves room for 5 of them and the
   // terminator.
   path_relative_to(out, "/x/y", "/a/b/", 6);
   EXPECT_STREQ(out, "../..");
   EXPECT_EQ(out[6], 'x');
}

// A capacity of 0 leaves no byte even for a terminator: the output holds
// no string, so nothing may be read from or written to it. The one-byte
// heap block lets the sanitizer build catch any access behind it.
TEST(SizeZeroTest, OutputIsNeitherReadNorWritten)
{
   using Call = void (*)(char *);
   // The lambdas capture nothing, so they convert to a plain function pointer. Each one fixes the
   // size argument to 0 and takes only the output.
   const struct
   {
      const char *name;
      Call call;
   } cases[] = {
      {"join", [](char *o) { fill_pathname_join(o, "a", "b", 0); }},
      {"fill_pathname", [](char *o) { fill_pathname(o, "/x/a.b", ".c", 0); }},
      {"noext", [](char *o) { fill_pathname_noext(o, "/x/a", ".c", 0); }},
      {"base", [](char *o) { fill_pathname_base(o, "/x/a.b", 0); }},
      {"base_noext", [](char *o) { fill_pathname_base_noext(o, "/x/a.b", 0); }},
      {"base_ext", [](char *o) { fill_pathname_base_ext(o, "/x/a.b", ".c", 0); }},
      {"basedir", [](char *o) { fill_pathname_basedir(o, "/x/a.b", 0); }},
      {"basedir_noext", [](char *o) { fill_pathname_basedir_noext(o, "/x.d/a", 0); }},
      {"parent_dir", [](char *o) { fill_pathname_parent_dir(o, "/x/y/", 0); }},
      {"parent_dir_name", [](char *o) { (void)fill_pathname_parent_dir_name(o, "/x/y/z", 0); }},
      {"resolve_relative", [](char *o) { fill_pathname_resolve_relative(o, "/r/l.txt", "s", 0); }},
      {"join_special_ext", [](char *o) { fill_pathname_join_special_ext(o, "a", "b", "c", ".d", 0); }},
      {"join_concat", [](char *o) { fill_pathname_join_concat(o, "a", "b", ".c", 0); }},
      {"join_concat_noext", [](char *o) { fill_pathname_join_concat_noext(o, "a", "b", ".c", 0); }},
      {"join_noext", [](char *o) { fill_pathname_join_noext(o, "a", "b.c", 0); }},
      {"join_delim", [](char *o) { fill_pathname_join_delim(o, "a", "b", '|', 0); }},
      {"join_delim_concat", [](char *o) { fill_pathname_join_delim_concat(o, "a", "b", '|', ".c", 0); }},
      {"short", [](char *o) { fill_short_pathname_representation(o, "/x/a.b", 0); }},
      {"short_noext", [](char *o) { fill_short_pathname_representation_noext(o, "/x/a.b.c", 0); }},
      {"dated", [](char *o) { fill_dated_filename(o, ".png", 0); }},
      {"str_dated", [](char *o) { fill_str_dated_filename(o, "shot", "png", 0); }},
      {"relative_to", [](char *o) { path_relative_to(o, "/a/x", "/a/b/", 0); }},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The block holds a single 'x' and no terminator, so it is compared as a byte and must not
      // be read as a string.
      auto out = std::make_unique<char[]>(1);
      out[0] = 'x';
      c.call(out.get());
      EXPECT_EQ(out[0], 'x');
   }
}

TEST(SpecialPathTest, CopiesUnchanged)
{
   char out[kPathSize];
   // The '~' is copied as it stands, and the home directory below is not shortened to one.
   fill_pathname_expand_special(out, "~/music", sizeof out);
   EXPECT_STREQ(out, "~/music");
   fill_pathname_abbreviate_special(out, "/home/u/music", sizeof out);
   EXPECT_STREQ(out, "/home/u/music");
}

#ifndef NDEBUG
TEST(SpecialPathDeathTest, InputThatDoesNotFitIsAProgrammingError)
{
   // "abcd" needs 5 bytes with its terminator. Its length of 4 is not below the size of 4, so the
   // assertion fails.
   char out[4];
   // The death test runs the call in a child process, so the abort does not end this run. The
   // pattern is a regular expression, hence the escaped parentheses.
   EXPECT_DEATH(fill_pathname_expand_special(out, "abcd", sizeof out),
                "libkovra-common/file/file_path.*fill_pathname_expand_special.*"
                "Assertion `strlcpy_kovra__\\(out_path, in_path, size\\) < size' failed");
   EXPECT_DEATH(fill_pathname_abbreviate_special(out, "abcd", sizeof out),
                "fill_pathname_abbreviate_special.*Assertion");
}
#endif

// The dated names read the clock themselves: format the expected text from
// the same second, retrying when the second changes during the call.
template <typename Call>
void expect_dated(Call call, const char *format, const std::string &before, const std::string &after)
{
   for (int attempt = 0; attempt < 5; attempt++)
   {
      // The expected text is formatted from this second. If the clock went from 12:00:59 to
      // 12:01:00 during the call, the name could hold 120100 against an expected 120059, so such
      // an attempt is thrown away.
      const std::time_t start = std::time(nullptr);
      char out[kPathSize];
      call(out);
      if (std::time(nullptr) != start)
         continue;
      std::tm local{};
      localtime_r(&start, &local);
      char stamp[64];
      std::strftime(stamp, sizeof stamp, format, &local);
      EXPECT_EQ(std::string(out), before + stamp + after);
      return;
   }
   FAIL() << "the clock kept moving";
}

TEST(DatedFilenameTest, FormatsTheLocalTime)
{
   // Inside the lambda out is a pointer, and sizeof would give the pointer's size, so the capacity
   // is passed by its constant.
   expect_dated([](char *out) { fill_dated_filename(out, ".png", kPathSize); }, "Zantik-%m%d-%H%M%S", "",
                ".png");
   expect_dated([](char *out) { fill_str_dated_filename(out, "shot", "png", kPathSize); }, "-%y%m%d-%H%M%S.",
                "shot", "png");
   // A null extension and an empty one must both drop the dot as well, so these formats end at the
   // seconds.
   expect_dated([](char *out) { fill_str_dated_filename(out, "shot", nullptr, kPathSize); }, "-%y%m%d-%H%M%S",
                "shot", "");
   expect_dated([](char *out) { fill_str_dated_filename(out, "shot", "", kPathSize); }, "-%y%m%d-%H%M%S",
                "shot", "");

   char out[kPathSize];
   fill_str_dated_filename(out, "shot", "png", sizeof out);
   // This checks the shape alone and needs no clock comparison. regex_match has to cover the whole
   // string, so extra text on either side fails.
   EXPECT_TRUE(std::regex_match(out, std::regex(R"(shot-\d{6}-\d{6}\.png)"))) << out;
}

TEST(DatedFilenameTest, CutsShortWithinSize)
{
   char out[16];
   std::memset(out, 'x', sizeof out);
   // "Zantik-" takes 7 bytes and the terminator the eighth. The cut falls before the first digit,
   // so the result does not depend on the time.
   fill_dated_filename(out, ".png", 8);
   EXPECT_STREQ(out, "Zantik-");
   EXPECT_EQ(out[8], 'x');

   std::memset(out, 'x', sizeof out);
   // The stem "shot" and the dash fill 5 bytes, and the terminator takes the last of the 6.
   fill_str_dated_filename(out, "shot", "png", 6);
   EXPECT_STREQ(out, "shot-");
   EXPECT_EQ(out[6], 'x');
}

} // namespace
