// String lists: growth, appends, split, join, lookups and clones.

#include "string_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ListDeleter
{
   void operator()(string_list *list) const { string_list_free(list); }
};
using List = std::unique_ptr<string_list, ListDeleter>;

// The attribute of an element is its index, which later checks rely on. EXPECT is used because
// ASSERT needs a function returning void.
List make_list(const std::vector<std::string> &texts)
{
   List list(string_list_new());
   for (size_t i = 0; i < texts.size(); i++)
      EXPECT_TRUE(string_list_append(list.get(), texts[i].c_str(), static_cast<int32_t>(i)));
   return list;
}

// A missing text becomes "(null)", since building a std::string from a null pointer is undefined.
std::vector<std::string> texts_of(const string_list *list)
{
   std::vector<std::string> texts;
   for (uint32_t i = 0; i < list->count; i++)
      texts.push_back(list->items[i].text ? list->items[i].text : "(null)");
   return texts;
}

TEST(StringListTest, NewListHas32ZeroedSlots)
{
   List list(string_list_new());
   ASSERT_NE(list, nullptr);
   EXPECT_EQ(list->count, 0u);
   EXPECT_EQ(list->capacity, 32u);
   for (uint32_t i = 0; i < list->capacity; i++)
   {
      EXPECT_EQ(list->items[i].text, nullptr);
      EXPECT_EQ(list->items[i].attribute, 0);
   }
}

// Growth happens when an append finds the list full: 32 appends fit, the 33rd doubles the capacity
// to 64 and must keep the texts and attributes stored before.
TEST(StringListTest, The33rdAppendDoublesTheCapacity)
{
   List list(string_list_new());
   for (int i = 0; i < 32; i++)
      ASSERT_TRUE(string_list_append(list.get(), std::to_string(i).c_str(), i * 10));
   EXPECT_EQ(list->capacity, 32u);

   ASSERT_TRUE(string_list_append(list.get(), "32", 320));
   EXPECT_EQ(list->count, 33u);
   EXPECT_EQ(list->capacity, 64u);
   for (uint32_t i = 0; i < 33; i++)
   {
      SCOPED_TRACE("element " + std::to_string(i));
      EXPECT_STREQ(list->items[i].text, std::to_string(i).c_str());
      EXPECT_EQ(list->items[i].attribute, static_cast<int32_t>(i * 10));
   }
   // The new half of the slots is zeroed.
   for (uint32_t i = 33; i < 64; i++)
      EXPECT_EQ(list->items[i].text, nullptr);

   // 32 more appends bring the count to 65, one past 64, so the capacity doubles again.
   for (int i = 33; i < 65; i++)
      ASSERT_TRUE(string_list_append(list.get(), "x", 0));
   EXPECT_EQ(list->capacity, 128u);
}

// Changing the caller's buffer after the append must not reach the stored text.
TEST(StringListTest, AppendStoresACopy)
{
   List list(string_list_new());
   char text[] = "cue";
   ASSERT_TRUE(string_list_append(list.get(), text, -7));
   text[0] = 'x';
   EXPECT_STREQ(list->items[0].text, "cue");
   EXPECT_EQ(list->items[0].attribute, -7);
}

// The length is an upper limit: 5 with "ab" stops at the terminator. Length 0 stores an empty
// string, which EXPECT_STREQ tells apart from a null text.
TEST(StringListTest, AppendNKeepsAtMostLengthBytes)
{
   const struct
   {
      const char *text;
      size_t length;
      const char *stored;
   } cases[] = {
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      {"ab", 5, "ab"},
      {"abc", 3, "abc"},
   };
   List list(string_list_new());
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.length));
      ASSERT_TRUE(string_list_append_n(list.get(), c.text, c.length, 5));
      EXPECT_STREQ(list->items[list->count - 1].text, c.stored);
      EXPECT_EQ(list->items[list->count - 1].attribute, 5);
   }
}

TEST(StringListTest, SetReplacesTheTextAndKeepsTheAttribute)
{
   List list = make_list({"a", "b"});
   string_list_set(list.get(), 1, "replacement");
   EXPECT_EQ(texts_of(list.get()), (std::vector<std::string>{"a", "replacement"}));
   EXPECT_EQ(list->items[1].attribute, 1);
}

// Calls the function directly because unique_ptr does not run its deleter on null.
TEST(StringListTest, FreeOfNullDoesNothing)
{
   string_list_free(nullptr);
}

// Each character of delim separates on its own, so " ," splits "a b,c" in three. Runs of
// delimiters and those at the ends add no token, and a text without tokens gives an empty list,
// not null.
TEST(StringSplitTest, TokensNeverEmpty)
{
   const struct
   {
      const char *text;
      const char *delim;
      std::vector<std::string> tokens;
   } cases[] = {
      {"|cue||bin|", "|", {"cue", "bin"}}, {"cue|bin", "|", {"cue", "bin"}}, {"", "|", {}}, {"|||", "|", {}},
      {"a b,c", " ,", {"a", "b", "c"}},    {"single", "|", {"single"}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(std::string("'") + c.text + "' by '" + c.delim + "'");
      List list(string_split(c.text, c.delim));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(texts_of(list.get()), c.tokens);
      for (uint32_t i = 0; i < list->count; i++)
         EXPECT_EQ(list->items[i].attribute, 0);
   }
}

// A split that cut tokens in place, as strtok does, would leave "a" here.
TEST(StringSplitTest, LeavesTheInputAlone)
{
   const char text[] = "a|b";
   List list(string_split(text, "|"));
   EXPECT_STREQ(text, "a|b");
}

// size counts the whole buffer, with the text already in it and the terminator. Size 7 holds
// "xabc, " and its terminator, leaving no room for "def"; size 6 cuts the delimiter after its
// comma.
TEST(StringListJoinConcatTest, AppendsWithDelimitersBetween)
{
   const struct
   {
      const char *name;
      std::vector<std::string> texts;
      size_t size;
      const char *expected;
   } cases[] = {
      {"three", {"a", "b", "c"}, 64, "xa, b, c"},
      {"one", {"a"}, 64, "xa"},
      {"none", {}, 64, "x"},
      {"no room", {"a", "b"}, 2, "x"},
      {"cut", {"abc", "def"}, 7, "xabc, "},
      {"cut in delimiter", {"abc", "def"}, 6, "xabc,"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      List list = make_list(c.texts);
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      std::strcpy(buffer, "x");
      string_list_join_concat(buffer, c.size, list.get(), ", ");
      EXPECT_STREQ(buffer, c.expected);
      // The '#' fill shows a write past size; with size 64 there is no byte behind it to check.
      if (c.size < sizeof buffer)
      {
         EXPECT_EQ(buffer[c.size], '#');
      }
   }
}

TEST(StringListJoinConcatTest, SizeZeroLeavesTheBufferAlone)
{
   List list = make_list({"a", "b"});
   // A one-byte block holding no string: nothing may be measured in it.
   auto buffer = std::make_unique<char[]>(1);
   buffer[0] = '#';
   string_list_join_concat(buffer.get(), 0, list.get(), ", ");
   EXPECT_EQ(buffer[0], '#');
}

TEST(StringListJoinConcatTest, ElementWithoutTextAddsOnlyItsDelimiter)
{
   List list = make_list({"a", "b", "c"});
   // The list owns its texts as C heap blocks, so the old one is released before the pointer is
   // cleared, or it would leak.
   std::free(list->items[1].text);
   list->items[1].text = nullptr; // as after a failed string_list_set
   char buffer[32] = "";
   string_list_join_concat(buffer, sizeof buffer, list.get(), "|");
   EXPECT_STREQ(buffer, "a||c");
}

// Positions count from 1, so 0 can mean not found. Whole texts are compared: neither "bi" nor
// "binx" matches "BIN".
TEST(StringListFindTest, FindsIgnoringCase)
{
   List list = make_list({"cue", "BIN"});
   const struct
   {
      const char *text;
      int position;
   } cases[] = {
      {"bin", 2}, {"CUE", 1}, {"wav", 0}, {"bi", 0}, {"binx", 0}, {"", 0},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(string_list_find_elem(list.get(), c.text), c.position);
   }
   EXPECT_EQ(string_list_find_elem(nullptr, "bin"), 0);
   EXPECT_EQ(string_list_find_elem(list.get(), nullptr), 0);
   List empty(string_list_new());
   EXPECT_EQ(string_list_find_elem(empty.get(), "bin"), 0);
}

// The text matches with the prefix or without it, ignoring case: "cue" finds both "cue" and
// ".CUE".
TEST(StringListFindTest, PrefixedLookupAcceptsBothSpellings)
{
   const struct
   {
      const char *name;
      std::vector<std::string> texts;
      const char *text;
      bool found;
   } cases[] = {
      {"plain element", {"bin", "cue"}, "cue", true},
      {"dotted element", {".CUE"}, "cue", true},
      {"no match", {"bin", ".iso"}, "cue", false},
      {"empty list", {}, "cue", false},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      List list = make_list(c.texts);
      EXPECT_EQ(string_list_find_elem_prefix(list.get(), ".", c.text), c.found);
   }
   EXPECT_FALSE(string_list_find_elem_prefix(nullptr, ".", "cue"));
}

// The dot and 300 letters make 301 bytes. The element holds the dot and 253 letters, 254 bytes, so
// the lookup succeeds if the joined text is cut there.
TEST(StringListFindTest, PrefixedTextIsCutAt254Bytes)
{
   const std::string text(300, 'a');
   List list = make_list({"." + std::string(253, 'a')});
   EXPECT_TRUE(string_list_find_elem_prefix(list.get(), ".", text.c_str()));
}

// 43 elements take the source past 32 slots, so the clone must take over a capacity of 64 rather
// than start with the default.
TEST(StringListCloneTest, CopiesTextsAttributesAndCapacity)
{
   List source = make_list({"a", "", "c"});
   for (int i = 0; i < 40; i++)
      ASSERT_TRUE(string_list_append(source.get(), "more", 100 + i));

   List clone(string_list_clone(source.get()));
   ASSERT_NE(clone, nullptr);
   EXPECT_EQ(clone->count, source->count);
   EXPECT_EQ(clone->capacity, source->capacity);
   EXPECT_STREQ(clone->items[0].text, "a");
   // Both lists free their texts, so a shared pointer would be freed twice.
   EXPECT_NE(clone->items[0].text, source->items[0].text);
   EXPECT_EQ(clone->items[1].text, nullptr); // an empty text is not copied
   EXPECT_EQ(clone->items[1].attribute, 1);
   EXPECT_STREQ(clone->items[2].text, "c");
   // Element 42 is the 40th "more", appended with i = 39: 100 + 39 = 139.
   EXPECT_EQ(clone->items[42].attribute, 139);

   // The clone grows on its own.
   ASSERT_TRUE(string_list_append(clone.get(), "last", 0));
   EXPECT_EQ(source->count, 43u);
}

// An empty source still gives a list, not null, with the 32 slots of a new one.
TEST(StringListCloneTest, CloneOfAnEmptyList)
{
   List source(string_list_new());
   List clone(string_list_clone(source.get()));
   ASSERT_NE(clone, nullptr);
   EXPECT_EQ(clone->count, 0u);
   EXPECT_EQ(clone->capacity, 32u);
}

} // namespace
