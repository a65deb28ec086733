// Audio play: PLAY AUDIO in its three forms, PAUSE/RESUME, STOP PLAY/SCAN
// and SEEK, with READ SUB-CHANNEL following the play on the clock.

#include "vdrive_support.h"

#include <chrono>
#include <thread>

namespace vdrive_test {
namespace {

// Byte 1 leaves the MSF bit clear, so addresses come back as frame numbers; format 1 is the
// current position, 16 bytes long.
const Bytes kPosition{0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0, 16, 0};
const Bytes kPause{0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0};
const Bytes kResume{0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0};
const Bytes kStopPlay{0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// PLAY AUDIO MSF from frame `from` up to, but not including, `to`.
Bytes play_msf(std::uint32_t from, std::uint32_t to)
{
   const auto m = [](std::uint32_t lba) {
      // MSF time starts 150 frames ahead of LBA 0: LBA 75 becomes 225, which is 00:03:00, and LBA
      // 600 becomes 750, which is 00:10:00.
      const std::uint32_t f = lba + 150;
      return Bytes{static_cast<std::uint8_t>(f / 4500), static_cast<std::uint8_t>(f / 75 % 60),
                   static_cast<std::uint8_t>(f % 75)};
   };
   Bytes cdb{0x47, 0, 0};
   for (std::uint32_t lba : {from, to})
   {
      const Bytes b = m(lba);
      cdb.insert(cdb.end(), b.begin(), b.end());
   }
   cdb.push_back(0);
   return cdb;
}

// The sense a refused command must bring: sense key, additional code and qualifier.
struct Check
{
   std::uint8_t key, asc, ascq;
};

struct Where
{
   std::uint8_t status;
   std::uint32_t lba;
};

// Byte 1 is the audio status: 0x11 playing, 0x12 paused, 0x13 completed, 0x15 nothing to report.
// Asking is not free of effect: 0x13 is given once, so a test must keep the result if it needs
// both status and address.
Where where(Device &device)
{
   const Result r = device.in(kPosition, 16);
   EXPECT_TRUE(r.good());
   return {r.data[1], be32(r.data, 8)};
}

void wait_ms(int ms)
{
   std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class AudioTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      // Track lengths are in seconds of 75 frames: audio at 0 to 299 and 300 to 599, data from
      // 600, and the lead-out at 675. The ranges in the tests rest on these borders.
      configure(
         {{"VDRIVE", "1=" + make_disc(dir_.path(), "disc", {"audio:4", "audio:4", "data:1"}) + ",2=empty"}});
   }
};

TEST_F(AudioTest, PlayRunsOnTheClockAndPauses)
{
   Device device(1);
   EXPECT_EQ(where(device).status, 0x15); // nothing played yet
   ASSERT_TRUE(device.none(play_msf(75, 600)).good());
   const Where start = where(device);
   EXPECT_EQ(start.status, 0x11);
   EXPECT_GE(start.lba, 75u);
   // About 22 frames of a play that lasts 525, so the position has moved but cannot have reached
   // the end.
   wait_ms(300);
   const Where later = where(device);
   EXPECT_EQ(later.status, 0x11);
   EXPECT_GT(later.lba, start.lba); // 75 frames a second
   EXPECT_LT(later.lba, 600u);

   ASSERT_TRUE(device.none(kPause).good());
   const Where paused = where(device);
   EXPECT_EQ(paused.status, 0x12);
   wait_ms(200);
   // Resuming must go on from this address, so the clock may not run on during a pause.
   EXPECT_EQ(where(device).lba, paused.lba);
   EXPECT_TRUE(device.none(kPause).good()); // pausing a pause
   ASSERT_TRUE(device.none(kResume).good());
   EXPECT_EQ(where(device).status, 0x11);
   wait_ms(100);
   EXPECT_GT(where(device).lba, paused.lba);

   ASSERT_TRUE(device.none(kStopPlay).good());
   const Where stopped = where(device);
   EXPECT_EQ(stopped.status, 0x15);
   wait_ms(100);
   EXPECT_EQ(where(device).lba, stopped.lba);
   // STOP PLAY ends the play where a pause keeps it, so RESUME fails with a command sequence
   // error.
   expect_check(device.none(kResume), 0x05, 0x2C, 0x00); // nothing to resume
}

TEST_F(AudioTest, APlayCompletesAndSaysSoOnce)
{
   Device device(1);
   // PLAY AUDIO(10): ten frames from 100.
   ASSERT_TRUE(device.none({0x45, 0, 0, 0, 0, 100, 0, 0, 10, 0}).good());
   // Ten frames take about 133 ms, so the play is over well before this.
   wait_ms(400);
   const Where done = where(device);
   EXPECT_EQ(done.status, 0x13);
   EXPECT_EQ(done.lba, 109u); // the last frame played
   EXPECT_EQ(where(device).status, 0x15);

   // PLAY AUDIO(12), and from the current position (FFFFFFFFh).
   ASSERT_TRUE(device.none({0xA5, 0, 0, 0, 0, 200, 0, 0, 0, 5, 0, 0}).good());
   // Five frames last only about 67 ms, so the status is read with no wait before it.
   EXPECT_EQ(where(device).status, 0x11);
   ASSERT_TRUE(device.none({0x45, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 50, 0}).good());
   // The head stands at 200 or a little after, and the new play starts there, not at 0.
   EXPECT_GE(where(device).lba, 200u);
   // A length of zero plays nothing and is no error.
   ASSERT_TRUE(device.none(kStopPlay).good());
   ASSERT_TRUE(device.none({0x45, 0, 0, 0, 0, 100, 0, 0, 0, 0}).good());
   EXPECT_EQ(where(device).status, 0x15);
}

TEST_F(AudioTest, RefusedPlaysAndSeeks)
{
   Device device(1);
   const struct
   {
      const char *name;
      Bytes cdb;
      Check expected;
   } cases[] = {
      {"into the data track", play_msf(500, 650), {0x05, 0x64, 0x00}},
      {"past the lead-out", play_msf(100, 800), {0x05, 0x21, 0x00}},
      {"backwards", play_msf(300, 200), {0x05, 0x24, 0x00}},
      {"seconds out of range", {0x47, 0, 0, 0, 61, 0, 0, 3, 0, 0}, {0x05, 0x24, 0x00}},
      {"PLAY AUDIO(10) past the end", {0x45, 0, 0, 0, 0x02, 0x00, 0, 0x10, 0, 0}, {0x05, 0x21, 0x00}},
      {"pause without a play", kPause, {0x05, 0x2C, 0x00}},
      {"SEEK past the end", {0x2B, 0, 0, 0, 0x10, 0, 0, 0, 0, 0}, {0x05, 0x21, 0x00}},
   };
   // None of these may start a play: the status read after the loop still has to be 0x15.
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      expect_check(device.none(c.cdb), c.expected.key, c.expected.asc, c.expected.ascq);
   }
   // An end equal to the start is accepted, while an end before it is refused as an invalid field.
   EXPECT_TRUE(device.none(play_msf(100, 100)).good()); // an empty range plays nothing
   EXPECT_EQ(where(device).status, 0x15);
   expect_check(Device(2).none(play_msf(0, 75)), 0x02, 0x3A, 0x01);

   // SEEK stops a play where it puts the head.
   ASSERT_TRUE(device.none(play_msf(0, 500)).good());
   ASSERT_TRUE(device.none({0x2B, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 0}).good());
   const Where seek = where(device);
   EXPECT_EQ(seek.status, 0x15);
   EXPECT_EQ(seek.lba, 300u);
   // So does an eject; the mechanism sees the play.
   ASSERT_TRUE(device.none(play_msf(0, 500)).good());
   // The top three bits of byte 1 hold the mechanism state; 1 there (0x20) means audio is playing.
   EXPECT_EQ(device.in({0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 8).data[1] & 0xE0, 0x20);
   ASSERT_TRUE(device.none({0x1B, 0, 0, 0, 0x02, 0}).good());
   ASSERT_TRUE(device.none({0x1B, 0, 0, 0, 0x03, 0}).good());
   Device other(1);
   // Loading the disc again does not bring the play back.
   EXPECT_EQ(where(other).status, 0x15);
}

} // namespace
} // namespace vdrive_test
