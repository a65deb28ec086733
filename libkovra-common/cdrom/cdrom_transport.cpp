#include "cdrom.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "cd_units.h"
#include "cdrom_mmc.h"
#include "memalign.h"
#include "vfs_implementation.h"

namespace {

using namespace cdrom_mmc;

constexpr size_t kSenseSize = 16;
constexpr size_t kBufferBoundary = 4096;
constexpr unsigned kCommandTimeoutMs = 5000;
constexpr int kRetryBudget = 10;
/* Sense keys worth another try, bit k for key k: NO SENSE, NOT READY,
 * MEDIUM ERROR, HARDWARE ERROR and UNIT ATTENTION. An ioctl that failed
 * outright leaves the key at 0 and so is retried too. */
constexpr unsigned kRetriedSenseKeys = 0x5D;

constexpr std::array<std::string_view, 16> kSenseKeyNames = {
   "NO SENSE",       "RECOVERED ERROR", "NOT READY",   "MEDIUM ERROR",    "HARDWARE ERROR", "ILLEGAL REQUEST",
   "UNIT ATTENTION", "DATA PROTECT",    "BLANK CHECK", "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
   "EQUAL",          "VOLUME OVERFLOW", "MISCOMPARE",  "RESERVED",
};

struct SenseDescription
{
   uint8_t key;
   uint8_t asc;
   uint8_t ascq;
   std::string_view text;
};

constexpr std::array<SenseDescription, 11> kSenseDescriptions = {{
   {2, 0x04, 0x01, "LOGICAL UNIT IS IN PROCESS OF BECOMING READY"},
   {2, 0x3A, 0x00, "MEDIUM NOT PRESENT"},
   {2, 0x3A, 0x01, "MEDIUM NOT PRESENT - TRAY CLOSED"},
   {2, 0x3A, 0x02, "MEDIUM NOT PRESENT - TRAY OPEN"},
   {2, 0x3A, 0x03, "MEDIUM NOT PRESENT - LOADABLE"},
   {2, 0x11, 0x05, "L-EC UNCORRECTABLE ERROR"},
   {3, 0x11, 0x05, "L-EC UNCORRECTABLE ERROR"},
   {5, 0x20, 0x00, "INVALID COMMAND OPERATION CODE"},
   {5, 0x24, 0x00, "INVALID FIELD IN CDB"},
   {5, 0x26, 0x00, "INVALID FIELD IN PARAMETER LIST"},
   {6, 0x28, 0x00, "NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED"},
}};

struct AlignedFree
{
   void operator()(void *p) const { memalign_free(p); }
};
using AlignedBuffer = std::unique_ptr<unsigned char, AlignedFree>;

[[nodiscard]] AlignedBuffer alloc_transfer(size_t size)
{
   AlignedBuffer buffer(static_cast<unsigned char *>(memalign_alloc(kBufferBoundary, size)));
   if (buffer)
      std::memset(buffer.get(), 0, size);
   return buffer;
}

[[nodiscard]] int sg_direction(int direction)
{
   switch (direction)
   {
   case CDROM_DIR_IN:
      return SG_DXFER_FROM_DEV;
   case CDROM_DIR_OUT:
      return SG_DXFER_TO_DEV;
   default:
      return SG_DXFER_NONE;
   }
}

/* One SG_IO request; true when the drive completed it without a CHECK
 * CONDITION or any other error the driver flags. */
[[nodiscard]] bool issue(FILE *fp, int direction, unsigned char *data, size_t data_len, unsigned char *cmd,
                         size_t cmd_len, unsigned char *sense)
{
   sg_io_hdr_t hdr;
   std::memset(&hdr, 0, sizeof(hdr));
   hdr.interface_id = 'S';
   hdr.dxfer_direction = sg_direction(direction);
   hdr.cmd_len = static_cast<unsigned char>(cmd_len);
   hdr.mx_sb_len = kSenseSize;
   hdr.dxfer_len = static_cast<unsigned>(data_len);
   hdr.dxferp = data;
   hdr.cmdp = cmd;
   hdr.sbp = sense;
   hdr.timeout = kCommandTimeoutMs;
   return ioctl(fileno(fp), SG_IO, &hdr) != -1 && !(hdr.info & SG_INFO_CHECK);
}

/* Commands that fail for a reason no pause will cure: probes that answer a
 * question by failing (no disc, no such page, no ATIP), and INQUIRY, which
 * discovery sends to every SCSI device, CD drive or not. */
[[nodiscard]] bool never_retried(const unsigned char *cmd)
{
   switch (cmd[0])
   {
   case kTestUnitReady:
   case kInquiry:
   case kModeSense10:
      return true;
   case kReadTocPmaAtip:
      return cmd[2] == kTocFormatAtip;
   default:
      return false;
   }
}

[[nodiscard]] bool retry_after_pause(const unsigned char *cmd, const unsigned char *sense, int &budget)
{
   const unsigned key = sense[2] & 0x0F;
   if (never_retried(cmd) || !(kRetriedSenseKeys >> key & 1) || budget <= 0)
      return false;
   --budget;
   const timespec one_second = {1, 0};
   nanosleep(&one_second, nullptr);
   return true;
}

/* Tries one request until it succeeds or may not be tried again. */
[[nodiscard]] bool issue_with_retries(FILE *fp, int direction, unsigned char *data, size_t data_len,
                                      unsigned char *cmd, size_t cmd_len, unsigned char *sense, int &budget)
{
   for (;;)
   {
      if (issue(fp, direction, data, data_len, cmd, cmd_len, sense))
         return true;
      cdrom_print_sense_data(sense);
      if (!retry_after_pause(cmd, sense, budget))
         return false;
   }
}

/* READ CD MSF, one frame per command: the drive is asked for exactly the
 * frame at the start address (the end address is exclusive), and a frame
 * this handle read last is taken from its cache instead. Bytes [skip,
 * skip + len) of the frames' concatenation go to buf. */
[[nodiscard]] int read_frames(kovra_vfs_file *stream, int direction, unsigned char *buf, size_t len,
                              unsigned char *cmd, size_t cmd_len, size_t skip, unsigned char *sense)
{
   if (len > SIZE_MAX - skip || len + skip > SIZE_MAX - (CDROM_FRAME_SIZE - 1))
      return 1;
   const size_t wanted_end = skip + len;
   const size_t frames = (wanted_end + CDROM_FRAME_SIZE - 1) / CDROM_FRAME_SIZE;

   cmd[6] = cmd[3];
   cmd[7] = cmd[4];
   cmd[8] = cmd[5];

   AlignedBuffer transfer = alloc_transfer(CDROM_FRAME_SIZE * frames);
   if (!transfer)
      return 1;
   if (frames == 0)
      return 0;

   cdrom_position &pos = stream->cdrom;
   int budget = kRetryBudget;
   size_t out = 0;
   for (size_t i = 0; i < frames; ++i)
   {
      increment_msf(&cmd[6], &cmd[7], &cmd[8]);
      if (i > 0)
         increment_msf(&cmd[3], &cmd[4], &cmd[5]);

      unsigned char *slot = transfer.get() + i * CDROM_FRAME_SIZE;
      /* This frame's share of [skip, skip + len): from skip in the first
       * frame, what is left of len in the last. */
      const size_t frame_begin = i * CDROM_FRAME_SIZE;
      const size_t from = std::max(skip, frame_begin);
      const size_t to = std::min(wanted_end, frame_begin + CDROM_FRAME_SIZE);
      const auto deliver = [&] {
         if (to > from)
         {
            std::memcpy(buf + out, slot + (from - frame_begin), to - from);
            out += to - from;
         }
      };

      if (pos.last_frame_valid && cdrom_msf_to_lba(cmd[3], cmd[4], cmd[5]) == pos.last_frame_lba)
      {
         std::memcpy(slot, pos.last_frame, CDROM_FRAME_SIZE);
         if (buf)
            deliver();
         pos.last_frame_valid = false;
         continue;
      }

      if (!issue_with_retries(stream->fp, direction, slot, CDROM_FRAME_SIZE, cmd, cmd_len, sense, budget))
         return 1;
      if (!buf)
         continue;
      deliver();
      std::memcpy(pos.last_frame, slot, CDROM_FRAME_SIZE);
      pos.last_frame_lba = cdrom_msf_to_lba(cmd[6], cmd[7], cmd[8]) - 1;
      pos.last_frame_valid = true;
   }
   return 0;
}

[[nodiscard]] int send_once(kovra_vfs_file *stream, int direction, unsigned char *buf, size_t len,
                            unsigned char *cmd, size_t cmd_len, size_t skip, unsigned char *sense)
{
   if (len > SIZE_MAX - skip || len + skip > UINT_MAX)
      return 1;
   AlignedBuffer transfer = alloc_transfer(len + skip);
   if (!transfer)
      return 1;
   if (direction == CDROM_DIR_OUT && buf)
      std::memcpy(transfer.get() + skip, buf, len);

   int budget = kRetryBudget;
   if (!issue_with_retries(stream->fp, direction, transfer.get(), len + skip, cmd, cmd_len, sense, budget))
      return 1;
   if (buf)
   {
      /* Data sent out is already in buf. */
      if (direction != CDROM_DIR_OUT)
         std::memcpy(buf, transfer.get() + skip, len);
      stream->cdrom.last_frame_valid = false;
   }
   return 0;
}

} // namespace

extern "C" {

int cdrom_send_command(kovra_vfs_file *stream, int direction, void *buf, size_t len, unsigned char *cmd,
                       size_t cmd_len, size_t skip)
{
   if (!cmd || cmd_len == 0)
      return 1;
   /* sg_io_hdr carries the CDB length in a byte. */
   if (!stream || !stream->fp || cmd_len > UCHAR_MAX)
      return 1;

   unsigned char sense[kSenseSize] = {};
   auto *data = static_cast<unsigned char *>(buf);
   if (cmd[0] == kReadCdMsf)
   {
      /* Bytes 3-8 are the start and end addresses. */
      if (cmd_len < 9)
         return 1;
      return read_frames(stream, direction, data, len, cmd, cmd_len, skip, sense);
   }
   return send_once(stream, direction, data, len, cmd, cmd_len, skip, sense);
}

void cdrom_print_sense_data(const unsigned char *sense)
{
   if (!sense)
      return;

   printf("[CDROM] Sense Data: ");
   for (size_t i = 0; i < kSenseSize; ++i)
      printf("%02X ", sense[i]);
   printf("\n");

   if (sense[0] == 0x70)
      printf("[CDROM] CURRENT ERROR:\n");
   else if (sense[0] == 0x71)
      printf("[CDROM] DEFERRED ERROR:\n");

   const uint8_t key = sense[2] & 0x0F;
   const uint8_t asc = sense[12];
   const uint8_t ascq = sense[13];
   const std::string_view name = kSenseKeyNames[key];
   printf("[CDROM] Sense Key: %02X (%.*s)\n", key, static_cast<int>(name.size()), name.data());
   printf("[CDROM] ASC: %02X\n", asc);
   printf("[CDROM] ASCQ: %02X\n", ascq);

   for (const SenseDescription &d : kSenseDescriptions)
   {
      if (d.key == key && d.asc == asc && d.ascq == ascq)
      {
         printf("[CDROM] Description: %.*s\n", static_cast<int>(d.text.size()), d.text.data());
         break;
      }
   }
   fflush(stdout);
}

void increment_msf(uint8_t *min, uint8_t *sec, uint8_t *frame)
{
   if (!min || !sec || !frame)
      return;
   const cd_units::Msf next = cd_units::next_msf({*min, *sec, *frame});
   *min = next.min;
   *sec = next.sec;
   *frame = next.frame;
}

} // extern "C"
