/*
 * Holds one process-wide set of virtual drives and answers the SCSI commands sent to them. The set
 * is built from the environment on first use, and the functions that read it hold one recursive
 * lock while they do. A command meets the fault rules first, then the canned replies, then the
 * drive itself, and its outcome goes to the log as one line. A reload discards the set, builds a
 * new one and raises a generation number.
 */
#include "vdrive_state.h"

#include "mmc_commands.h"
#include "mmc_drive.h"
#include "settings.h"
#include "sub_channel.h"
#include "vdrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vdrive {
namespace {

constexpr int kDriveCount = 10;
constexpr unsigned kDeviceCdbLength = 16; // what an ATAPI device takes

struct State
{
   Settings settings;
   std::array<std::unique_ptr<Drive>, kDriveCount> drives;
   std::vector<unsigned> faults_fired; // per rule of settings.faults
   // Negative means no log. State has no destructor to close it, so reload() does that before the
   // delete.
   int log_fd = -1;
};

// Recursive: loading an image opens files, and those calls come back
// through the interposers, which may ask whether a drive exists.
std::recursive_mutex &state_mutex()
{
   static std::recursive_mutex mutex;
   return mutex;
}

// Reachable for the life of the process: interposed calls may still arrive
// from other libraries' destructors at exit, so it is never destroyed.
State *g_state = nullptr;
// Kept outside State so that it survives a reload, which deletes the State.
unsigned g_generation = 0;

void report(const std::string &message)
{
   const std::string line = "vdrive: " + message + "\n";
   [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

const char *environment(const char *name)
{
   return std::getenv(name);
}

// Expects a fresh State. An image that cannot be read costs only its own drive: the slot stays
// null and the loop goes on.
void load(State &s, bool reset)
{
   s.settings = read_settings(environment);
   for (const DriveSetting &d : s.settings.drives)
   {
      std::unique_ptr<Disc> disc;
      if (d.kind == DriveKind::kImage)
      {
         OpenResult opened = open_disc_image(d.image);
         if (!opened.disc)
         {
            report("VDRIVE: drive " + std::to_string(d.number) + ": cannot read disc image '" + d.image +
                   "': " + opened.error + "; no drive /dev/sg" + std::to_string(d.number));
            continue;
         }
         disc = std::move(opened.disc);
         if (cd_text_packs(*disc).truncated)
            report("VDRIVE: drive " + std::to_string(d.number) + ": the CD-TEXT of '" + d.image +
                   "' is more than one block of 256 packs holds; the rest is left out");
      }
      auto drive = std::make_unique<Drive>(d.number, d.kind, std::move(disc), drive_setting_text(d), d.image,
                                           s.settings.identification);
      if (reset)
         drive->reset();
      // The number is used as an index unchecked, so it must lie in 0 to 9. If two settings share
      // a number, the later drive replaces the earlier one.
      s.drives[static_cast<std::size_t>(d.number)] = std::move(drive);
   }
   s.faults_fired.assign(s.settings.faults.size(), 0);
   if (!s.settings.log_path.empty())
   {
      // O_CLOEXEC keeps the descriptor out of programs started by exec. If the open fails, log_fd
      // stays negative and the drives work without a log.
      s.log_fd = ::open(s.settings.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (s.log_fd < 0)
         report("VDRIVE_LOG: cannot open '" + s.settings.log_path + "': " + std::strerror(errno));
   }
}

// The caller must hold state_mutex(). The reset flag matters only when this call builds the State;
// otherwise it is ignored.
State &state(bool reset = false)
{
   if (!g_state)
   {
      // Set before load() runs: a call that comes back through the interposers then finds this
      // State, still partly filled, instead of starting a second load.
      g_state = new State;
      load(*g_state, reset);
   }
   return *g_state;
}

void log_line(State &s, const std::string &line)
{
   if (s.log_fd < 0)
      return;
   // One write per line with O_APPEND: lines of several processes never mix.
   [[maybe_unused]] ssize_t n = ::write(s.log_fd, line.data(), line.size());
}

std::string hex(const unsigned char *bytes, std::size_t n)
{
   static constexpr char kDigits[] = "0123456789ABCDEF";
   std::string text;
   text.reserve(2 * n);
   for (std::size_t i = 0; i < n; ++i)
   {
      text += kDigits[bytes[i] >> 4];
      text += kDigits[bytes[i] & 0x0F];
   }
   return text;
}

std::string sense_text(const Sense &s)
{
   char text[24];
   std::snprintf(text, sizeof text, "check %02X/%02X/%02X", s.key, s.asc, s.ascq);
   return text;
}

// Reads n bytes, most significant first: 01 2C gives 300. More than four bytes would push the
// first ones out of the result.
std::uint32_t be(const std::uint8_t *b, int n)
{
   std::uint32_t v = 0;
   for (int i = 0; i < n; ++i)
      v = (v << 8) | b[i];
   return v;
}

// The frames a read command covers, [first, end).
std::optional<mmc::FrameRange> read_range(Cdb cdb)
{
   const mmc::CommandEntry *command = mmc::find_command(cdb[0]);
   if (!command || !command->frames)
      return std::nullopt;
   return command->frames(cdb);
}

// Returns the first rule that matches and counts it as fired. A rule whose count is used up is
// passed over, so a later rule for the same opcode can take its place. With a count of 2, the
// third matching command gets past it.
const FaultRule *take_fault(State &s, Cdb cdb)
{
   for (std::size_t i = 0; i < s.settings.faults.size(); ++i)
   {
      const FaultRule &rule = s.settings.faults[i];
      if (rule.opcode != cdb[0])
         continue;
      if (rule.count && s.faults_fired[i] >= *rule.count)
         continue;
      if (rule.lba)
      {
         const auto range = read_range(cdb);
         // The end is exclusive: a read of frames [100, 110) meets a rule for 109 but not one for
         // 110. A rule with an address never fires on a command that has no frame range.
         if (!range || *rule.lba < range->first || *rule.lba >= range->end)
            continue;
      }
      ++s.faults_fired[i];
      return &rule;
   }
   return nullptr;
}

// Where the allocation length of a command sits, for canned replies.
std::size_t allocation_length(const std::uint8_t *cdb, std::size_t fallback)
{
   const std::uint8_t opcode = cdb[0];
   // Tested before the opcode ranges, because INQUIRY is a 6-byte command with a two-byte length
   // in bytes 3 and 4, while the others below 0x20 are read from byte 4 alone.
   if (opcode == mmc::op::kInquiry)
      return be(cdb + 3, 2);
   if (opcode < 0x20)
      return cdb[4];
   if (opcode < 0x60)
      return be(cdb + 7, 2);
   return fallback;
}

const ReplyRule *find_reply(const State &s, const std::uint8_t *cdb)
{
   for (const ReplyRule &rule : s.settings.replies)
      if (rule.opcode == cdb[0] && (!rule.byte2 || *rule.byte2 == cdb[2]))
         return &rule;
   return nullptr;
}

// A command as long as on an ordinary drive (VDRIVE_TIMING=drive): the
// firmware's millisecond to take and answer it, and for a read that
// succeeds the mechanism's time; the drive is busy meanwhile, as a real
// one is. clock_nanosleep, not the drive's own nanosleep, which logs a
// program's sleeps and may skip them.
void keep_pace(Drive &drive, Cdb cdb, bool ok, std::chrono::steady_clock::time_point started)
{
   constexpr std::chrono::nanoseconds kCommandOverhead = std::chrono::milliseconds(1);
   std::chrono::nanoseconds time = kCommandOverhead;
   if (const auto range = ok ? read_range(cdb) : std::nullopt)
      time += drive.read_time(range->first, range->end);
   // Counted from the start of the command, so time already spent is taken off: 1 ms overhead plus
   // 20 ms of reading, with 5 ms gone, leaves 16 ms to wait.
   const auto wait = started + time - std::chrono::steady_clock::now();
   if (wait <= std::chrono::nanoseconds::zero())
      return;
   timespec until{};
   ::clock_gettime(CLOCK_MONOTONIC, &until);
   // The sum can pass one second and is carried over: 900000000 + 300000000 ns becomes one more
   // second and 200000000 ns.
   const std::int64_t ns = until.tv_nsec + wait.count();
   until.tv_sec += static_cast<time_t>(ns / 1000000000);
   until.tv_nsec = static_cast<long>(ns % 1000000000);
   // The deadline is absolute, so a signal that interrupts the sleep does not lengthen it; the
   // same call is simply made again.
   while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
   {}
}

} // namespace

// Logs a command turned down with an errno in the same columns as run_command(), without running
// it.
void log_refusal(int number, std::span<const std::uint8_t> cdb, std::uint32_t dxfer_len, int error)
{
   std::lock_guard guard(state_mutex());
   log_line(state(), "sg" + std::to_string(number) + "\t" + hex(cdb.data(), cdb.size()) + "\t" +
                        std::to_string(dxfer_len) + "\terrno " + errno_name(error) + "\n");
}

// Ends in one of three ways: an errno, a host error, or sense data from a fault rule or the drive.
// The lock is held throughout, pacing included, so commands run one at a time and no reload can
// delete the drive in use.
Completion run_command(int number, const Command &command)
{
   std::lock_guard guard(state_mutex());
   State &s = state();
   Completion done;
   Drive *drive =
      number >= 0 && number < kDriveCount ? s.drives[static_cast<std::size_t>(number)].get() : nullptr;
   // The line's start, built only when there is a log to write it to.
   const auto prefix = [&] {
      return "sg" + std::to_string(number) + "\t" + hex(command.cdb.data(), command.cdb.size()) + "\t" +
             std::to_string(command.dxfer_len) + "\t";
   };
   const auto fail_errno = [&](int error) {
      if (s.log_fd >= 0)
         log_line(s, prefix() + "errno " + errno_name(error) + "\n");
      done.error = error;
      return done;
   };
   if (!drive)
      return fail_errno(ENODEV); // the drive went away with a reload
   if (command.cdb.size() > kDeviceCdbLength)
   {
      // The ATAPI transport takes at most 16 command bytes; the host adapter
      // refuses longer ones before the drive sees them.
      done.host_error = true;
      if (s.log_fd >= 0)
         log_line(s, prefix() + "host 07\n");
      return done;
   }

   const auto started = std::chrono::steady_clock::now();
   // Zero-filled, so the code below can read fixed positions such as byte 8 even when the caller
   // sent only 6 bytes.
   std::array<std::uint8_t, kCdbCapacity> cdb{};
   std::copy(command.cdb.begin(), command.cdb.end(), cdb.begin());
   Response response;
   // A fault or canned reply bypasses the drive: execute() is not called, and keep_pace() adds no
   // delay.
   if (const FaultRule *fault = take_fault(s, cdb))
   {
      if (fault->error != 0)
         return fail_errno(fault->error);
      response.sense = fault->sense;
   }
   else if (const ReplyRule *reply = command.data_in ? find_reply(s, cdb.data()) : nullptr)
   {
      // The smallest of three limits wins: a 96-byte reply to a command that allows 36 bytes, with
      // a 64-byte buffer, copies 36.
      const std::size_t n = std::min(
         {reply->data.size(), allocation_length(cdb.data(), command.dxfer_len), command.data.size()});
      std::copy_n(reply->data.begin(), n, command.data.begin());
      response.data_in = n;
   }
   else
   {
      Request request{cdb, {}, {}};
      if (command.data_in)
         request.data_in = command.data;
      if (command.data_out)
         request.data_out = command.data;
      // A caller without a handle of its own has seen every change.
      std::uint32_t seen = command.medium_seen ? *command.medium_seen : drive->generation();
      response = drive->execute(request, seen);
      // Hands back what execute() left in seen, so the caller's next command starts from there.
      if (command.medium_seen)
         *command.medium_seen = seen;
      if (s.settings.paced)
         keep_pace(*drive, cdb, response.sense.ok(), started);
   }
   done.sense = response.sense;
   done.data_in = command.data_in ? response.data_in : 0;
   // Taken after keep_pace(), so the wait is included. The cast drops fractions: 1.9 ms is
   // reported as 1.
   done.duration = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
         .count());
   if (s.log_fd >= 0)
      log_line(s, prefix() + (response.sense.ok() ? std::string("ok") : sense_text(response.sense)) + "\n");
   return done;
}

// Returns a copy, which stays valid after the lock is released and after a reload.
Identification identification()
{
   std::lock_guard guard(state_mutex());
   return state().settings.identification;
}

unsigned settings_generation()
{
   std::lock_guard guard(state_mutex());
   state();
   return g_generation;
}

std::uint32_t medium_generation(int number)
{
   std::lock_guard guard(state_mutex());
   Drive *drive =
      number >= 0 && number < kDriveCount ? state().drives[static_cast<std::size_t>(number)].get() : nullptr;
   return drive ? drive->generation() : 0;
}

// SCSI peripheral types: 0x00 is a disk, 0x05 a CD/DVD device. A number without a drive also gives
// 0x05.
int device_type(int number)
{
   std::lock_guard guard(state_mutex());
   Drive *drive =
      number >= 0 && number < kDriveCount ? state().drives[static_cast<std::size_t>(number)].get() : nullptr;
   return drive && drive->is_disk() ? 0x00 : 0x05;
}

// The number goes in the top byte, where Linux keeps the host number in this answer, with id,
// channel and LUN zero: drive 3 gives 0x03000000 and 4. No state is read, so no lock is needed.
std::array<int, 2> scsi_idlun(int number)
{
   return {(number & 0xFF) << 24, number + 1};
}

// False also for a configured drive whose image could not be loaded.
bool drive_present(int number)
{
   if (number < 0 || number >= kDriveCount)
      return false;
   std::lock_guard guard(state_mutex());
   return state().drives[static_cast<std::size_t>(number)] != nullptr;
}

std::vector<int> drive_numbers()
{
   std::lock_guard guard(state_mutex());
   State &s = state();
   std::vector<int> numbers;
   for (int n = 0; n < kDriveCount; ++n)
      if (s.drives[static_cast<std::size_t>(n)])
         numbers.push_back(n);
   return numbers;
}

// Logs the sleep and tells the caller whether to skip it. Nanoseconds are padded to nine digits,
// so 1 s and 5000000 ns reads 1.005000000.
bool note_sleep(const timespec &request)
{
   std::lock_guard guard(state_mutex());
   State &s = state();
   char line[64];
   std::snprintf(line, sizeof line, "sleep\t%lld.%09ld\n", static_cast<long long>(request.tv_sec),
                 request.tv_nsec);
   log_line(s, line);
   return s.settings.nosleep;
}

// Waits for a running command to finish, since both take the lock. Drive pointers and references
// into the old State are invalid afterwards.
void reload()
{
   std::lock_guard guard(state_mutex());
   if (g_state)
   {
      if (g_state->log_fd >= 0)
         ::close(g_state->log_fd);
      delete g_state;
      // Must be null, or state() below would return the deleted State instead of building a new
      // one.
      g_state = nullptr;
   }
   ++g_generation;
   state(true);
}

} // namespace vdrive

// Exported under its plain C name, so a program can find it with dlsym, even in a build that hides
// symbols by default.
extern "C" __attribute__((visibility("default"))) void vdrive_reload(void)
{
   vdrive::reload();
}
