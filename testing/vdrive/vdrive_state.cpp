/*
 * Answers ioctl requests for up to ten virtual drives out of one process-wide State, built from
 * the environment the first time it is needed. A command passes the header checks, then gets its
 * outcome from a fault rule, a canned reply or the drive itself, in that order of preference. The
 * outcome goes into the caller's header and, when a log is open, onto one log line. Functions that
 * touch the State take the recursive lock before calling state(), and reload() replaces the State
 * under that same lock.
 */
#include "vdrive_state.h"

#include "cd_frames.h"
#include "mmc_drive.h"
#include "settings.h"
#include "vdrive.h"

#include <fcntl.h>
#include <scsi/sg.h>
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
constexpr unsigned kMaxCdbLength = 252;   // what the sg driver accepts
constexpr unsigned kDeviceCdbLength = 16; // what an ATAPI device takes
constexpr std::size_t kSenseLength = 18;
constexpr int kDxferUnknown = -5; // SG_DXFER_UNKNOWN of the kernel's sg.h
constexpr unsigned char kStatusCheckCondition = 0x02;
constexpr unsigned short kDriverSense = 0x08;
constexpr unsigned short kHostError = 0x07; // DID_ERROR

struct State
{
   Settings settings;
   std::array<std::unique_ptr<Drive>, kDriveCount> drives;
   // Runs parallel to settings.faults: entry i counts how often rule i has fired, so both must
   // keep the same size and order.
   std::vector<unsigned> faults_fired; // per rule of settings.faults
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

void report(const std::string &message)
{
   const std::string line = "vdrive: " + message + "\n";
   [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

const char *environment(const char *name)
{
   return std::getenv(name);
}

void load(State &s)
{
   // The environment is read here and not per command, so a changed variable has no effect until
   // reload().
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
            // The slot stays null, so drive_present() denies this drive and sg_io() answers
            // ENODEV, while the remaining drives still load.
            continue;
         }
         disc = std::move(opened.disc);
      }
      s.drives[static_cast<std::size_t>(d.number)] = std::make_unique<Drive>(d.kind, std::move(disc));
   }
   s.faults_fired.assign(s.settings.faults.size(), 0);
   if (!s.settings.log_path.empty())
   {
      s.log_fd = ::open(s.settings.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (s.log_fd < 0)
         report("VDRIVE_LOG: cannot open '" + s.settings.log_path + "': " + std::strerror(errno));
   }
}

State &state()
{
   // The caller must hold state_mutex(); nothing is locked here.
   if (!g_state)
   {
      // Stored before load() runs: a call that comes back through the interposers during loading
      // then finds this partly filled State instead of starting a second load.
      g_state = new State;
      load(*g_state);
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
   // The text takes 14 characters, as in "check 05/21/00", plus the terminator.
   char text[24];
   std::snprintf(text, sizeof text, "check %02X/%02X/%02X", s.key, s.asc, s.ascq);
   return text;
}

// Reads an n-byte big-endian number: the bytes 00 01 02 give 258. More than four bytes would push
// the first ones out of the result.
std::uint32_t be(const std::uint8_t *b, int n)
{
   std::uint32_t v = 0;
   for (int i = 0; i < n; ++i)
      v = (v << 8) | b[i];
   return v;
}

// The frames a read command covers, [first, end).
std::optional<std::pair<std::int64_t, std::int64_t>> read_range(const std::uint8_t *cdb)
{
   switch (cdb[0])
   {
   case 0xB9:
   { // READ CD MSF
      const std::int64_t start = cd::msf_to_lba(cdb[3], cdb[4], cdb[5]);
      const std::int64_t end = cd::msf_to_lba(cdb[6], cdb[7], cdb[8]);
      return std::pair{start, end};
   }
   case 0xBE:
   { // READ CD
      // The start address is signed in this command, so FF FF FF FF means frame -1 and not
      // 4294967295.
      const std::int64_t start = static_cast<std::int32_t>(be(cdb + 2, 4));
      return std::pair{start, start + be(cdb + 6, 3)};
   }
   case 0x28:
   { // READ(10)
      const std::int64_t start = be(cdb + 2, 4);
      return std::pair{start, start + be(cdb + 7, 2)};
   }
   case 0xA8:
   { // READ(12)
      const std::int64_t start = be(cdb + 2, 4);
      return std::pair{start, start + be(cdb + 6, 4)};
   }
   default:
      // Other opcodes have no frame range, so a fault rule with an lba never matches them.
      return std::nullopt;
   }
}

// Picks the first rule in settings order that fits and still has firings left. With a count of 2,
// the first two matching commands fail and the third falls through to later rules.
const FaultRule *take_fault(State &s, const std::uint8_t *cdb)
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
         // The end is exclusive: a read of 5 frames from 100 covers 100 to 104, so a rule for 105
         // does not match. A read that misses the frame is skipped before the counter, and uses up
         // no firing.
         if (!range || *rule.lba < range->first || *rule.lba >= range->second)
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
   // Opcode 12h is tested before the range below 20h, because its length has two bytes. A length
   // of 01 00 is 256; byte 4 alone would give 0.
   if (opcode == 0x12)
      return be(cdb + 3, 2);
   if (opcode < 0x20)
      return cdb[4];
   if (opcode < 0x60)
      return be(cdb + 7, 2);
   return fallback;
}

// The first matching rule wins, so a rule without byte2, which fits any third command byte, hides
// later rules for the same opcode.
const ReplyRule *find_reply(const State &s, const std::uint8_t *cdb)
{
   for (const ReplyRule &rule : s.settings.replies)
      if (rule.opcode == cdb[0] && (!rule.byte2 || *rule.byte2 == cdb[2]))
         return &rule;
   return nullptr;
}

bool valid_direction(int direction)
{
   return direction == SG_DXFER_NONE || direction == SG_DXFER_TO_DEV || direction == SG_DXFER_FROM_DEV ||
          direction == SG_DXFER_TO_FROM_DEV || direction == kDxferUnknown;
}

// The host's data area: one buffer, or a scatter list gathered into a copy.
class DataArea
{
public:
   // False when the area names memory that does not exist (EFAULT).
   bool attach(const sg_io_hdr_t &h)
   {
      // Only the pointer is kept, so the header must outlive this object and keep its list
      // unchanged until scatter() has run.
      h_ = &h;
      if (h.dxfer_direction == SG_DXFER_NONE || h.dxfer_len == 0)
         return true;
      if (!h.dxferp)
         return false;
      if (h.iovec_count == 0)
      {
         bytes_ = {static_cast<std::uint8_t *>(h.dxferp), h.dxfer_len};
         return true;
      }
      const auto *iov = static_cast<const sg_iovec_t *>(h.dxferp);
      std::size_t total = 0;
      for (unsigned i = 0; i < h.iovec_count; ++i)
      {
         if (iov[i].iov_len > 0 && !iov[i].iov_base)
            return false;
         total += iov[i].iov_len;
      }
      // The shorter of list and dxfer_len sets the size. Segments of 100 and 200 bytes with
      // dxfer_len 250 give a 250-byte copy, the second segment supplying 150; with dxfer_len 400
      // the copy has 300.
      copy_.assign(std::min<std::size_t>(total, h.dxfer_len), 0);
      std::size_t at = 0;
      for (unsigned i = 0; i < h.iovec_count && at < copy_.size(); ++i)
      {
         const std::size_t n = std::min(iov[i].iov_len, copy_.size() - at);
         std::memcpy(copy_.data() + at, iov[i].iov_base, n);
         at += n;
      }
      bytes_ = copy_;
      return true;
   }

   std::span<std::uint8_t> bytes() const { return bytes_; }

   // Hands `n` received bytes back to a scatter list.
   void scatter(std::size_t n) const
   {
      // A single buffer needs nothing here, since bytes() is that buffer and the data was written
      // straight into it.
      if (h_->iovec_count == 0 || copy_.empty())
         return;
      const auto *iov = static_cast<const sg_iovec_t *>(h_->dxferp);
      std::size_t at = 0;
      for (unsigned i = 0; i < h_->iovec_count && at < n; ++i)
      {
         // Fills the segments in list order and stops after n bytes: 120 bytes over segments of
         // 100 and 200 put 20 into the second and leave its rest untouched.
         const std::size_t k = std::min(iov[i].iov_len, n - at);
         std::memcpy(iov[i].iov_base, copy_.data() + at, k);
         at += k;
      }
   }

private:
   const sg_io_hdr_t *h_ = nullptr;
   std::vector<std::uint8_t> copy_;
   std::span<std::uint8_t> bytes_;
};

} // namespace

int sg_io(int number, void *header)
{
   // Held for the whole command: commands run one at a time, and a reload() from another thread
   // cannot delete the drive in use.
   std::lock_guard guard(state_mutex());
   State &s = state();
   auto *h = static_cast<sg_io_hdr_t *>(header);
   const std::string device = "sg" + std::to_string(number);
   std::string cdb_text;
   // Captures cdb_text by reference, so a failure met before the command bytes are read logs an
   // empty field for them.
   const auto fail_errno = [&](int error) {
      log_line(s, device + "\t" + cdb_text + "\t" + std::to_string(h ? h->dxfer_len : 0) + "\terrno " +
                     errno_name(error) + "\n");
      // Set after logging, because the write to the log may itself change errno.
      errno = error;
      return -1;
   };

   Drive *drive =
      number >= 0 && number < kDriveCount ? s.drives[static_cast<std::size_t>(number)].get() : nullptr;
   if (!h)
      return fail_errno(EFAULT);
   if (h->cmdp && h->cmd_len <= kMaxCdbLength)
      cdb_text = hex(h->cmdp, h->cmd_len);
   if (!drive)
      return fail_errno(ENODEV); // the drive went away with a reload
   if (h->interface_id != 'S')
      return fail_errno(ENOSYS);
   if (!h->cmdp || h->cmd_len < 6 || h->cmd_len > kMaxCdbLength)
      return fail_errno(EMSGSIZE);
   if (!valid_direction(h->dxfer_direction))
      return fail_errno(EINVAL);
   DataArea area;
   if (!area.attach(*h))
      return fail_errno(EFAULT);

   const auto started = std::chrono::steady_clock::now();
   h->status = 0;
   h->masked_status = 0;
   h->msg_status = 0;
   h->sb_len_wr = 0;
   h->host_status = 0;
   h->driver_status = 0;
   // Starts as if nothing was transferred; the host refusal below returns with this value, and a
   // finished command overwrites it.
   h->resid = static_cast<int>(h->dxfer_direction == SG_DXFER_NONE ? 0 : h->dxfer_len);
   h->info = SG_INFO_OK;
   h->duration = 0;

   const std::string prefix = device + "\t" + cdb_text + "\t" + std::to_string(h->dxfer_len) + "\t";
   if (h->cmd_len > kDeviceCdbLength)
   {
      // The ATAPI transport takes at most 16 command bytes; the host adapter
      // refuses longer ones before the drive sees them.
      h->host_status = kHostError;
      h->info = SG_INFO_CHECK;
      log_line(s, prefix + "host 07\n");
      // The ioctl itself succeeds here, and the caller learns of the refusal from host_status.
      // This covers lengths 17 to 252; longer commands already failed with EMSGSIZE.
      return 0;
   }
   // Zero-filled, so a 6-byte command can be examined by the helpers that look at later bytes,
   // such as read_range().
   std::array<std::uint8_t, kCdbCapacity> cdb{};
   std::memcpy(cdb.data(), h->cmdp, h->cmd_len);

   // The unknown and the two-way direction both count as data coming in.
   const bool data_in = h->dxfer_direction != SG_DXFER_NONE && h->dxfer_direction != SG_DXFER_TO_DEV;
   const bool data_out = h->dxfer_direction == SG_DXFER_TO_DEV;
   Response response;
   // A fault or canned reply answers in place of the drive, whose execute() is then not called. A
   // fault with an error number fails the ioctl; one without supplies sense data.
   if (const FaultRule *fault = take_fault(s, cdb.data()))
   {
      if (fault->error != 0)
         return fail_errno(fault->error);
      response.sense = fault->sense;
   }
   else if (const ReplyRule *reply = data_in ? find_reply(s, cdb.data()) : nullptr)
   {
      // The smallest of the three limits wins. A 48-byte reply to a command allowing 4 bytes, with
      // an 804-byte buffer, copies 4 and leaves a resid of 800.
      const std::size_t n =
         std::min({reply->data.size(), allocation_length(cdb.data(), h->dxfer_len), area.bytes().size()});
      std::copy_n(reply->data.begin(), n, area.bytes().begin());
      response.data_in = n;
   }
   else
   {
      Request request{cdb, {}, {}};
      if (data_in)
         request.data_in = area.bytes();
      if (data_out)
         request.data_out = area.bytes();
      response = drive->execute(request, s.settings.identification);
   }

   if (data_in)
   {
      area.scatter(response.data_in);
      h->resid = static_cast<int>(h->dxfer_len - response.data_in);
   }
   else if (data_out)
   {
      h->resid = 0;
   }
   h->duration = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
         .count());

   if (response.sense.ok())
   {
      log_line(s, prefix + "ok\n");
      return 0;
   }
   std::array<std::uint8_t, kSenseLength> sense{};
   sense[0] = 0x70;
   sense[2] = response.sense.key;
   // Ten more bytes follow the first eight, which makes the 18 of kSenseLength.
   sense[7] = 0x0A;
   sense[12] = response.sense.asc;
   sense[13] = response.sense.ascq;
   // The caller's sense buffer may be shorter, or have length 0; then the status is still
   // reported, with the sense cut to fit or left out.
   const std::size_t n = std::min<std::size_t>(h->mx_sb_len, kSenseLength);
   if (n > 0 && !h->sbp)
      return fail_errno(EFAULT);
   if (n > 0)
      std::memcpy(h->sbp, sense.data(), n);
   h->status = kStatusCheckCondition;
   // The same status shifted right by one, so 0x02 becomes 0x01.
   h->masked_status = kStatusCheckCondition >> 1;
   h->driver_status = kDriverSense;
   h->sb_len_wr = static_cast<unsigned char>(n);
   h->info = SG_INFO_CHECK;
   log_line(s, prefix + sense_text(response.sense) + "\n");
   return 0;
}

int sg_other_ioctl(int number, unsigned long request, void *arg)
{
   // Shared by the requests that answer through an int pointer; a null pointer gives EFAULT.
   const auto out_int = [&](int value) {
      if (!arg)
      {
         errno = EFAULT;
         return -1;
      }
      *static_cast<int *>(arg) = value;
      return 0;
   };
   switch (request)
   {
   case SG_GET_VERSION_NUM:
      return out_int(30536);
   case SG_EMULATED_HOST:
      return out_int(0);
   case SG_GET_RESERVED_SIZE:
      return out_int(32768);
   case SG_SET_RESERVED_SIZE:
   case SG_SET_TIMEOUT:
      if (!arg)
      {
         errno = EFAULT;
         return -1;
      }
      return 0;
   case SG_GET_TIMEOUT:
      return 60 * 100; // in clock ticks, as the driver returns it
   case SG_GET_SCSI_ID:
   {
      if (!arg)
      {
         errno = EFAULT;
         return -1;
      }
      std::lock_guard guard(state_mutex());
      Drive *drive = state().drives[static_cast<std::size_t>(number)].get();
      auto *id = static_cast<sg_scsi_id *>(arg);
      std::memset(id, 0, sizeof *id);
      id->scsi_id = number;
      // An empty slot reports 0x05 too, since 0x00 needs a present drive that is a disk.
      id->scsi_type = drive && drive->is_disk() ? 0x00 : 0x05;
      id->h_cmd_per_lun = 1;
      id->d_queue_depth = 1;
      return 0;
   }
   default:
      errno = ENOTTY;
      return -1;
   }
}

bool drive_present(int number)
{
   // Checked before the lock, so an out-of-range number does not cause the State to be built.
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

bool note_sleep(const timespec &request)
{
   std::lock_guard guard(state_mutex());
   State &s = state();
   char line[64];
   // The nanoseconds are padded to nine digits: 50 ms is logged as 0.050000000, where unpadded
   // digits would read as half a second.
   std::snprintf(line, sizeof line, "sleep\t%lld.%09ld\n", static_cast<long long>(request.tv_sec),
                 request.tv_nsec);
   log_line(s, line);
   return s.settings.nosleep;
}

void reload()
{
   std::lock_guard guard(state_mutex());
   if (g_state)
   {
      // State does not close its descriptor itself, so this must come before the delete.
      if (g_state->log_fd >= 0)
         ::close(g_state->log_fd);
      delete g_state;
      g_state = nullptr;
   }
   // With g_state null this builds a new State at once, so fault counters restart at zero and
   // image errors are reported now.
   state();
}

} // namespace vdrive

// C linkage and default visibility let code outside the library find this function by its plain
// name.
extern "C" __attribute__((visibility("default"))) void vdrive_reload(void)
{
   vdrive::reload();
}
