// The commands that read the disc: TOC, track and disc information,
// capacity, and the raw and user-data reads, with the frames each read covers.
#include "mmc_drive.h"

#include "mmc_reply.h"
#include "sub_channel.h"

#include <array>
#include <optional>
#include <vector>

namespace vdrive {

using namespace mmc;

namespace {

// What the ATIP of the recordable images gives as the last possible start of
// the lead-out: an 80-minute blank.
constexpr cd::Msf kLastLeadOutStart{79, 59, 74};

// Bytes per frame and the fields of a READ CD transfer, byte 9 of the CDB.
struct FrameFields
{
   bool sync;
   unsigned headers; // 0 none, 1 header, 2 sub-header, 3 all
   bool user;
   bool edc;
   unsigned c2; // 0 none, 1 C2 pointers (294 bytes), 2 with block error byte (296)
};

FrameFields decode_fields(std::uint8_t byte9)
{
   return {(byte9 & 0x80) != 0, (byte9 >> 5) & 3u, (byte9 & 0x10) != 0, (byte9 & 0x08) != 0,
           (byte9 >> 1) & 3u};
}

// Appends the selected parts of one raw frame of `track` to `out`.
void compose_frame(const Track &track, std::span<const std::uint8_t, cd::kFrameSize> raw,
                   const FrameFields &f, std::vector<std::uint8_t> &out)
{
   const auto put = [&](std::size_t from, std::size_t n) {
      out.insert(out.end(), raw.begin() + from, raw.begin() + from + n);
   };
   if (track.audio())
   {
      // CD-DA has no sync, headers or EDC: any selection with user data is the whole frame.
      if (f.user)
         put(0, cd::kFrameSize);
   }
   else
   {
      constexpr std::size_t kHeader = cd::kSyncSize;
      constexpr std::size_t kUser = cd::kSyncSize + cd::kHeaderSize;
      if (f.sync)
         put(0, cd::kSyncSize);
      if (f.headers & 1)
         put(kHeader, cd::kHeaderSize);
      if (track.mode == 1)
      {
         if (f.user)
            put(kUser, cd::kMode1UserSize);
         if (f.edc)
            put(kUser + cd::kMode1UserSize, cd::kFrameSize - kUser - cd::kMode1UserSize);
      }
      else
      {
         if (f.user)
            put(kUser, cd::kMode2UserSize);
      }
   }
   if (f.c2 == 1)
      out.insert(out.end(), 294, 0);
   if (f.c2 == 2)
      out.insert(out.end(), 296, 0);
}

// Sub-channel selection, READ CD byte 10.
constexpr unsigned kSubNone = 0;
constexpr unsigned kSubRaw = 1; // raw P-W, 96 bytes
constexpr unsigned kSubQ = 2;   // formatted Q, 16 bytes
constexpr unsigned kSubRw = 4;  // de-interleaved and corrected R-W, 96 bytes

void append_sub_channel(const Disc &disc, std::int32_t lba, unsigned sub, std::vector<std::uint8_t> &out)
{
   if (sub == kSubRaw)
   {
      const auto raw = raw_sub_channel(disc, lba);
      out.insert(out.end(), raw.begin(), raw.end());
   }
   else if (sub == kSubQ)
   {
      const QFrame q = q_frame(disc, lba);
      out.insert(out.end(), q.begin(), q.end());
      out.insert(out.end(), 4, 0);
   }
   else if (sub == kSubRw)
   {
      out.insert(out.end(), kRawSubSize, 0); // no CD+G or CD-TEXT in the program area
   }
}

// Expected sector type, byte 1 bits 4-2: does the track's frames qualify?
std::optional<bool> sector_type_matches(std::uint8_t byte1, const Track &track)
{
   switch ((byte1 >> 2) & 7)
   {
   case 0:
      return true;
   case 1:
      return track.audio();
   case 2:
      return track.mode == 1;
   case 3:
   case 4:
   case 5:
      return track.mode == 2;
   default:
      return std::nullopt;
   }
}

// The formats of READ TOC/PMA/ATIP, each appending its data after the
// data length to `b`. `number` is the CDB's track or session number;
// `msf` asks for addresses as MSF. False: a field is invalid.
using TocFormat = bool (*)(Bytes &b, const Disc &disc, std::uint8_t number, bool msf);

// Format 0, the TOC: tracks from `number` on, then the lead-out.
bool toc(Bytes &b, const Disc &disc, std::uint8_t number, bool msf)
{
   if (number > disc.last().number && number != 0xAA)
      return false;
   b.u8(disc.first().number).u8(disc.last().number);
   for (const Track &t : disc.tracks)
   {
      if (t.number < number || number == 0xAA)
         continue;
      b.u8(0).u8(0x10 | t.control).u8(t.number).u8(0);
      address(b, t.start, msf);
   }
   b.u8(0).u8(0x10 | disc.last().control).u8(0xAA).u8(0);
   address(b, disc.leadout, msf);
   return true;
}

// Format 1, session information: one session.
bool session_information(Bytes &b, const Disc &disc, std::uint8_t, bool msf)
{
   b.u8(1).u8(1);
   b.u8(0).u8(0x10 | disc.first().control).u8(disc.first().number).u8(0);
   address(b, disc.first().start, msf);
   return true;
}

// Format 2, the full TOC of session 1, addresses always as MSF.
bool full_toc(Bytes &b, const Disc &disc, std::uint8_t number, bool)
{
   if (number > 1)
      return false;
   b.u8(1).u8(1);
   const auto descriptor = [&](std::uint8_t control, std::uint8_t point, cd::Msf p) {
      b.u8(1).u8(0x10 | control).u8(0).u8(point).u8(0).u8(0).u8(0).u8(0).u8(p.min).u8(p.sec).u8(p.frame);
   };
   descriptor(disc.first().control, 0xA0, {disc.first().number, disc.disc_type(), 0});
   descriptor(disc.last().control, 0xA1, {disc.last().number, 0, 0});
   descriptor(disc.last().control, 0xA2, lba_to_msf(disc.leadout));
   for (const Track &t : disc.tracks)
      descriptor(t.control, t.number, lba_to_msf(t.start));
   return true;
}

// Format 3, the PMA: a pressed or finalized disc has none to report.
bool pma(Bytes &b, const Disc &, std::uint8_t, bool)
{
   b.u8(0).u8(0);
   return true;
}

// Format 4, the ATIP: only a recordable disc has it.
bool atip(Bytes &b, const Disc &disc, std::uint8_t, bool)
{
   b.u8(0).u8(0);
   if (disc.recordable)
   {
      b.u8(0xD0)   // indicative target writing power 5, reference speed 0
         .u8(0x00) // unrestricted use: no
         .u8(0x80) // CD-R, no A1/A2/A3 values
         .u8(0)
         .u8(97)
         .u8(26)
         .u8(66)
         .u8(0) // start time of the lead-in
         .u8(kLastLeadOutStart.min)
         .u8(kLastLeadOutStart.sec)
         .u8(kLastLeadOutStart.frame)
         .u8(0) // last possible start of the lead-out
         .zeros(16);
   }
   return true;
}

// Format 5, the CD-TEXT of the lead-in; a disc without it gives the header alone.
bool cd_text(Bytes &b, const Disc &disc, std::uint8_t, bool)
{
   b.u8(0).u8(0);
   for (const CdTextPack &pack : cd_text_packs(disc).packs)
      b.raw(pack);
   return true;
}

// By format number.
constexpr TocFormat kTocFormats[] = {toc, session_information, full_toc, pma, atip, cd_text};

} // namespace

namespace mmc {

FrameRange read_10_frames(Cdb c)
{
   const std::int64_t start = be32(c, 2);
   return {start, start + be16(c, 7)};
}

FrameRange read_12_frames(Cdb c)
{
   const std::int64_t start = be32(c, 2);
   return {start, start + be32(c, 6)};
}

FrameRange read_cd_msf_frames(Cdb c)
{
   // The end address is exclusive.
   return {cd::msf_to_lba(c[3], c[4], c[5]), cd::msf_to_lba(c[6], c[7], c[8])};
}

FrameRange read_cd_frames(Cdb c)
{
   const std::int64_t start = static_cast<std::int32_t>(be32(c, 2));
   const std::int64_t count = (std::int64_t{c[6]} << 16) | (c[7] << 8) | c[8];
   return {start, start + count};
}

} // namespace mmc

Response Drive::read_toc(const Request &r)
{
   const bool msf = r.cdb[1] & 0x02;
   unsigned format = r.cdb[2] & 0x0F;
   // Older clients put the format in the top bits of the control byte, as
   // ATAPI drives before MMC took it.
   if (format == 0 && (r.cdb[9] >> 6) != 0)
      format = r.cdb[9] >> 6;
   if (format >= std::size(kTocFormats))
      return fail(sense::kInvalidField);
   Bytes b;
   b.u16(0);
   if (!kTocFormats[format](b, *disc_, r.cdb[6], msf))
      return fail(sense::kInvalidField);
   b.put16(0, static_cast<unsigned>(b.size() - 2));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::read_track_information(const Request &r)
{
   const Disc &disc = *disc_;
   const std::uint32_t value = be32(r.cdb, 2);
   const std::size_t allocation = be16(r.cdb, 7);
   const Track *track = nullptr;
   switch (r.cdb[1] & 0x03)
   {
   case 0: // by logical block address
      track = disc.track_at(static_cast<std::int32_t>(value));
      if (!track)
         return fail(sense::kLbaOutOfRange);
      break;
   case 1: // by track number; 0 (lead-in) and FFh (invisible track) do not exist on a pressed disc
      for (const Track &t : disc.tracks)
         if (t.number == value)
            track = &t;
      if (!track)
         return fail(sense::kInvalidField);
      break;
   case 2: // by session number: the first track of the session
      if (value != 1)
         return fail(sense::kInvalidField);
      track = &disc.first();
      break;
   default:
      return fail(sense::kInvalidField);
   }
   const auto next = std::find_if(disc.tracks.begin(), disc.tracks.end(),
                                  [&](const Track &t) { return t.number > track->number; });
   const std::int32_t end = next == disc.tracks.end() ? disc.leadout : next->start;
   Bytes b;
   b.u16(34)
      .u8(track->number)
      .u8(1)
      .u8(0)
      .u8(track->control)
      .u8(track->audio() ? 0x0F : track->mode)
      .u8(0)
      .u32(static_cast<std::uint32_t>(track->start))
      .u32(0) // next writable address: not valid
      .u32(0) // free blocks
      .u32(0) // fixed packet size
      .u32(static_cast<std::uint32_t>(end - track->start))
      .u32(0) // last recorded address: not valid
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(0);
   return deliver(b.view(), allocation, r.data_in);
}

Response Drive::read_disc_information(const Request &r)
{
   if ((r.cdb[1] & 0x07) != 0)
      return fail(sense::kInvalidField);
   const Disc &disc = *disc_;
   Bytes b;
   b.u16(32)
      .u8(0x0E) // not erasable, last session complete, disc complete
      .u8(disc.first().number)
      .u8(1) // sessions
      .u8(disc.first().number)
      .u8(disc.last().number)
      .u8(0x20) // unrestricted use
      .u8(disc.disc_type())
      .u8(0)
      .u8(0)
      .u8(0)
      .u32(0)
      .u32(0xFFFFFFFF) // no next session
      .u32(0xFFFFFFFF)
      .zeros(8)
      .u8(0)
      .u8(0);
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::read_capacity(const Request &r)
{
   Bytes b;
   b.u32(static_cast<std::uint32_t>(disc_->leadout - 1)).u32(2048);
   return deliver(b.view(), 8, r.data_in);
}

Response Drive::read_10(const Request &r)
{
   const FrameRange frames = read_10_frames(r.cdb);
   return read_user_data(r, frames.first, frames.end - frames.first);
}

Response Drive::read_12(const Request &r)
{
   const FrameRange frames = read_12_frames(r.cdb);
   return read_user_data(r, frames.first, frames.end - frames.first);
}

Response Drive::read_cd_msf(const Request &r)
{
   const auto &c = r.cdb;
   if (!cd::is_valid({c[3], c[4], c[5]}) || !cd::is_valid({c[6], c[7], c[8]}))
      return fail(sense::kInvalidField);
   const FrameRange frames = read_cd_msf_frames(c);
   if (frames.end < frames.first)
      return fail(sense::kLbaOutOfRange);
   return read_raw_frames(r, frames.first, frames.end - frames.first);
}

Response Drive::read_cd(const Request &r)
{
   const FrameRange frames = read_cd_frames(r.cdb);
   return read_raw_frames(r, frames.first, frames.end - frames.first);
}

Response Drive::read_raw_frames(const Request &r, std::int64_t start, std::int64_t count)
{
   Disc &disc = *disc_;
   if (count == 0)
      return {};
   if (start < 0 || start + count > disc.leadout)
      return fail(sense::kLbaOutOfRange);
   for (std::int64_t lba = start; lba < start + count; ++lba)
   {
      const Track *t = disc.track_at(static_cast<std::int32_t>(lba));
      if (!t)
         return fail(sense::kLbaOutOfRange);
      const auto matches = sector_type_matches(r.cdb[1], *t);
      if (!matches)
         return fail(sense::kInvalidField);
      if (!*matches)
         return fail(sense::kIllegalMode);
   }
   const FrameFields fields = decode_fields(r.cdb[9]);
   const unsigned sub = r.cdb[10] & 0x07;
   if (sub != kSubNone && sub != kSubRaw && sub != kSubQ && sub != kSubRw)
      return fail(sense::kInvalidField);

   std::size_t written = 0;
   std::array<std::uint8_t, cd::kFrameSize> raw{};
   std::vector<std::uint8_t> frame;
   for (std::int64_t lba = start; lba < start + count && written < r.data_in.size(); ++lba)
   {
      if (!disc.read_frame(static_cast<std::int32_t>(lba), raw))
         return {sense::kUnrecoveredRead, written};
      frame.clear();
      compose_frame(*disc.track_at(static_cast<std::int32_t>(lba)), raw, fields, frame);
      append_sub_channel(disc, static_cast<std::int32_t>(lba), sub, frame);
      const std::size_t n = std::min(frame.size(), r.data_in.size() - written);
      std::copy_n(frame.begin(), n, r.data_in.begin() + static_cast<std::ptrdiff_t>(written));
      written += n;
   }
   return {Sense{}, written};
}

Response Drive::read_user_data(const Request &r, std::int64_t start, std::int64_t count)
{
   Disc &disc = *disc_;
   if (start + count > disc.leadout)
      return fail(sense::kLbaOutOfRange);
   for (std::int64_t lba = start; lba < start + count; ++lba)
   {
      const Track *t = disc.track_at(static_cast<std::int32_t>(lba));
      if (!t)
         return fail(sense::kLbaOutOfRange);
      if (t->audio())
         return fail(sense::kIllegalMode);
   }
   std::size_t written = 0;
   std::array<std::uint8_t, cd::kFrameSize> raw{};
   for (std::int64_t lba = start; lba < start + count && written < r.data_in.size(); ++lba)
   {
      if (!disc.read_frame(static_cast<std::int32_t>(lba), raw))
         return {sense::kUnrecoveredRead, written};
      // Mode 1 user data follows the header; mode 2 form 1 also the 8-byte sub-header.
      const std::size_t offset = disc.track_at(static_cast<std::int32_t>(lba))->mode == 1 ? 16 : 24;
      const std::size_t n = std::min<std::size_t>(2048, r.data_in.size() - written);
      std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(offset), n,
                  r.data_in.begin() + static_cast<std::ptrdiff_t>(written));
      written += n;
   }
   return {Sense{}, written};
}

Response Drive::read_header(const Request &r)
{
   const Disc &disc = *disc_;
   const bool msf = r.cdb[1] & 0x02;
   const std::int64_t lba = static_cast<std::int32_t>(be32(r.cdb, 2));
   const Track *t = lba >= 0 ? disc.track_at(static_cast<std::int32_t>(lba)) : nullptr;
   if (!t)
      return fail(sense::kLbaOutOfRange);
   if (t->audio())
      return fail(sense::kIllegalMode); // audio frames have no header
   Bytes b;
   b.u8(t->mode).zeros(3);
   address(b, lba, msf);
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::synchronize_cache(const Request &)
{
   return {}; // nothing is ever written
}

Response Drive::read_format_capacities(const Request &r)
{
   // One current/maximum descriptor: a formatted medium of the disc's
   // blocks, or "no medium" with the largest a CD holds.
   constexpr std::uint32_t kFormattedMedia = 0x02;
   constexpr std::uint32_t kNoMedia = 0x03;
   constexpr std::uint32_t kLargestDisc = 359849; // 79:59:74, as drives report for an empty tray
   Bytes b;
   b.zeros(3).u8(8);
   if (shared_.loaded)
      b.u32(static_cast<std::uint32_t>(disc_->leadout)).u8(kFormattedMedia);
   else
      b.u32(kLargestDisc).u8(kNoMedia);
   b.u8(0).u16(2048);
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

} // namespace vdrive
