// The VDRIVE* environment settings of the virtual drive, parsed.
#ifndef DISCARA_VDRIVE_SETTINGS_H
#define DISCARA_VDRIVE_SETTINGS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vdrive {

struct Sense
{
   std::uint8_t key = 0;
   std::uint8_t asc = 0;
   std::uint8_t ascq = 0;
   bool ok() const { return key == 0 && asc == 0 && ascq == 0; }
   friend bool operator==(const Sense &, const Sense &) = default;
};

enum class DriveKind
{
   kImage,
   kEmpty,
   kDisk
};

struct DriveSetting
{
   int number = 0; // 0 to 9: /dev/sgN
   DriveKind kind = DriveKind::kEmpty;
   std::string image;
};

// VDRIVE_FAULTS: "OPCODE[@LBA]:KK/AA/QQ[xCOUNT]" or "OPCODE:errno=NAME[xCOUNT]".
struct FaultRule
{
   std::uint8_t opcode = 0;
   std::optional<std::int64_t> lba; // only reads covering this frame
   Sense sense;
   int error = 0;                 // non-zero: the ioctl fails with this errno
   std::optional<unsigned> count; // how often it fires; always when empty
};

// VDRIVE_REPLY: "OPCODE[/BYTE2]:HEX".
struct ReplyRule
{
   std::uint8_t opcode = 0;
   std::optional<std::uint8_t> byte2;
   std::vector<std::uint8_t> data;
};

struct Identification
{
   std::array<char, 8> vendor{};
   std::array<char, 16> product{};
   std::array<char, 4> revision{};
};

struct Settings
{
   std::vector<DriveSetting> drives;
   std::string log_path;
   bool nosleep = false;
   bool paced = false; // VDRIVE_TIMING=drive: commands take as long as on an ordinary drive
   std::vector<FaultRule> faults;
   std::vector<ReplyRule> replies;
   Identification identification;
};

// Reads every setting through `lookup` (getenv). Each malformed entry is
// reported on standard error, naming the setting, and left out.
Settings read_settings(const char *(*lookup)(const char *));

// The drive's entry as its state file is named after: "N=WHAT", an
// image by its full path, so that every process finds the same file.
std::string drive_setting_text(const DriveSetting &drive);

// "EIO" for EIO; the number as text for an errno without a name here.
std::string errno_name(int error);

} // namespace vdrive

#endif
