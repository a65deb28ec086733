#ifndef DISCARA_TESTS_SUB_CHANNEL_CRC_H
#define DISCARA_TESTS_SUB_CHANNEL_CRC_H

// The CRC of a Q sub-channel frame and of a CD-TEXT pack, computed bit by
// bit as the tests' own reading of it: x^16 + x^12 + x^5 + 1 from 0,
// inverted.

#include <cstddef>
#include <cstdint>

namespace discara_test {

inline std::uint16_t sub_channel_crc(const std::uint8_t *data, std::size_t n)
{
   std::uint16_t crc = 0;
   for (std::size_t i = 0; i < n; ++i)
   {
      crc ^= static_cast<std::uint16_t>(data[i] << 8);
      for (int bit = 0; bit < 8; ++bit)
         crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
   }
   return static_cast<std::uint16_t>(~crc);
}

} // namespace discara_test

#endif
