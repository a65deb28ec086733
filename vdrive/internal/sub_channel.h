// The Q sub-channel of the program area as a drive reads it back, and the
// CD-TEXT packs of the lead-in, both built from the disc's description.
#ifndef DISCARA_VDRIVE_SUB_CHANNEL_H
#define DISCARA_VDRIVE_SUB_CHANNEL_H

#include "disc_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vdrive {

inline constexpr std::size_t kQSize = 12;      // CONTROL/ADR, nine data bytes and the CRC: 96 bits
inline constexpr std::size_t kRawSubSize = 96; // P to W, one byte per symbol
inline constexpr std::size_t kCdTextPackSize = 18;

using QFrame = std::array<std::uint8_t, kQSize>;
using CdTextPack = std::array<std::uint8_t, kCdTextPackSize>;

// CRC-16 of the sub-channel and of CD-TEXT packs: polynomial
// x^16 + x^12 + x^5 + 1, initial 0, the result inverted.
std::uint16_t subcode_crc(std::span<const std::uint8_t> bytes);

// The Q frame at `lba` (0 <= lba < leadout): mode 1 (position) in most
// frames; mode 2 (catalogue number) where (lba + 150) % 100 is 10 on a disc
// with one, mode 3 (ISRC) where it is 60 inside the INDEX 01 part of a track
// with one. The CRC is in bytes 10 and 11.
QFrame q_frame(const Disc &disc, std::int32_t lba);

// The 96 raw P-W symbols of the frame at `lba`: P set in a track's pause,
// Q the bits of q_frame, R-W zero (no CD+G).
std::array<std::uint8_t, kRawSubSize> raw_sub_channel(const Disc &disc, std::int32_t lba);

// The CD-TEXT of the lead-in, block 0 (English, ISO 8859-1): text packs of
// each type in order, then three size information packs; empty for a disc
// without CD-TEXT. Strings longer than a pack continue in the next packs,
// as on a real disc; what does not fit the block's 256 packs is left out.
struct CdTextPacks
{
   std::vector<CdTextPack> packs;
   bool truncated = false; // some text was left out
};
CdTextPacks cd_text_packs(const Disc &disc);

} // namespace vdrive

#endif
