/*
 * Checks the bounded string copy, append, duplicate and case-folding search against tables, each
 * row holding the inputs and the exact result wanted. The copy tests fill the destination with 'x'
 * first, so that a byte written past the terminator shows. SCOPED_TRACE names the row, because the
 * checks in a loop all share the same source lines.
 */
#include "compat_strcasestr.h"
#include "compat_strl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct CopyCase
{
   const char *name;
   const char *source;
   size_t size;
   size_t result;
   const char *expected; // contents of dest after the call, up to the first 'x'
};

TEST(StrlcpyTest, CopiesWithinCapacityAndKeepsTheTail)
{
   const CopyCase cases[] = {
      {"fits", "abc", 8, 3, "abc"},  {"exact", "abc", 4, 3, "abc"},  {"cut", "abcdef", 4, 6, "abc"},
      {"one byte", "abc", 1, 3, ""}, {"empty source", "", 4, 0, ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      char dest[16];
      std::memset(dest, 'x', sizeof dest);
      // The result is the length of the whole source, not of what was stored: "abcdef" into size 4
      // stores "abc" and returns 6, so a result of size or more tells the caller the copy was cut.
      EXPECT_EQ(strlcpy_kovra__(dest, c.source, c.size), c.result);
      EXPECT_STREQ(dest, c.expected);
      // The byte behind the terminator is untouched.
      EXPECT_EQ(dest[std::strlen(c.expected) + 1], 'x');
   }
}

TEST(StrlcpyTest, SizeZeroWritesNothing)
{
   char dest[4] = {'x', 'x', 'x', 'x'};
   EXPECT_EQ(strlcpy_kovra__(dest, "hello", 0), 5u);
   EXPECT_EQ(dest[0], 'x');
}

TEST(StrlcatTest, AppendsWithinCapacity)
{
   struct Case
   {
      const char *name;
      const char *start;
      const char *source;
      size_t size;
      size_t result;
      const char *expected;
   };
   const Case cases[] = {
      {"fits", "ab", "cd", 8, 4, "abcd"},
      {"cut", "ab", "cdef", 5, 6, "abcd"},
      {"full dest", "abcd", "ef", 5, 6, "abcd"},
      {"dest longer than size", "abcdef", "gh", 3, 8, "abcdef"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      char dest[16] = {};
      std::strcpy(dest, c.start);
      // The result is the full length of dest plus that of source, even when size is smaller than
      // dest: "abcdef" and "gh" with size 3 give 6 + 2 = 8, and dest stays as it was.
      EXPECT_EQ(strlcat_kovra__(dest, c.source, c.size), c.result);
      EXPECT_STREQ(dest, c.expected);
   }
}

TEST(StrcasestrTest, FindsFoldedMatches)
{
   struct Case
   {
      const char *haystack;
      const char *needle;
      // Offset of the first match in haystack, or -1 where the search must return null.
      int position;
   };
   const Case cases[] = {
      {"Track01.BIN", "bin", 8}, {"abc", "", 0},    {"", "", 0},        {"ab", "abc", -1},
      {"aaAB", "ab", 2},         {"cue", "CUE", 0}, {"cue", "cux", -1},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
      const char *found = strcasestr_kovra__(c.haystack, c.needle);
      if (c.position < 0)
         EXPECT_EQ(found, nullptr);
      else
         EXPECT_EQ(found, c.haystack + c.position);
   }
}

TEST(StrldupTest, CopiesAtMostNMinusOneBytes)
{
   struct Case
   {
      const char *source;
      // Counts the terminator, so 3 keeps "ab" of "abc"; 0 gives an empty string just as 1 does.
      size_t n;
      const char *expected;
   };
   const Case cases[] = {
      {"abc", 3, "ab"}, {"abc", 4, "abc"}, {"abc", 10, "abc"}, {"abc", 1, ""}, {"", 5, ""}, {"abc", 0, ""},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.source) + " / " + std::to_string(c.n));
      char *copy = strldup(c.source, c.n);
      ASSERT_NE(copy, nullptr);
      EXPECT_STREQ(copy, c.expected);
      EXPECT_NE(copy, c.source);
      // The block holds n + 1 bytes: the sanitizer build checks that the
      // last one is there.
      copy[c.n] = 'y';
      std::free(copy);
   }
}

} // namespace
