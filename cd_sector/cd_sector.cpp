#include "cd_sector.h"

#include <array>

namespace cd {
namespace {

// EDC: CRC-32 over the sync, header and user data with the polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, processed LSB first.
constexpr std::array<std::uint32_t, 256> make_edc_table()
{
   std::array<std::uint32_t, 256> table{};
   for (std::uint32_t i = 0; i < 256; ++i)
   {
      std::uint32_t edc = i;
      for (int bit = 0; bit < 8; ++bit)
         edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0);
      table[i] = edc;
   }
   return table;
}
constexpr auto kEdcTable = make_edc_table();

// GF(2^8) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1: the
// forward table multiplies by alpha, the backward one undoes (1 + alpha).
struct EccTables
{
   std::array<std::uint8_t, 256> forward{};
   std::array<std::uint8_t, 256> backward{};
};
constexpr EccTables make_ecc_tables()
{
   EccTables t;
   for (unsigned i = 0; i < 256; ++i)
   {
      unsigned f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      t.forward[i] = static_cast<std::uint8_t>(f);
      t.backward[i ^ f] = static_cast<std::uint8_t>(i);
   }
   return t;
}
constexpr auto kEcc = make_ecc_tables();

// One layer of the Reed-Solomon product code over the 2340 bytes that start
// at the header. P runs over 86 columns of 24 bytes, Q over 52 diagonals of
// 43 bytes (which include the P parity).
void ecc_layer(const std::uint8_t *src, unsigned major_count, unsigned minor_count, unsigned major_mult,
               unsigned minor_inc, std::uint8_t *dest)
{
   const unsigned size = major_count * minor_count;
   for (unsigned major = 0; major < major_count; ++major)
   {
      unsigned index = (major >> 1) * major_mult + (major & 1);
      std::uint8_t a = 0;
      std::uint8_t b = 0;
      for (unsigned minor = 0; minor < minor_count; ++minor)
      {
         const std::uint8_t value = src[index];
         index += minor_inc;
         if (index >= size)
            index -= size;
         a ^= value;
         b ^= value;
         a = kEcc.forward[a];
      }
      a = kEcc.backward[kEcc.forward[a] ^ b];
      dest[major] = a;
      dest[major + major_count] = static_cast<std::uint8_t>(a ^ b);
   }
}

} // namespace

void write_sync_and_header(std::span<std::uint8_t, kFrameSize> frame, std::int32_t lba, std::uint8_t mode)
{
   frame[0] = 0x00;
   for (std::size_t i = 1; i < 11; ++i)
      frame[i] = 0xFF;
   frame[11] = 0x00;
   const Msf msf = lba_to_msf(lba);
   frame[12] = to_bcd(msf.min);
   frame[13] = to_bcd(msf.sec);
   frame[14] = to_bcd(msf.frame);
   frame[15] = mode;
}

void finish_mode1(std::span<std::uint8_t, kFrameSize> frame)
{
   constexpr std::size_t kEdcEnd = kSyncSize + kHeaderSize + kMode1UserSize; // 2064
   std::uint32_t edc = 0;
   for (std::size_t i = 0; i < kEdcEnd; ++i)
      edc = (edc >> 8) ^ kEdcTable[(edc ^ frame[i]) & 0xFF];
   for (std::size_t i = 0; i < 4; ++i)
      frame[kEdcEnd + i] = static_cast<std::uint8_t>(edc >> (8 * i));
   for (std::size_t i = kEdcEnd + 4; i < kEdcEnd + 12; ++i)
      frame[i] = 0;
   std::uint8_t *header = frame.data() + kSyncSize;
   ecc_layer(header, 86, 24, 2, 86, frame.data() + 0x81C);
   ecc_layer(header, 52, 43, 86, 88, frame.data() + 0x8C8);
}

} // namespace cd
