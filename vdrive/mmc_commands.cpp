// The drive's command table. The handlers decode their command blocks in
// the file of their kind: the drive itself (mmc_drive.cpp), the disc's
// contents (mmc_disc.cpp), audio play (mmc_audio.cpp), mode pages and
// features (mmc_pages.cpp) and the mechanism (mmc_timing.cpp).
#include "mmc_commands.h"

#include "mmc_drive.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vdrive::mmc {

namespace {

// Finds the description of a command from its operation code. The table in find_command holds, for
// each command, its name, three flags, the Drive member function that handles it and, for the four
// reads with a frame range in their command block, a function that extracts that range. A second
// array, built from the table at compile time, turns the opcode into a row number, so a lookup is
// one array access with no search. To add a command, insert its row in opcode order; the index
// follows by itself.
constexpr std::size_t kOpcodes = 256;
// Negative because zero is a real row number, that of the first entry.
constexpr std::int16_t kUnknown = -1;

// Where each opcode's entry sits in the table.
template <std::size_t N>
constexpr std::array<std::int16_t, kOpcodes> index_of(const CommandEntry (&table)[N])
{
   std::array<std::int16_t, kOpcodes> index{};
   // Slots left at zero would send every unlisted opcode to the first row, TEST UNIT READY.
   index.fill(kUnknown);
   // Each row writes its own number into the slot of its opcode. If two rows shared an opcode, the
   // later would silently replace the earlier, which is what the ascending check rules out.
   for (std::size_t i = 0; i < N; ++i)
      index[table[i].opcode] = static_cast<std::int16_t>(i);
   return index;
}

// Each opcode once, in ascending order.
template <std::size_t N>
constexpr bool ascending(const CommandEntry (&table)[N])
{
   // Starts at 1 so that each row has a predecessor to compare with. The test refuses equal
   // opcodes as well as falling ones: 28h followed by 28h fails just as 2Ah followed by 28h does.
   // A table of one row passes without entering the loop.
   for (std::size_t i = 1; i < N; ++i)
      if (table[i - 1].opcode >= table[i].opcode)
         return false;
   return true;
}

} // namespace

// Returns null for an opcode that has no row, so the caller must test the result before using it.
// Otherwise the pointer refers to static data that lasts as long as the program, and nobody has to
// free it.
const CommandEntry *find_command(std::uint8_t opcode)
{
   // The values of the three columns of flags.
   constexpr bool kMedium = true;
   // Marks commands that make sense with an empty tray, not ones that need it empty:
   // read_format_capacities looks at shared_.loaded itself and answers either way. Handlers such
   // as seek and read_capacity use disc_ without a test of their own, so their rows must say
   // kMedium.
   constexpr bool kNoMedium = false;
   // Judge this flag by what the handler does, not by the command's name. READ SUB-CHANNEL sounds
   // like a plain read, yet it can complete a play and clear the completed state, both in shared_.
   constexpr bool kChanges = true;
   // For handlers that do not assign shared_, such as read_toc and read_10, which work from the
   // disc and the command block.
   constexpr bool kKeeps = false;
   // Held by INQUIRY, GET CONFIGURATION and GET EVENT STATUS NOTIFICATION, which SCSI lets a host
   // issue while a unit attention is pending, without reporting or clearing it.
   constexpr bool kPasses = true;
   constexpr bool kHolds = false;
   // clang-format off
   static constexpr CommandEntry kCommands[] = {
      // opcode, name
      //   a medium, the shared state, a UNIT ATTENTION, handler, frames read
      {op::kTestUnitReady,         "TEST UNIT READY",
       kMedium,   kKeeps,   kHolds,  &Drive::test_unit_ready,         nullptr},
      {op::kRezeroUnit,            "REZERO UNIT",
       kMedium,   kChanges, kHolds,  &Drive::rezero_unit,             nullptr},
      {op::kRequestSense,          "REQUEST SENSE",
       kNoMedium, kChanges, kHolds,  &Drive::request_sense,           nullptr},
      {op::kInquiry,               "INQUIRY",
       kNoMedium, kKeeps,   kPasses, &Drive::inquiry,                 nullptr},
      {op::kModeSelect6,           "MODE SELECT(6)",
       kNoMedium, kChanges, kHolds,  &Drive::mode_select,             nullptr},
      {op::kModeSense6,            "MODE SENSE(6)",
       kNoMedium, kKeeps,   kHolds,  &Drive::mode_sense,              nullptr},
      {op::kStartStopUnit,         "START STOP UNIT",
       kNoMedium, kChanges, kHolds,  &Drive::start_stop,              nullptr},
      {op::kPreventAllow,          "PREVENT ALLOW MEDIUM REMOVAL",
       kNoMedium, kChanges, kHolds,  &Drive::prevent_allow,           nullptr},
      {op::kReadFormatCapacities,  "READ FORMAT CAPACITIES",
       kNoMedium, kChanges, kHolds,  &Drive::read_format_capacities,  nullptr},
      {op::kReadCapacity,          "READ CAPACITY",
       kMedium,   kKeeps,   kHolds,  &Drive::read_capacity,           nullptr},
      {op::kRead10,                "READ(10)",
       kMedium,   kKeeps,   kHolds,  &Drive::read_10,                 read_10_frames},
      {op::kSeek10,                "SEEK(10)",
       kMedium,   kChanges, kHolds,  &Drive::seek,                    nullptr},
      {op::kSynchronizeCache,      "SYNCHRONIZE CACHE",
       kMedium,   kChanges, kHolds,  &Drive::synchronize_cache,       nullptr},
      {op::kReadSubChannel,        "READ SUB-CHANNEL",
       kMedium,   kChanges, kHolds,  &Drive::read_sub_channel,        nullptr},
      {op::kReadToc,               "READ TOC/PMA/ATIP",
       kMedium,   kKeeps,   kHolds,  &Drive::read_toc,                nullptr},
      {op::kReadHeader,            "READ HEADER",
       kMedium,   kKeeps,   kHolds,  &Drive::read_header,             nullptr},
      {op::kPlayAudio10,           "PLAY AUDIO(10)",
       kMedium,   kChanges, kHolds,  &Drive::play_audio_10,           nullptr},
      {op::kGetConfiguration,      "GET CONFIGURATION",
       kNoMedium, kChanges, kPasses, &Drive::get_configuration,       nullptr},
      {op::kPlayAudioMsf,          "PLAY AUDIO MSF",
       kMedium,   kChanges, kHolds,  &Drive::play_audio_msf,          nullptr},
      {op::kGetEventStatus,        "GET EVENT STATUS NOTIFICATION",
       kNoMedium, kChanges, kPasses, &Drive::event_status,            nullptr},
      {op::kPauseResume,           "PAUSE/RESUME",
       kMedium,   kChanges, kHolds,  &Drive::pause_resume,            nullptr},
      {op::kStopPlayScan,          "STOP PLAY/SCAN",
       kMedium,   kChanges, kHolds,  &Drive::stop_play_scan,          nullptr},
      {op::kReadDiscInformation,   "READ DISC INFORMATION",
       kMedium,   kKeeps,   kHolds,  &Drive::read_disc_information,   nullptr},
      {op::kReadTrackInformation,  "READ TRACK INFORMATION",
       kMedium,   kKeeps,   kHolds,  &Drive::read_track_information,  nullptr},
      {op::kModeSelect10,          "MODE SELECT(10)",
       kNoMedium, kChanges, kHolds,  &Drive::mode_select,             nullptr},
      {op::kModeSense10,           "MODE SENSE(10)",
       kNoMedium, kKeeps,   kHolds,  &Drive::mode_sense,              nullptr},
      {op::kPlayAudio12,           "PLAY AUDIO(12)",
       kMedium,   kChanges, kHolds,  &Drive::play_audio_12,           nullptr},
      {op::kRead12,                "READ(12)",
       kMedium,   kKeeps,   kHolds,  &Drive::read_12,                 read_12_frames},
      {op::kReadCdMsf,             "READ CD MSF",
       kMedium,   kKeeps,   kHolds,  &Drive::read_cd_msf,             read_cd_msf_frames},
      {op::kSetCdSpeed,            "SET CD SPEED",
       kNoMedium, kChanges, kHolds,  &Drive::set_cd_speed,            nullptr},
      {op::kMechanismStatus,       "MECHANISM STATUS",
       kNoMedium, kChanges, kHolds,  &Drive::mechanism_status,        nullptr},
      {op::kReadCd,                "READ CD",
       kMedium,   kKeeps,   kHolds,  &Drive::read_cd,                 read_cd_frames},
   };
   // clang-format on
   static_assert(ascending(kCommands));
   // Static and constexpr, so it is computed once by the compiler and not on each call. READ(10)
   // is the eleventh row, so its slot holds 10.
   static constexpr std::array<std::int16_t, kOpcodes> kIndex = index_of(kCommands);
   // An 8-bit opcode cannot exceed 255, so it always falls within the 256 slots and needs no range
   // check.
   const std::int16_t at = kIndex[opcode];
   // The unknown mark has to be tested before the table is indexed, since -1 would point ahead of
   // the first row.
   return at == kUnknown ? nullptr : &kCommands[at];
}

} // namespace vdrive::mmc
