// Raw CD sector layout: the 2352-byte frame of audio and data tracks.
// Shared by the virtual drive (to build raw frames for images that store
// only user data) and by mkdisc (to write raw bin files).
#ifndef DISCARA_CD_SECTOR_H
#define DISCARA_CD_SECTOR_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace cd {

inline constexpr std::size_t kFrameSize = 2352;
inline constexpr std::size_t kSyncSize = 12;
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kMode1UserSize = 2048;
inline constexpr std::size_t kMode2UserSize = 2336;
inline constexpr unsigned kFramesPerSecond = 75;
inline constexpr unsigned kSecondsPerMinute = 60;
// MSF 00:02:00 is logical block 0: the 150 frames before it are the
// lead-in's pregap of track 1.
inline constexpr unsigned kMsfOffset = 150;

struct Msf
{
   std::uint8_t min;
   std::uint8_t sec;
   std::uint8_t frame;
};

constexpr Msf frames_to_msf(std::uint32_t frames)
{
   return Msf{static_cast<std::uint8_t>(frames / (kFramesPerSecond * kSecondsPerMinute)),
              static_cast<std::uint8_t>((frames / kFramesPerSecond) % kSecondsPerMinute),
              static_cast<std::uint8_t>(frames % kFramesPerSecond)};
}

constexpr std::uint32_t msf_to_frames(std::uint8_t min, std::uint8_t sec, std::uint8_t frame)
{
   return (static_cast<std::uint32_t>(min) * kSecondsPerMinute + sec) * kFramesPerSecond + frame;
}

// The 12-byte sync pattern and the BCD address header of a data frame.
// `lba` is the logical block address (00:02:00 = 0).
void write_sync_and_header(std::span<std::uint8_t, kFrameSize> frame, std::int32_t lba, std::uint8_t mode);

// Completes a mode 1 frame whose header and 2048 bytes of user data are in
// place: EDC, the zero gap and the P and Q parity of the layered ECC.
void finish_mode1(std::span<std::uint8_t, kFrameSize> frame);

} // namespace cd

#endif
