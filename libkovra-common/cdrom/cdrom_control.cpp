#include "cdrom.h"

#include <array>

#include "cdrom_mmc.h"

namespace {

using namespace cdrom_mmc;

constexpr size_t kCachingPageSize = 20; /* mode parameter header + page 08h */
constexpr size_t kRcdByte = 10;         /* byte 2 of the Caching page */
constexpr uint8_t kRcd = 0x01;          /* Read Cache Disable */
constexpr size_t kAtipReplySize = 32;

[[nodiscard]] int send_no_data(kovra_vfs_file *stream, Cdb<6> cdb)
{
   return cdrom_send_command(stream, CDROM_DIR_NONE, nullptr, 0, cdb.data(), cdb.size(), 0);
}

[[nodiscard]] int start_stop_unit(kovra_vfs_file *stream, uint8_t flags)
{
   return send_no_data(stream, {kStartStopUnit, 0, 0, 0, flags, 0});
}

[[nodiscard]] int prevent_allow(kovra_vfs_file *stream, uint8_t flags)
{
   return send_no_data(stream, {kPreventAllowRemoval, 0, 0, 0, flags, 0});
}

/* Page control in bits 6-7 of CDB byte 2: 00b current, 01b changeable. */
[[nodiscard]] int sense_caching_page(kovra_vfs_file *stream, uint8_t page_control,
                                     std::array<uint8_t, kCachingPageSize> &page)
{
   page.fill(0);
   Cdb<10> cdb = {kModeSense10,     0, static_cast<uint8_t>(page_control << 6 | 0x08), 0, 0, 0, 0, 0,
                  kCachingPageSize, 0};
   return cdrom_send_command(stream, CDROM_DIR_IN, page.data(), page.size(), cdb.data(), cdb.size(), 0);
}

} // namespace

extern "C" {

int cdrom_stop(kovra_vfs_file *stream)
{
   return start_stop_unit(stream, 0x00);
}

int cdrom_unlock(kovra_vfs_file *stream)
{
   /* A persistent prevention outlives an ordinary allow: clear it first. */
   if (prevent_allow(stream, 0x02))
      return 1;
   return prevent_allow(stream, 0x00);
}

int cdrom_open_tray(kovra_vfs_file *stream)
{
   /* A locked or spinning drive may refuse the eject; try it anyway. */
   (void)cdrom_unlock(stream);
   (void)cdrom_stop(stream);
   return start_stop_unit(stream, 0x02);
}

int cdrom_close_tray(kovra_vfs_file *stream)
{
   return start_stop_unit(stream, 0x03);
}

bool cdrom_is_media_inserted(kovra_vfs_file *stream)
{
   return send_no_data(stream, {kTestUnitReady, 0, 0, 0, 0, 0}) == 0;
}

int cdrom_set_read_cache(kovra_vfs_file *stream, bool enabled)
{
   std::array<uint8_t, kCachingPageSize> page{};
   if (sense_caching_page(stream, 1, page) || !(page[kRcdByte] & kRcd))
      return 0;
   if (sense_caching_page(stream, 0, page))
      return 0;

   /* MODE SELECT wants the header's mode data length zero. */
   for (size_t i = 0; i < 8; ++i)
      page[i] = 0;
   if (enabled)
      page[kRcdByte] &= static_cast<uint8_t>(~kRcd);
   else
      page[kRcdByte] |= kRcd;

   Cdb<10> cdb = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, kCachingPageSize, 0};
   return cdrom_send_command(stream, CDROM_DIR_OUT, page.data(), page.size(), cdb.data(), cdb.size(), 0) == 0;
}

bool cdrom_has_atip(kovra_vfs_file *stream)
{
   std::array<uint8_t, kAtipReplySize> reply{};
   /* The allocation length (2352) is larger than the transfer; drives cut
    * the reply to the transfer the host set up. */
   Cdb<10> cdb = {kReadTocPmaAtip, 0x02, kTocFormatAtip, 0, 0, 0, 0, 0x09, 0x30, 0};
   if (cdrom_send_command(stream, CDROM_DIR_IN, reply.data(), reply.size(), cdb.data(), cdb.size(), 0))
      return false;
   return be16(reply, 0) > 4;
}

} // extern "C"
