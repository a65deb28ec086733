#ifndef KOVRA_CDROM_MMC_H
#define KOVRA_CDROM_MMC_H

/* Private to the cdrom sources: MMC opcodes, and big-endian fields of drive
 * replies read through a span so that a reply can never be indexed past the
 * buffer it arrived in. */

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cdrom_mmc {

inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kStartStopUnit = 0x1B;
inline constexpr uint8_t kPreventAllowRemoval = 0x1E;
inline constexpr uint8_t kReadTocPmaAtip = 0x43;
inline constexpr uint8_t kGetConfiguration = 0x46;
inline constexpr uint8_t kReadTrackInformation = 0x52;
inline constexpr uint8_t kModeSelect10 = 0x55;
inline constexpr uint8_t kModeSense10 = 0x5A;
inline constexpr uint8_t kReadCdMsf = 0xB9;
inline constexpr uint8_t kSetCdSpeed = 0xBB;

/* READ CD MSF byte 9, what each frame returns: sync, header codes, user
 * data and EDC/ECC, the whole raw frame (CDROM_FRAME_SIZE bytes); no C2
 * errors, and byte 10 asks for no sub-channel. */
inline constexpr uint8_t kReadCdWholeFrame = 0xF8;

/* READ TOC/PMA/ATIP format field (CDB byte 2). */
inline constexpr uint8_t kTocFormatFull = 0x02;
inline constexpr uint8_t kTocFormatAtip = 0x04;

template <size_t N>
using Cdb = std::array<uint8_t, N>;

/* Zero for any byte outside the reply. */
[[nodiscard]] inline uint8_t byte_at(std::span<const uint8_t> reply, size_t at)
{
   return at < reply.size() ? reply[at] : 0;
}

[[nodiscard]] inline uint16_t be16(std::span<const uint8_t> reply, size_t at)
{
   return static_cast<uint16_t>(byte_at(reply, at) << 8 | byte_at(reply, at + 1));
}

[[nodiscard]] inline uint32_t be32(std::span<const uint8_t> reply, size_t at)
{
   return static_cast<uint32_t>(be16(reply, at)) << 16 | be16(reply, at + 2);
}

} // namespace cdrom_mmc

#endif
