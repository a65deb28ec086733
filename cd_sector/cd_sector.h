// Raw CD sector layout: sync, header, EDC and ECC of the 2352-byte data
// frame. Shared by the virtual drive (to build raw frames for images that
// store only user data) and by mkdisc (to write raw bin files).
#ifndef DISCARA_CD_SECTOR_H
#define DISCARA_CD_SECTOR_H

#include "cd_frames.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cd {

inline constexpr std::size_t kSyncSize = 12;
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kMode1UserSize = 2048;
inline constexpr std::size_t kMode2UserSize = 2336;

// The 12-byte sync pattern and the BCD address header of a data frame.
// `lba` is the logical block address (00:02:00 = 0).
void write_sync_and_header(std::span<std::uint8_t, kFrameSize> frame, std::int32_t lba, std::uint8_t mode);

// Completes a mode 1 frame whose header and 2048 bytes of user data are in
// place: EDC, the zero gap and the P and Q parity of the layered ECC.
void finish_mode1(std::span<std::uint8_t, kFrameSize> frame);

} // namespace cd

#endif
