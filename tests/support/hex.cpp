/*
 * Writes bytes as hex text, high digit first; the bytes 0A and FF with a blank as after_each give
 * "0A FF ".
 */
#include "hex.h"

namespace discara_test {

std::string hex(std::span<const std::uint8_t> bytes, std::string_view after_each)
{
   static constexpr char kDigits[] = "0123456789ABCDEF";
   std::string out;
   out.reserve(bytes.size() * (2 + after_each.size()));
   for (std::uint8_t b : bytes)
   {
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
      out += after_each;
   }
   return out;
}

} // namespace discara_test
