// The MMC commands the emulated drive answers, as one table: for each
// opcode its name, whether it needs a medium, whether it may change the
// state the drive shares with other processes, and the Drive member that
// answers it. Every other opcode is refused with INVALID COMMAND OPERATION
// CODE. The opcodes are named here for every layer that sends or looks at
// a command.
#ifndef DISCARA_VDRIVE_MMC_COMMANDS_H
#define DISCARA_VDRIVE_MMC_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vdrive {

class Drive;
struct Request;
struct Response;

inline constexpr std::size_t kCdbCapacity = 16;
// The command block as the device receives it: padded with zeros to 16 bytes.
using Cdb = std::span<const std::uint8_t, kCdbCapacity>;

namespace mmc {

namespace op {
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kRezeroUnit = 0x01;
inline constexpr std::uint8_t kRequestSense = 0x03;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kModeSelect6 = 0x15;
inline constexpr std::uint8_t kModeSense6 = 0x1A;
inline constexpr std::uint8_t kStartStopUnit = 0x1B;
inline constexpr std::uint8_t kPreventAllow = 0x1E;
inline constexpr std::uint8_t kReadFormatCapacities = 0x23;
inline constexpr std::uint8_t kReadCapacity = 0x25;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kSeek10 = 0x2B;
inline constexpr std::uint8_t kSynchronizeCache = 0x35;
inline constexpr std::uint8_t kReadSubChannel = 0x42;
inline constexpr std::uint8_t kReadToc = 0x43;
inline constexpr std::uint8_t kReadHeader = 0x44;
inline constexpr std::uint8_t kPlayAudio10 = 0x45;
inline constexpr std::uint8_t kGetConfiguration = 0x46;
inline constexpr std::uint8_t kPlayAudioMsf = 0x47;
inline constexpr std::uint8_t kGetEventStatus = 0x4A;
inline constexpr std::uint8_t kPauseResume = 0x4B;
inline constexpr std::uint8_t kStopPlayScan = 0x4E;
inline constexpr std::uint8_t kReadDiscInformation = 0x51;
inline constexpr std::uint8_t kReadTrackInformation = 0x52;
inline constexpr std::uint8_t kModeSelect10 = 0x55;
inline constexpr std::uint8_t kModeSense10 = 0x5A;
inline constexpr std::uint8_t kPlayAudio12 = 0xA5;
inline constexpr std::uint8_t kRead12 = 0xA8;
inline constexpr std::uint8_t kReadCdMsf = 0xB9;
inline constexpr std::uint8_t kSetCdSpeed = 0xBB;
inline constexpr std::uint8_t kMechanismStatus = 0xBD;
inline constexpr std::uint8_t kReadCd = 0xBE;
} // namespace op

// The frames [first, end) a read covers, as its command block gives them,
// before any check of the fields.
struct FrameRange
{
   std::int64_t first;
   std::int64_t end;
};

FrameRange read_10_frames(Cdb cdb);
FrameRange read_12_frames(Cdb cdb);
FrameRange read_cd_msf_frames(Cdb cdb);
FrameRange read_cd_frames(Cdb cdb);

struct CommandEntry
{
   std::uint8_t opcode;
   std::string_view name; // as MMC and SPC name it
   // Without a medium the drive answers NOT READY, the tray's state telling
   // which (a disk, which has no medium, answers TEST UNIT READY all the same).
   bool needs_medium;
   // May change the tray, medium, lock or play, so the command runs under
   // the state file's lock; one that does not is answered from the state as
   // it stands, without the lock, when the state file can tell it so.
   bool changes_state;
   // Answered as ever while a UNIT ATTENTION waits (SPC and MMC), which
   // stays for the next command.
   bool passes_unit_attention;
   Response (Drive::*handler)(const Request &);
   // The reads of the disc's frames: one command a frame while a player
   // plays, many a second while a ripper rips. Null for every other command.
   FrameRange (*frames)(Cdb);
};

// The entry of `opcode`; null for a command the drive does not know.
const CommandEntry *find_command(std::uint8_t opcode);

} // namespace mmc
} // namespace vdrive

#endif
