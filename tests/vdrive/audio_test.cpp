// Audio play: PLAY AUDIO in its three forms, PAUSE/RESUME, STOP PLAY/SCAN
// and SEEK, with READ SUB-CHANNEL following the play on the clock.

#include "vdrive_support.h"

#include <chrono>
#include <optional>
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

Bytes msf_of(std::int64_t lba)
{
   const auto f = static_cast<std::uint32_t>(lba + 150);
   return {static_cast<std::uint8_t>(f / 4500), static_cast<std::uint8_t>(f / 75 % 60),
           static_cast<std::uint8_t>(f % 75)};
}

Bytes play_msf_raw(const Bytes &from, const Bytes &to)
{
   return {0x47, 0, 0, from[0], from[1], from[2], to[0], to[1], to[2], 0};
}

Bytes read_cd_msf_raw(const Bytes &from, const Bytes &to)
{
   return {0xB9, 0, 0, from[0], from[1], from[2], to[0], to[1], to[2], 0x10, 0, 0};
}

Bytes with_be32(Bytes cdb, std::size_t at, std::int64_t value)
{
   const auto v = static_cast<std::uint32_t>(value);
   for (int i = 0; i < 4; ++i)
      cdb[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
   return cdb;
}

Bytes seek(std::int64_t lba)
{
   return with_be32({0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, lba);
}

Bytes play10(std::int64_t lba, std::uint16_t length)
{
   return with_be32(
      {0x45, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0},
      2, lba);
}

Bytes play12(std::int64_t lba, std::uint32_t length)
{
   return with_be32(with_be32({0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, lba), 6, length);
}

Bytes read_cd(std::int64_t lba, std::uint32_t count)
{
   Bytes cdb = with_be32({0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 2, lba);
   cdb[6] = static_cast<std::uint8_t>(count >> 16);
   cdb[7] = static_cast<std::uint8_t>(count >> 8);
   cdb[8] = static_cast<std::uint8_t>(count);
   return cdb;
}

// The lead-out's LBA from READ TOC (track AAh, LBA form).
std::int64_t leadout_of(Device &device)
{
   const Result toc = device.in({0x43, 0, 0, 0, 0, 0, 0xAA, 0, 12, 0}, 12);
   EXPECT_TRUE(toc.good());
   EXPECT_EQ(toc.data[6], 0xAA);
   return static_cast<std::int32_t>(be32(toc.data, 8));
}

// Addresses at and around the lead-out, and M:S:F fields one past their
// range (frame 75, second 60), for the commands that play, seek and read:
// the lead-out's LBA is the first that is not on the disc (LOGICAL BLOCK
// ADDRESS OUT OF RANGE, 05/21/00), an end address of PLAY AUDIO MSF and
// READ CD MSF is exclusive, and a field out of its range is an INVALID
// FIELD IN CDB (05/24/00).
TEST_F(AudioTest, AddressesAtTheLeadOutAndAtTheEndOfASecond)
{
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "audio", {"audio:2", "audio:1"})}});
   Device device(1);
   const std::int64_t end = leadout_of(device);
   ASSERT_GT(end, 150);
   const Bytes frame74{0, 3, 74}; // 00:03:74, LBA 149
   const Bytes frame75{0, 3, 75};
   const Bytes second60{0, 60, 0};
   const std::optional<Check> good;
   const struct
   {
      const char *name;
      Bytes cdb;
      std::optional<Check> expected;
      std::size_t length = 0;
   } cases[] = {
      {"PLAY MSF to the lead-out", play_msf_raw(msf_of(0), msf_of(end)), good},
      {"PLAY MSF of the last frame", play_msf_raw(msf_of(end - 1), msf_of(end)), good},
      {"PLAY MSF one frame past", play_msf_raw(msf_of(0), msf_of(end + 1)), Check{0x05, 0x21, 0x00}},
      {"PLAY MSF from the lead-out", play_msf_raw(msf_of(end), msf_of(end + 1)), Check{0x05, 0x21, 0x00}},
      {"PLAY MSF to frame 74", play_msf_raw(msf_of(0), frame74), good},
      {"PLAY MSF to frame 75", play_msf_raw(msf_of(0), frame75), Check{0x05, 0x24, 0x00}},
      {"PLAY MSF from frame 75", play_msf_raw(frame75, msf_of(end)), Check{0x05, 0x24, 0x00}},
      {"PLAY MSF to second 60", play_msf_raw(msf_of(0), second60), Check{0x05, 0x24, 0x00}},
      {"PLAY(10) of the last frame", play10(end - 1, 1), good},
      {"PLAY(10) one frame past", play10(end - 1, 2), Check{0x05, 0x21, 0x00}},
      {"PLAY(12) of the last frame", play12(end - 1, 1), good},
      {"PLAY(12) one frame past", play12(end - 1, 2), Check{0x05, 0x21, 0x00}},
      {"SEEK to the last frame", seek(end - 1), good},
      {"SEEK to the lead-out", seek(end), Check{0x05, 0x21, 0x00}},
      {"READ CD of the last frame", read_cd(end - 1, 1), good, 2352},
      {"READ CD of the lead-out", read_cd(end, 1), Check{0x05, 0x21, 0x00}, 2352},
      {"READ CD one frame past", read_cd(end - 1, 2), Check{0x05, 0x21, 0x00}, 2 * 2352},
      {"READ CD MSF of the last frame", read_cd_msf_raw(msf_of(end - 1), msf_of(end)), good, 2352},
      {"READ CD MSF one frame past", read_cd_msf_raw(msf_of(end - 1), msf_of(end + 1)),
       Check{0x05, 0x21, 0x00}, 2 * 2352},
      {"READ CD MSF to frame 74", read_cd_msf_raw(Bytes{0, 3, 73}, frame74), good, 2352},
      {"READ CD MSF to frame 75", read_cd_msf_raw(Bytes{0, 3, 74}, frame75), Check{0x05, 0x24, 0x00}, 2352},
      {"READ CD MSF of nothing", read_cd_msf_raw(msf_of(10), msf_of(10)), good, 2352},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const Result r = c.length ? device.in(c.cdb, c.length) : device.none(c.cdb);
      if (c.expected)
         expect_check(r, c.expected->key, c.expected->asc, c.expected->ascq);
      else
         EXPECT_TRUE(r.good()) << std::hex << int{r.key()} << "/" << int{r.asc()};
      ASSERT_TRUE(device.none(kStopPlay).good());
   }
   // Of nothing, nothing comes.
   EXPECT_EQ(device.in(read_cd_msf_raw(msf_of(10), msf_of(10)), 2352).transferred(), 0u);
}

// Waits until the play has gone past `lba`; its position then.
Where past(Device &device, std::uint32_t lba)
{
   Where w = where(device);
   while (w.status == 0x11 && w.lba <= lba)
   {
      wait_ms(5);
      w = where(device);
   }
   return w;
}

// PAUSE keeps the position where the play was, RESUME goes on from there
// at 75 frames a second: never further than the time since the resume
// allows, however long the pause was.
TEST_F(AudioTest, ResumeGoesOnFromWhereThePauseStopped)
{
   Device device(1);
   ASSERT_TRUE(device.none(play_msf(10, 590)).good());
   const Where playing = past(device, 30);
   ASSERT_EQ(playing.status, 0x11);
   ASSERT_TRUE(device.none(kPause).good());
   const Where paused = where(device);
   EXPECT_EQ(paused.status, 0x12);
   EXPECT_GE(paused.lba, playing.lba); // not back at the start of the play
   wait_ms(300);
   EXPECT_EQ(where(device).lba, paused.lba);

   const auto resumed_at = std::chrono::steady_clock::now();
   ASSERT_TRUE(device.none(kResume).good());
   const Where first = where(device);
   const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed_at).count();
   EXPECT_EQ(first.status, 0x11);
   EXPECT_GE(first.lba, paused.lba);
   EXPECT_LE(first.lba, paused.lba + static_cast<std::uint32_t>(seconds * 75) + 1);
   // The play goes on.
   EXPECT_GT(past(device, first.lba).lba, first.lba);
}

// A data track is never played, its pre-gap neither: that of the first
// track too, which starts the disc at LBA 0.
TEST_F(AudioTest, NoPlayOfADataTrackOrItsPregap)
{
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "mixed", {"data:1", "audio:2", "data:1"},
                                          {"--pregap", "1=2"})}});
   Device device(1);
   const Result toc = device.in({0x43, 0, 0, 0, 0, 0, 0x02, 0, 12, 0}, 12);
   ASSERT_TRUE(toc.good());
   const std::uint32_t audio = be32(toc.data, 8); // where track 2 starts
   const Result next = device.in({0x43, 0, 0, 0, 0, 0, 0x03, 0, 12, 0}, 12);
   const std::uint32_t data = be32(next.data, 8); // and track 3
   ASSERT_GT(audio, 150u);
   const struct
   {
      const char *name;
      std::uint32_t from, to;
      bool plays;
   } cases[] = {
      {"the first track's pre-gap", 0, 100, false},     {"the first track", 150, 200, false},
      {"into the audio track", 100, audio + 10, false}, {"the audio track", audio, data, true},
      {"its first frame", audio, audio + 1, true},      {"into the last track", data - 1, data + 1, false},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const Result r = device.none(play_msf(c.from, c.to));
      if (c.plays)
         EXPECT_TRUE(r.good());
      else
         expect_check(r, 0x05, 0x64, 0x00);
      ASSERT_TRUE(device.none(kStopPlay).good());
   }
}

} // namespace
} // namespace vdrive_test
