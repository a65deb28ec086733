// Raw reads: READ CD MSF and READ CD deliver the image's bytes, refuse
// addresses outside the disc and never write past the host's buffer.

#include "vdrive_support.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <fstream>

namespace vdrive_test {
namespace {

constexpr std::size_t kFrame = 2352;

class ReadTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      // Track 1 audio (ramp, 3 s = 225 frames), track 2 mode 1 data (2 s,
      // pregap 1 s), track 3 audio (ramp, 2 s): lead-out at 225 + 75 + 150 + 150 = 600.
      cue_ = make_disc(dir_.path(), "disc", {"audio:3:ramp", "data:2", "audio:2:ramp"}, {"--pregap", "2=1"});
      bin_ = slurp_bytes(dir_.at("disc.bin"));
      ASSERT_EQ(bin_.size(), 600 * kFrame);
      configure({{"VDRIVE", "1=" + cue_}});
   }

   Bytes bin_slice(std::size_t first_frame, std::size_t frames) const
   {
      return Bytes(bin_.begin() + static_cast<std::ptrdiff_t>(first_frame * kFrame),
                   bin_.begin() + static_cast<std::ptrdiff_t>((first_frame + frames) * kFrame));
   }

   std::string cue_;
   Bytes bin_;
};

TEST_F(ReadTest, ReadCdMsfDeliversTheBinBytes)
{
   Device device(1);
   const struct
   {
      std::uint32_t start;
      std::uint32_t frames;
   } ranges[] = {{0, 1}, {0, 27}, {74, 2}, {224, 3}, {299, 1}, {300, 151}, {599, 1}, {580, 20}};
   for (const auto &range : ranges)
   {
      SCOPED_TRACE(::testing::Message() << range.start << "+" << range.frames);
      Result r = device.in(read_cd_msf_cdb(range.start, range.start + range.frames), range.frames * kFrame);
      ASSERT_TRUE(r.good());
      EXPECT_EQ(r.header.resid, 0);
      EXPECT_EQ(r.data, bin_slice(range.start, range.frames));
   }
}

TEST_F(ReadTest, WholeDiscFrameByFrameAsThePlayerReads)
{
   Device device(1);
   Bytes disc;
   for (std::uint32_t lba = 0; lba < 600; ++lba)
   {
      Result r = device.in(read_cd_msf_cdb(lba, lba + 1), kFrame);
      ASSERT_TRUE(r.good()) << lba;
      disc.insert(disc.end(), r.data.begin(), r.data.end());
   }
   EXPECT_EQ(disc, bin_);
}

// The drive reads ahead of the frame asked for, as a drive's buffer does;
// with the Caching page's RCD bit set every frame comes from the image as
// it is now.
TEST_F(ReadTest, WithTheReadCacheDisabledEveryFrameComesFromTheImage)
{
   Device device(1);
   ASSERT_EQ(device.in(read_cd_msf_cdb(10, 11), kFrame).data, bin_slice(10, 1));

   Result caching = device.in(mode_sense10_cdb(0x08, 20), 20);
   ASSERT_TRUE(caching.good());
   Bytes page = caching.data;
   std::fill(page.begin(), page.begin() + 8, 0);
   page[10] |= 0x01; // RCD
   ASSERT_TRUE(device.out(mode_select10_cdb(20), page).good());

   // Frame 11 rewritten in the image file, in place.
   const Bytes rewritten(kFrame, 0xA5);
   {
      std::fstream bin(dir_.at("disc.bin"), std::ios::in | std::ios::out | std::ios::binary);
      bin.seekp(11 * kFrame);
      bin.write(reinterpret_cast<const char *>(rewritten.data()), kFrame);
   }
   EXPECT_EQ(device.in(read_cd_msf_cdb(11, 12), kFrame).data, rewritten);
   EXPECT_EQ(device.in(read_cd_msf_cdb(12, 13), kFrame).data, bin_slice(12, 1));

   // With the cache on again, nothing read before the change stands in.
   page[10] &= ~0x01;
   ASSERT_TRUE(device.out(mode_select10_cdb(20), page).good());
   EXPECT_EQ(device.in(read_cd_msf_cdb(11, 12), kFrame).data, rewritten);
}

TEST_F(ReadTest, RampSamplesTellTrackAndFrame)
{
   Device device(1);
   for (std::uint32_t lba : {0u, 1u, 224u, 450u, 599u})
   {
      SCOPED_TRACE(lba);
      const unsigned track = lba < 225 ? 1 : 3;
      Result r = device.in(read_cd_msf_cdb(lba, lba + 1), kFrame);
      ASSERT_TRUE(r.good());
      for (unsigned i = 0; i < kFrame / 4; i += 97)
      {
         const unsigned left = r.data[4 * i] | (r.data[4 * i + 1] << 8);
         const unsigned right = r.data[4 * i + 2] | (r.data[4 * i + 3] << 8);
         EXPECT_EQ(left, lba & 0xFFFF);
         EXPECT_EQ(right, ((track & 0x3F) << 10) | i);
      }
   }
   // The pregap of track 2 is a data pregap: sync pattern, zero user data.
   Result pregap = device.in(read_cd_msf_cdb(230, 231), kFrame);
   ASSERT_TRUE(pregap.good());
   EXPECT_EQ(pregap.data[0], 0x00);
   EXPECT_EQ(pregap.data[1], 0xFF);
   EXPECT_EQ(pregap.data[15], 0x01);
}

TEST_F(ReadTest, AddressesOutsideTheDiscAreRefused)
{
   Device device(1);
   const struct
   {
      const char *name;
      Bytes cdb;
      std::uint8_t key, asc, ascq;
   } cases[] = {
      {"start at the lead-out", read_cd_msf_cdb(600, 601), 0x05, 0x21, 0x00},
      {"end past the lead-out", read_cd_msf_cdb(599, 601), 0x05, 0x21, 0x00},
      {"end before start", read_cd_msf_cdb(10, 9), 0x05, 0x21, 0x00},
      {"start in the lead-in",
       {0xB9, 0, 0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0xF8, 0, 0},
       0x05,
       0x21,
       0x00},
      {"second 60", {0xB9, 0, 0, 0x00, 0x3C, 0x00, 0x00, 0x3C, 0x01, 0xF8, 0, 0}, 0x05, 0x24, 0x00},
      {"CD-DA expected on a data track",
       {0xB9, 0x04, 0, 0x00, 0x06, 0x00, 0x00, 0x06, 0x01, 0xF8, 0, 0},
       0x05,
       0x64,
       0x00},
      {"mode 1 expected on audio",
       {0xB9, 0x08, 0, 0x00, 0x02, 0x00, 0x00, 0x02, 0x01, 0xF8, 0, 0},
       0x05,
       0x64,
       0x00},
      {"READ CD past the lead-out", {0xBE, 0, 0, 0, 0x02, 0x58, 0, 0, 1, 0xF8, 0, 0}, 0x05, 0x21, 0x00},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Result r = device.in(c.cdb, kFrame);
      expect_check(r, c.key, c.asc, c.ascq);
      EXPECT_EQ(r.header.resid, static_cast<int>(kFrame));
      EXPECT_EQ(r.data, Bytes(kFrame, 0xEE));
   }
   // An end equal to the start reads nothing and is no error.
   Result empty = device.in(read_cd_msf_cdb(5, 5), kFrame);
   ASSERT_TRUE(empty.good());
   EXPECT_EQ(empty.transferred(), 0u);
}

TEST_F(ReadTest, FieldSelectionOfByte9)
{
   Device device(1);
   // Mode 1 frame at LBA 320: user data alone is 2048 bytes from offset 16.
   Result user = device.in({0xB9, 0, 0, 0x00, 0x06, 0x14, 0x00, 0x06, 0x15, 0x10, 0, 0}, kFrame);
   ASSERT_TRUE(user.good());
   ASSERT_EQ(user.transferred(), 2048u);
   EXPECT_TRUE(std::equal(user.data.begin(), user.data.begin() + 2048, bin_.begin() + 320 * kFrame + 16));
   // Header and user data: 2052 bytes from offset 12.
   Result header = device.in({0xB9, 0, 0, 0x00, 0x06, 0x14, 0x00, 0x06, 0x15, 0x30, 0, 0}, kFrame);
   ASSERT_TRUE(header.good());
   ASSERT_EQ(header.transferred(), 2052u);
   EXPECT_TRUE(std::equal(header.data.begin(), header.data.begin() + 2052, bin_.begin() + 320 * kFrame + 12));
   // Audio with user data only is still the whole frame; with C2 pointers 294 bytes more.
   Result audio = device.in({0xB9, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x02, 0x01, 0x12, 0, 0}, 3000);
   ASSERT_TRUE(audio.good());
   EXPECT_EQ(audio.transferred(), kFrame + 294);
   // READ CD by address reads the same frames.
   Result by_lba = device.in({0xBE, 0, 0, 0, 0x01, 0xC2, 0, 0, 2, 0xF8, 0, 0}, 2 * kFrame);
   ASSERT_TRUE(by_lba.good());
   EXPECT_EQ(by_lba.data, bin_slice(450, 2));
   // READ(10) of the data track gives user data; of audio, an illegal mode.
   Result read10 = device.in({0x28, 0, 0, 0, 0x01, 0x40, 0, 0, 1, 0}, 2048);
   ASSERT_TRUE(read10.good());
   EXPECT_TRUE(std::equal(read10.data.begin(), read10.data.end(), bin_.begin() + 320 * kFrame + 16));
   expect_check(device.in({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048), 0x05, 0x64, 0x00);
}

TEST_F(ReadTest, ShortBuffersTakeWhatFitsAndNoMore)
{
   Device device(1);
   for (std::size_t length : {0u, 1u, 100u, 2351u, 2353u, 4000u})
   {
      SCOPED_TRACE(length);
      // The real buffer is larger: the bytes behind dxfer_len must stay as they were.
      Bytes buffer(length + 64, 0xEE);
      Bytes cdb = read_cd_msf_cdb(0, 2);
      sg_io_hdr_t h{};
      std::array<std::uint8_t, 32> sense{};
      h.interface_id = 'S';
      h.dxfer_direction = SG_DXFER_FROM_DEV;
      h.cmd_len = 12;
      h.mx_sb_len = sizeof sense;
      h.dxfer_len = static_cast<unsigned>(length);
      h.dxferp = buffer.data();
      h.cmdp = cdb.data();
      h.sbp = sense.data();
      ASSERT_EQ(ioctl(device.fd(), SG_IO, &h), 0);
      EXPECT_EQ(h.status, 0);
      const std::size_t delivered = std::min(length, 2 * kFrame);
      EXPECT_EQ(h.resid, static_cast<int>(length - delivered));
      EXPECT_TRUE(
         std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(delivered), bin_.begin()));
      EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(length), buffer.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
   }
}

TEST_F(ReadTest, ScatterListsReceiveTheFrame)
{
   Device device(1);
   Bytes a(1000, 0xEE), b(1352, 0xEE);
   sg_iovec_t iov[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
   Bytes cdb = read_cd_msf_cdb(7, 8);
   std::array<std::uint8_t, 32> sense{};
   sg_io_hdr_t h{};
   h.interface_id = 'S';
   h.dxfer_direction = SG_DXFER_FROM_DEV;
   h.cmd_len = 12;
   h.mx_sb_len = sizeof sense;
   h.iovec_count = 2;
   h.dxfer_len = kFrame;
   h.dxferp = iov;
   h.cmdp = cdb.data();
   h.sbp = sense.data();
   ASSERT_EQ(ioctl(device.fd(), SG_IO, &h), 0);
   a.insert(a.end(), b.begin(), b.end());
   EXPECT_EQ(a, bin_slice(7, 1));
}

} // namespace
} // namespace vdrive_test
