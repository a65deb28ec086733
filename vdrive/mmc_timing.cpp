// The drive's pace, for VDRIVE_TIMING=drive: what an ordinary 48x ATAPI
// CD-ROM drive's data sheet gives. A seek takes from 1 ms (the next track)
// to 150 ms (the whole stroke), growing with the square root of the
// distance, as a head accelerates and brakes: over a third of the stroke,
// the mean distance of random seeks, 87 ms, about the 85 ms "average
// access time" sheets state.
// Frames pass at the read speed SET CD SPEED set (1x: 75 frames a second),
// and a disc at rest spins up in 2 s before the first read, the rest
// coming after the inactivity time of the CD Device Parameters page.
#include "mmc_drive.h"

#include "mmc_reply.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace vdrive {

using namespace mmc;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kTrackToTrack = 1ms;
constexpr std::chrono::nanoseconds kFullStroke = 150ms;
constexpr std::chrono::nanoseconds kSpinUp = 2s;
constexpr double kStrokeFrames = 80 * cd::kFramesPerMinute; // an 80-minute disc, lead-in to lead-out
constexpr double kFrameBytes = cd::kFrameSize;
constexpr std::uint16_t kSingleSpeed = 176;
// The inactivity timer multiplier of page 0Dh (MMC's table); 0, the
// drive's own choice, is a minute here.
constexpr std::array<std::chrono::milliseconds, 16> kInactivity = {
   60s, 125ms, 250ms, 500ms, 1s, 2s, 4s, 8s, 16s, 32s, 1min, 2min, 4min, 8min, 16min, 32min};

} // namespace

std::uint16_t Drive::current_read_speed() const
{
   return std::clamp(read_speed_, kSingleSpeed, kMaxReadSpeed);
}

Response Drive::set_cd_speed(const Request &r)
{
   read_speed_ = static_cast<std::uint16_t>(be16(r.cdb, 2)); // FFFFh: the most it can
   return {};
}

std::chrono::nanoseconds Drive::read_time(std::int64_t first, std::int64_t end)
{
   const auto now = std::chrono::steady_clock::now();
   std::chrono::nanoseconds time{0};
   if (!last_read_ || now - *last_read_ > kInactivity[inactivity_ & 0x0F])
      time += kSpinUp;
   if (first != head_)
   {
      const double stroke = std::min(1.0, std::abs(static_cast<double>(first - head_)) / kStrokeFrames);
      time += kTrackToTrack + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 (kFullStroke - kTrackToTrack) * std::sqrt(stroke));
   }
   const double frames = static_cast<double>(std::max<std::int64_t>(end - first, 0));
   time += std::chrono::nanoseconds(
      static_cast<std::int64_t>(frames * kFrameBytes / (current_read_speed() * 1000.0) * 1e9));
   head_ = std::max(first, end);
   last_read_ = now + time;
   return time;
}

} // namespace vdrive
