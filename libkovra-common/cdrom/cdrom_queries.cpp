/*
 * Asks a drive what it is and what it can do, and prints most of the answers as text. The inquiry
 * fills a label and a device-type flag for its caller, and the sense request hands its reply to
 * the shared sense printer. The configuration reports share one path: a helper requests a single
 * feature and prints the status and header, then the report prints the descriptor that follows. An
 * empty span from that helper ends a report after its status line.
 */
#include "cdrom.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "cdrom_mmc.h"

namespace {

using namespace cdrom_mmc;

constexpr size_t kInquirySize = 256;
constexpr size_t kRequestSenseSize = 252;
// Least size of the caller's label buffer: 30 characters of text, with room for the terminator.
constexpr size_t kLabelSize = 32;
constexpr uint8_t kDeviceTypeCdDvd = 0x05;

struct NamedCode
{
   uint32_t code;
   std::string_view name;
};

constexpr std::array<NamedCode, 26> kProfileNames = {{
   {0x0002, "Removable disk"},
   {0x0008, "CD-ROM"},
   {0x0009, "CD-R"},
   {0x000A, "CD-RW"},
   {0x0010, "DVD-ROM"},
   {0x0011, "DVD-R Sequential Recording"},
   {0x0012, "DVD-RAM"},
   {0x0013, "DVD-RW Restricted Overwrite"},
   {0x0014, "DVD-RW Sequential recording"},
   {0x0015, "DVD-R Dual Layer Sequential Recording"},
   {0x0016, "DVD-R Dual Layer Jump Recording"},
   {0x0017, "DVD-RW Dual Layer"},
   {0x001A, "DVD+RW"},
   {0x001B, "DVD+R"},
   {0x002A, "DVD+RW Dual Layer"},
   {0x002B, "DVD+R Dual Layer"},
   {0x0040, "BD-ROM"},
   {0x0041, "BD-R SRM"},
   {0x0042, "BD-R RRM"},
   {0x0043, "BD-RE"},
   {0x0050, "HD DVD-ROM"},
   {0x0051, "HD DVD-R"},
   {0x0052, "HD DVD-RAM"},
   {0x0053, "HD DVD-RW"},
   {0x0058, "HD DVD-R Dual Layer"},
   {0x005A, "HD DVD-RW Dual Layer"},
}};

constexpr std::array<NamedCode, 5> kInterfaceStandards = {{
   {0, "Unspecified"},
   {1, "SCSI Family"},
   {2, "ATAPI"},
   {7, "Serial ATAPI"},
   {8, "USB"},
}};

// The first entry with the code wins. N is deduced from the argument, so tables of different
// lengths share this search.
template <size_t N>
[[nodiscard]] std::string_view name_of(const std::array<NamedCode, N> &table, uint32_t code)
{
   for (const NamedCode &entry : table)
      if (entry.code == code)
         return entry.name;
   return "Unknown";
}

void print_name(std::string_view name)
{
   // A string_view carries a length and promises no terminator, so the precision limits what
   // printf reads.
   printf("%.*s", static_cast<int>(name.size()), name.data());
}

// Both ends are included: from 8 and to 11 print four bytes.
void print_bytes(std::span<const uint8_t> reply, size_t from, size_t to)
{
   for (size_t i = from; i <= to; ++i)
      printf("%02X ", byte_at(reply, i));
}

/* One GET CONFIGURATION request for a single feature: the feature header
 * (bytes 0-7) and that feature's descriptor (from byte 8). Prints the
 * status line and, when the drive answered, the header; an empty span when
 * it did not. */
[[nodiscard]] std::span<const uint8_t> get_feature(kovra_vfs_file *stream, std::vector<uint8_t> &reply,
                                                   uint16_t feature, uint16_t length, const char *what)
{
   // The storage belongs to the caller because the returned span points into it; the vector must
   // stay alive and unresized while the span is in use.
   reply.assign(length, 0);
   // The feature number and the allocation length go high byte first: a length of 65530 (FFFAh) is
   // sent as FFh, FAh.
   Cdb<10> cdb = {kGetConfiguration,
                  0x02,
                  static_cast<uint8_t>(feature >> 8),
                  static_cast<uint8_t>(feature & 0xFF),
                  0,
                  0,
                  0,
                  static_cast<uint8_t>(length >> 8),
                  static_cast<uint8_t>(length & 0xFF),
                  0};
   const int rv =
      cdrom_send_command(stream, CDROM_DIR_IN, reply.data(), reply.size(), cdb.data(), cdb.size(), 0);
   // Printed before the result is tested, so a refused request still leaves a line with its status
   // code.
   printf("[CDROM] get current config %s status code %d\n", what, rv);
   if (rv)
      return {};
   printf("[CDROM] Feature Header: ");
   print_bytes(reply, 0, 7);
   printf("\n");
   return reply;
}

} // namespace

extern "C" {

int cdrom_get_inquiry(kovra_vfs_file *stream, char *model, int len, bool *is_cdrom)
{
   std::array<uint8_t, kInquirySize> reply{};
   // The allocation length is a single byte in this command, so it asks for at most 255 bytes, one
   // fewer than the buffer holds.
   Cdb<6> cdb = {kInquiry, 0, 0, 0, 0xFF, 0};
   if (cdrom_send_command(stream, CDROM_DIR_IN, reply.data(), reply.size(), cdb.data(), cdb.size(), 0))
      return 1;

   // The size is cast to int to keep the comparison signed; a negative len then fails the test
   // instead of turning into a huge unsigned value.
   if (model && len >= static_cast<int>(kLabelSize))
   {
      /* Vendor (8), product (16) and revision (4) as the drive padded them. */
      std::memset(model, 0, static_cast<size_t>(len));
      // The label takes 8 + 1 + 16 + 1 + 4 = 30 bytes. The memset above has already zeroed the
      // rest, which terminates the string at model[30].
      std::memcpy(model, &reply[8], 8);
      model[8] = ' ';
      std::memcpy(model + 9, &reply[16], 16);
      model[25] = ' ';
      std::memcpy(model + 26, &reply[32], 4);
   }
   /* Peripheral qualifier 000b (connected) and device type 05h. */
   if (is_cdrom && reply[0] == kDeviceTypeCdDvd)
      *is_cdrom = true;
   return 0;
}

int cdrom_get_sense(kovra_vfs_file *stream)
{
   std::array<uint8_t, kRequestSenseSize> reply{};
   // The size of 252 fits the one-byte allocation length, so the request and the buffer agree.
   Cdb<6> cdb = {kRequestSense, 0, 0, 0, kRequestSenseSize, 0};
   if (cdrom_send_command(stream, CDROM_DIR_IN, reply.data(), reply.size(), cdb.data(), cdb.size(), 0))
      return 1;
   cdrom_print_sense_data(reply.data());
   return 0;
}

void cdrom_get_current_config_random_readable(kovra_vfs_file *stream)
{
   std::vector<uint8_t> buffer;
   // Twenty bytes are the 8-byte feature header plus a 12-byte descriptor, which is why the dump
   // below runs from 8 to 19. The other fixed-length reports are sized the same way.
   const auto reply = get_feature(stream, buffer, 0x0010, 20, "random readable");
   if (reply.empty())
      return;
   printf("[CDROM] Random Readable Feature Descriptor: ");
   print_bytes(reply, 8, 19);
   printf("\n");
   printf("[CDROM] Supported commands: READ CAPACITY, READ (10)\n");
}

void cdrom_get_current_config_multiread(kovra_vfs_file *stream)
{
   std::vector<uint8_t> buffer;
   const auto reply = get_feature(stream, buffer, 0x001D, 12, "multi-read");
   if (reply.empty())
      return;
   printf("[CDROM] Multi-Read Feature Descriptor: ");
   print_bytes(reply, 8, 11);
   printf("\n");
   printf("[CDROM] Supported commands: READ (10), READ CD, READ DISC INFORMATION, "
          "READ TRACK INFORMATION\n");
}

void cdrom_get_current_config_cdread(kovra_vfs_file *stream)
{
   std::vector<uint8_t> buffer;
   const auto reply = get_feature(stream, buffer, 0x001E, 16, "cd read");
   if (reply.empty())
      return;
   printf("[CDROM] CD Read Feature Descriptor: ");
   print_bytes(reply, 8, 15);
   // The descriptor starts at byte 8, so byte 10 is its third byte; bit 0 there is the Current
   // flag.
   printf((reply[10] & 0x01) ? "(current)\n" : "\n");
   printf("[CDROM] Supported commands: READ CD, READ CD MSF, READ TOC/PMA/ATIP\n");
}

void cdrom_get_current_config_profiles(kovra_vfs_file *stream)
{
   std::vector<uint8_t> buffer;
   // The profile list varies in length, so the request allows for nearly the largest reply a
   // 16-bit length can express.
   const auto reply = get_feature(stream, buffer, 0x0000, 65530, "profiles");
   if (reply.empty())
      return;
   printf("[CDROM] Profile List Descriptor: ");
   print_bytes(reply, 8, 11);
   printf("\n");

   /* Byte 11 is the descriptor's additional length: 4 bytes a profile. */
   const unsigned profiles = reply[11] >> 2u;
   // An additional length of 8 gives 8 >> 2 = 2 profiles. The length is one byte, so the count
   // cannot pass 63.
   printf("[CDROM] Number of profiles: %u\n", profiles);
   for (unsigned i = 0; i < profiles; ++i)
   {
      // Entries follow the 8-byte header and the 4-byte descriptor head, so profile 0 is at byte
      // 12 and profile 1 at byte 16. With at most 63 entries the last starts at byte 260, well
      // inside the reply.
      const size_t at = 12 + 4 * size_t{i};
      const uint16_t profile = be16(reply, at);
      printf("[CDROM] Profile Number: %04X (", profile);
      print_name(name_of(kProfileNames, profile));
      printf(") ");
      // The third byte of an entry holds the Current flag in bit 0; more than one profile may
      // carry it.
      printf((byte_at(reply, at + 2) & 0x01) ? "(current)\n" : "\n");
   }
}

void cdrom_get_current_config_core(kovra_vfs_file *stream)
{
   std::vector<uint8_t> buffer;
   const auto reply = get_feature(stream, buffer, 0x0001, 20, "core");
   if (reply.empty())
      return;
   // The current profile comes from the last two bytes of the feature header, not from the core
   // descriptor.
   if (reply[6] == 0x00 && reply[7] == 0x08)
      printf("[CDROM] Current Profile: CD-ROM\n");
   else
      printf("[CDROM] Current Profile: %02X%02X\n", reply[6], reply[7]);
   printf("[CDROM] Core Feature Descriptor: ");
   print_bytes(reply, 8, 19);
   printf("\n");
   // The standard is a four-byte number right after the descriptor's 4-byte head: 00 00 00 07
   // prints as 7 (Serial ATAPI), and a code outside the table prints as Unknown.
   const uint32_t standard = be32(reply, 12);
   printf("[CDROM] Physical Interface Standard: %u (", standard);
   print_name(name_of(kInterfaceStandards, standard));
   printf(")\n");
}

} // extern "C"
