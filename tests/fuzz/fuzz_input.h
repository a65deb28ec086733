#ifndef DISCARA_TESTS_FUZZ_INPUT_H
#define DISCARA_TESTS_FUZZ_INPUT_H

// Takes a fuzz input apart into the values a target needs. Every getter
// works on an exhausted input too (it gives zeros and empty texts), so a
// target never has to check how much is left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace discara_fuzz {

class FuzzInput
{
public:
   FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

   bool empty() const { return at_ >= size_; }

   std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
   bool flag() { return (byte() & 1) != 0; }

   // A value of T from the next sizeof(T) bytes, little-endian.
   template <typename T>
   T integral()
   {
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i)
         value |= std::uint64_t{byte()} << (8 * i);
      T out;
      std::memcpy(&out, &value, sizeof out);
      return out;
   }

   // 0 to max inclusive.
   std::size_t below_or_at(std::size_t max) { return integral<std::uint16_t>() % (max + 1); }

   // A signed 32-bit value, one in four times from the ends of the range and
   // the edges of a small screen, where arithmetic goes wrong.
   std::int32_t coordinate()
   {
      static constexpr std::int32_t kEdges[] = {
         std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::min() + 1,
         std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::max() - 1,
         std::numeric_limits<std::int32_t>::max() / 2,
         std::numeric_limits<std::int32_t>::min() / 2,
         -1,
         0,
         1,
         7,
         8,
         31,
         32,
      };
      const std::uint8_t pick = byte();
      if (pick < 64)
         return kEdges[pick % std::size(kEdges)];
      return integral<std::int32_t>();
   }

   // A text of at most max bytes, its length from the next byte; it may
   // hold any byte but 0.
   std::string text(std::size_t max = 255)
   {
      std::string out;
      const std::size_t length = std::min<std::size_t>(byte(), max);
      for (std::size_t i = 0; i < length && !empty(); ++i)
      {
         const std::uint8_t c = byte();
         out.push_back(static_cast<char>(c ? c : 'x'));
      }
      return out;
   }

   // Raw bytes, the count from the next two bytes.
   std::vector<std::uint8_t> bytes(std::size_t max)
   {
      const std::size_t length = below_or_at(max);
      std::vector<std::uint8_t> out;
      for (std::size_t i = 0; i < length && !empty(); ++i)
         out.push_back(byte());
      return out;
   }

   // Everything that is left.
   std::vector<std::uint8_t> rest()
   {
      std::vector<std::uint8_t> out(data_ + std::min(at_, size_), data_ + size_);
      at_ = size_;
      return out;
   }

private:
   const std::uint8_t *data_;
   std::size_t size_;
   std::size_t at_ = 0;
};

} // namespace discara_fuzz

#endif
