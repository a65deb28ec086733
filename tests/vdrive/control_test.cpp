// Drive state and the commands about the drive: INQUIRY, TEST UNIT READY,
// REQUEST SENSE, the tray and its lock, mode pages, SET CD SPEED and
// GET CONFIGURATION, with the command blocks the plug-in sends.

#include "vdrive_support.h"

namespace vdrive_test {
namespace {

// The allocation length 0xFC is 252, the buffer size the tests pass with it.
const Bytes kRequestSense{0x03, 0, 0, 0, 0xFC, 0};
const Bytes kInquiry{0x12, 0, 0, 0, 0xFF, 0};

// Three drives: 1 holds a disc with two seconds of audio, 2 is a CD drive without a disc, and 3 is
// a plain disk that knows no CD commands. disc_ stays at hand because some tests configure the
// drives anew with the same image.
class ControlTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      disc_ = make_disc(dir_.path(), "disc", {"audio:2"});
      configure({{"VDRIVE", "1=" + disc_ + ",2=empty,3=disk"}});
   }
   std::string disc_;
};

// The n characters at `from`; the caller makes sure that from + n lies within b.
std::string text(const Bytes &b, std::size_t from, std::size_t n)
{
   return std::string(b.begin() + static_cast<std::ptrdiff_t>(from),
                      b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST_F(ControlTest, InquiryIdentifiesTheDrive)
{
   Result cd = Device(1).in(kInquiry, 256);
   ASSERT_TRUE(cd.good());
   EXPECT_EQ(cd.transferred(), 36u);
   EXPECT_EQ(cd.data[0], 0x05);
   EXPECT_EQ(cd.data[1] & 0x80, 0x80); // removable
   // The additional length counts what follows byte 4: 36 - 5 = 31.
   EXPECT_EQ(cd.data[4], 31);
   // Vendor, product and revision are fixed fields of 8, 16 and 4 characters, 28 in all from byte
   // 8.
   EXPECT_EQ(text(cd.data, 8, 28), "VIRTUAL CD-ROM          1.00");
   EXPECT_EQ(Device(2).in(kInquiry, 256).data[0], 0x05);
   EXPECT_EQ(Device(3).in(kInquiry, 256).data[0], 0x00);

   configure({{"VDRIVE", "1=" + disc_}, {"VDRIVE_INQUIRY", "ABCD|CD DRIVE|2.5"}});
   Result custom = Device(1).in(kInquiry, 256);
   // Short fields are filled up with spaces, so each keeps its place.
   EXPECT_EQ(text(custom.data, 8, 28), "ABCD    CD DRIVE        2.5 ");
   // A short allocation length cuts the answer and is no error.
   Result cut = Device(1).in({0x12, 0, 0, 0, 5, 0}, 256);
   ASSERT_TRUE(cut.good());
   EXPECT_EQ(cut.transferred(), 5u);
   expect_check(Device(1).in({0x12, 0x01, 0xB0, 0, 0xFF, 0}, 256), 0x05, 0x24,
                0x00); // a VPD page not offered
   expect_check(Device(1).in({0x12, 0x02, 0x00, 0, 0xFF, 0}, 256), 0x05, 0x24, 0x00); // CmdDt
   expect_check(Device(1).in({0x12, 0x00, 0x80, 0, 0xFF, 0}, 256), 0x05, 0x24, 0x00); // a page without EVPD
}

TEST_F(ControlTest, TrayMediumAndReadiness)
{
   Device disc(1);
   EXPECT_TRUE(disc.none(kTestUnitReady).good());
   Device empty(2);
   expect_check(empty.none(kTestUnitReady), 0x02, 0x3A, 0x01);
   expect_check(empty.in(full_toc_cdb(), 2352), 0x02, 0x3A, 0x01);
   EXPECT_TRUE(empty.none(kLoad).good());
   expect_check(empty.none(kTestUnitReady), 0x02, 0x3A, 0x01); // closing an empty tray brings no disc

   EXPECT_TRUE(disc.none(kStop).good());
   EXPECT_TRUE(disc.none(kTestUnitReady).good()); // a stopped disc is still there
   EXPECT_TRUE(disc.none(kEject).good());
   // Qualifier 0x02 says the tray is open; the empty but closed drive above answers 0x01.
   expect_check(disc.none(kTestUnitReady), 0x02, 0x3A, 0x02);
   expect_check(disc.in(read_cd_msf_cdb(0, 1), 2352), 0x02, 0x3A, 0x02);
   expect_check(disc.in({0x52, 0x01, 0, 0, 0, 1, 0, 0x01, 0x80, 0}, 384), 0x02, 0x3A, 0x02);
   EXPECT_TRUE(disc.none(kEject).good()); // ejecting an open tray
   EXPECT_TRUE(disc.none(kLoad).good());
   EXPECT_TRUE(disc.none(kTestUnitReady).good());
   EXPECT_TRUE(disc.in(full_toc_cdb(), 2352).good());
}

// The plain and the persistent lock are two separate states, and each allow command lifts only its
// own. The tray opens only when both are off, which is why the unlock sequence sends both allows.
TEST_F(ControlTest, PreventedRemovalBlocksTheEject)
{
   Device device(1);
   const struct
   {
      const char *name;
      std::vector<Bytes> lock;
      bool eject_allowed;
   } cases[] = {
      {"prevent", {kPrevent}, false},
      {"prevent, allow", {kPrevent, kAllow}, true},
      {"persistent prevent, plain allow", {kPersistentPrevent, kAllow}, false},
      {"persistent prevent, the unlock sequence",
       {kPersistentPrevent, kPrevent, kPersistentAllow, kAllow},
       true},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Each case needs a closed, unlocked tray, and the one before may have left it open or
      // locked.
      configure({{"VDRIVE", "1=" + disc_}});
      for (const Bytes &cdb : c.lock)
         EXPECT_TRUE(device.none(cdb).good());
      Result eject = device.none(kEject);
      if (c.eject_allowed)
      {
         EXPECT_TRUE(eject.good());
         expect_check(device.none(kTestUnitReady), 0x02, 0x3A, 0x02);
      }
      else
      {
         // Illegal request, medium removal prevented; the refused eject must leave the disc in and
         // ready.
         expect_check(eject, 0x05, 0x53, 0x02);
         EXPECT_TRUE(device.none(kTestUnitReady).good());
      }
   }
}

TEST_F(ControlTest, RequestSenseReportsTheLastCondition)
{
   Device device(1);
   // The failed command already returns its sense here, yet the drive also has to keep it for a
   // later REQUEST SENSE.
   ASSERT_EQ(device.in({0xFF, 0, 0, 0, 0, 0}, 16).key(), 0x05);
   // INQUIRY in between does not take the condition away.
   EXPECT_TRUE(device.in(kInquiry, 256).good());
   const Result sense = device.in(kRequestSense, 252);
   ASSERT_TRUE(sense.good());
   EXPECT_EQ(sense.transferred(), 18u);
   EXPECT_EQ(sense.data[0], 0x70);
   EXPECT_EQ(sense.data[2], 0x05);
   // Ten more bytes after the first eight make the 18 of fixed-format sense data.
   EXPECT_EQ(sense.data[7], 0x0A);
   EXPECT_EQ(sense.data[12], 0x20);
   EXPECT_EQ(sense.data[13], 0x00);
   // Reported once; then the drive has nothing to tell.
   Result again = device.in(kRequestSense, 252);
   EXPECT_EQ(again.data[2], 0x00);
   EXPECT_EQ(again.data[12], 0x00);
   // A drive without a disc tells why it is not ready.
   Result empty = Device(2).in(kRequestSense, 252);
   // With no stored condition, the state of the drive itself is reported: not ready, no medium,
   // tray closed.
   EXPECT_EQ(empty.data[2], 0x02);
   EXPECT_EQ(empty.data[12], 0x3A);
   EXPECT_EQ(empty.data[13], 0x01);
}

TEST_F(ControlTest, UnknownCommandsAndTheDisk)
{
   for (std::uint8_t opcode : {0x04, 0x2A, 0x53, 0x5B, 0xAD, 0xFF})
   {
      SCOPED_TRACE(int{opcode});
      // One block of 12 bytes serves for all the opcodes, whatever length their group has.
      expect_check(Device(1).in({opcode, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 64), 0x05, 0x20, 0x00);
   }
   Device disk(3);
   EXPECT_TRUE(disk.none(kTestUnitReady).good());
   // The disk refuses CD commands as unknown opcodes, not for want of a medium.
   expect_check(disk.in(full_toc_cdb(), 2352), 0x05, 0x20, 0x00);
   expect_check(disk.in({0x46, 0x02, 0, 0, 0, 0, 0, 0, 0x14, 0}, 20), 0x05, 0x20, 0x00);
}

Bytes mode_sense(std::uint8_t page_byte)
{
   // 20 bytes are the 8-byte mode header and the 12 bytes of the caching page, so page byte n is
   // at 8 + n in the answers.
   return mode_sense10_cdb(page_byte, 20);
}
const Bytes kModeSelect = mode_select10_cdb(20);

TEST_F(ControlTest, CachingPageAsTheReadCacheSwitchUsesIt)
{
   Device device(1);
   // The top two bits of the page byte choose the kind of values: 0x48 is 0x40, the changeable
   // mask, with page 0x08.
   Result changeable = device.in(mode_sense(0x48), 20);
   ASSERT_TRUE(changeable.good());
   EXPECT_EQ(changeable.transferred(), 20u);
   // The length field does not count its own two bytes: 20 - 2 = 18.
   EXPECT_EQ(be16(changeable.data, 0), 18);
   EXPECT_EQ(changeable.data[8], 0x08);
   EXPECT_EQ(changeable.data[9], 0x0A);
   EXPECT_EQ(changeable.data[10], 0x01); // RCD can be changed

   Result current = device.in(mode_sense(0x08), 20);
   ASSERT_TRUE(current.good());
   // RCD is a disable bit, so 0 means the cache is in use.
   EXPECT_EQ(current.data[10] & 0x01, 0); // read cache on

   // Switch the cache off the way the plug-in does: header zeroed, RCD set.
   Bytes page = current.data;
   // MODE SENSE fills in the mode data length, which is reserved in MODE SELECT; the header
   // therefore goes back as zeros.
   std::fill(page.begin(), page.begin() + 8, 0);
   page[10] |= 0x01;
   EXPECT_TRUE(device.out(kModeSelect, page).good());
   EXPECT_EQ(device.in(mode_sense(0x08), 20).data[10] & 0x01, 1);
   page[10] &= ~0x01;
   EXPECT_TRUE(device.out(kModeSelect, page).good());
   EXPECT_EQ(device.in(mode_sense(0x08), 20).data[10] & 0x01, 0);

   Bytes wce = page;
   wce[10] |= 0x04; // write cache: not changeable on this drive
   // The mask above allows RCD alone, so a changed bit outside it is an invalid field in the
   // parameter list.
   expect_check(device.out(kModeSelect, wce), 0x05, 0x26, 0x00);
   expect_check(device.out({0x55, 0x11, 0, 0, 0, 0, 0, 0, 0x14, 0}, page), 0x05, 0x24, 0x00); // save pages
   // Header and only 4 of the page's 12 bytes: a parameter list length error.
   expect_check(device.out(kModeSelect, Bytes(page.begin(), page.begin() + 12)), 0x05, 0x1A, 0x00);
}

TEST_F(ControlTest, TimeoutAndProtectPage)
{
   Device device(1);
   Result page = device.in({0x5A, 0, 0x1D, 0, 0, 0, 0, 0, 0x14, 0}, 20);
   ASSERT_TRUE(page.good());
   EXPECT_EQ(page.data[8], 0x1D);
   EXPECT_EQ(page.data[9], 0x0A);
   // Three 16-bit fields at page bytes 6, 8 and 10, which are 14, 16 and 18 behind the header.
   EXPECT_GT(be16(page.data, 14), 0);
   EXPECT_GE(be16(page.data, 16), be16(page.data, 14));
   EXPECT_GT(be16(page.data, 18), 0);
   Result changeable = device.in({0x5A, 0, 0x5D, 0, 0, 0, 0, 0, 0x14, 0}, 20);
   ASSERT_TRUE(changeable.good());
   // The mask 0x5D asks for (0x40 with page 0x1D) is zero throughout: nothing on this page can be
   // changed.
   EXPECT_EQ(Bytes(changeable.data.begin() + 10, changeable.data.end()), Bytes(10, 0));
   expect_check(device.in({0x5A, 0, 0xDD, 0, 0, 0, 0, 0, 0x14, 0}, 20), 0x05, 0x39, 0x00); // saved values
   expect_check(device.in({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x14, 0}, 20), 0x05, 0x24, 0x00); // write parameters
   EXPECT_TRUE(device.none({0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}).good());   // SET CD SPEED
}

// A feature number, the GET CONFIGURATION command that asks for it alone, and the size of the
// answer, header included.
struct Feature
{
   std::uint16_t code;
   Bytes cdb;
   std::size_t length;
};

TEST_F(ControlTest, ConfigurationFeatures)
{
   const std::string recordable = make_disc(dir_.path(), "cdr", {"audio:2"}, {"--recordable"});
   configure({{"VDRIVE", "1=" + disc_ + ",2=empty,4=" + recordable}});
   // Request type 2 returns just the feature named in bytes 2 and 3, here 0, the profile list;
   // 0xFFFA allows 65530 bytes.
   const Bytes profiles_cdb{0x46, 0x02, 0, 0, 0, 0, 0, 0xFF, 0xFA, 0};

   Result pressed = Device(1).in(profiles_cdb, 65530);
   ASSERT_TRUE(pressed.good());
   EXPECT_EQ(be16(pressed.data, 6), 0x0008); // current profile CD-ROM
   EXPECT_EQ(be16(pressed.data, 8), 0x0000);
   // Four bytes for each profile, so 4 means a single one and the recordable disc's 8 means two.
   EXPECT_EQ(pressed.data[11], 4);
   EXPECT_EQ(Bytes(pressed.data.begin() + 12, pressed.data.begin() + 16), (Bytes{0x00, 0x08, 0x01, 0x00}));
   // The data length leaves out its own four bytes.
   EXPECT_EQ(be32(pressed.data, 0) + 4, pressed.transferred());

   Result cdr = Device(4).in(profiles_cdb, 65530);
   ASSERT_TRUE(cdr.good());
   EXPECT_EQ(be16(cdr.data, 6), 0x0009);
   EXPECT_EQ(cdr.data[11], 8);
   // A recordable disc makes 0x0009 current, and 0x0008 stays listed with its current bit clear.
   EXPECT_EQ(Bytes(cdr.data.begin() + 12, cdr.data.begin() + 20),
             (Bytes{0x00, 0x09, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00}));

   const Feature features[] = {
      {0x0001, {0x46, 0x02, 0, 0x01, 0, 0, 0, 0, 0x14, 0}, 20},
      {0x0010, {0x46, 0x02, 0, 0x10, 0, 0, 0, 0, 0x14, 0}, 20},
      {0x001D, {0x46, 0x02, 0, 0x1D, 0, 0, 0, 0, 0x0C, 0}, 12},
      {0x001E, {0x46, 0x02, 0, 0x1E, 0, 0, 0, 0, 0x10, 0}, 16},
   };
   for (const Feature &f : features)
   {
      SCOPED_TRACE(f.code);
      Result r = Device(1).in(f.cdb, f.length);
      ASSERT_TRUE(r.good());
      // The size is the 8-byte header, 4 bytes of descriptor head and the feature's own data: 8 +
      // 4 + 8 = 20 for 0x0001, 8 + 4 + 0 = 12 for 0x001D.
      EXPECT_EQ(r.transferred(), f.length); // the plug-in's buffers fit each descriptor exactly
      EXPECT_EQ(be16(r.data, 8), f.code);
      EXPECT_EQ(r.data[10] & 0x01, 1); // current with a disc
      Result without_disc = Device(2).in(f.cdb, f.length);
      ASSERT_TRUE(without_disc.good());
      EXPECT_EQ(be16(without_disc.data, 6), 0x0000);
      // The core feature 0x0001 is current even in an empty drive; the other three depend on the
      // disc.
      EXPECT_EQ(without_disc.data[10] & 0x01, f.code == 0x0001 ? 1 : 0);
   }
   Result core = Device(1).in(features[0].cdb, 20);
   EXPECT_EQ(be32(core.data, 12), 2u); // ATAPI
   Result random = Device(1).in(features[1].cdb, 20);
   EXPECT_EQ(be32(random.data, 12), 2048u);

   // Request type 0 lists every feature from the starting one on.
   Result all = Device(1).in({0x46, 0x00, 0, 0x10, 0, 0, 0, 0x01, 0x00, 0}, 256);
   ASSERT_TRUE(all.good());
   EXPECT_EQ(be16(all.data, 8), 0x0010);
   // Descriptors follow one another: 0x0010 takes 12 bytes from 8, so the next starts at 20, and
   // that one's 4 bytes put 0x001E at 24.
   EXPECT_EQ(be16(all.data, 20), 0x001D);
   EXPECT_EQ(be16(all.data, 24), 0x001E);
   // Request type 3 is reserved and refused as an invalid field in the command.
   expect_check(Device(1).in({0x46, 0x03, 0, 0, 0, 0, 0, 0, 0x14, 0}, 20), 0x05, 0x24, 0x00);
}

} // namespace
} // namespace vdrive_test
