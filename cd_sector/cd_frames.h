// The CD's units as the drive side counts them: the 2352-byte frame, 75
// frames a second, minutes:seconds:frames addresses and logical block
// addresses 150 frames behind them. The virtual drive and mkdisc use these;
// the player has its own, so that the drive stays an independent check on it.
#ifndef DISCARA_CD_FRAMES_H
#define DISCARA_CD_FRAMES_H

#include <cstddef>
#include <cstdint>

namespace cd {

inline constexpr std::size_t kFrameSize = 2352;
inline constexpr unsigned kFramesPerSecond = 75;
inline constexpr unsigned kSecondsPerMinute = 60;
inline constexpr unsigned kFramesPerMinute = kFramesPerSecond * kSecondsPerMinute;
// MSF 00:02:00 is logical block 0: the 150 frames before it are the
// pregap of track 1.
inline constexpr unsigned kMsfOffset = 2 * kFramesPerSecond;

struct Msf
{
   std::uint8_t min;
   std::uint8_t sec;
   std::uint8_t frame;
   friend bool operator==(const Msf &, const Msf &) = default;
};

// The last address a disc can have: 99:59:74.
inline constexpr Msf kLastMsf{99, kSecondsPerMinute - 1, kFramesPerSecond - 1};

// Whether the seconds and frames of an address are in range (the minutes
// always are, up to 255).
constexpr bool is_valid(Msf m)
{
   return m.sec < kSecondsPerMinute && m.frame < kFramesPerSecond;
}

// Frames counted from 00:00:00, and back.
constexpr Msf frames_to_msf(std::uint32_t frames)
{
   return Msf{static_cast<std::uint8_t>(frames / kFramesPerMinute),
              static_cast<std::uint8_t>((frames / kFramesPerSecond) % kSecondsPerMinute),
              static_cast<std::uint8_t>(frames % kFramesPerSecond)};
}

constexpr std::uint32_t msf_to_frames(std::uint8_t min, std::uint8_t sec, std::uint8_t frame)
{
   return (static_cast<std::uint32_t>(min) * kSecondsPerMinute + sec) * kFramesPerSecond + frame;
}

constexpr std::uint32_t msf_to_frames(Msf m)
{
   return msf_to_frames(m.min, m.sec, m.frame);
}

// Logical block addresses: MSF less the 150-frame offset, and back
// (`lba` from -150 on).
constexpr std::int64_t msf_to_lba(std::uint8_t min, std::uint8_t sec, std::uint8_t frame)
{
   return std::int64_t{msf_to_frames(min, sec, frame)} - kMsfOffset;
}

constexpr Msf lba_to_msf(std::int64_t lba)
{
   return frames_to_msf(static_cast<std::uint32_t>(lba + kMsfOffset));
}

// Two decimal digits in one byte, the tens in the high nibble, as the
// disc writes its addresses, track and index numbers: 59 is 59h. Of a
// value from 100 on, its last two digits.
constexpr std::uint8_t to_bcd(unsigned value)
{
   return static_cast<std::uint8_t>(((value / 10 % 10) << 4) | (value % 10));
}

// The address one frame later: 00:01:74 is followed by 00:02:00.
constexpr Msf next_msf(Msf m)
{
   if (m.frame + 1u < kFramesPerSecond)
      return {m.min, m.sec, static_cast<std::uint8_t>(m.frame + 1)};
   if (m.sec + 1u < kSecondsPerMinute)
      return {m.min, static_cast<std::uint8_t>(m.sec + 1), 0};
   return {static_cast<std::uint8_t>(m.min + 1), 0, 0};
}

} // namespace cd

#endif
