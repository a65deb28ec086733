// VDRIVE_TIMING=drive: a rip takes as long as an ordinary drive takes at
// the speed set (the emulation's own rate check, within 10%), SET CD
// SPEED reaches page 2Ah's current read speed, and a drive at rest spins
// up before the first read of a rip by sg_dd in a program of its own.

#include "run_program.h"
#include "vdrive_preload.h"
#include "vdrive_support.h"

#include <gmock/gmock.h>

#include <chrono>
#include <regex>
#include <string>

namespace vdrive_test {
namespace {

// The drive's stated figures (README): 48x at most, 1 ms a command, 2 s
// to spin up.
constexpr double kFrameBytes = 2352;
constexpr double kMaxSpeed = 48 * 176; // kB/s
constexpr double kCommandSeconds = 0.001;
constexpr double kSpinUpSeconds = 2.0;

Bytes set_cd_speed_cdb(std::uint16_t kilobytes)
{
   return {0xBB,
           0,
           static_cast<std::uint8_t>(kilobytes >> 8),
           static_cast<std::uint8_t>(kilobytes),
           0xFF,
           0xFF,
           0,
           0,
           0,
           0,
           0,
           0};
}

// Page 2Ah's current read speed (bytes 14 and 15 of the page).
std::uint16_t current_speed(Device &device)
{
   const Result page = device.in(mode_sense10_cdb(0x2A, 40), 40);
   EXPECT_TRUE(page.good());
   return be16(page.data, 8 + 14);
}

class TimingTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      // Track 2 from frame 75 to 375: four seconds of audio.
      disc_ = make_disc(dir_.path(), "disc", {"audio:1", "audio:4"});
      std::filesystem::create_directory(state_.path() / "run");
      configure({{"VDRIVE", "1=" + disc_},
                 {"VDRIVE_TIMING", "drive"},
                 {"XDG_RUNTIME_DIR", (state_.path() / "run").string()}});
   }
   std::string disc_;
   discara_test::TempDir state_{"vdrive-run"};
};

TEST_F(TimingTest, SetCdSpeedIsThePageCurrentReadSpeed)
{
   Device device(1);
   EXPECT_EQ(current_speed(device), 8448); // 48x
   const struct
   {
      std::uint16_t asked;
      std::uint16_t current;
   } cases[] = {{706, 706}, {1411, 1411}, {100, 176}, {20000, 8448}, {0xFFFF, 8448}};
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.asked);
      ASSERT_TRUE(device.none(set_cd_speed_cdb(c.asked)).good());
      EXPECT_EQ(current_speed(device), c.current);
   }
}

TEST_F(TimingTest, ATrackRipsAtTheSpeedSet)
{
   constexpr std::uint32_t kFirst = 75;
   constexpr std::uint32_t kEnd = 375;
   constexpr std::uint32_t kPerRead = 25;
   Device device(1);
   for (const std::uint16_t speed : {706, 1411}) // 4x and 8x
   {
      SCOPED_TRACE(speed);
      ASSERT_TRUE(device.none(set_cd_speed_cdb(speed)).good());
      // Spun up and the head before the track: the rip itself is the
      // frames at the speed and a millisecond a command.
      ASSERT_TRUE(device.in(read_cd_msf_cdb(kFirst - 1, kFirst), 2352).good());
      const auto started = std::chrono::steady_clock::now();
      for (std::uint32_t at = kFirst; at < kEnd; at += kPerRead)
         ASSERT_TRUE(device.in(read_cd_msf_cdb(at, at + kPerRead), kPerRead * 2352).good());
      const double seconds =
         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double commands = (kEnd - kFirst) / kPerRead;
      const double expected = (kEnd - kFirst) * kFrameBytes / (speed * 1000.0) + commands * kCommandSeconds;
      EXPECT_NEAR(seconds, expected, expected * 0.1);
   }
}

TEST_F(TimingTest, SgDdRipsADataTrackAfterTheSpinUp)
{
   // Ten seconds of data, 750 frames of 2048 bytes, read at the most the
   // drive can (nobody asked for less) in sg_dd's 128 blocks a command.
   const std::string data = make_disc(dir_.path(), "data", {"data:10"});
   auto environment = discara_test::vdrive_preload("0=" + data);
   environment["VDRIVE_TIMING"] = "drive";
   environment["XDG_RUNTIME_DIR"] = dir_.path().string();
   discara_test::RunOptions options;
   options.merge_output = true;
   options.environment = environment;
   const discara_test::ProgramResult r = discara_test::run_program(
      "sg_dd", {"if=/dev/sg0", "of=/dev/null", "bs=2048", "count=750", "time=1"}, options);
   ASSERT_EQ(r.status, 0) << r.out;
   std::smatch m;
   ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(time to transfer data: ([0-9.]+) secs)"))) << r.out;
   const double seconds = std::stod(m[1]);
   const double expected = kSpinUpSeconds + 750 * kFrameBytes / (kMaxSpeed * 1000.0) + 6 * kCommandSeconds;
   EXPECT_NEAR(seconds, expected, expected * 0.1) << r.out;
}

} // namespace
} // namespace vdrive_test
