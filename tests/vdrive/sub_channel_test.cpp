// Sub-channel data as the drive reads it back: the Q frames of READ CD
// (position, catalogue number, ISRC) against the frame read, raw P-W and
// R-W, READ SUB-CHANNEL, and the CD-TEXT packs of READ TOC format 5 as
// libcdio decodes them.

#include "sub_channel_crc.h"
#include "vdrive_support.h"

#include <cdio/cdtext.h>

namespace vdrive_test {
namespace {

// Packs two decimal digits into one byte, tens in the high nibble: 74 gives 0x74. The value must
// stay within 0 to 99; 100 would give 0xA0.
std::uint8_t bcd(unsigned v)
{
   return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

// Splits a frame count at 75 frames a second and 4500 a minute: 299 gives 00 03 74. It adds no
// offset, so a caller that wants absolute time adds the 150 frames before LBA 0 itself.
Bytes msf_bcd(unsigned frames)
{
   return {bcd(frames / 4500), bcd(frames / 75 % 60), bcd(frames % 75)};
}

// READ CD for a single frame, the LBA high byte first. `byte9` picks the main channel (0x10 user
// data, 0x12 the C2 pointers as well, 0 none of it), `byte10` the sub-channel (1 raw P-W, 2 Q, 4
// R-W).
Bytes read_cd(std::uint32_t lba, std::uint8_t byte9, std::uint8_t byte10)
{
   return {0xBE,
           0,
           static_cast<std::uint8_t>(lba >> 24),
           static_cast<std::uint8_t>(lba >> 16),
           static_cast<std::uint8_t>(lba >> 8),
           static_cast<std::uint8_t>(lba),
           0,
           0,
           1,
           byte9,
           byte10,
           0};
}

// SEEK(10), which sets the position that READ SUB-CHANNEL reports afterwards. Just the low 16 bits
// of the LBA are sent, so targets must stay below 65536.
Bytes seek(std::uint32_t lba)
{
   return {0x2B, 0, 0, 0, static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0, 0, 0, 0};
}

// READ SUB-CHANNEL with the SubQ bit (0x40) set and room for 48 bytes. `track` matters to format 3
// alone, which asks for one track's ISRC.
Bytes sub_channel(std::uint8_t format, bool msf = false, std::uint8_t track = 0)
{
   return {0x42, static_cast<std::uint8_t>(msf ? 0x02 : 0), 0x40, format, 0, 0, track, 0, 48, 0};
}

// Track 1 frames 0 to 149; track 2 its pause 150 to 224 (INDEX 00), then
// 225 to 374; the catalogue number and track 2's ISRC from the sheet.
constexpr const char *kCodesSheet = "CATALOG 0724384260927\n"
                                    "FILE \"disc.bin\" BINARY\n"
                                    "  TRACK 01 AUDIO\n"
                                    "    INDEX 01 00:00:00\n"
                                    "  TRACK 02 AUDIO\n"
                                    "    ISRC GBAYE6800011\n"
                                    "    INDEX 00 00:02:00\n"
                                    "    INDEX 01 00:03:00\n";

// Two drives over the same audio: drive 1 through the sheet with catalogue number and ISRC, drive
// 2 through the sheet without them, so that a test can check both the codes and their absence.
class SubChannelTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      // Comes first because the sheet spilled next names the disc.bin made here. Both sheets must
      // exist before configure() points the drives at them.
      plain_ = make_disc(dir_.path(), "disc", {"audio:2:ramp", "audio:2:ramp"}, {"--pregap", "2=1"});
      codes_ = dir_.at("codes.cue");
      spill(codes_, kCodesSheet);
      configure({{"VDRIVE", "1=" + codes_ + ",2=" + plain_}});
   }
   std::string plain_;
   std::string codes_;
};

// Reads each frame three ways, plain, with formatted Q and as raw P-W alone, and checks them
// against one another as well as against the expected bytes.
TEST_F(SubChannelTest, QFramesMatchTheFrameRead)
{
   Device device(1);
   const struct
   {
      std::uint32_t lba;
      // Position frames hold control/ADR, track, index, relative time, a zero and absolute time,
      // in BCD. Catalogue and ISRC frames keep just the absolute frame number, in the last byte:
      // LBA 260 is absolute frame 410, and 410 % 75 is 35. The ISRC packs its first five
      // characters in six bits each, as the character less '0' (G is 0x17), then seven BCD digits.
      Bytes q; // the ten bytes before the CRC
   } cases[] = {
      {0, Bytes{0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0x02, 0}},
      {149, Bytes{0x01, 0x01, 0x01, 0, 0x01, 0x74, 0, 0, 0x03, 0x74}},
      {150, Bytes{0x01, 0x02, 0x00, 0, 0, 0x74, 0, 0, 0x04, 0}}, // the pause counts down
      {224, Bytes{0x01, 0x02, 0x00, 0, 0, 0, 0, 0, 0x04, 0x74}}, // to zero
      {225, Bytes{0x01, 0x02, 0x01, 0, 0, 0, 0, 0, 0x05, 0}},
      {374, Bytes{0x01, 0x02, 0x01, 0, 0x01, 0x74, 0, 0, 0x06, 0x74}},
      {60, Bytes{0x02, 0x07, 0x24, 0x38, 0x42, 0x60, 0x92, 0x70, 0, 0x60}},     // catalogue number
      {260, Bytes{0x02, 0x07, 0x24, 0x38, 0x42, 0x60, 0x92, 0x70, 0, 0x35}},    // and again 100 frames on
      {310, Bytes{0x03, 0x5D, 0x24, 0x69, 0x54, 0x68, 0x00, 0x01, 0x10, 0x10}}, // GBAYE6800011
      {110, Bytes{0x01, 0x01, 0x01, 0, 0x01, 0x35, 0, 0, 0x03, 0x35}},          // track 1 has no ISRC
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.lba);
      const Result plain = device.in(read_cd(c.lba, 0x10, 0), 2352);
      const Result with_q = device.in(read_cd(c.lba, 0x10, 0x02), 2352 + 16);
      ASSERT_TRUE(with_q.good());
      EXPECT_EQ(with_q.transferred(), 2352u + 16);
      EXPECT_EQ(Bytes(with_q.data.begin(), with_q.data.begin() + 2352), plain.data);
      // INDEX 00 of track 2, one second long: its relative time is 224 less the LBA, so 74 at 150
      // and 0 at 224.
      const bool pause = c.lba >= 150 && c.lba < 225;
      if (!pause) // the ramp: the left sample is the LBA; the pause is silence
      {
         EXPECT_EQ(with_q.data[0] | with_q.data[1] << 8, c.lba);
      }
      const Bytes q(with_q.data.begin() + 2352, with_q.data.begin() + 2352 + 16);
      EXPECT_EQ(Bytes(q.begin(), q.begin() + 10), c.q);
      // The CRC covers the ten bytes before it and is stored high byte first.
      EXPECT_EQ((q[10] << 8) | q[11], discara_test::sub_channel_crc(q.data(), 10));
      // Padding up to 16 bytes. It stays zero in the pause too, where the raw form has P set.
      EXPECT_EQ(Bytes(q.begin() + 12, q.end()), Bytes(4, 0));
      // Only mode 1 frames carry the full absolute time; in the others these bytes belong to the
      // catalogue number or the ISRC.
      if (c.q[0] == 0x01)
      {
         const Bytes absolute = msf_bcd(c.lba + 150);
         EXPECT_EQ(Bytes(q.begin() + 7, q.begin() + 10), absolute);
      }

      // Raw P-W: Q is bit 6 of each of the 96 bytes, P set in the pause.
      const Result raw = device.in(read_cd(c.lba, 0x00, 0x01), 96);
      ASSERT_TRUE(raw.good());
      ASSERT_EQ(raw.transferred(), 96u);
      Bytes from_raw(12, 0);
      // Gathers the Q bits most significant first: raw byte 0 fills bit 7 of byte 0, raw byte 13
      // fills bit 2 of byte 1. The 96 bits make 12 bytes, the ten of Q and its CRC.
      for (std::size_t i = 0; i < 96; ++i)
         from_raw[i / 8] |= static_cast<std::uint8_t>(((raw.data[i] >> 6) & 1) << (7 - i % 8));
      EXPECT_EQ(from_raw, Bytes(q.begin(), q.begin() + 12));
      EXPECT_EQ(raw.data[0] & 0x80, pause ? 0x80 : 0x00);
      EXPECT_EQ(raw.data[50] & 0x3F, 0); // R-W empty
   }

   const Result rw = device.in(read_cd(225, 0x10, 0x04), 2352 + 96);
   ASSERT_TRUE(rw.good());
   EXPECT_EQ(rw.transferred(), 2352u + 96);
   EXPECT_EQ(Bytes(rw.data.begin() + 2352, rw.data.end()), Bytes(96, 0));
   // The C2 pointers are one bit for each of the 2352 bytes, hence 294 bytes, and they lie between
   // the audio and the Q data.
   const Result c2 = device.in(read_cd(225, 0x12, 0x02), 2352 + 294 + 16);
   ASSERT_TRUE(c2.good());
   EXPECT_EQ(Bytes(c2.data.begin() + 2352, c2.data.begin() + 2352 + 294), Bytes(294, 0)); // C2 pointers
   EXPECT_EQ(c2.data[2352 + 294], 0x01);                                                  // then Q
   // Undefined sub-channel selections must be refused as an invalid field in the command, not
   // answered with some other layout.
   for (std::uint8_t reserved : {0x03, 0x05, 0x07})
      expect_check(device.in(read_cd(225, 0x10, reserved), 4096), 0x05, 0x24, 0x00);
}

TEST_F(SubChannelTest, ReadSubChannelFormats)
{
   Device device(1);
   ASSERT_TRUE(device.none(seek(200)).good()); // in track 2's pause
   Result r = device.in(sub_channel(0x01), 48);
   ASSERT_TRUE(r.good());
   EXPECT_EQ(r.transferred(), 16u);
   EXPECT_EQ(r.data[1], 0x15); // no audio status
   EXPECT_EQ(be16(r.data, 2), 12);
   // ADR sits in the high nibble here, so mode 1 reads 0x10 where the Q frame itself has 0x01.
   // Track 2, index 0 follow.
   EXPECT_EQ(Bytes(r.data.begin() + 4, r.data.begin() + 8), (Bytes{0x01, 0x10, 2, 0}));
   EXPECT_EQ(be32(r.data, 8), 200u);
   // The LBA form is signed and counts from INDEX 01: 200 - 225 = -25.
   EXPECT_EQ(static_cast<std::int32_t>(be32(r.data, 12)), -25); // before INDEX 01
   r = device.in(sub_channel(0x01, true), 48);
   // Absolute 200 + 150 = 350 frames is 00:04:50. The relative time is the Q frame's own
   // countdown, 224 - 200 = 24, not the 25 of the LBA form. Cutting 32 from the 48-byte buffer
   // ends the range at byte 16.
   EXPECT_EQ(Bytes(r.data.begin() + 8, r.data.end() - 32), (Bytes{0, 0, 4, 50, 0, 0, 0, 24}));

   ASSERT_TRUE(device.none(seek(300)).good());
   r = device.in(sub_channel(0x01), 48);
   EXPECT_EQ(r.data[7], 1);
   EXPECT_EQ(be32(r.data, 12), 75u);

   r = device.in(sub_channel(0x02), 48);
   ASSERT_TRUE(r.good());
   EXPECT_EQ(r.transferred(), 24u);
   EXPECT_EQ(r.data[4], 0x02);
   EXPECT_EQ(r.data[8], 0x80); // MCVal
   EXPECT_EQ(std::string(r.data.begin() + 9, r.data.begin() + 22), "0724384260927");

   r = device.in(sub_channel(0x03, false, 2), 48);
   ASSERT_TRUE(r.good());
   EXPECT_EQ(r.data[4], 0x03);
   EXPECT_EQ(r.data[6], 2);
   EXPECT_EQ(r.data[8], 0x80); // TCVal
   EXPECT_EQ(std::string(r.data.begin() + 9, r.data.begin() + 21), "GBAYE6800011");
   // A track without an ISRC is a valid question answered with the flag clear, while track 3,
   // which the disc lacks, is an error.
   EXPECT_EQ(device.in(sub_channel(0x03, false, 1), 48).data[8], 0x00); // track 1 has none
   expect_check(device.in(sub_channel(0x03, false, 3), 48), 0x05, 0x24, 0x00);
   expect_check(device.in(sub_channel(0x00), 48), 0x05, 0x24, 0x00);
   expect_check(device.in(sub_channel(0x04), 48), 0x05, 0x24, 0x00);

   // SubQ clear: the header alone.
   r = device.in({0x42, 0, 0, 0x01, 0, 0, 0, 0, 48, 0}, 48);
   ASSERT_TRUE(r.good());
   EXPECT_EQ(r.transferred(), 4u);
   EXPECT_EQ(be16(r.data, 2), 0);

   Device plain(2);
   EXPECT_EQ(plain.in(sub_channel(0x02), 48).data[8], 0x00);
   EXPECT_EQ(plain.in(sub_channel(0x01), 48).data[6], 1); // where a fresh drive's head is: track 1
}

TEST_F(SubChannelTest, CdTextPacksAsLibcdioReadsThem)
{
   const std::string songwriter(200, 'w'); // over 17 packs; libcdio's decoder takes up to about 250
   const std::string sheet = dir_.at("text.cue");
   spill(sheet, "CATALOG 0724384260927\nTITLE \"The Album\"\nPERFORMER \"The Band\"\n"
                "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                "    SONGWRITER \"" +
                   songwriter +
                   "\"\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"Guest\"\n    ISRC GBAYE6800011\n"
                   "    INDEX 00 00:02:00\n    INDEX 01 00:03:00\n");
   configure({{"VDRIVE", "1=" + sheet + ",2=" + plain_}});
   Device device(1);
   Result r = device.in({0x43, 0x02, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0}, 4096);
   ASSERT_TRUE(r.good());
   // The length field leaves out its own two bytes, so n packs of 18 bytes give 2 + 18n in the
   // field and 4 + 18n in all.
   const std::size_t length = be16(r.data, 0) + 2u;
   ASSERT_EQ(r.transferred(), length);
   ASSERT_EQ((length - 4) % 18, 0u);
   const std::size_t packs = (length - 4) / 18;
   for (std::size_t i = 0; i < packs; ++i)
   {
      SCOPED_TRACE(i);
      const std::uint8_t *pack = r.data.data() + 4 + 18 * i;
      EXPECT_EQ(pack[2], i); // sequence numbers
      EXPECT_EQ((pack[16] << 8) | pack[17], discara_test::sub_channel_crc(pack, 16));
   }
   EXPECT_EQ(r.data[4 + 18 * (packs - 1)], 0x8F); // size information last

   cdtext_t *text = cdtext_init();
   // libcdio wants the packs alone, so the four-byte header is skipped.
   ASSERT_EQ(cdtext_data_init(text, r.data.data() + 4, length - 4), 0);
   // A missing field comes back as a null pointer, which a std::string must not be built from; the
   // placeholder turns it into a plain mismatch. Track 0 stands for the whole disc.
   const auto field = [&](cdtext_field_t f, track_t t) {
      const char *v = cdtext_get_const(text, f, t);
      return std::string(v ? v : "(none)");
   };
   EXPECT_EQ(field(CDTEXT_FIELD_TITLE, 0), "The Album");
   EXPECT_EQ(field(CDTEXT_FIELD_PERFORMER, 0), "The Band");
   EXPECT_EQ(field(CDTEXT_FIELD_TITLE, 1), "One");
   EXPECT_EQ(field(CDTEXT_FIELD_SONGWRITER, 1), songwriter); // over many packs
   EXPECT_EQ(field(CDTEXT_FIELD_TITLE, 2), "Two");
   EXPECT_EQ(field(CDTEXT_FIELD_PERFORMER, 2), "Guest");
   EXPECT_EQ(field(CDTEXT_FIELD_UPC_EAN, 0), "0724384260927");
   EXPECT_EQ(field(CDTEXT_FIELD_ISRC, 2), "GBAYE6800011");
   cdtext_destroy(text);

   // Without CD-TEXT the answer is the header alone, as drives give it.
   const Result none = Device(2).in({0x43, 0x02, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0}, 4096);
   ASSERT_TRUE(none.good());
   EXPECT_EQ(none.transferred(), 4u);
   // The two header bytes after the length field still count, so an empty answer says 2, not 0.
   EXPECT_EQ(be16(none.data, 0), 2);
   // Codes alone make no CD-TEXT.
   configure({{"VDRIVE", "1=" + codes_}});
   EXPECT_EQ(Device(1).in({0x43, 0x02, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0}, 4096).transferred(), 4u);
}

TEST_F(SubChannelTest, CdTextBeyondOneBlockIsCut)
{
   // 40 tracks with 200-character titles: more than the 256 packs of a block.
   std::string sheet = "TITLE \"Album\"\nFILE \"disc.bin\" BINARY\n";
   make_disc(dir_.path(), "many",
             {"audio:1", "audio:1", "audio:1", "audio:1", "audio:1", "audio:1", "audio:1", "audio:1",
              "audio:1", "audio:1"});
   // Ten tracks with a title and a performer of 300 characters each come to 6000 characters; at 12
   // to a pack that is 500 packs, well over the limit. The letter changes with each track.
   for (int t = 1; t <= 10; ++t)
   {
      char line[64];
      std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 00:%02d:00\n", t, t - 1);
      sheet += line;
      sheet += "    TITLE \"" + std::string(300, static_cast<char>('a' + t)) + "\"\n";
      sheet += "    PERFORMER \"" + std::string(300, static_cast<char>('A' + t)) + "\"\n";
   }
   spill(dir_.at("many2.cue"), sheet);
   // The sheet names disc.bin, so the ten-track audio replaces the one from SetUp(). This has to
   // happen before configure() opens the sheet.
   std::rename(dir_.at("many.bin").c_str(), dir_.at("disc.bin").c_str());
   ::testing::internal::CaptureStderr();
   configure({{"VDRIVE", "1=" + dir_.at("many2.cue")}});
   // Compares the whole of stderr, so the cut is reported once and nothing else is printed.
   EXPECT_EQ(::testing::internal::GetCapturedStderr(),
             "vdrive: VDRIVE: drive 1: the CD-TEXT of '" + dir_.at("many2.cue") +
                "' is more than one block of 256 packs holds; the rest is left out\n");
   // A full block takes 4 + 256 * 18 = 4612 bytes, more than the 4096 the other test asks for, so
   // this one allows the largest length the field can hold.
   const Result r = Device(1).in({0x43, 0x02, 0x05, 0, 0, 0, 0, 0xFF, 0xFF, 0}, 65535);
   ASSERT_TRUE(r.good());
   const std::size_t packs = (be16(r.data, 0) - 2u) / 18;
   EXPECT_EQ(packs, 256u);
   // The cut falls on the text, not on the end of the block: the size information still has the
   // last place, with sequence number 255, the highest one byte can hold.
   EXPECT_EQ(r.data[4 + 18 * 255], 0x8F);
   EXPECT_EQ(r.data[4 + 18 * 255 + 2], 255);
}

} // namespace
} // namespace vdrive_test
