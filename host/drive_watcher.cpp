// The drive watcher: one poll a second on a descriptor of its own. A poll
// asks the drive with GET EVENT STATUS NOTIFICATION (polled, media class),
// as the kernel's CD-ROM layer does, and with TEST UNIT READY when the
// drive does not answer that usefully. Every reply is outside input: its
// completion fields are looked at, and only the bytes the drive says it
// sent are parsed.

#include "drive_watcher.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cdio/cdtext.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

namespace kovra_host {

namespace {

namespace op {
constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kGetEventStatus = 0x4A;
constexpr std::uint8_t kReadToc = 0x43;
} // namespace op

constexpr auto kPollInterval = std::chrono::seconds(1);
// A drive answers these three at once, from its controller, disc or no
// disc; waiting longer only holds up the destructor.
constexpr unsigned kCommandTimeoutMs = 2000;
// One command a poll, and one more after each unit attention or refusal
// it answers with: a drive may keep several unit attentions (a reset, then
// the medium change), and every one of them is news.
constexpr unsigned kMaxCommandsPerPoll = 3;

constexpr std::size_t kInquiryLength = 36; // the standard data every device has
constexpr std::uint8_t kCdDeviceType = 0x05;
constexpr std::size_t kSenseLength = 32;

// GET EVENT STATUS NOTIFICATION: the polled bit, the media class as the
// request's bit 4 and, in the reply, as notification class 4; the reply is
// a 4-byte header and one 4-byte media event descriptor.
constexpr std::uint8_t kPolled = 0x01;
constexpr std::uint8_t kMediaClass = 4;
constexpr std::uint8_t kMediaClassRequest = 1u << kMediaClass; // 10h
constexpr std::size_t kEventHeaderLength = 4;
constexpr std::size_t kEventLength = kEventHeaderLength + 4;
constexpr std::uint8_t kNoEventAvailable = 0x80; // NEA, header byte 2
constexpr std::uint8_t kClassMask = 0x07;
constexpr std::uint8_t kMediaPresent = 0x02; // media status byte
constexpr std::uint8_t kEventCodeMask = 0x0F;

enum class MediaEvent : std::uint8_t
{
   kNoChange = 0,
   kEjectRequest = 1,
   kNewMedia = 2,
   kMediaRemoval = 3,
   kMediumChanged = 4,
};

// SAM status (bits 1 to 5 of the status byte), sense keys, the host and
// driver codes the kernel puts into sg_io_hdr.
constexpr std::uint8_t kStatusMask = 0x3E;
constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kStatusConditionMet = 0x04;
constexpr std::uint16_t kHostOk = 0x00;
constexpr std::uint16_t kHostNoConnect = 0x01; // DID_NO_CONNECT: the device is gone
constexpr std::uint16_t kDriverCodeMask = 0x0F;
constexpr std::uint16_t kDriverSense = 0x08; // sense data came back; not an error

constexpr std::uint8_t kRecoveredError = 0x01;
constexpr std::uint8_t kNotReady = 0x02;
constexpr std::uint8_t kMediumError = 0x03;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kUnitAttention = 0x06;
constexpr std::uint8_t kAscNotReadyToReady = 0x28; // medium may have changed
constexpr std::uint8_t kAscResetOccurred = 0x29;   // power on, reset or bus device reset
constexpr std::uint8_t kAscMediumNotPresent = 0x3A;

using Cdb6 = std::array<std::uint8_t, 6>;
using Cdb10 = std::array<std::uint8_t, 10>;

constexpr Cdb6 test_unit_ready_cdb()
{
   return {op::kTestUnitReady, 0, 0, 0, 0, 0};
}

// The standard data (no EVPD page); the length's high byte is reserved on
// drives older than SPC-3, so it stays below 256.
constexpr Cdb6 inquiry_cdb(std::uint8_t allocation)
{
   return {op::kInquiry, 0, 0, 0, allocation, 0};
}

// Both 10-byte commands sent here read data in, its allocation length in
// bytes 7 and 8, most significant first.
constexpr Cdb10 data_in_cdb10(std::uint8_t opcode, std::uint16_t allocation)
{
   Cdb10 cdb{};
   cdb[0] = opcode;
   cdb[7] = static_cast<std::uint8_t>(allocation >> 8);
   cdb[8] = static_cast<std::uint8_t>(allocation & 0xFF);
   return cdb;
}

constexpr Cdb10 event_status_cdb(std::uint8_t class_request, std::uint16_t allocation)
{
   Cdb10 cdb = data_in_cdb10(op::kGetEventStatus, allocation);
   cdb[1] = kPolled;
   cdb[4] = class_request;
   return cdb;
}

// READ TOC/PMA/ATIP formats: the tracks (addresses as LBA, from the first
// track on), and the CD-TEXT packs of the lead-in.
constexpr std::uint8_t kTocFormatTracks = 0x00;
constexpr std::uint8_t kTocFormatCdText = 0x05;

constexpr Cdb10 read_toc_cdb(std::uint8_t format, std::uint16_t allocation)
{
   Cdb10 cdb = data_in_cdb10(op::kReadToc, allocation);
   cdb[2] = format;
   return cdb;
}

// A TOC of format 0: a 4-byte header and 8 bytes for each of up to 99
// tracks and the lead-out.
constexpr std::size_t kTocHeaderLength = 4;
constexpr std::size_t kTocDescriptorLength = 8;
constexpr std::size_t kTocLength = kTocHeaderLength + 100 * kTocDescriptorLength;
constexpr std::uint8_t kLeadOut = 0xAA;
// CD-TEXT: up to eight blocks (languages) of 256 packs of 18 bytes.
constexpr std::size_t kCdTextLength = kTocHeaderLength + 8 * 256 * 18;
constexpr std::uint8_t kDataTrack = 0x04; // CONTROL: the track holds data, not audio

[[nodiscard]] std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at)
{
   return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

[[nodiscard]] std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at)
{
   return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
          (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

struct Sense
{
   std::uint8_t key = 0;
   std::uint8_t asc = 0;
   std::uint8_t ascq = 0;
};

// Fixed (70h, 71h) or descriptor (72h, 73h) format; fields the drive did
// not send, by its additional length or by what was written, read as 0.
[[nodiscard]] std::optional<Sense> parse_sense(std::span<const std::uint8_t> s)
{
   if (s.empty())
      return std::nullopt;
   const std::uint8_t code = s[0] & 0x7F;
   Sense sense;
   if (code == 0x70 || code == 0x71)
   {
      if (s.size() < 3)
         return std::nullopt;
      if (s.size() >= 8)
         s = s.first(std::min<std::size_t>(s.size(), 8u + s[7]));
      sense.key = s[2] & 0x0F;
      sense.asc = s.size() > 12 ? s[12] : 0;
      sense.ascq = s.size() > 13 ? s[13] : 0;
      return sense;
   }
   if (code == 0x72 || code == 0x73)
   {
      if (s.size() < 2)
         return std::nullopt;
      sense.key = s[1] & 0x0F;
      sense.asc = s.size() > 2 ? s[2] : 0;
      sense.ascq = s.size() > 3 ? s[3] : 0;
      return sense;
   }
   return std::nullopt;
}

enum class Outcome
{
   kGood,   // the command completed; `data` holds what the drive sent
   kCheck,  // CHECK CONDITION; `sense` holds what the drive said
   kFailed, // no answer to go by: transport or driver error, busy, a check without sense
   kGone,   // the device is no longer there
};

struct Reply
{
   Outcome outcome = Outcome::kFailed;
   Sense sense;
   std::span<const std::uint8_t> data;
};

[[nodiscard]] Reply failed_ioctl(int error)
{
   // The sg driver's answer for a device detached under an open descriptor.
   if (error == ENODEV || error == ENXIO)
      return {Outcome::kGone, {}, {}};
   return {};
}

// What the kernel filled in after an SG_IO that returned 0. `buffer` is the
// data-in buffer given (empty for none), `sense` the sense buffer. The
// SG_INFO_CHECK bit of `info` only sums up the fields looked at here.
[[nodiscard]] Reply completion(const sg_io_hdr_t &h, std::span<const std::uint8_t> buffer,
                               std::span<const std::uint8_t> sense)
{
   if (h.host_status == kHostNoConnect)
      return {Outcome::kGone, {}, {}};
   if (h.host_status != kHostOk)
      return {};
   const unsigned driver = h.driver_status & kDriverCodeMask;
   if (driver != 0 && driver != kDriverSense)
      return {}; // a timeout, or the driver's own error
   // The driver derives masked_status from status; both or neither.
   if (h.masked_status != ((h.status >> 1) & 0x7F))
      return {};
   const std::uint8_t status = h.status & kStatusMask;
   if (status == kStatusCheckCondition)
   {
      const auto parsed = parse_sense(sense.first(std::min<std::size_t>(h.sb_len_wr, sense.size())));
      if (!parsed)
         return {};
      return {Outcome::kCheck, *parsed, {}};
   }
   if (status != kStatusGood && status != kStatusConditionMet)
      return {}; // busy, reservation conflict, task set full, aborted
   if (buffer.empty())
      return {Outcome::kGood, {}, {}};
   if (h.resid < 0 || static_cast<std::size_t>(h.resid) > buffer.size())
      return {};
   return {Outcome::kGood, {}, buffer.first(buffer.size() - static_cast<std::size_t>(h.resid))};
}

// One command, data-in into `buffer` or none when it is empty.
[[nodiscard]] Reply send_command(int fd, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> buffer)
{
   std::array<std::uint8_t, kSenseLength> sense{};
   sg_io_hdr_t h{};
   h.interface_id = 'S';
   h.dxfer_direction = buffer.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
   h.cmd_len = static_cast<unsigned char>(cdb.size());
   h.cmdp = const_cast<std::uint8_t *>(cdb.data());
   h.dxfer_len = static_cast<unsigned>(buffer.size());
   h.dxferp = buffer.empty() ? nullptr : buffer.data();
   h.mx_sb_len = static_cast<unsigned char>(sense.size());
   h.sbp = sense.data();
   h.timeout = kCommandTimeoutMs;
   if (ioctl(fd, SG_IO, &h) != 0)
      return failed_ioctl(errno);
   return completion(h, buffer, sense);
}

// The peripheral device type of the standard INQUIRY data; nothing for a
// reply too short to tell, or a device that is not connected (peripheral
// qualifier other than 0).
[[nodiscard]] std::optional<std::uint8_t> device_type(std::span<const std::uint8_t> inquiry)
{
   if (inquiry.empty() || (inquiry[0] >> 5) != 0)
      return std::nullopt;
   return inquiry[0] & 0x1F;
}

struct TocSummary
{
   unsigned audio = 0;                  // audio tracks
   std::optional<std::uint32_t> frames; // from the first track's start to the lead-out
};

// The audio tracks and the length a format-0 TOC gives (addresses as
// LBA); nothing for a reply that lists no track. Only the descriptors the
// TOC data length covers count.
[[nodiscard]] std::optional<TocSummary> summarize_toc(std::span<const std::uint8_t> toc)
{
   if (toc.size() < kTocHeaderLength)
      return std::nullopt;
   const std::size_t length = std::min<std::size_t>(toc.size(), std::size_t(be16(toc, 0)) + 2);
   unsigned tracks = 0;
   TocSummary summary;
   std::optional<std::uint32_t> first;
   std::optional<std::uint32_t> lead_out;
   for (std::size_t at = kTocHeaderLength; at + kTocDescriptorLength <= length; at += kTocDescriptorLength)
   {
      const std::uint8_t control = toc[at + 1] & 0x0F;
      const std::uint32_t lba = be32(toc, at + 4);
      if (toc[at + 2] == kLeadOut)
      {
         lead_out = lba;
         continue;
      }
      if (!first)
         first = lba;
      tracks++;
      if ((control & kDataTrack) == 0)
         summary.audio++;
   }
   if (tracks == 0)
      return std::nullopt;
   if (lead_out && *lead_out >= *first)
      summary.frames = *lead_out - *first;
   return summary;
}

struct MediaStatus
{
   bool present = false;
   MediaEvent event = MediaEvent::kNoChange;
};

// The media event descriptor of a polled GESN reply; nothing when the
// reply carries none: too short (by the bytes sent or by its own length
// field), no event available, another class, or no media class at all.
[[nodiscard]] std::optional<MediaStatus> parse_media_status(std::span<const std::uint8_t> reply)
{
   if (reply.size() < kEventLength)
      return std::nullopt;
   // The event data length counts the bytes after the length field itself.
   if (be16(reply, 0) < kEventLength - 2)
      return std::nullopt;
   const std::uint8_t header = reply[2];
   if ((header & kNoEventAvailable) != 0 || (header & kClassMask) != kMediaClass)
      return std::nullopt;
   if ((reply[3] & kMediaClassRequest) == 0)
      return std::nullopt; // the supported classes leave out the one it claims to report
   const auto descriptor = reply.subspan(kEventHeaderLength);
   return MediaStatus{(descriptor[1] & kMediaPresent) != 0,
                      static_cast<MediaEvent>(descriptor[0] & kEventCodeMask)};
}

enum class Medium
{
   kUnknown,
   kAbsent,
   kPresent,
   kGone, // the device went away while it was being asked
};

enum class Then
{
   kDone,
   kAskAgain,         // the same command once more: this answer told of a change, not of the medium
   kAskTestUnitReady, // GESN gave nothing to go by: TEST UNIT READY instead
};

struct Answer
{
   Medium medium = Medium::kUnknown;
   bool changed = false; // the drive said its medium (may have) changed
   Then then = Then::kDone;
};

[[nodiscard]] bool medium_may_have_changed(const Sense &s)
{
   return s.key == kUnitAttention && (s.asc == kAscNotReadyToReady || s.asc == kAscResetOccurred);
}

// What a CHECK CONDITION to TEST UNIT READY says of the medium, first
// matching rule; like the kernel's sr driver, any NOT READY but "medium
// not present" means a disc is in the drive. So a disc still spinning up
// (02/04/01), one the drive cannot read (02/30/xx) and one with read
// errors count as a disc: it is in the tray, and the player finds out for
// itself whether it plays.
struct SenseRule
{
   std::uint8_t key;
   int asc; // kAnyAsc: every one
   Answer answer;
};
constexpr int kAnyAsc = -1;
constexpr std::array<SenseRule, 7> kTestUnitReadyRules = {{
   // Not ready to ready: a disc was loaded (another one, perhaps).
   {kUnitAttention, kAscNotReadyToReady, {Medium::kPresent, true, Then::kDone}},
   // Reset: anything may have happened to the tray meanwhile; the next answer tells.
   {kUnitAttention, kAscResetOccurred, {Medium::kUnknown, true, Then::kAskAgain}},
   // Mode parameters changed, an operator request and the rest: none about the disc.
   {kUnitAttention, kAnyAsc, {Medium::kUnknown, false, Then::kAskAgain}},
   {kNotReady, kAscMediumNotPresent, {Medium::kAbsent, false, Then::kDone}},
   {kNotReady, kAnyAsc, {Medium::kPresent, false, Then::kDone}},
   {kMediumError, kAnyAsc, {Medium::kPresent, false, Then::kDone}},
   {kRecoveredError, kAnyAsc, {Medium::kPresent, false, Then::kDone}},
}};

[[nodiscard]] Answer test_unit_ready_answer(const Sense &s)
{
   for (const SenseRule &rule : kTestUnitReadyRules)
      if (rule.key == s.key && (rule.asc == kAnyAsc || rule.asc == s.asc))
         return rule.answer;
   return {}; // an illegal request, a hardware error: nothing to go by
}

// The conditions a failed open() means.
struct OpenError
{
   int error;
   DriveCondition condition;
};
constexpr std::array<OpenError, 6> kOpenErrors = {{
   {ENOENT, DriveCondition::kNoDevice},
   {ENXIO, DriveCondition::kNoDevice}, // a node without a device behind it
   {ENODEV, DriveCondition::kNoDevice},
   {ENOTDIR, DriveCondition::kNoDevice},
   {EACCES, DriveCondition::kNoAccess},
   {EPERM, DriveCondition::kNoAccess},
}};

[[nodiscard]] DriveCondition open_failure(int error)
{
   for (const OpenError &e : kOpenErrors)
      if (e.error == error)
         return e.condition;
   return DriveCondition::kUnknown; // EBUSY (another program holds it with O_EXCL), EMFILE, ...
}

class UniqueFd
{
public:
   UniqueFd() = default;
   explicit UniqueFd(int fd) : fd_(fd) {}
   ~UniqueFd() { reset(); }
   UniqueFd(const UniqueFd &) = delete;
   UniqueFd &operator=(const UniqueFd &) = delete;
   UniqueFd &operator=(UniqueFd &&other) noexcept
   {
      std::swap(fd_, other.fd_);
      return *this;
   }
   void reset()
   {
      if (fd_ >= 0)
         ::close(fd_);
      fd_ = -1;
   }
   [[nodiscard]] int get() const { return fd_; }
   [[nodiscard]] bool valid() const { return fd_ >= 0; }

private:
   int fd_ = -1;
};

struct Observation
{
   DriveCondition condition = DriveCondition::kUnknown;
   bool new_medium = false; // the drive reported a medium change and a disc is there
};

// The watcher thread's view of the device: its descriptor, what kind of
// device it is and which command tells of the medium.
class DriveProbe
{
public:
   explicit DriveProbe(std::string path) : path_(std::move(path)) {}

   [[nodiscard]] Observation poll()
   {
      if (fd_.valid() && !same_device())
         fd_.reset();
      if (!fd_.valid())
      {
         if (const auto failed = attach())
            return {*failed, false};
      }
      if (device_type_ != kCdDeviceType)
         return {DriveCondition::kNotCdDrive, false};
      const Answer answer = ask_medium();
      change_pending_ = change_pending_ || answer.changed;
      switch (answer.medium)
      {
      case Medium::kGone:
         fd_.reset();
         change_pending_ = false;
         return {DriveCondition::kNoDevice, false};
      case Medium::kAbsent:
         change_pending_ = false;
         return {DriveCondition::kNoDisc, false};
      case Medium::kPresent:
         return {DriveCondition::kDisc, std::exchange(change_pending_, false)};
      case Medium::kUnknown:
         break;
      }
      return {DriveCondition::kUnknown, false}; // a change heard of waits for the medium to be known
   }

   // The audio tracks and the length of the disc in the drive, from its
   // table of contents; nothing when the drive cannot tell yet.
   [[nodiscard]] std::optional<TocSummary> table_of_contents()
   {
      if (!fd_.valid())
         return std::nullopt;
      std::array<std::uint8_t, kTocLength> toc{};
      const Reply reply = read_toc(kTocFormatTracks, toc);
      if (reply.outcome != Outcome::kGood)
         return std::nullopt;
      return summarize_toc(reply.data);
   }

   // The disc's CD-TEXT: its title and performer, empty when it has none
   // (a drive refuses the request for a disc without); nothing when the
   // drive could not tell now. The packs are decoded by libcdio's reader.
   [[nodiscard]] std::optional<DiscText> disc_text()
   {
      DiscText text;
      if (!fd_.valid())
         return std::nullopt;
      std::vector<std::uint8_t> packs(kCdTextLength);
      const Reply reply = read_toc(kTocFormatCdText, packs);
      if (reply.outcome == Outcome::kCheck && reply.sense.key == kIllegalRequest)
         return text;
      if (reply.outcome != Outcome::kGood)
         return std::nullopt;
      if (reply.data.size() <= kTocHeaderLength)
         return text;
      const std::size_t length =
         std::min<std::size_t>(reply.data.size(), std::size_t(be16(reply.data, 0)) + 2);
      if (length <= kTocHeaderLength)
         return text;
      cdtext_t *decoded = cdtext_init();
      if (!decoded)
         return text;
      if (cdtext_data_init(decoded, packs.data() + kTocHeaderLength, length - kTocHeaderLength) == 0)
      {
         const char *title = cdtext_get_const(decoded, CDTEXT_FIELD_TITLE, 0);
         const char *performer = cdtext_get_const(decoded, CDTEXT_FIELD_PERFORMER, 0);
         text.title = title ? title : "";
         text.performer = performer ? performer : "";
      }
      cdtext_destroy(decoded);
      return text;
   }

private:
   // READ TOC/PMA/ATIP of a format into `into`. The change that brought the
   // disc reaches this descriptor as a unit attention (GESN lets it pass
   // by); the command is asked again once, and then answered.
   [[nodiscard]] Reply read_toc(std::uint8_t format, std::span<std::uint8_t> into)
   {
      const Cdb10 cdb = read_toc_cdb(format, static_cast<std::uint16_t>(into.size()));
      const Reply reply = send_command(fd_.get(), cdb, into);
      if (reply.outcome == Outcome::kCheck && reply.sense.key == kUnitAttention)
         return send_command(fd_.get(), cdb, into);
      return reply;
   }

   // Opens the node and asks what it is: the condition to report when no
   // disc can be watched through it, nothing for a CD drive.
   [[nodiscard]] std::optional<DriveCondition> attach()
   {
      int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      // A reader of the node may still send these three commands: the
      // kernel lets read-only descriptors pass commands that change nothing.
      if (fd < 0 && (errno == EACCES || errno == EPERM))
         fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0)
         return open_failure(errno);
      fd_ = UniqueFd(fd);
      std::array<std::uint8_t, kInquiryLength> inquiry{};
      const Reply reply = send_command(fd, inquiry_cdb(kInquiryLength), inquiry);
      const auto type = reply.outcome == Outcome::kGood ? device_type(reply.data) : std::nullopt;
      if (!type)
      {
         // Asked again with the next poll, on a fresh open.
         fd_.reset();
         return reply.outcome == Outcome::kGone ? DriveCondition::kNoDevice : DriveCondition::kUnknown;
      }
      device_type_ = *type;
      events_ = true;
      change_pending_ = false;
      if (device_type_ != kCdDeviceType)
         return DriveCondition::kNotCdDrive; // kept open, and sent nothing: same_device() tells when it goes
      return std::nullopt;
   }

   // Whether the descriptor still reaches the device INQUIRY described: the
   // driver answers ENODEV for one unplugged, and a device plugged in under
   // the number since is another one. Nothing is sent to the device.
   [[nodiscard]] bool same_device() const
   {
      sg_scsi_id id{};
      return ::ioctl(fd_.get(), SG_GET_SCSI_ID, &id) == 0 && id.scsi_type == device_type_;
   }

   [[nodiscard]] Answer ask_medium()
   {
      bool events = events_;
      bool changed = false;
      for (unsigned asked = 0; asked < kMaxCommandsPerPoll; ++asked)
      {
         const Answer a = events ? ask_event_status() : ask_test_unit_ready();
         changed = changed || a.changed;
         if (a.then == Then::kDone)
            return {a.medium, changed, Then::kDone};
         if (a.then == Then::kAskTestUnitReady)
            events = false;
      }
      return {Medium::kUnknown, changed, Then::kDone};
   }

   [[nodiscard]] Answer ask_event_status()
   {
      std::array<std::uint8_t, kEventLength> reply_bytes{};
      const Reply reply =
         send_command(fd_.get(), event_status_cdb(kMediaClassRequest, kEventLength), reply_bytes);
      switch (reply.outcome)
      {
      case Outcome::kGone:
         return {Medium::kGone, false, Then::kDone};
      case Outcome::kFailed:
         return {};
      case Outcome::kCheck:
         if (reply.sense.key == kIllegalRequest)
         {
            // Not offered (05/20/00), or not in polled mode (05/24/00).
            events_ = false;
            return {Medium::kUnknown, false, Then::kAskTestUnitReady};
         }
         // MMC lets GESN pass a unit attention by; some drives report it all the same.
         if (reply.sense.key == kUnitAttention)
            return {Medium::kUnknown, medium_may_have_changed(reply.sense), Then::kAskAgain};
         return {Medium::kUnknown, false, Then::kAskTestUnitReady};
      case Outcome::kGood:
         break;
      }
      const auto status = parse_media_status(reply.data);
      if (!status)
      {
         // A polled media class request always has a descriptor to give; a
         // drive that gives none does not keep track of its medium this way.
         events_ = false;
         return {Medium::kUnknown, false, Then::kAskTestUnitReady};
      }
      // A removal reported while a disc is there: it was taken out and one
      // put in since the last poll, the drive keeping the older event.
      const bool changed = status->event == MediaEvent::kNewMedia ||
                           status->event == MediaEvent::kMediumChanged ||
                           (status->event == MediaEvent::kMediaRemoval && status->present);
      return {status->present ? Medium::kPresent : Medium::kAbsent, changed, Then::kDone};
   }

   [[nodiscard]] Answer ask_test_unit_ready()
   {
      const Reply reply = send_command(fd_.get(), test_unit_ready_cdb(), {});
      switch (reply.outcome)
      {
      case Outcome::kGone:
         return {Medium::kGone, false, Then::kDone};
      case Outcome::kFailed:
         return {};
      case Outcome::kGood:
         return {Medium::kPresent, false, Then::kDone};
      case Outcome::kCheck:
         break;
      }
      return test_unit_ready_answer(reply.sense);
   }

   const std::string path_;
   UniqueFd fd_;
   int device_type_ = -1;        // INQUIRY's peripheral device type
   bool events_ = true;          // GESN answers with the media status
   bool change_pending_ = false; // a change heard of while the medium was not known
};

constexpr std::array<std::string_view, 6> kConditionNames = {
   "unknown", "no device", "no access", "not a CD drive", "no disc", "disc",
};

} // namespace

std::string_view condition_name(DriveCondition condition)
{
   const auto index = static_cast<std::size_t>(condition);
   return index < kConditionNames.size() ? kConditionNames[index] : "unknown";
}

std::unique_ptr<DriveWatcher> DriveWatcher::start(int number, Callback on_change)
{
   if (number < 0)
      return nullptr;
   std::unique_ptr<DriveWatcher> watcher(
      new DriveWatcher("/dev/sg" + std::to_string(number), std::move(on_change)));
   try
   {
      watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
   }
   catch (const std::system_error &)
   {
      return nullptr;
   }
   return watcher;
}

DriveWatcher::DriveWatcher(std::string device, Callback on_change)
   : device_(std::move(device)), on_change_(std::move(on_change))
{
   report_.device = device_;
}

DriveWatcher::~DriveWatcher()
{
   {
      std::lock_guard lock(mutex_);
      stopping_ = true;
   }
   wake_.notify_all();
   if (thread_.joinable())
      thread_.join();
}

DriveReport DriveWatcher::current() const
{
   std::lock_guard lock(mutex_);
   return report_;
}

void DriveWatcher::run()
{
   DriveProbe probe(device_);
   DriveReport report = current();
   // Whether the last known answer had a disc in the drive; an answer that
   // could not be read leaves it as it was.
   bool disc_known = false;
   bool text_read = false; // the disc's CD-TEXT was asked for and answered
   bool first = true;
   for (;;)
   {
      const auto started = std::chrono::steady_clock::now();
      const Observation seen = probe.poll();
      const DriveReport before = report;
      const bool disc = seen.condition == DriveCondition::kDisc;
      const bool new_disc = disc && (!disc_known || seen.new_medium);
      // What was read of a disc goes with it: another disc is read afresh,
      // and a drive known to hold none has nothing to tell.
      if (new_disc || (!disc && seen.condition != DriveCondition::kUnknown))
      {
         report.audio_tracks.reset();
         report.disc_frames.reset();
         report.text = {};
         text_read = false;
      }
      if (new_disc)
         ++report.disc_generation;
      if (seen.condition != DriveCondition::kUnknown)
         disc_known = disc;
      report.condition = seen.condition;
      // The table of contents once for each disc, asked again each poll
      // until the drive can tell (a disc still spinning up).
      if (disc && !report.audio_tracks)
         if (const auto toc = probe.table_of_contents())
         {
            report.audio_tracks = toc->audio;
            report.disc_frames = toc->frames;
         }
      if (disc && report.audio_tracks && !text_read)
         if (const auto text = probe.disc_text())
         {
            report.text = *text;
            text_read = true;
         }
      {
         std::lock_guard lock(mutex_);
         report_ = report;
      }
      if ((first || report != before) && on_change_)
         on_change_(report);
      first = false;

      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, started + kPollInterval, [this] { return stopping_; }))
         return;
   }
}

} // namespace kovra_host
