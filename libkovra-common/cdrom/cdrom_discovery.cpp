/*
 * Finds the CD/DVD drives of a Linux system and turns a drive digit into the path of its cue sheet
 * or track file. Discovery lists /dev, opens each entry whose path contains the SCSI generic
 * prefix and keeps those whose inquiry reports a CD/DVD device. The media check goes the other
 * way, from a digit through a path to an open stream. Streams and lists sit in owning pointers, so
 * early returns and skipped devices release them.
 */
#include "cdrom.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "cd_units.h"
#include "compat_strl.h"
#include "dir_list.h"
#include "file_stream.h"
#include "kovra_vfs.h"

namespace {

constexpr std::string_view kDevicePrefix = "/dev/sg";

struct StreamClose
{
   void operator()(filestream *stream) const { filestream_close(stream); }
};
using Stream = std::unique_ptr<filestream, StreamClose>;

struct ListFree
{
   void operator()(string_list *list) const { string_list_free(list); }
};
using List = std::unique_ptr<string_list, ListFree>;

[[nodiscard]] Stream open_read(const char *path)
{
   return Stream(filestream_open(path, KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE));
}

/* The drive label of a CD/DVD device, or false for any other device. */
[[nodiscard]] bool probe(const char *path, char (&label)[32])
{
   bool is_cdrom = false;
   Stream stream = open_read(path);
   if (!stream)
      return false;
   (void)cdrom_get_inquiry(filestream_get_vfs_handle(stream.get()), label, sizeof(label), &is_cdrom);
   // The inquiry's result can be ignored: on failure it leaves is_cdrom at its initial false, so
   // the device is skipped like one of another type.
   return is_cdrom;
}

} // namespace

extern "C" {

string_list *cdrom_get_available_drives(void)
{
   List drives(string_list_new());
   if (!drives)
      return nullptr;

   List devices(dir_list_new("/dev", nullptr, false, false, false, false));
   // When /dev cannot be listed the caller gets an empty list, as null is kept for lack of memory.
   if (!devices)
      return drives.release();

   for (uint32_t i = 0; i < devices->count; ++i)
   {
      const char *path = devices->items[i].text;
      // strstr needs a terminated string; data() gives one here because the view covers a whole
      // literal.
      if (!path || !std::strstr(path, kDevicePrefix.data()))
         continue;

      char label[32] = {};
      char name[33] = {};
      if (!probe(path, label))
         continue;

      /* sgN: the listing's paths are "/dev/" and the entry name. */
      int number = 0;
      if (std::strlen(path) > kDevicePrefix.size())
         std::sscanf(path + kDevicePrefix.size(), "%d", &number);
      // The attribute is a character code: /dev/sg3 gives '0' + 3, which is '3', the drive digit
      // that the path functions take.
      const auto drive = static_cast<int32_t>('0' + static_cast<int64_t>(number));

      strlcat_kovra__(name, label[0] ? label : "Unknown Drive", sizeof(name));
      /* Out of memory drops this drive; the others may still fit. */
      (void)string_list_append(drives.get(), name, drive);
   }
   return drives.release();
}

void cdrom_device_fillpath(char *path, size_t len, char drive, uint8_t track, bool is_cue)
{
   if (!path || len == 0)
      return;

   const std::span<char> out(path, len);
   if (is_cue)
      (void)cd_units::format_cue_path(out, drive);
   else
      (void)cd_units::format_track_path(out, drive, track);
}

bool cdrom_drive_has_media(const char drive)
{
   char path[256];
   cdrom_device_fillpath(path, sizeof(path), drive, 1, false);
   // Opening track 1's path yields a handle for the drive, which the readiness command needs; a
   // failed open counts as no media.
   Stream stream = open_read(path);
   if (!stream)
      return false;
   return cdrom_is_media_inserted(filestream_get_vfs_handle(stream.get()));
}

} // extern "C"
