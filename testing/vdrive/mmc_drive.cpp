#include "mmc_drive.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vdrive {
namespace {

namespace op {
constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kStartStopUnit = 0x1B;
constexpr std::uint8_t kPreventAllow = 0x1E;
constexpr std::uint8_t kReadCapacity = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kReadToc = 0x43;
constexpr std::uint8_t kGetConfiguration = 0x46;
constexpr std::uint8_t kReadDiscInformation = 0x51;
constexpr std::uint8_t kReadTrackInformation = 0x52;
constexpr std::uint8_t kModeSelect10 = 0x55;
constexpr std::uint8_t kModeSense10 = 0x5A;
constexpr std::uint8_t kReadCdMsf = 0xB9;
constexpr std::uint8_t kSetCdSpeed = 0xBB;
constexpr std::uint8_t kReadCd = 0xBE;
}  // namespace op

namespace sense {
constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
constexpr Sense kInvalidField{0x05, 0x24, 0x00};
constexpr Sense kInvalidParameter{0x05, 0x26, 0x00};
constexpr Sense kParameterLength{0x05, 0x1A, 0x00};
constexpr Sense kSavingNotSupported{0x05, 0x39, 0x00};
constexpr Sense kIllegalMode{0x05, 0x64, 0x00};
constexpr Sense kRemovalPrevented{0x05, 0x53, 0x02};
constexpr Sense kUnrecoveredRead{0x03, 0x11, 0x00};
constexpr Sense kNoMediumTrayClosed{0x02, 0x3A, 0x01};
constexpr Sense kNoMediumTrayOpen{0x02, 0x3A, 0x02};
}  // namespace sense

constexpr std::uint8_t kCdDrive = 0x05;
constexpr std::uint8_t kDisk = 0x00;

// Group time-outs of the Timeout and Protect page, in seconds.
constexpr std::uint16_t kGroup1Timeout = 20;
constexpr std::uint16_t kGroup2Timeout = 40;
constexpr std::uint16_t kGroup3Timeout = 60;

constexpr std::uint16_t kProfileCdRom = 0x0008;
constexpr std::uint16_t kProfileCdR = 0x0009;

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A response under construction: big-endian fields appended in order.
class Bytes {
 public:
  Bytes& u8(unsigned v) {
    data_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& zeros(std::size_t n) {
    data_.insert(data_.end(), n, 0);
    return *this;
  }
  Bytes& raw(std::span<const std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  void put16(std::size_t at, unsigned v) {
    data_[at] = static_cast<std::uint8_t>(v >> 8);
    data_[at + 1] = static_cast<std::uint8_t>(v);
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xFFFF);
  }
  std::size_t size() const { return data_.size(); }
  std::span<const std::uint8_t> view() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// The drive returns at most the allocation length, and the host's buffer
// takes at most its own size.
Response deliver(std::span<const std::uint8_t> bytes, std::size_t allocation, std::span<std::uint8_t> out) {
  const std::size_t n = std::min({bytes.size(), allocation, out.size()});
  std::copy_n(bytes.begin(), n, out.begin());
  return {Sense{}, n};
}

Response fail(Sense s) { return {s, 0}; }

cd::Msf lba_to_msf(std::int64_t lba) {
  return cd::frames_to_msf(static_cast<std::uint32_t>(lba + cd::kMsfOffset));
}

Bytes& address(Bytes& b, std::int64_t lba, bool msf) {
  if (!msf) return b.u32(static_cast<std::uint32_t>(lba));
  const cd::Msf m = lba_to_msf(lba);
  return b.u8(0).u8(m.min).u8(m.sec).u8(m.frame);
}

// Bytes per frame and the fields of a READ CD transfer, byte 9 of the CDB.
struct FrameFields {
  bool sync;
  unsigned headers;  // 0 none, 1 header, 2 sub-header, 3 all
  bool user;
  bool edc;
  unsigned c2;       // 0 none, 1 C2 pointers (294 bytes), 2 with block error byte (296)
};

FrameFields decode_fields(std::uint8_t byte9) {
  return {(byte9 & 0x80) != 0, (byte9 >> 5) & 3u, (byte9 & 0x10) != 0, (byte9 & 0x08) != 0, (byte9 >> 1) & 3u};
}

// Appends the selected parts of one raw frame of `track` to `out`.
void compose_frame(const Track& track, std::span<const std::uint8_t, cd::kFrameSize> raw, const FrameFields& f,
                   std::vector<std::uint8_t>& out) {
  const auto put = [&](std::size_t from, std::size_t n) { out.insert(out.end(), raw.begin() + from, raw.begin() + from + n); };
  if (track.audio()) {
    // CD-DA has no sync, headers or EDC: any selection with user data is the whole frame.
    if (f.user) put(0, cd::kFrameSize);
  } else {
    constexpr std::size_t kHeader = cd::kSyncSize;
    constexpr std::size_t kUser = cd::kSyncSize + cd::kHeaderSize;
    if (f.sync) put(0, cd::kSyncSize);
    if (f.headers & 1) put(kHeader, cd::kHeaderSize);
    if (track.mode == 1) {
      if (f.user) put(kUser, cd::kMode1UserSize);
      if (f.edc) put(kUser + cd::kMode1UserSize, cd::kFrameSize - kUser - cd::kMode1UserSize);
    } else {
      if (f.user) put(kUser, cd::kMode2UserSize);
    }
  }
  if (f.c2 == 1) out.insert(out.end(), 294, 0);
  if (f.c2 == 2) out.insert(out.end(), 296, 0);
}

// Expected sector type, byte 1 bits 4-2: does the track's frames qualify?
std::optional<bool> sector_type_matches(std::uint8_t byte1, const Track& track) {
  switch ((byte1 >> 2) & 7) {
    case 0: return true;
    case 1: return track.audio();
    case 2: return track.mode == 1;
    case 3:
    case 4:
    case 5: return track.mode == 2;
    default: return std::nullopt;
  }
}

}  // namespace

Drive::Drive(DriveKind kind, std::unique_ptr<Disc> disc)
    : kind_(kind), disc_(std::move(disc)), loaded_(disc_ != nullptr) {}

Response Drive::not_ready() const { return fail(tray_open_ ? sense::kNoMediumTrayOpen : sense::kNoMediumTrayClosed); }

Response Drive::execute(const Request& r, const Identification& id) {
  if (r.cdb[0] == op::kRequestSense) return request_sense(r);
  // INQUIRY leaves a pending condition for the command that asks for it.
  if (r.cdb[0] == op::kInquiry) {
    Response response = inquiry(r, id);
    if (!response.sense.ok()) pending_ = response.sense;
    return response;
  }
  Response response = dispatch(r);
  pending_ = response.sense;
  return response;
}

Response Drive::dispatch(const Request& r) {
  const std::uint8_t opcode = r.cdb[0];
  if (opcode == op::kTestUnitReady) return kind_ == DriveKind::kDisk || loaded_ ? Response{} : not_ready();
  if (kind_ == DriveKind::kDisk) return fail(sense::kInvalidOpcode);

  switch (opcode) {
    case op::kStartStopUnit: return start_stop(r);
    case op::kPreventAllow: return prevent_allow(r);
    case op::kModeSense10: return mode_sense(r);
    case op::kModeSelect10: return mode_select(r);
    case op::kGetConfiguration: return get_configuration(r);
    case op::kSetCdSpeed: return {};
    default: break;
  }

  const bool reads_medium = opcode == op::kReadToc || opcode == op::kReadTrackInformation ||
                            opcode == op::kReadDiscInformation || opcode == op::kReadCapacity ||
                            opcode == op::kRead10 || opcode == op::kReadCdMsf || opcode == op::kReadCd;
  if (!reads_medium) return fail(sense::kInvalidOpcode);
  if (!loaded_) return not_ready();

  switch (opcode) {
    case op::kReadToc: return read_toc(r);
    case op::kReadTrackInformation: return read_track_information(r);
    case op::kReadDiscInformation: return read_disc_information(r);
    case op::kReadCapacity: return read_capacity(r);
    case op::kRead10: return read10(r);
    case op::kReadCdMsf: {
      const auto& c = r.cdb;
      if (c[4] > 59 || c[5] > 74 || c[7] > 59 || c[8] > 74) return fail(sense::kInvalidField);
      const std::int64_t start = std::int64_t{cd::msf_to_frames(c[3], c[4], c[5])} - cd::kMsfOffset;
      const std::int64_t end = std::int64_t{cd::msf_to_frames(c[6], c[7], c[8])} - cd::kMsfOffset;
      if (end < start) return fail(sense::kLbaOutOfRange);
      return read_cd(r, start, end - start);
    }
    case op::kReadCd: {
      const std::int64_t start = static_cast<std::int32_t>(be32(r.cdb, 2));
      const std::int64_t count = (std::int64_t{r.cdb[6]} << 16) | (r.cdb[7] << 8) | r.cdb[8];
      return read_cd(r, start, count);
    }
  }
  return fail(sense::kInvalidOpcode);
}

Response Drive::inquiry(const Request& r, const Identification& id) {
  // EVPD pages and the obsolete CmdDt are not offered.
  if ((r.cdb[1] & 0x03) != 0 || r.cdb[2] != 0) return fail(sense::kInvalidField);
  const std::size_t allocation = be16(r.cdb, 3);
  Bytes b;
  b.u8(kind_ == DriveKind::kDisk ? kDisk : kCdDrive)
      .u8(0x80)   // removable medium
      .u8(0x05)   // SPC-3
      .u8(0x02)   // response data format 2
      .u8(31)     // additional length: 36 bytes in all
      .u8(0).u8(0).u8(0);
  b.raw({reinterpret_cast<const std::uint8_t*>(id.vendor.data()), id.vendor.size()});
  b.raw({reinterpret_cast<const std::uint8_t*>(id.product.data()), id.product.size()});
  b.raw({reinterpret_cast<const std::uint8_t*>(id.revision.data()), id.revision.size()});
  return deliver(b.view(), allocation, r.data_in);
}

Response Drive::request_sense(const Request& r) {
  // Without a pending condition the drive reports its present state.
  Sense s = pending_;
  if (s.ok() && kind_ != DriveKind::kDisk && !loaded_) s = not_ready().sense;
  pending_ = {};
  Bytes b;
  b.u8(0x70).u8(0).u8(s.key).zeros(4).u8(0x0A).zeros(4).u8(s.asc).u8(s.ascq).zeros(4);
  return deliver(b.view(), r.cdb[4], r.data_in);
}

Response Drive::start_stop(const Request& r) {
  const std::uint8_t b4 = r.cdb[4];
  if ((b4 >> 4) != 0) return {};  // a power condition: no tray or spindle change
  const bool load_eject = b4 & 0x02;
  const bool start = b4 & 0x01;
  if (!load_eject) return {};  // spin up or down: nothing the host can see
  if (start) {
    tray_open_ = false;
    loaded_ = disc_ != nullptr;
    return {};
  }
  if (prevent_ || persistent_) return fail(sense::kRemovalPrevented);
  tray_open_ = true;
  loaded_ = false;
  return {};
}

Response Drive::prevent_allow(const Request& r) {
  const bool prevent = r.cdb[4] & 0x01;
  const bool persistent = r.cdb[4] & 0x02;
  if (persistent) {
    persistent_ = prevent;
  } else {
    prevent_ = prevent;
  }
  return {};
}

Response Drive::read_toc(const Request& r) {
  const bool msf = r.cdb[1] & 0x02;
  const unsigned format = r.cdb[2] & 0x0F;
  const std::uint8_t number = r.cdb[6];
  const std::size_t allocation = be16(r.cdb, 7);
  const Disc& disc = *disc_;
  Bytes b;
  b.u16(0);
  switch (format) {
    case 0: {  // TOC: tracks from `number` on, then the lead-out
      if (number > disc.last().number && number != 0xAA) return fail(sense::kInvalidField);
      b.u8(disc.first().number).u8(disc.last().number);
      for (const Track& t : disc.tracks) {
        if (t.number < number || number == 0xAA) continue;
        b.u8(0).u8(0x10 | t.control).u8(t.number).u8(0);
        address(b, t.start, msf);
      }
      b.u8(0).u8(0x10 | disc.last().control).u8(0xAA).u8(0);
      address(b, disc.leadout, msf);
      break;
    }
    case 1: {  // session information: one session
      b.u8(1).u8(1);
      b.u8(0).u8(0x10 | disc.first().control).u8(disc.first().number).u8(0);
      address(b, disc.first().start, msf);
      break;
    }
    case 2: {  // full TOC of session 1, addresses always as MSF
      if (number > 1) return fail(sense::kInvalidField);
      b.u8(1).u8(1);
      const auto descriptor = [&](std::uint8_t control, std::uint8_t point, cd::Msf p) {
        b.u8(1).u8(0x10 | control).u8(0).u8(point).u8(0).u8(0).u8(0).u8(0).u8(p.min).u8(p.sec).u8(p.frame);
      };
      descriptor(disc.first().control, 0xA0, {disc.first().number, disc.disc_type(), 0});
      descriptor(disc.last().control, 0xA1, {disc.last().number, 0, 0});
      descriptor(disc.last().control, 0xA2, lba_to_msf(disc.leadout));
      for (const Track& t : disc.tracks) descriptor(t.control, t.number, lba_to_msf(t.start));
      break;
    }
    case 4: {  // ATIP: only a recordable disc has it
      b.u8(0).u8(0);
      if (disc.recordable) {
        b.u8(0xD0)        // indicative target writing power 5, reference speed 0
            .u8(0x00)     // unrestricted use: no
            .u8(0x80)     // CD-R, no A1/A2/A3 values
            .u8(0)
            .u8(97).u8(26).u8(66).u8(0)   // start time of the lead-in
            .u8(79).u8(59).u8(74).u8(0)   // last possible start of the lead-out
            .zeros(16);
      }
      break;
    }
    default:
      return fail(sense::kInvalidField);
  }
  b.put16(0, static_cast<unsigned>(b.size() - 2));
  return deliver(b.view(), allocation, r.data_in);
}

Response Drive::read_track_information(const Request& r) {
  const Disc& disc = *disc_;
  const std::uint32_t value = be32(r.cdb, 2);
  const std::size_t allocation = be16(r.cdb, 7);
  const Track* track = nullptr;
  switch (r.cdb[1] & 0x03) {
    case 0:  // by logical block address
      track = disc.track_at(static_cast<std::int32_t>(value));
      if (!track) return fail(sense::kLbaOutOfRange);
      break;
    case 1:  // by track number; 0 (lead-in) and FFh (invisible track) do not exist on a pressed disc
      for (const Track& t : disc.tracks)
        if (t.number == value) track = &t;
      if (!track) return fail(sense::kInvalidField);
      break;
    case 2:  // by session number: the first track of the session
      if (value != 1) return fail(sense::kInvalidField);
      track = &disc.first();
      break;
    default:
      return fail(sense::kInvalidField);
  }
  const auto next = std::find_if(disc.tracks.begin(), disc.tracks.end(), [&](const Track& t) { return t.number > track->number; });
  const std::int32_t end = next == disc.tracks.end() ? disc.leadout : next->start;
  Bytes b;
  b.u16(34).u8(track->number).u8(1).u8(0)
      .u8(track->control)
      .u8(track->audio() ? 0x0F : track->mode)
      .u8(0)
      .u32(static_cast<std::uint32_t>(track->start))
      .u32(0)   // next writable address: not valid
      .u32(0)   // free blocks
      .u32(0)   // fixed packet size
      .u32(static_cast<std::uint32_t>(end - track->start))
      .u32(0)   // last recorded address: not valid
      .u8(0).u8(0).u8(0).u8(0);
  return deliver(b.view(), allocation, r.data_in);
}

Response Drive::read_disc_information(const Request& r) {
  if ((r.cdb[1] & 0x07) != 0) return fail(sense::kInvalidField);
  const Disc& disc = *disc_;
  Bytes b;
  b.u16(32)
      .u8(0x0E)   // not erasable, last session complete, disc complete
      .u8(disc.first().number)
      .u8(1)      // sessions
      .u8(disc.first().number)
      .u8(disc.last().number)
      .u8(0x20)   // unrestricted use
      .u8(disc.disc_type())
      .u8(0).u8(0).u8(0)
      .u32(0)
      .u32(0xFFFFFFFF)  // no next session
      .u32(0xFFFFFFFF)
      .zeros(8)
      .u8(0).u8(0);
  return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::read_capacity(const Request& r) {
  Bytes b;
  b.u32(static_cast<std::uint32_t>(disc_->leadout - 1)).u32(2048);
  return deliver(b.view(), 8, r.data_in);
}

Response Drive::read_cd(const Request& r, std::int64_t start, std::int64_t count) {
  Disc& disc = *disc_;
  if (count == 0) return {};
  if (start < 0 || start + count > disc.leadout) return fail(sense::kLbaOutOfRange);
  for (std::int64_t lba = start; lba < start + count; ++lba) {
    const Track* t = disc.track_at(static_cast<std::int32_t>(lba));
    if (!t) return fail(sense::kLbaOutOfRange);
    const auto matches = sector_type_matches(r.cdb[1], *t);
    if (!matches) return fail(sense::kInvalidField);
    if (!*matches) return fail(sense::kIllegalMode);
  }
  const FrameFields fields = decode_fields(r.cdb[9]);
  if (r.cdb[10] & 0x07) return fail(sense::kInvalidField);  // sub-channel data is not offered

  std::size_t written = 0;
  std::array<std::uint8_t, cd::kFrameSize> raw{};
  std::vector<std::uint8_t> frame;
  for (std::int64_t lba = start; lba < start + count && written < r.data_in.size(); ++lba) {
    if (!disc.read_frame(static_cast<std::int32_t>(lba), raw)) return {sense::kUnrecoveredRead, written};
    frame.clear();
    compose_frame(*disc.track_at(static_cast<std::int32_t>(lba)), raw, fields, frame);
    const std::size_t n = std::min(frame.size(), r.data_in.size() - written);
    std::copy_n(frame.begin(), n, r.data_in.begin() + static_cast<std::ptrdiff_t>(written));
    written += n;
  }
  return {Sense{}, written};
}

Response Drive::read10(const Request& r) {
  Disc& disc = *disc_;
  const std::int64_t start = be32(r.cdb, 2);
  const std::int64_t count = be16(r.cdb, 7);
  if (start + count > disc.leadout) return fail(sense::kLbaOutOfRange);
  for (std::int64_t lba = start; lba < start + count; ++lba) {
    const Track* t = disc.track_at(static_cast<std::int32_t>(lba));
    if (!t) return fail(sense::kLbaOutOfRange);
    if (t->audio()) return fail(sense::kIllegalMode);
  }
  std::size_t written = 0;
  std::array<std::uint8_t, cd::kFrameSize> raw{};
  for (std::int64_t lba = start; lba < start + count && written < r.data_in.size(); ++lba) {
    if (!disc.read_frame(static_cast<std::int32_t>(lba), raw)) return {sense::kUnrecoveredRead, written};
    // Mode 1 user data follows the header; mode 2 form 1 also the 8-byte sub-header.
    const std::size_t offset = disc.track_at(static_cast<std::int32_t>(lba))->mode == 1 ? 16 : 24;
    const std::size_t n = std::min<std::size_t>(2048, r.data_in.size() - written);
    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(offset), n, r.data_in.begin() + static_cast<std::ptrdiff_t>(written));
    written += n;
  }
  return {Sense{}, written};
}

namespace {

constexpr std::uint8_t kCachingPage = 0x08;
constexpr std::uint8_t kTimeoutPage = 0x1D;
constexpr std::uint8_t kAllPages = 0x3F;
constexpr std::size_t kPageLength = 0x0A;  // both pages: 12 bytes with code and length

enum class PageControl { kCurrent = 0, kChangeable = 1, kDefault = 2, kSaved = 3 };

std::array<std::uint8_t, 12> caching_page(PageControl pc, bool rcd) {
  std::array<std::uint8_t, 12> p{kCachingPage, kPageLength};
  if (pc == PageControl::kChangeable) {
    p[2] = 0x01;  // RCD can be changed, nothing else
  } else if (pc == PageControl::kCurrent) {
    p[2] = rcd ? 0x01 : 0x00;
  }
  return p;
}

std::array<std::uint8_t, 12> timeout_page(PageControl pc) {
  std::array<std::uint8_t, 12> p{kTimeoutPage, kPageLength};
  if (pc == PageControl::kChangeable) return p;
  p[4] = 0x08;  // G3Enable: the group 3 time-out is valid
  p[6] = kGroup1Timeout >> 8;
  p[7] = kGroup1Timeout & 0xFF;
  p[8] = kGroup2Timeout >> 8;
  p[9] = kGroup2Timeout & 0xFF;
  p[10] = kGroup3Timeout >> 8;
  p[11] = kGroup3Timeout & 0xFF;
  return p;
}

}  // namespace

Response Drive::mode_sense(const Request& r) {
  const auto pc = static_cast<PageControl>(r.cdb[2] >> 6);
  const std::uint8_t page = r.cdb[2] & 0x3F;
  if (pc == PageControl::kSaved) return fail(sense::kSavingNotSupported);
  if (r.cdb[3] != 0) return fail(sense::kInvalidField);  // no subpages
  Bytes b;
  b.zeros(8);  // mode parameter header; no block descriptors
  if (page == kCachingPage || page == kAllPages) b.raw(caching_page(pc, read_cache_disabled_));
  if (page == kTimeoutPage || page == kAllPages) b.raw(timeout_page(pc));
  if (b.size() == 8) return fail(sense::kInvalidField);
  b.put16(0, static_cast<unsigned>(b.size() - 2));
  return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::mode_select(const Request& r) {
  if ((r.cdb[1] & 0x10) == 0 || (r.cdb[1] & 0x01) != 0) return fail(sense::kInvalidField);  // PF required, SP refused
  const std::size_t length = be16(r.cdb, 7);
  if (length == 0) return {};
  if (r.data_out.size() < length || length < 8) return fail(sense::kParameterLength);
  const std::span<const std::uint8_t> list = r.data_out.first(length);
  std::size_t at = 8 + be16(list, 6);  // pages follow the block descriptors
  if (at > length) return fail(sense::kParameterLength);

  bool rcd = read_cache_disabled_;
  while (at < length) {
    if (length - at < 2) return fail(sense::kParameterLength);
    const std::uint8_t code = list[at] & 0x7F;  // PS is reserved here
    const std::size_t page_length = list[at + 1];
    if (at + 2 + page_length > length) return fail(sense::kParameterLength);
    if ((code != kCachingPage && code != kTimeoutPage) || page_length != kPageLength) return fail(sense::kInvalidParameter);
    const auto current = code == kCachingPage ? caching_page(PageControl::kCurrent, rcd) : timeout_page(PageControl::kCurrent);
    const auto changeable = code == kCachingPage ? caching_page(PageControl::kChangeable, rcd) : timeout_page(PageControl::kChangeable);
    for (std::size_t i = 2; i < current.size(); ++i)
      if (((list[at + i] ^ current[i]) & ~changeable[i]) != 0) return fail(sense::kInvalidParameter);
    if (code == kCachingPage) rcd = list[at + 2] & 0x01;
    at += 2 + page_length;
  }
  read_cache_disabled_ = rcd;
  return {};
}

Response Drive::get_configuration(const Request& r) {
  const unsigned rt = r.cdb[1] & 0x03;
  if (rt == 3) return fail(sense::kInvalidField);
  const unsigned starting = be16(r.cdb, 2);
  const bool recordable = disc_ && disc_->recordable;
  const std::uint16_t current_profile = !loaded_ ? 0 : recordable ? kProfileCdR : kProfileCdRom;

  struct Feature {
    std::uint16_t code;
    bool current;
    std::uint8_t version;
    bool persistent;
    std::vector<std::uint8_t> body;
  };
  std::vector<std::uint8_t> profiles;
  // Profiles in descending order, as drives list them.
  if (recordable) profiles.insert(profiles.end(), {0x00, 0x09, static_cast<std::uint8_t>(current_profile == kProfileCdR), 0});
  profiles.insert(profiles.end(), {0x00, 0x08, static_cast<std::uint8_t>(current_profile == kProfileCdRom), 0});
  const std::vector<Feature> features = {
      {0x0000, true, 0, true, profiles},
      {0x0001, true, 1, true, {0, 0, 0, 2, 0x01, 0, 0, 0}},       // ATAPI, DBE
      {0x0003, true, 0, true, {0x29, 0, 0, 0}},                    // tray, eject, lock
      {0x0010, loaded_, 0, false, {0, 0, 0x08, 0, 0, 1, 0, 0}},    // 2048-byte blocks, blocking 1
      {0x001D, loaded_, 0, false, {}},
      {0x001E, loaded_, 2, false, {0x02, 0, 0, 0}},                // C2 error pointers
  };
  Bytes b;
  b.u32(0).u16(0).u16(current_profile);
  for (const Feature& f : features) {
    const bool wanted = rt == 2 ? f.code == starting : f.code >= starting && (rt == 0 || f.current);
    if (!wanted) continue;
    b.u16(f.code).u8((f.version << 2) | (f.persistent ? 2 : 0) | (f.current ? 1 : 0)).u8(static_cast<unsigned>(f.body.size()));
    b.raw(f.body);
  }
  b.put32(0, static_cast<std::uint32_t>(b.size() - 4));
  return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

}  // namespace vdrive
