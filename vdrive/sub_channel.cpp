/*
 * Builds the subcode that goes with a disc's sectors: the Q frame, the raw symbols spread from it,
 * and the CD-Text packs made from the disc's strings. q_frame asks the disc where an address lies,
 * picks one of three layouts and closes the frame with a checksum; raw_sub_channel starts from
 * that finished frame. cd_text_packs works apart from them and shares only subcode_crc. Nothing is
 * kept between calls, as the one shared object is a table computed at compile time.
 */
#include "sub_channel.h"

#include "cd_sector.h"

#include <algorithm>
#include <string_view>

namespace vdrive {
namespace {

// Entry i is what eight shifts leave of byte i placed at the top of the register, which lets
// subcode_crc take a whole byte a step. Entry 1 is 0x1021 itself: its bit reaches the top only for
// the eighth shift.
constexpr std::array<std::uint16_t, 256> make_crc_table()
{
   std::array<std::uint16_t, 256> table{};
   for (unsigned i = 0; i < 256; ++i)
   {
      std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit)
         crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      table[i] = crc;
   }
   return table;
}
constexpr auto kCrcTable = make_crc_table();

constexpr std::uint8_t kAdrPosition = 1;
constexpr std::uint8_t kAdrCatalog = 2;
constexpr std::uint8_t kAdrIsrc = 3;
// Where in every hundred frames the catalogue number and the ISRC stand in
// for the position (the Red Book asks for each at least once in 100 frames).
constexpr unsigned kCatalogSlot = 10;
constexpr unsigned kIsrcSlot = 60;

void put_msf(QFrame &q, std::size_t at, std::uint32_t frames)
{
   const cd::Msf m = cd::frames_to_msf(frames);
   q[at] = cd::to_bcd(m.min);
   q[at + 1] = cd::to_bcd(m.sec);
   q[at + 2] = cd::to_bcd(m.frame);
}

// Must come last, as the checksum covers the ten bytes before it; a later change to any of them
// would make the frame invalid. The high byte goes first.
void finish(QFrame &q)
{
   const std::uint16_t crc = subcode_crc(std::span<const std::uint8_t>(q.data(), 10));
   q[10] = static_cast<std::uint8_t>(crc >> 8);
   q[11] = static_cast<std::uint8_t>(crc);
}

// ISRC characters take six bits: digits 0 to 9, letters A to Z 17 to 42.
std::uint8_t isrc_code(char c)
{
   return static_cast<std::uint8_t>((c - '0') & 0x3F);
}

constexpr std::uint8_t kSizeInfoType = 0x8F;
constexpr std::size_t kTextBytes = 12;
constexpr std::size_t kMaxPacks = 256; // sequence numbers are one byte
constexpr std::size_t kSizeInfoPacks = 3;
constexpr std::uint8_t kLanguageEnglish = 0x09;

} // namespace

// The register starts at zero and the result is inverted, so ten zero bytes give 0xFFFF and an
// all-zero frame does not pass as a valid one.
std::uint16_t subcode_crc(std::span<const std::uint8_t> bytes)
{
   std::uint16_t crc = 0;
   for (std::uint8_t b : bytes)
      crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
   return static_cast<std::uint16_t>(~crc);
}

QFrame q_frame(const Disc &disc, std::int32_t lba)
{
   QFrame q{};
   const Position at = disc.position(lba);
   // An address outside the tracks gets twelve zero bytes, without even a checksum.
   if (!at.track)
      return q;
   const Track &track = *at.track;
   // The unsigned sum wraps, so a negative address in front of the first sector still comes out
   // right: -1 gives kMsfOffset - 1.
   const std::uint32_t absolute = static_cast<std::uint32_t>(lba) + cd::kMsfOffset;
   const unsigned slot = absolute % 100;
   const std::uint8_t control = static_cast<std::uint8_t>(track.control << 4);

   // A disc without a catalogue number sends the position in this slot too. A number that is there
   // must have at least 13 digits, as the loop reads that many unchecked.
   if (slot == kCatalogSlot && !disc.catalog.empty())
   {
      q[0] = control | kAdrCatalog;
      for (std::size_t i = 0; i < 13; ++i)
      {
         const auto digit = static_cast<std::uint8_t>(disc.catalog[i] - '0');
         // Even digits take the high half of a byte and odd ones the low half: digit 12 lands at
         // the top of q[7], whose low half stays zero.
         q[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
      }
      // Only the frame part of the absolute time fits here: absolute frame 110 gives 110 % 75 =
      // 35, stored as 0x35.
      q[9] = cd::to_bcd(absolute % cd::kFramesPerSecond);
   }
   else if (slot == kIsrcSlot && !track.isrc.empty() && at.index == 1)
   {
      q[0] = control | kAdrIsrc;
      std::uint32_t bits = 0;
      for (std::size_t i = 0; i < 5; ++i)
         bits = (bits << 6) | isrc_code(track.isrc[i]);
      // Five characters of six bits make 30; two zero bits below them fill the word, which is then
      // stored high byte first in q[1] to q[4].
      bits <<= 2;
      for (std::size_t i = 0; i < 4; ++i)
         q[1 + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
      for (std::size_t i = 0; i < 7; ++i)
      {
         const auto digit = static_cast<std::uint8_t>(track.isrc[5 + i] - '0');
         q[5 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
      }
      q[9] = cd::to_bcd(absolute % cd::kFramesPerSecond);
   }
   else
   {
      q[0] = control | kAdrPosition;
      q[1] = cd::to_bcd(track.number);
      q[2] = cd::to_bcd(at.index);
      // In the pause the relative time counts down, reaching zero in its last frame.
      const std::uint32_t relative = at.index == 0 ? static_cast<std::uint32_t>(track.start - 1 - lba)
                                                   : static_cast<std::uint32_t>(lba - track.start);
      put_msf(q, 3, relative);
      put_msf(q, 7, absolute);
   }
   finish(q);
   return q;
}

std::array<std::uint8_t, kRawSubSize> raw_sub_channel(const Disc &disc, std::int32_t lba)
{
   std::array<std::uint8_t, kRawSubSize> raw{};
   const QFrame q = q_frame(disc, lba);
   // The top bit of every symbol marks the pause, the next one carries Q, and the other six stay
   // zero.
   const bool pause = disc.position(lba).index == 0;
   for (std::size_t i = 0; i < kRawSubSize; ++i)
   {
      std::uint8_t symbol = pause ? 0x80 : 0x00;
      // Q goes out most significant bit first: symbol 10 takes bit 5 of q[1].
      if ((q[i / 8] >> (7 - i % 8)) & 1)
         symbol |= 0x40;
      raw[i] = symbol;
   }
   return raw;
}

// Packs are grouped by type in rising order and numbered in one run across all types, with the
// size information last because it needs the final counts. Without text the result is empty.
CdTextPacks cd_text_packs(const Disc &disc)
{
   CdTextPacks result;
   if (disc.cd_text.empty())
      return result;
   std::array<std::uint8_t, 16> pack_counts{};
   std::uint8_t sequence = 0;
   for (unsigned type = 0x80; type < kSizeInfoType; ++type)
   {
      // One string for the disc and one for each track, in that order; a
      // track without one has an empty string.
      std::vector<std::pair<std::uint8_t, std::string_view>> strings;
      bool present = false;
      const auto text_of = [&](std::uint8_t number) {
         for (const CdTextItem &item : disc.cd_text)
            if (item.type == type && item.track == number)
               return std::string_view(item.text);
         return std::string_view{};
      };
      strings.emplace_back(0, text_of(0));
      for (const Track &t : disc.tracks)
         strings.emplace_back(t.number, text_of(t.number));
      for (const auto &[number, text] : strings)
         present = present || !text.empty();
      // A type for which neither the disc nor a track has text gets no packs; if just one has it,
      // the others still add their terminating zero.
      if (!present)
         continue;

      CdTextPack pack{};
      std::size_t filled = 0;
      bool open = false;
      // Room for the size information is kept back: at 253 packs the next one is dropped and the
      // result marked truncated, so that the last three still get numbers 253 to 255.
      const auto flush = [&] {
         if (result.packs.size() + kSizeInfoPacks >= kMaxPacks)
         {
            result.truncated = true;
            return false;
         }
         pack[2] = sequence++;
         const std::uint16_t crc = subcode_crc(std::span<const std::uint8_t>(pack.data(), 16));
         pack[16] = static_cast<std::uint8_t>(crc >> 8);
         pack[17] = static_cast<std::uint8_t>(crc);
         result.packs.push_back(pack);
         ++pack_counts[type - 0x80];
         open = false;
         return true;
      };
      bool full = false;
      for (const auto &[number, text] : strings)
      {
         if (full)
            break;
         // The string and its terminating zero byte, twelve bytes a pack.
         const std::size_t length = text.size() + 1;
         for (std::size_t at = 0; at < length && !full; ++at)
         {
            if (!open)
            {
               pack.fill(0);
               pack[0] = static_cast<std::uint8_t>(type);
               pack[1] = number;
               // Counted within the string that opens the pack. After a 5-character title and its
               // zero, six characters of the next title fit, so the following pack starts with 6
               // here.
               pack[3] =
                  static_cast<std::uint8_t>(std::min<std::size_t>(at, 15)); // characters before this pack
               filled = 0;
               open = true;
            }
            pack[4 + filled++] = at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
            if (filled == kTextBytes && !flush())
               full = true;
         }
      }
      // The last pack of a type is seldom full; the zeros from its fill pad it. After a failed
      // flush it is still open but must not be tried again.
      if (open && !full)
         flush();
   }
   if (result.packs.empty())
      return result;

   // The size packs count themselves, and this has to be set before the counts are copied into the
   // block.
   pack_counts[kSizeInfoType - 0x80] = kSizeInfoPacks;
   std::array<std::uint8_t, kSizeInfoPacks * kTextBytes> size{};
   size[0] = 0x00; // ISO 8859-1
   size[1] = disc.first().number;
   size[2] = disc.last().number;
   size[3] = 0; // no copy protection of the text
   std::copy(pack_counts.begin(), pack_counts.end(), size.begin() + 4);
   size[20] =
      static_cast<std::uint8_t>(result.packs.size() + kSizeInfoPacks - 1); // last sequence number, block 0
   size[28] = kLanguageEnglish;
   for (std::size_t i = 0; i < kSizeInfoPacks; ++i)
   {
      CdTextPack pack{};
      pack[0] = kSizeInfoType;
      pack[1] = static_cast<std::uint8_t>(i);
      pack[2] = sequence++;
      std::copy_n(size.begin() + static_cast<std::ptrdiff_t>(i * kTextBytes), kTextBytes, pack.begin() + 4);
      const std::uint16_t crc = subcode_crc(std::span<const std::uint8_t>(pack.data(), 16));
      pack[16] = static_cast<std::uint8_t>(crc >> 8);
      pack[17] = static_cast<std::uint8_t>(crc);
      result.packs.push_back(pack);
   }
   return result;
}

} // namespace vdrive
