// String lists grown, changed, searched, joined into small buffers and
// cloned, and strings split at fuzzed delimiters. The tokens of a split
// must be non-empty and free of delimiter bytes, and a join must stay a
// terminated string within its buffer.

#include "fuzz_input.h"
#include "string_list.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using discara_fuzz::FuzzInput;

struct ListDeleter
{
   // unique_ptr calls this only for a non-null list, so a failed allocation or split needs no
   // special handling.
   void operator()(string_list *list) const { string_list_free(list); }
};
using List = std::unique_ptr<string_list, ListDeleter>;

void check_split(const string_list *tokens, const std::string &delim)
{
   // A split that returned no list has no tokens to check.
   if (!tokens)
      return;
   for (uint32_t i = 0; i < tokens->count; ++i)
   {
      const char *text = tokens->items[i].text;
      // strpbrk takes each byte of delim as a delimiter of its own: with ",;" the token "a;b"
      // traps just as "a,b" does.
      if (!text || !*text || (!delim.empty() && std::strpbrk(text, delim.c_str())))
         __builtin_trap();
   }
}

void join(FuzzInput &in, const string_list *list)
{
   const std::size_t size = 1 + in.below_or_at(40);
   auto buffer = std::make_unique<char[]>(size);
   // At most size - 1 characters, so the copy below fits with its terminator: size 5 allows 4
   // characters and copies up to 5 bytes. The start may fill the buffer and leave the join no
   // room.
   const std::string start = in.text(size - 1);
   std::memcpy(buffer.get(), start.c_str(), start.size() + 1);
   string_list_join_concat(buffer.get(), size, list, in.text(4).c_str());
   if (std::memchr(buffer.get(), '\0', size) == nullptr)
      __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   List list(string_list_new());
   if (!list)
      return 0;

   for (int step = 0; step < 64 && !in.empty(); ++step)
   {
      switch (in.byte() % 9)
      {
      case 0:
         string_list_append(list.get(), in.text().c_str(), in.integral<int32_t>());
         break;
      case 1:
      {
         const std::string text = in.text();
         // The count is drawn apart from the text, so it can be far larger than the string, such
         // as 200 for "abc".
         string_list_append_n(list.get(), text.c_str(), in.below_or_at(300), in.integral<int32_t>());
         break;
      }
      case 2:
         // On an empty list count - 1 would wrap around; with three entries the index is 0 to 2.
         if (list->count > 0)
            string_list_set(list.get(), static_cast<unsigned>(in.below_or_at(list->count - 1)),
                            in.text().c_str());
         break;
      case 3:
         join(in, list.get());
         break;
      case 4:
      {
         const std::string text = in.text();
         const std::string delim = in.text(4);
         List tokens(string_split(text.c_str(), delim.c_str()));
         check_split(tokens.get(), delim);
         if (tokens && in.flag())
            join(in, tokens.get());
         break;
      }
      case 5:
         string_list_find_elem(list.get(), in.flag() ? nullptr : in.text().c_str());
         break;
      case 6:
      {
         // The length comes from a single byte, so these texts end at 255 characters in spite of
         // the limit of 300.
         const std::string prefix = in.text(300);
         string_list_find_elem_prefix(list.get(), prefix.c_str(), in.text(300).c_str());
         break;
      }
      case 7:
      {
         List copy(string_list_clone(list.get()));
         if (copy && (copy->count != list->count || copy->capacity < copy->count))
            __builtin_trap();
         // The move frees the original, so later steps run on the clone alone and would hit freed
         // memory if it still shared any with the original.
         if (copy)
            list = std::move(copy);
         break;
      }
      case 8:
         list.reset(string_list_new());
         // The check of count against capacity after the switch reads through the list, so a
         // failed allocation has to end the run here.
         if (!list)
            return 0;
         break;
      }
      // Checked after each step, so a broken count is caught at the operation that caused it.
      if (list->count > list->capacity)
         __builtin_trap();
   }
   return 0;
}
