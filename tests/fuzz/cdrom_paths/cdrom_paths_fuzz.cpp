// "cdrom://" paths with fuzzed suffixes through filestream_open in every
// mode, then every stream operation on what opened, and the path
// operations that must never reach the local file system.

#include "file_stream.h"
#include "fuzz_disc.h"
#include "fuzz_input.h"
#include "vfs_implementation.h"
#include "vfs_implementation_cdrom.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using discara_fuzz::FuzzInput;

// Beginnings that reach deeper into the path grammar than random bytes.
constexpr const char *kStarts[] = {
   "",       "drive",          "drive0", "drive0.", "drive0.cue", "drive0-track", "drive0-track0",
   "drive1", "drive2-track01",
};

// Indexed by hint_pick modulo 4 for hint bytes below 200, that is 50 byte values for each entry.
constexpr unsigned kHints[] = {
   KOVRA_VFS_FILE_ACCESS_HINT_NONE,
   KOVRA_VFS_FILE_ACCESS_HINT_FREQUENT_ACCESS,
   KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED,
   KOVRA_VFS_FILE_ACCESS_HINT_UNBUFFERED | KOVRA_VFS_FILE_ACCESS_HINT_FREQUENT_ACCESS,
};

// Call it directly on the result of the operation: errno is read here, and another library call in
// between could overwrite it.
void expect_read_only(int result)
{
   if (result != -1 || errno != EROFS)
      __builtin_trap();
}

void run_ops(FuzzInput &in, filestream *stream)
{
   // Shared by all inputs and never cleared, so the write case sends whatever earlier reads left
   // in it. At 7156 bytes, one read can cover three 2352-byte frames and part of a fourth.
   static std::vector<std::uint8_t> buffer(3 * 2352 + 100);
   // The empty check matters because an exhausted input yields zeros, which would only repeat case
   // 0 with a length of 0.
   for (int step = 0; step < 24 && !in.empty(); ++step)
   {
      switch (in.byte() % 16)
      {
      case 0:
         filestream_read(stream, buffer.data(), static_cast<int64_t>(in.below_or_at(buffer.size())));
         break;
      case 1:
         filestream_seek(stream, in.integral<int64_t>(), in.byte() % 4);
         break;
      case 2:
      {
         // Near the interesting places of a track: its start and its end.
         const int64_t size = filestream_get_size(stream);
         // The cast makes the byte signed, giving offsets from size - 128 to size + 127; 0xFE, for
         // example, seeks to two bytes before the end.
         filestream_seek(stream, size + static_cast<int8_t>(in.byte()), KOVRA_VFS_SEEK_POSITION_START);
         break;
      }
      case 3:
         filestream_tell(stream);
         filestream_get_size(stream);
         filestream_eof(stream);
         filestream_error(stream);
         break;
      case 4:
         filestream_write(stream, buffer.data(), static_cast<int64_t>(in.below_or_at(64)));
         break;
      case 5:
         filestream_truncate(stream, in.integral<int64_t>());
         break;
      case 6:
         filestream_flush(stream);
         break;
      case 7:
         filestream_getc(stream);
         break;
      case 8:
         filestream_putc(stream, in.byte());
         break;
      case 9:
      {
         char line[40];
         // The length passed is 1 to 40, so it is never zero and never larger than the array.
         filestream_gets(stream, line, 1 + in.below_or_at(sizeof line - 1));
         break;
      }
      case 10:
         std::free(filestream_getline(stream));
         break;
      case 11:
         filestream_rewind(stream);
         break;
      case 12:
         if (filestream_get_path(stream) == nullptr)
            __builtin_trap();
         break;
      case 13:
      {
         int a = 0;
         filestream_scanf(stream, "%d", &a);
         break;
      }
      case 14:
         filestream_printf(stream, "%d", in.integral<int32_t>());
         break;
      default:
         kovra_vfs_file_error_impl(filestream_get_vfs_handle(stream));
         break;
      }
   }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   // Attached once, before the first input; the drive numbers 0, 1 and 2 match those used in
   // kStarts.
   discara_fuzz::attach_drives("0=" + discara_fuzz::small_disc() + ",1=empty,2=disk");
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   const std::string suffix = std::string(kStarts[in.byte() % std::size(kStarts)]) + in.text(40);
   const std::string path = "cdrom://" + suffix;
   const unsigned mode = in.byte() % 9;
   const std::uint8_t hint_pick = in.byte();
   const unsigned hints =
      hint_pick < 200 ? kHints[hint_pick % std::size(kHints)] : in.integral<std::uint32_t>();

   if (!suffix.empty())
   {
      expect_read_only(filestream_delete(path.c_str()));
      expect_read_only(filestream_rename(path.c_str(), "local"));
      // The disc path is tried as source and as target, since either side must make the rename
      // fail.
      expect_read_only(filestream_rename("local", path.c_str()));
   }
   filestream_exists(path.c_str());

   if (in.flag())
   {
      void *content = nullptr;
      int64_t length = 0;
      if (filestream_read_file(path.c_str(), &content, &length))
         std::free(content);
   }

   filestream *stream = filestream_open(path.c_str(), mode, hints);
   // A refused open is an ordinary outcome here, not a finding.
   if (!stream)
      return 0;
   run_ops(in, stream);
   // Closing has to succeed whatever run_ops did before, including failed seeks, writes and
   // truncations.
   if (filestream_close(stream) != 0)
      __builtin_trap();
   return 0;
}
