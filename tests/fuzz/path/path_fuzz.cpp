// Path names and path composition on small output buffers of exact size,
// in place and with the output aliasing the directory where that is
// allowed. Every result must be a terminated string within the capacity.

#include "file_path.h"
#include "fuzz_input.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using discara_fuzz::FuzzInput;

// A heap buffer of exactly `size` bytes, so that the sanitizer sees the
// first byte written past it.
struct Buffer
{
   // Inside the initializers `size` means the parameter, so both members get the same number. The
   // characters start out uninitialised, and with size 0 the pointer is still non-null but no byte
   // behind it may be touched.
   explicit Buffer(std::size_t size) : size(size), bytes(new char[size]) {}

   // Holds text cut to fit, or stays untouched when size is 0.
   void hold(const std::string &text)
   {
      // Size 0 has to leave first, because `size - 1` would wrap to a huge value and the
      // terminator would have no byte to go in.
      if (size == 0)
         return;
      // One byte is kept for the terminator: with size 4, "abcdef" gives n = 3 and the buffer
      // holds "abc".
      const std::size_t n = std::min(text.size(), size - 1);
      std::memcpy(bytes.get(), text.data(), n);
      bytes[n] = '\0';
   }

   void check_terminated() const
   {
      // The search stops at `size`, so a missing terminator is found without reading past the
      // allocation. A buffer of size 0 can hold no string and passes.
      if (size > 0 && std::memchr(bytes.get(), '\0', size) == nullptr)
         __builtin_trap();
   }

   std::size_t size;
   std::unique_ptr<char[]> bytes;
};

// A heap copy of exactly text.size() + 1 bytes, for operations in place.
std::unique_ptr<char[]> exact_copy(const std::string &text)
{
   auto copy = std::make_unique<char[]>(text.size() + 1);
   // FuzzInput::text replaces zero bytes with 'x', so the only terminator is the last byte copied
   // here, and an operation in place has no slack behind it.
   std::memcpy(copy.get(), text.c_str(), text.size() + 1);
   return copy;
}

void run_one(FuzzInput &in)
{
   // 0 to 48, while `a` and `b` can reach 96 characters, so results often have to be cut and the
   // capacities 0 and 1 come up as well.
   const std::size_t size = in.below_or_at(48);
   const std::uint8_t op = in.byte();
   const std::string a = in.text(96);
   const std::string b = in.text(96);
   const std::string c = in.text(32);
   const std::string d = in.text(16);
   const char delim = static_cast<char>(in.byte());
   // The flag is drawn before size is tested, so the bytes that follow decode the same way for
   // every size. Aliasing needs size > 0 because hold() writes nothing into an empty buffer, which
   // would then be no string to use as a directory.
   const bool alias = in.flag() && size > 0;

   Buffer out(size);
   // Gives the buffer a terminated string before any operation, for those that read what is
   // already there and for paths that write nothing.
   out.hold(in.text(48));

   switch (op % 24)
   {
   case 0:
   {
      // The volatile sink keeps the results in use, so the compiler can't drop the calls. Reading
      // the first character of the base name and the extension also requires those two results to
      // be valid pointers.
      volatile bool sink = find_last_slash(a.c_str()) != nullptr;
      sink = path_get_archive_delim(a.c_str()) != nullptr;
      sink = *path_basename(a.c_str()) != '\0';
      sink = *path_get_extension(a.c_str()) != '\0';
      sink = path_is_compressed_file(a.c_str()) || path_is_absolute(a.c_str());
      (void)sink;
      return;
   }
   case 1:
   {
      auto copy = exact_copy(a);
      path_remove_extension(copy.get());
      // Works on whatever the call before left in the copy, so the pair also tests a path that has
      // already been shortened.
      path_basedir(copy.get());
      return;
   }
   case 2:
   {
      auto copy = exact_copy(a);
      path_parent_dir(copy.get());
      path_basedir_wrapper(copy.get());
      return;
   }
   case 3:
      fill_pathname_slash(out.bytes.get(), out.size);
      break;
   case 4:
      if (alias)
      {
         // Here the directory is `a` cut to the buffer: with size 10 at most its first 9
         // characters remain, and the join has to read and extend them in the same memory.
         out.hold(a);
         fill_pathname_join(out.bytes.get(), out.bytes.get(), b.c_str(), out.size);
      }
      else
         fill_pathname_join(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 5:
      fill_pathname(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 6:
      fill_pathname_noext(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 7:
      fill_pathname_dir(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 8:
      fill_pathname_base(out.bytes.get(), a.c_str(), out.size);
      // Each call here writes to the same buffer, so the result is checked before the next one
      // replaces it; the check after the switch sees only the last.
      out.check_terminated();
      fill_pathname_base_noext(out.bytes.get(), a.c_str(), out.size);
      out.check_terminated();
      fill_pathname_base_ext(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 9:
      if (alias)
      {
         out.hold(a);
         fill_pathname_basedir(out.bytes.get(), out.bytes.get(), out.size);
      }
      else
         fill_pathname_basedir(out.bytes.get(), a.c_str(), out.size);
      break;
   case 10:
      fill_pathname_basedir_noext(out.bytes.get(), a.c_str(), out.size);
      break;
   case 11:
      if (alias)
      {
         out.hold(a);
         fill_pathname_parent_dir(out.bytes.get(), out.bytes.get(), out.size);
      }
      else
         fill_pathname_parent_dir(out.bytes.get(), a.c_str(), out.size);
      break;
   case 12:
      fill_pathname_parent_dir_name(out.bytes.get(), a.c_str(), out.size);
      break;
   case 13:
      fill_pathname_resolve_relative(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 14:
      fill_pathname_join_special_ext(out.bytes.get(), a.c_str(), b.c_str(), c.c_str(), d.c_str(), out.size);
      break;
   case 15:
      fill_pathname_join_concat(out.bytes.get(), a.c_str(), b.c_str(), c.c_str(), out.size);
      break;
   case 16:
      fill_pathname_join_concat_noext(out.bytes.get(), a.c_str(), b.c_str(), c.c_str(), out.size);
      break;
   case 17:
      fill_pathname_join_noext(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 18:
      if (alias)
      {
         out.hold(a);
         // The null path is a case of its own beside the empty one. Both branches draw this flag
         // once, so aliasing doesn't shift the input.
         fill_pathname_join_delim(out.bytes.get(), out.bytes.get(), in.flag() ? nullptr : b.c_str(), delim,
                                  out.size);
      }
      else
         fill_pathname_join_delim(out.bytes.get(), a.c_str(), in.flag() ? nullptr : b.c_str(), delim,
                                  out.size);
      break;
   case 19:
      fill_pathname_join_delim_concat(out.bytes.get(), a.c_str(), b.c_str(), delim, c.c_str(), out.size);
      break;
   case 20:
      fill_short_pathname_representation(out.bytes.get(), a.c_str(), out.size);
      out.check_terminated();
      fill_short_pathname_representation_noext(out.bytes.get(), a.c_str(), out.size);
      break;
   case 21:
      fill_dated_filename(out.bytes.get(), a.c_str(), out.size);
      out.check_terminated();
      fill_str_dated_filename(out.bytes.get(), a.c_str(), in.flag() ? nullptr : b.c_str(), out.size);
      break;
   case 22:
      path_relative_to(out.bytes.get(), a.c_str(), b.c_str(), out.size);
      break;
   case 23:
      // The callers' promise: the path fits.
      if (a.size() < out.size)
      {
         fill_pathname_expand_special(out.bytes.get(), a.c_str(), out.size);
         out.check_terminated();
         fill_pathname_abbreviate_special(out.bytes.get(), a.c_str(), out.size);
      }
      // When the path doesn't fit, nothing was called and the final check sees the string from
      // hold().
      break;
   }
   // Reached by each case that leaves the switch with break; cases 0 to 2 return earlier because
   // they never write to `out`.
   out.check_terminated();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   // Up to four independent operations, each with its own buffer. An input that runs out in the
   // middle of one still finishes it, on zeros and empty texts.
   for (int step = 0; step < 4 && !in.empty(); ++step)
      run_one(in);
   return 0;
}
