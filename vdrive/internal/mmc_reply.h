// Shared by the command handlers of the emulated drive: sense codes, and
// the building and delivery of data-in responses.
#ifndef DISCARA_VDRIVE_MMC_REPLY_H
#define DISCARA_VDRIVE_MMC_REPLY_H

#include "cd_sector.h"
#include "mmc_commands.h"
#include "mmc_drive.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace vdrive::mmc {

namespace sense {
// Each triple is key, additional sense code and qualifier, in the member order of Sense. The key
// gives the class of failure: 05h a request the drive rejects, 06h unit attention, 03h a medium
// error, 04h a hardware error, 02h not ready.
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kInvalidField{0x05, 0x24, 0x00};
inline constexpr Sense kInvalidParameter{0x05, 0x26, 0x00};
inline constexpr Sense kParameterLength{0x05, 0x1A, 0x00};
inline constexpr Sense kSavingNotSupported{0x05, 0x39, 0x00};
inline constexpr Sense kIllegalMode{0x05, 0x64, 0x00};
inline constexpr Sense kRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr Sense kSequenceError{0x05, 0x2C, 0x00};
inline constexpr Sense kMediumChanged{0x06, 0x28, 0x00};
inline constexpr Sense kUnrecoveredRead{0x03, 0x11, 0x00};
inline constexpr Sense kInternalTargetFailure{0x04, 0x44, 0x00};
inline constexpr Sense kNoMediumTrayClosed{0x02, 0x3A, 0x01};
inline constexpr Sense kNoMediumTrayOpen{0x02, 0x3A, 0x02};
} // namespace sense

// No bounds check: the caller makes sure that `at + 1` lies inside `b`, and for be32 `at + 3`.
inline std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at)
{
   return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
   // Widened before the shift, since a byte of 80h or more moved up 24 bits would reach the sign
   // bit of an int.
   return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
          b[at + 3];
}

// A response under construction: big-endian fields appended in order.
class Bytes
{
public:
   // Keeps the low eight bits only, which u16 relies on: 0x1234 goes in as 12h, then 34h.
   Bytes &u8(unsigned v)
   {
      data_.push_back(static_cast<std::uint8_t>(v));
      return *this;
   }
   Bytes &u16(unsigned v) { return u8(v >> 8).u8(v); }
   Bytes &u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
   Bytes &zeros(std::size_t n)
   {
      data_.insert(data_.end(), n, 0);
      return *this;
   }
   Bytes &raw(std::span<const std::uint8_t> bytes)
   {
      data_.insert(data_.end(), bytes.begin(), bytes.end());
      return *this;
   }
   // Overwrites bytes already appended and never grows the response, so a length field can be put
   // in as zeros and filled once size() is known.
   void put16(std::size_t at, unsigned v)
   {
      data_[at] = static_cast<std::uint8_t>(v >> 8);
      data_[at + 1] = static_cast<std::uint8_t>(v);
   }
   void put32(std::size_t at, std::uint32_t v)
   {
      put16(at, v >> 16);
      put16(at + 2, v & 0xFFFF);
   }
   std::uint8_t &data_at(std::size_t at) { return data_[at]; }
   std::size_t size() const { return data_.size(); }
   // Points into the vector: an append may reallocate it and leave the span, or a reference from
   // data_at, dangling.
   std::span<const std::uint8_t> view() const { return data_; }

private:
   std::vector<std::uint8_t> data_;
};

// The drive returns at most the allocation length, and the host's buffer
// takes at most its own size.
inline Response deliver(std::span<const std::uint8_t> bytes, std::size_t allocation,
                        std::span<std::uint8_t> out)
{
   // 36 bytes built, an allocation length of 20 and room for 64 deliver 20. A cut response still
   // succeeds, as does an allocation length of 0.
   const std::size_t n = std::min({bytes.size(), allocation, out.size()});
   std::copy_n(bytes.begin(), n, out.begin());
   return {Sense{}, n};
}

inline Response fail(Sense s)
{
   return {s, 0};
}

using cd::lba_to_msf;

// Appends four bytes in either form, so the fields after it keep their offsets.
inline Bytes &address(Bytes &b, std::int64_t lba, bool msf)
{
   // A negative address wraps to two's complement: -150 becomes FFFFFF6Ah.
   if (!msf)
      return b.u32(static_cast<std::uint32_t>(lba));
   const cd::Msf m = lba_to_msf(lba);
   return b.u8(0).u8(m.min).u8(m.sec).u8(m.frame);
}

} // namespace vdrive::mmc

#endif
