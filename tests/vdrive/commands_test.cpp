// The further commands real clients send: mode pages in both command
// sizes and MODE SELECT of their changeable fields, VPD pages, events, the
// mechanism, READ HEADER, READ(12), READ FORMAT CAPACITIES and the
// housekeeping commands.

#include "vdrive_support.h"

namespace vdrive_test {
namespace {

Bytes sense10(std::uint8_t page_byte, std::uint16_t length = 255)
{
   return mode_sense10_cdb(page_byte, length);
}
Bytes sense6(std::uint8_t page_byte)
{
   return {0x1A, 0, page_byte, 0, 0xFF, 0};
}

// The page that starts right after the mode parameter header.
Bytes page_of(const Result &r, std::size_t header)
{
   const std::size_t length = r.data.at(header + 1) + 2u;
   return Bytes(r.data.begin() + static_cast<std::ptrdiff_t>(header),
                r.data.begin() + static_cast<std::ptrdiff_t>(header + length));
}

class CommandsTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      disc_ = make_disc(dir_.path(), "disc", {"audio:2:ramp", "data:2"});
      configure({{"VDRIVE", "1=" + disc_ + ",2=empty"}});
   }
   std::string disc_;
};

TEST_F(CommandsTest, ModePagesAnswerAlikeInBothCommandSizes)
{
   Device device(1);
   const struct
   {
      std::uint8_t code;
      std::size_t length; // with code and length bytes
   } pages[] = {{0x01, 12}, {0x08, 12}, {0x0D, 8}, {0x0E, 16}, {0x1D, 12}, {0x2A, 32}};
   Bytes all;
   for (const auto &p : pages)
   {
      SCOPED_TRACE(int{p.code});
      const Result ten = device.in(sense10(p.code), 255);
      const Result six = device.in(sense6(p.code), 255);
      ASSERT_TRUE(ten.good());
      ASSERT_TRUE(six.good());
      EXPECT_EQ(ten.transferred(), 8 + p.length);
      EXPECT_EQ(be16(ten.data, 0), 6 + p.length);
      EXPECT_EQ(six.transferred(), 4 + p.length);
      EXPECT_EQ(six.data[0], 3 + p.length);
      EXPECT_EQ(six.data[3], 0); // no block descriptors
      EXPECT_EQ(page_of(ten, 8), page_of(six, 4));
      EXPECT_EQ(page_of(ten, 8)[0], p.code);
      const Bytes page = page_of(ten, 8);
      all.insert(all.end(), page.begin(), page.end());
   }
   const Result every = device.in(sense10(0x3F), 255);
   ASSERT_TRUE(every.good());
   EXPECT_EQ(Bytes(every.data.begin() + 8, every.data.begin() + 8 + static_cast<std::ptrdiff_t>(all.size())),
             all);
   EXPECT_EQ(be16(every.data, 0), 6 + all.size());
   const Result every6 = device.in(sense6(0x3F), 255);
   EXPECT_EQ(
      Bytes(every6.data.begin() + 4, every6.data.begin() + 4 + static_cast<std::ptrdiff_t>(all.size())), all);
   expect_check(device.in(sense6(0x05), 255), 0x05, 0x24, 0x00);
   expect_check(device.in(sense6(0xEA), 255), 0x05, 0x39, 0x00);                   // saved values
   expect_check(device.in({0x1A, 0, 0x2A, 0x01, 0xFF, 0}, 255), 0x05, 0x24, 0x00); // a subpage
   // Cut to the allocation length, with the full length in the header.
   const Result cut = device.in({0x1A, 0, 0x3F, 0, 6, 0}, 255);
   EXPECT_EQ(cut.transferred(), 6u);
   EXPECT_EQ(cut.data[0], every6.data[0]);
}

TEST_F(CommandsTest, CapabilitiesPageDescribesTheDrive)
{
   Device device(1);
   Bytes page = page_of(device.in(sense10(0x2A), 255), 8);
   EXPECT_EQ(page[1], 0x1E);
   EXPECT_EQ(page[4] & 0x01, 0x01); // plays audio
   EXPECT_EQ(page[5] & 0x13, 0x13); // CD-DA by READ CD, accurate stream, C2 pointers
   EXPECT_EQ(page[5] & 0x04, 0x04); // R-W sub-channel
   EXPECT_EQ(page[7] & 0x20, 0x20); // R-W in the lead-in: CD-TEXT
   EXPECT_EQ(page[6] >> 5, 1);      // a tray
   EXPECT_EQ(page[6] & 0x09, 0x09); // lock and eject
   EXPECT_EQ(page[6] & 0x02, 0x00); // not locked
   EXPECT_GE(be16(page, 8), 176);   // maximum read speed in kB/s
   EXPECT_EQ(be16(page, 14), be16(page, 8));
   EXPECT_EQ(be16(page, 30), 0); // a drive that does not write lists no write speeds
   ASSERT_TRUE(device.none(kPrevent).good());
   EXPECT_EQ(page_of(device.in(sense10(0x2A), 255), 8)[6] & 0x02, 0x02);
   const Bytes changeable = page_of(device.in(sense10(0x6A), 255), 8);
   EXPECT_EQ(Bytes(changeable.begin() + 2, changeable.end()), Bytes(30, 0));
}

TEST_F(CommandsTest, ModeSelectKeepsChangeableFields)
{
   Device device(1);
   const Bytes select10 = mode_select10_cdb(24);
   const Bytes audio = page_of(device.in(sense10(0x0E), 255), 8);
   EXPECT_EQ(audio[2] & 0x04, 0x04); // IMMED
   EXPECT_EQ(Bytes(audio.begin() + 8, audio.end()), (Bytes{0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0}));

   // Both channels from the left, quieter: kept for MODE SENSE of the current values.
   Bytes list(8, 0);
   Bytes changed = audio;
   changed[8 + 2] = 0x01;
   changed[8 + 1] = 0x80;
   changed[8 + 3] = 0x40;
   list.insert(list.end(), changed.begin(), changed.end());
   ASSERT_TRUE(device.out(select10, list).good());
   EXPECT_EQ(page_of(device.in(sense10(0x0E), 255), 8), changed);
   EXPECT_EQ(page_of(device.in(sense10(0x8E), 255), 8), audio); // the defaults stay

   const struct
   {
      const char *name;
      Bytes page;
   } refused[] = {
      {"S units per M unit", {0x0D, 0x06, 0, 0, 0, 61, 0, 75}},
      {"capabilities", page_of(device.in(sense10(0x2A), 255), 8)},
      {"wrong page length", {0x0E, 0x0C, 0x04, 0, 0, 0, 0, 0, 1, 0xFF, 2, 0xFF, 0, 0}},
      {"unknown page", {0x05, 0x06, 0, 0, 0, 0, 0, 0}},
   };
   for (const auto &c : refused)
   {
      SCOPED_TRACE(c.name);
      Bytes bad(8, 0);
      bad.insert(bad.end(), c.page.begin(), c.page.end());
      if (std::string(c.name) == "capabilities")
         bad[8 + 6] = static_cast<std::uint8_t>(bad[8 + 6] ^ 0x01); // the lock feature
      Bytes cdb = select10;
      cdb[8] = static_cast<std::uint8_t>(bad.size());
      expect_check(device.out(cdb, bad), 0x05, 0x26, 0x00);
   }

   // MODE SELECT(6): the inactivity timer, with a 4-byte header.
   Bytes cd = page_of(device.in(sense6(0x0D), 255), 4);
   cd[3] = 0x05;
   Bytes list6(4, 0);
   list6.insert(list6.end(), cd.begin(), cd.end());
   ASSERT_TRUE(device.out({0x15, 0x10, 0, 0, static_cast<std::uint8_t>(list6.size()), 0}, list6).good());
   EXPECT_EQ(page_of(device.in(sense6(0x0D), 255), 4)[3], 0x05);
   Bytes recovery = page_of(device.in(sense6(0x01), 255), 4);
   recovery[3] = 0x20; // retry count
   list6.assign(4, 0);
   list6.insert(list6.end(), recovery.begin(), recovery.end());
   ASSERT_TRUE(device.out({0x15, 0x10, 0, 0, static_cast<std::uint8_t>(list6.size()), 0}, list6).good());
   EXPECT_EQ(page_of(device.in(sense6(0x01), 255), 4)[3], 0x20);
   expect_check(device.out({0x15, 0x10, 0, 0, 3, 0}, {0, 0, 0}), 0x05, 0x1A, 0x00); // shorter than its header
}

TEST_F(CommandsTest, VitalProductDataPages)
{
   Device device(1);
   const Result list = device.in({0x12, 0x01, 0x00, 0, 0xFF, 0}, 255);
   ASSERT_TRUE(list.good());
   EXPECT_EQ(Bytes(list.data.begin(), list.data.begin() + 7), (Bytes{0x05, 0x00, 0, 3, 0x00, 0x80, 0x83}));
   const Result serial = device.in({0x12, 0x01, 0x80, 0, 0xFF, 0}, 255);
   ASSERT_TRUE(serial.good());
   EXPECT_EQ(serial.data[1], 0x80);
   const std::string number(serial.data.begin() + 4, serial.data.begin() + 4 + serial.data[3]);
   EXPECT_EQ(number, "VD00000001");
   const Result id = device.in({0x12, 0x01, 0x83, 0, 0xFF, 0}, 255);
   ASSERT_TRUE(id.good());
   EXPECT_EQ(be16(id.data, 2), 4u + id.data[7]);
   EXPECT_EQ(id.data[4] & 0x0F, 2);    // ASCII
   EXPECT_EQ(id.data[5] & 0x0F, 1);    // T10 vendor ID
   EXPECT_EQ(id.data[5] & 0x30, 0x00); // of the logical unit
   EXPECT_EQ(std::string(id.data.begin() + 8, id.data.begin() + 8 + id.data[7]),
             "VIRTUAL CD-ROM          VD00000001");
   EXPECT_EQ(Device(2).in({0x12, 0x01, 0x80, 0, 0xFF, 0}, 255).data[4 + 9], '2');
}

TEST_F(CommandsTest, EventStatusReportsMediaChangesOnce)
{
   Device device(1);
   const Bytes media{0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0};
   const auto event = [&](const Bytes &cdb) {
      const Result r = device.in(cdb, 8);
      EXPECT_TRUE(r.good());
      return r.data;
   };
   Bytes r = event(media);
   EXPECT_EQ(be16(r, 0), 6);
   EXPECT_EQ(r[2], 0x04); // media class
   EXPECT_EQ(r[3], 0x12); // operational change and media classes supported
   EXPECT_EQ(r[4], 0x00); // no change
   EXPECT_EQ(r[5], 0x02); // a disc, tray closed

   const struct
   {
      const char *name;
      std::vector<Bytes> commands;
      std::uint8_t code;
      std::uint8_t status;
   } cases[] = {
      {"eject", {kEject}, 0x03, 0x01},
      {"load", {kLoad}, 0x02, 0x02},
      {"eject of a locked tray", {kPrevent, kEject}, 0x01, 0x02},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      for (const Bytes &cdb : c.commands)
         device.none(cdb);
      r = event(media);
      EXPECT_EQ(r[4] & 0x0F, c.code);
      EXPECT_EQ(r[5], c.status);
      EXPECT_EQ(event(media)[4] & 0x0F, 0x00); // told once
   }
   device.none(kAllow);

   r = event({0x4A, 0x01, 0, 0, 0x02, 0, 0, 0, 8, 0});
   EXPECT_EQ(r[2], 0x01); // operational change class
   EXPECT_EQ(r[4] & 0x0F, 0x00);
   r = event({0x4A, 0x01, 0, 0, 0x40, 0, 0, 0, 8, 0}); // a class not supported
   EXPECT_EQ(r[2], 0x80);
   EXPECT_EQ(be16(r, 0), 2);
   expect_check(device.in({0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8), 0x05, 0x24, 0x00); // asynchronous
   // The media class also answers for an empty drive.
   r = Device(2).in(media, 8).data;
   EXPECT_EQ(r[5], 0x00);
}

TEST_F(CommandsTest, MechanismStatusShowsTrayAndPosition)
{
   Device device(1);
   const Bytes mechanism{0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0};
   Result r = device.in(mechanism, 8);
   ASSERT_TRUE(r.good());
   EXPECT_EQ(r.transferred(), 8u);
   EXPECT_EQ(r.data[1], 0x00);
   ASSERT_TRUE(device.none({0x2B, 0, 0, 0, 0x01, 0x23, 0, 0, 0, 0}).good()); // SEEK to 291
   r = device.in(mechanism, 8);
   EXPECT_EQ((r.data[2] << 16) | (r.data[3] << 8) | r.data[4], 291);
   EXPECT_EQ(r.data[5], 0); // no changer slots
   EXPECT_EQ(be16(r.data, 6), 0);
   device.none(kEject);
   EXPECT_EQ(device.in(mechanism, 8).data[1] & 0x10, 0x10); // door open
}

TEST_F(CommandsTest, HeaderUserDataAndCapacities)
{
   Device device(1);
   // Track 2 (data, mode 1) starts at 150.
   Result header = device.in({0x44, 0x00, 0, 0, 0, 160, 0, 0, 8, 0}, 8);
   ASSERT_TRUE(header.good());
   EXPECT_EQ(header.data[0], 1);
   EXPECT_EQ(be32(header.data, 4), 160u);
   header = device.in({0x44, 0x02, 0, 0, 0, 160, 0, 0, 8, 0}, 8);
   EXPECT_EQ(Bytes(header.data.begin() + 4, header.data.begin() + 8), (Bytes{0, 0, 4, 10})); // 00:04:10
   expect_check(device.in({0x44, 0x00, 0, 0, 0, 10, 0, 0, 8, 0}, 8), 0x05, 0x64, 0x00);      // audio
   expect_check(device.in({0x44, 0x00, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8), 0x05, 0x21, 0x00);    // past the end

   const Result ten = device.in({0x28, 0, 0, 0, 0, 160, 0, 0, 2, 0}, 4096);
   const Result twelve = device.in({0xA8, 0, 0, 0, 0, 160, 0, 0, 0, 2, 0, 0}, 4096);
   ASSERT_TRUE(ten.good());
   ASSERT_TRUE(twelve.good());
   EXPECT_EQ(twelve.data, ten.data);
   EXPECT_EQ(twelve.data[0], 160); // user byte k of frame L is L + k
   expect_check(device.in({0xA8, 0, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0}, 2048), 0x05, 0x64, 0x00);
   expect_check(device.in({0xA8, 0, 0, 0, 0, 160, 0x10, 0, 0, 0, 0, 0}, 2048), 0x05, 0x21, 0x00);

   const Result capacities = device.in({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
   ASSERT_TRUE(capacities.good());
   EXPECT_EQ(capacities.data[3], 8);
   EXPECT_EQ(be32(capacities.data, 4), 300u);
   EXPECT_EQ(capacities.data[8] & 0x03, 0x02); // formatted medium
   EXPECT_EQ(be16(capacities.data, 10), 2048);
   EXPECT_EQ(Device(2).in({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12).data[8] & 0x03, 0x03); // no medium

   EXPECT_TRUE(device.none({0x01, 0, 0, 0, 0, 0}).good());             // REZERO UNIT
   EXPECT_TRUE(device.none({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).good()); // SYNCHRONIZE CACHE
   expect_check(Device(2).none({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0x02, 0x3A, 0x01);
   expect_check(Device(2).none({0x01, 0, 0, 0, 0, 0}), 0x02, 0x3A, 0x01);
}

} // namespace
} // namespace vdrive_test

namespace vdrive_test {
namespace {

TEST_F(CommandsTest, TocFormatInTheControlByteAsOlderClientsSendIt)
{
   Device device(1);
   const struct
   {
      const char *name;
      std::uint8_t format;
      std::uint8_t byte9;
   } cases[] = {{"session information", 0x01, 0x40}, {"full TOC", 0x02, 0x80}};
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const Result modern = device.in({0x43, 0x02, c.format, 0, 0, 0, 1, 0x03, 0x24, 0}, 804);
      const Result older = device.in({0x43, 0x02, 0x00, 0, 0, 0, 1, 0x03, 0x24, c.byte9}, 804);
      ASSERT_TRUE(modern.good());
      ASSERT_TRUE(older.good());
      EXPECT_EQ(older.data, modern.data);
   }
   // PMA: a pressed disc has none, the header alone.
   const Result pma = device.in({0x43, 0x02, 0x03, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
   ASSERT_TRUE(pma.good());
   EXPECT_EQ(pma.transferred(), 4u);
   EXPECT_EQ(be16(pma.data, 0), 2);
}

// Commands a UNIT ATTENTION does not hold up: INQUIRY (SPC), GET
// CONFIGURATION and GET EVENT STATUS NOTIFICATION (MMC) answer as ever and
// leave the condition for the next command.
TEST_F(CommandsTest, CommandsThatAUnitAttentionLetsThrough)
{
   const struct
   {
      const char *name;
      Bytes cdb;
      std::size_t length;
   } cases[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 36, 0}, 36},
      {"GET CONFIGURATION", {0x46, 0x02, 0, 0, 0, 0, 0, 0, 16, 0}, 16},
      {"GET EVENT STATUS NOTIFICATION", {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Device changer(1);
      Device other(1);
      ASSERT_TRUE(changer.none(kEject).good());
      ASSERT_TRUE(changer.none(kLoad).good());
      const Result r = other.in(c.cdb, c.length);
      EXPECT_TRUE(r.good()) << std::hex << int{r.key()} << "/" << int{r.asc()};
      expect_check(other.none(kTestUnitReady), 0x06, 0x28, 0x00); // still waiting
      EXPECT_TRUE(other.none(kTestUnitReady).good());
   }
   // The event the load left is there for the handle that did not load.
   Device changer(1);
   Device other(1);
   ASSERT_TRUE(changer.none(kEject).good());
   ASSERT_TRUE(changer.none(kLoad).good());
   const Result event = other.in({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8);
   ASSERT_TRUE(event.good());
   EXPECT_EQ(event.data[2], 0x04);
   EXPECT_EQ(event.data[4] & 0x0F, 0x02); // new media
}

// The operational change class tells the persistent prevent state (byte 5,
// bit 7), which PREVENT ALLOW MEDIUM REMOVAL sets with its persistent bit;
// the plain prevent is not it.
TEST_F(CommandsTest, TheOperationalEventTellsThePersistentPrevent)
{
   Device device(1);
   const Bytes operational{0x4A, 0x01, 0, 0, 0x02, 0, 0, 0, 8, 0};
   const struct
   {
      const char *name;
      std::vector<Bytes> commands;
      std::uint8_t status;
   } cases[] = {
      {"unlocked", {}, 0x00},
      {"prevent", {kPrevent}, 0x00},
      {"persistent prevent", {kPersistentPrevent}, 0x80},
      {"both", {kPrevent, kPersistentPrevent}, 0x80},
      {"persistent allowed again, prevent kept", {kPrevent, kPersistentPrevent, kPersistentAllow}, 0x00},
      {"prevent allowed, persistent kept", {kPersistentPrevent, kPrevent, kAllow}, 0x80},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      for (const Bytes &cdb : c.commands)
         ASSERT_TRUE(device.none(cdb).good());
      const Result r = device.in(operational, 8);
      ASSERT_TRUE(r.good());
      EXPECT_EQ(r.data[2], 0x01); // operational change class
      EXPECT_EQ(r.data[5] & 0x80, c.status);
      device.none(kAllow);
      device.none(kPersistentAllow);
   }
}

// A MODE SELECT parameter list that ends inside a page, or inside the two
// bytes of a page's code and length, is a PARAMETER LIST LENGTH ERROR
// (05/1A/00), and none of its pages is taken; the list as long as its
// pages is good.
TEST_F(CommandsTest, ModeSelectListsShortOfTheirPages)
{
   Device device(1);
   for (const std::uint8_t code : {0x01, 0x08, 0x0D, 0x0E})
   {
      SCOPED_TRACE(static_cast<int>(code));
      const Bytes page = page_of(device.in(sense10(code), 255), 8);
      Bytes list(8, 0);
      list.insert(list.end(), page.begin(), page.end());
      const auto cdb_for = [](std::size_t length) {
         return mode_select10_cdb(static_cast<std::uint16_t>(length));
      };
      // The data sent is the whole list each time: only the parameter list
      // length cuts it.
      expect_check(device.out(cdb_for(list.size() - 1), list), 0x05, 0x1A, 0x00);
      Bytes two = list;
      two.insert(two.end(), page.begin(), page.end());
      expect_check(device.out(cdb_for(two.size() - 1), two), 0x05, 0x1A, 0x00);
      Bytes trailing = list;
      trailing.push_back(code);
      trailing.push_back(0);
      expect_check(device.out(cdb_for(list.size() + 1), trailing), 0x05, 0x1A, 0x00);
      EXPECT_TRUE(device.out(cdb_for(list.size()), list).good());
      EXPECT_TRUE(device.out(cdb_for(two.size()), two).good());
   }
   // A refused list changes nothing: the audio control page's volume stays.
   Bytes audio = page_of(device.in(sense10(0x0E), 255), 8);
   Bytes list(8, 0);
   Bytes quieter = audio;
   quieter[9] = 0x10;
   list.insert(list.end(), quieter.begin(), quieter.end());
   Bytes cut = list;
   cut.insert(cut.end(), audio.begin(), audio.end());
   expect_check(device.out(mode_select10_cdb(static_cast<std::uint16_t>(cut.size() - 1)), cut), 0x05, 0x1A,
                0x00);
   EXPECT_EQ(page_of(device.in(sense10(0x0E), 255), 8), audio);
}

} // namespace
} // namespace vdrive_test
