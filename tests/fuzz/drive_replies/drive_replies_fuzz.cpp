// The drive's answers are outside input: this target has the virtual drive
// answer with fuzzed data (its VDRIVE_REPLY setting) for the full table of
// contents, track information, mode sense, configuration and the other
// commands the CD layer sends, lets the CD layer generate the cue sheet
// from them, and then opens, reads and seeks every track it announced.

#include "cdrom.h"
#include "file_stream.h"
#include "fuzz_disc.h"
#include "fuzz_input.h"
#include "hex.h"
#include "vfs_implementation.h"
#include "vfs_implementation_cdrom.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using discara_fuzz::FuzzInput;

// Commands a reply can stand in for: opcode, with CDB byte 2 where that
// selects what is asked (the format of READ TOC).
constexpr const char *kCommands[] = {
   "43/02", // READ TOC, full TOC
   "43/00", // READ TOC, formatted TOC
   "43/04", // READ TOC, ATIP
   "43",    // READ TOC, any format
   "52",    // READ TRACK INFORMATION
   "5A",    // MODE SENSE(10)
   "46",    // GET CONFIGURATION
   "12",    // INQUIRY
   "B9",    // READ CD MSF: the frame data itself
};

void read_track(FuzzInput &in, const char *path)
{
   filestream *track = filestream_open(path, KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE);
   if (!track)
      return;
   static std::vector<std::uint8_t> buffer(3 * 2352 + 100);
   const int64_t size = filestream_get_size(track);
   filestream_read(track, buffer.data(), static_cast<int64_t>(in.below_or_at(buffer.size())));
   // Somewhere inside, near the end, and past it.
   const int64_t offsets[] = {size > 0 ? in.integral<int64_t>() % size : 0, size - in.byte(),
                              size + in.byte()};
   for (int64_t offset : offsets)
   {
      filestream_seek(track, offset, KOVRA_VFS_SEEK_POSITION_START);
      filestream_read(track, buffer.data(), static_cast<int64_t>(in.below_or_at(buffer.size())));
      filestream_tell(track);
   }
   filestream_seek(track, -static_cast<int64_t>(in.byte()), KOVRA_VFS_SEEK_POSITION_END);
   filestream_read(track, buffer.data(), 2352);
   filestream_close(track);
}

void query_drive(FuzzInput &in)
{
   filestream *cue = filestream_open("cdrom://drive0.cue", KOVRA_VFS_FILE_ACCESS_READ, 0);
   if (!cue)
      return;
   kovra_vfs_file *handle = filestream_get_vfs_handle(cue);
   switch (in.byte() % 8)
   {
   case 0:
      cdrom_get_current_config_profiles(handle);
      break;
   case 1:
      cdrom_get_current_config_core(handle);
      break;
   case 2:
      cdrom_get_current_config_random_readable(handle);
      cdrom_get_current_config_multiread(handle);
      cdrom_get_current_config_cdread(handle);
      break;
   case 3:
   {
      char model[32];
      bool is_cdrom = false;
      cdrom_get_inquiry(handle, model, static_cast<int>(1 + in.below_or_at(sizeof model - 1)), &is_cdrom);
      break;
   }
   case 4:
      cdrom_has_atip(handle);
      break;
   case 5:
   {
      cdrom_group_timeouts timeouts{};
      cdrom_get_timeouts(handle, &timeouts);
      break;
   }
   case 6:
      cdrom_set_read_cache(handle, in.flag());
      break;
   default:
      cdrom_is_media_inserted(handle);
      break;
   }
   filestream_close(cue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   std::string rules;
   for (int i = 0, n = 1 + in.byte() % 4; i < n && !in.empty(); ++i)
   {
      if (!rules.empty())
         rules += ',';
      rules +=
         std::string(kCommands[in.byte() % std::size(kCommands)]) + ":" + discara_test::hex(in.bytes(400));
   }
   discara_fuzz::attach_drives("0=" + discara_fuzz::small_disc(), {{"VDRIVE_REPLY", rules}});
   // Each input starts from a library that has read no disc yet.
   *kovra_vfs_file_get_cdrom_toc() = cdrom_toc{};

   void *cue_text = nullptr;
   int64_t length = 0;
   if (filestream_read_file("cdrom://drive0.cue", &cue_text, &length))
      std::free(cue_text);

   const cdrom_toc *toc = kovra_vfs_file_get_cdrom_toc();
   for (unsigned track = 1; track <= toc->num_tracks && track <= 99; ++track)
   {
      char path[64];
      cdrom_device_fillpath(path, sizeof path, '0', static_cast<std::uint8_t>(track), false);
      read_track(in, path);
   }
   query_drive(in);
   std::fflush(stdout);
   return 0;
}
