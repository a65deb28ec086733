// Audio play and the sub-channel position: PLAY AUDIO, PAUSE/RESUME, STOP
// PLAY/SCAN, SEEK, REZERO UNIT and READ SUB-CHANNEL. A play runs on the
// clock, 75 frames a second, in every process that looks at the drive.
#include "mmc_drive.h"

#include "mmc_reply.h"

#include <chrono>

namespace vdrive {

using namespace mmc;

namespace {

// Runs CD audio play as arithmetic on a clock instead of moving any sound. Starting a play stores
// a start frame, an exclusive end frame and a start time in shared_, and play_position works out
// the current frame from these on demand. The play commands decode their addresses and meet in
// play_audio, which checks the range before it writes the state. Pausing, stopping and status
// reads call play_position first, because that call is also what turns a finished play into a
// completed one.
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

std::int64_t now()
{
   return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// READ SUB-CHANNEL audio status codes.
constexpr std::uint8_t kStatusPlaying = 0x11;
constexpr std::uint8_t kStatusPaused = 0x12;
constexpr std::uint8_t kStatusCompleted = 0x13;
constexpr std::uint8_t kStatusNone = 0x15;

constexpr std::uint8_t kFormatPosition = 0x01;
constexpr std::uint8_t kFormatCatalog = 0x02;
constexpr std::uint8_t kFormatIsrc = 0x03;

} // namespace

// Not a pure getter: a play whose end has passed is moved to kCompleted here, so callers must read
// shared_.audio after this call, not before.
std::int32_t Drive::play_position()
{
   if (shared_.audio != AudioState::kPlaying)
      return shared_.position;
   // A start time later than this clock reading counts as no time elapsed, so the position cannot
   // fall below where play began.
   const std::int64_t elapsed = std::max<std::int64_t>(0, now() - shared_.since);
   // Multiplying before dividing keeps fractions of a second: from position 1000, 2.5 seconds give
   // 1000 + 187 = 1187, rounded down.
   const std::int64_t at = shared_.position + elapsed * cd::kFramesPerSecond / kNanosecondsPerSecond;
   if (at < shared_.end)
      return static_cast<std::int32_t>(at);
   shared_.audio = AudioState::kCompleted;
   shared_.position = std::max(0, shared_.end - 1); // the last frame played
   return shared_.position;
}

// Ends any play or pause and leaves the pick-up at `at`. The caller must pass a frame already
// checked against the disc.
void Drive::stop_play(std::int32_t at)
{
   shared_.audio = AudioState::kNone;
   shared_.position = at;
   shared_.end = 0;
   shared_.since = 0;
}

// The 16-bit length limits one play to 65535 frames, about 14.5 minutes; play_audio_12 has 32 bits
// for it.
Response Drive::play_audio_10(const Request &r)
{
   return play_from(be32(r.cdb, 2), be16(r.cdb, 7));
}

Response Drive::play_audio_12(const Request &r)
{
   return play_from(be32(r.cdb, 2), be32(r.cdb, 6));
}

// The start is read as signed, so FFFFFFFEh becomes -2 and play_audio rejects it. The 64-bit sum
// cannot overflow even with the largest 32-bit length.
Response Drive::play_from(std::uint32_t from, std::int64_t length)
{
   // FFFFFFFFh: from where the pick-up is.
   const std::int64_t start =
      from == 0xFFFFFFFFu ? play_position() : std::int64_t{static_cast<std::int32_t>(from)};
   // Returns before the range check, so a zero length succeeds with any start address and a
   // running play goes on.
   if (length == 0)
      return {}; // no play, and no error
   return play_audio(start, start + length);
}

Response Drive::play_audio_msf(const Request &r)
{
   const auto &c = r.cdb;
   const bool current = c[3] == 0xFF && c[4] == 0xFF && c[5] == 0xFF;
   // The seconds and frames, as READ CD MSF checks them; an address past
   // the disc is out of range below.
   if ((!current && !cd::is_valid({c[3], c[4], c[5]})) || !cd::is_valid({c[6], c[7], c[8]}))
      return fail(sense::kInvalidField);
   // Widening the offset to 64 bits makes the subtraction signed: an address below the offset
   // turns negative and fails the range check in play_audio.
   const std::int64_t start =
      current ? play_position() : cd::msf_to_frames(c[3], c[4], c[5]) - std::int64_t{cd::kMsfOffset};
   const std::int64_t end = cd::msf_to_frames(c[6], c[7], c[8]) - std::int64_t{cd::kMsfOffset};
   if (start == end)
      return {};
   // Checked here because play_audio would report a reversed range as out of range, not as an
   // invalid field.
   if (start > end)
      return fail(sense::kInvalidField);
   return play_audio(start, end);
}

Response Drive::play_audio(std::int64_t start, std::int64_t end)
{
   const Disc &disc = *disc_;
   // The end is exclusive, so a play may run up to the lead-out itself.
   if (start < 0 || end > disc.leadout || start >= end)
      return fail(sense::kLbaOutOfRange);
   for (const Track &t : disc.tracks)
   {
      // Each track is taken to last until the next one starts, which relies on the tracks being in
      // ascending order. For the last track this pointer is only compared, not read.
      const auto next = &t + 1;
      const std::int64_t t_end = next == disc.tracks.data() + disc.tracks.size() ? disc.leadout : next->start;
      // Frames ahead of the first track's start count as part of it, so a play from frame 0 is
      // checked too.
      const std::int64_t t_start = &t == &disc.tracks.front() ? 0 : t.start;
      if (!t.audio() && t_start < end && start < t_end)
         return fail(sense::kIllegalMode); // a data track is not played
   }
   // Written only after the checks pass, so a rejected command leaves the earlier play as it was.
   shared_.audio = AudioState::kPlaying;
   shared_.position = static_cast<std::int32_t>(start);
   shared_.end = static_cast<std::int32_t>(end);
   shared_.since = now();
   return {};
}

Response Drive::pause_resume(const Request &r)
{
   const bool resume = r.cdb[8] & 0x01;
   // Fetched before the state test: a play that has just run out becomes kCompleted here and is
   // then refused like any other absent play.
   const std::int32_t at = play_position();
   if (shared_.audio != AudioState::kPlaying && shared_.audio != AudioState::kPaused)
      return fail(sense::kSequenceError); // no play to pause or resume
   if (resume && shared_.audio == AudioState::kPaused)
   {
      shared_.audio = AudioState::kPlaying;
      // The stored position stays and only the clock restarts, so time spent paused is not
      // counted. Asking for the state already in force succeeds without a change.
      shared_.since = now();
   }
   else if (!resume && shared_.audio == AudioState::kPlaying)
   {
      shared_.audio = AudioState::kPaused;
      shared_.position = at;
   }
   return {};
}

Response Drive::stop_play_scan(const Request &)
{
   stop_play(play_position());
   return {};
}

Response Drive::rezero_unit(const Request &)
{
   stop_play(0); // the pick-up back to the start
   return {};
}

// Moves the pick-up and ends any play or pause. The lead-out frame itself is refused, unlike the
// exclusive end of a play.
Response Drive::seek(const Request &r)
{
   const std::int64_t lba = static_cast<std::int32_t>(be32(r.cdb, 2));
   if (lba < 0 || lba >= disc_->leadout)
      return fail(sense::kLbaOutOfRange);
   stop_play(static_cast<std::int32_t>(lba));
   return {};
}

Response Drive::read_sub_channel(const Request &r)
{
   const Disc &disc = *disc_;
   const bool msf = r.cdb[1] & 0x02;
   const bool subq = r.cdb[2] & 0x40;
   const std::uint8_t format = r.cdb[3];
   if (subq && format != kFormatPosition && format != kFormatCatalog && format != kFormatIsrc)
      return fail(sense::kInvalidField);
   // The track is looked up before the play state is touched, so a refused request does not use up
   // the one report of a completed play.
   const Track *isrc_track = nullptr;
   if (subq && format == kFormatIsrc)
   {
      for (const Track &t : disc.tracks)
         if (t.number == r.cdb[6])
            isrc_track = &t;
      if (!isrc_track)
         return fail(sense::kInvalidField);
   }

   // Must come before the switch, as it may change the state that the switch reads.
   const std::int32_t at = play_position();
   std::uint8_t status = kStatusNone;
   switch (shared_.audio)
   {
   case AudioState::kPlaying:
      status = kStatusPlaying;
      break;
   case AudioState::kPaused:
      status = kStatusPaused;
      break;
   case AudioState::kCompleted:
      status = kStatusCompleted;
      shared_.audio = AudioState::kNone; // reported once
      break;
   case AudioState::kNone:
      break;
   }
   Bytes b;
   // The zero length is a placeholder, filled in once the size is known. Without the sub-channel
   // bit this header is the whole reply.
   b.u8(0).u8(status).u16(0);
   if (subq && format == kFormatPosition)
   {
      const Position p = disc.position(at);
      const Track &t = *p.track;
      b.u8(kFormatPosition).u8(0x10 | t.control).u8(t.number).u8(p.index);
      address(b, at, msf);
      // For a track starting at 1000, frame 990 in the pause gives 9 as MSF and frame 999 gives 0,
      // while the block form gives -10 and -1.
      if (msf)
      {
         // As the Q sub-channel counts it: down to zero through the pause.
         const std::uint32_t relative = p.index == 0 ? static_cast<std::uint32_t>(t.start - 1 - at)
                                                     : static_cast<std::uint32_t>(at - t.start);
         const cd::Msf m = cd::frames_to_msf(relative);
         b.u8(0).u8(m.min).u8(m.sec).u8(m.frame);
      }
      else
      {
         b.u32(static_cast<std::uint32_t>(at - t.start)); // negative in the pause
      }
   }
   else if (subq && format == kFormatCatalog)
   {
      b.u8(kFormatCatalog).zeros(3).u8(disc.catalog.empty() ? 0x00 : 0x80);
      // Both branches write 15 bytes to keep the layout fixed. A catalog that is not empty must
      // hold at least 13 characters, as an ISRC must hold 12.
      if (disc.catalog.empty())
         b.zeros(15);
      else
         b.raw({reinterpret_cast<const std::uint8_t *>(disc.catalog.data()), 13}).zeros(2);
   }
   else if (subq && format == kFormatIsrc)
   {
      const Track &t = *isrc_track;
      b.u8(kFormatIsrc).u8(0x30 | t.control).u8(t.number).u8(0).u8(t.isrc.empty() ? 0x00 : 0x80);
      if (t.isrc.empty())
         b.zeros(15);
      else
         b.raw({reinterpret_cast<const std::uint8_t *>(t.isrc.data()), 12}).zeros(3);
   }
   // The length leaves out the 4-byte header: a catalog reply is 24 bytes and reports 20.
   b.put16(2, static_cast<unsigned>(b.size() - 4));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

} // namespace vdrive
