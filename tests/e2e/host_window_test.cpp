// kovra-host --window under a real X server (Xvfb, started by each test)
// with SDL's disk audio driver standing in for the sound card: what
// reaches the audio device, what the window shows, and keys sent with
// xdotool as a person would press them.

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "child_process.h"
#include "e2e_support.h"
#include "png_file.h"
#include "xvfb_server.h"

using namespace discara_e2e;
using discara_test::ChildProcess;
using ::testing::HasSubstr;

namespace {

using namespace std::chrono_literals;

constexpr size_t kVideoFrameBytes = 2940; // 735 stereo frames of 16-bit samples
constexpr size_t kCdFrameBytes = 2352;

using discara_test::slurp;

// The device plays silence while nothing is queued (before the first
// batch, while paused). Ramp audio is never silent: its right word
// carries the track number, so dropping the all-zero stereo frames leaves
// exactly what the host queued.
std::string without_silence(const std::string &pcm)
{
   std::string sound;
   for (size_t at = 0; at + 4 <= pcm.size(); at += 4)
      if (pcm.compare(at, 4, std::string(4, '\0')) != 0)
         sound.append(pcm, at, 4);
   return sound;
}

std::string wav_bytes(const std::string &path)
{
   const auto data = wav_data(path);
   return {data.begin(), data.end()};
}

class HostWindow : public E2E
{
protected:
   void SetUp() override
   {
      E2E::SetUp();
      xvfb_ = std::make_unique<discara_test::XvfbServer>();
      if (xvfb_->display().empty())
         GTEST_SKIP() << "no X server for the window tests: " << xvfb_->why()
                      << " (scripts/setup installs xvfb)";
   }

   std::map<std::string, std::string> environment() const
   {
      return {{"DISPLAY", xvfb_->display()},
              {"WAYLAND_DISPLAY", ""},
              {"SDL_AUDIODRIVER", "disk"},
              {"SDL_DISKAUDIOFILE", path("device.raw")}};
   }

   std::unique_ptr<ChildProcess> start_host(const std::vector<std::string> &args)
   {
      auto host =
         std::make_unique<ChildProcess>(host_path(), args, environment(), path("host.out"), path("host.err"));
      EXPECT_TRUE(host->started()) << host->error();
      return host;
   }

   // Runs an X client to its end; its standard output.
   std::string x_tool(const std::string &program, const std::vector<std::string> &args)
   {
      ChildProcess tool(program, args, environment(), path("tool.out"), path("tool.err"));
      const auto status = tool.wait(10s);
      EXPECT_EQ(status, 0) << program << ": " << slurp(path("tool.err"));
      return slurp(path("tool.out"));
   }

   // The id of the host's window, once it is on screen.
   std::string window_id()
   {
      ChildProcess search("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", "Discara"},
                          environment(), path("search.out"), "");
      EXPECT_EQ(search.wait(10s), 0) << "no window appeared; host said: " << slurp(path("host.err"));
      const std::string out = slurp(path("search.out"));
      return out.substr(0, out.find('\n'));
   }

   void press(const std::string &id, const std::string &key)
   {
      x_tool("/usr/bin/xdotool", {"windowfocus", "--sync", id});
      x_tool("/usr/bin/xdotool", {"key", key});
   }

   std::unique_ptr<discara_test::XvfbServer> xvfb_;
};

TEST_F(HostWindow, AudioDeviceGetsExactlyWhatTheWavGets)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp"});
   auto host = start_host({"--quiet", "--window", "--frames", "100", "--drive", "0=" + image, "--wav",
                           path("out.wav"), plugin_path(), "cdrom://drive0.cue"});
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));

   // Frames 0 to 59 play track 1, frame 60 ends it, 61 to 99 play track 2:
   // the disc's first 99 frames of audio, in order.
   const std::string wav = wav_bytes(path("out.wav"));
   const std::string bin = slurp(path("ramp.bin"));
   ASSERT_EQ(wav.size(), 99 * kVideoFrameBytes);
   EXPECT_TRUE(wav == bin.substr(0, wav.size()));

   const std::string device = slurp(path("device.raw"));
   EXPECT_GE(device.size(), wav.size());
   EXPECT_TRUE(without_silence(device) == wav);
}

TEST_F(HostWindow, WindowShowsThePluginsFrameScaledByThree)
{
   // Paused from frame 3, the screen stands still; frame 30's picture is
   // then what the window shows.
   const std::string image = make_disc("ramp", {"audio:5:ramp"});
   auto host = start_host({"--quiet", "--window", "--press", "3:b", "--screenshot", "30:" + path("frame.png"),
                           "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   for (int i = 0; i < 500 && !std::filesystem::exists(path("frame.png")); i++)
      std::this_thread::sleep_for(10ms);
   std::this_thread::sleep_for(300ms);
   x_tool("/usr/bin/import", {"-window", id, path("window.png")});
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));

   const auto frame = discara_test::read_png(path("frame.png"));
   const auto window = discara_test::read_png(path("window.png"));
   ASSERT_TRUE(frame && window);
   ASSERT_EQ(frame->width, 320u);
   ASSERT_EQ(frame->height, 240u);
   ASSERT_EQ(window->width, 960u);
   ASSERT_EQ(window->height, 720u);
   // Every 3x3 block of the window is one pixel of the frame.
   discara_test::Picture scaled_down{frame->width, frame->height, {}};
   scaled_down.pixels.resize(size_t(frame->width) * frame->height);
   const auto &shown = window->pixels;
   const unsigned ww = window->width;
   size_t uneven = 0;
   for (unsigned y = 0; y < frame->height; y++)
      for (unsigned x = 0; x < frame->width; x++)
      {
         const uint32_t p = shown[size_t(3 * y) * ww + 3 * x] & 0xFFFFFF;
         for (unsigned dy = 0; dy < 3; dy++)
            for (unsigned dx = 0; dx < 3; dx++)
               uneven += (shown[size_t(3 * y + dy) * ww + 3 * x + dx] & 0xFFFFFF) != p;
         scaled_down.pixels[size_t(y) * frame->width + x] = p;
      }
   EXPECT_EQ(uneven, 0u);
   EXPECT_TRUE(discara_test::same_picture(scaled_down, *frame));
}

TEST_F(HostWindow, KeysStepPauseResumeAndQuit)
{
   const std::string image = make_disc("ramp", {"audio:4:ramp", "audio:4:ramp"});
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--trace", trace, "--wav", path("out.wav"), "--drive",
                           "0=" + image, plugin_path(), "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(700ms);
   press(id, "Right");
   std::this_thread::sleep_for(700ms);
   press(id, "space");
   std::this_thread::sleep_for(700ms);
   press(id, "space");
   std::this_thread::sleep_for(700ms);
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));

   // A complete WAV: its header counts every byte that follows.
   const std::string wav = wav_bytes(path("out.wav"));
   EXPECT_EQ(std::filesystem::file_size(path("out.wav")), wav.size() + 44);
   ASSERT_EQ(wav.size() % kVideoFrameBytes, 0u);

   // Right left track 1 early; track 2 then played on without a gap or a
   // repeat across the pause: the WAV is the start of track 1 followed by
   // the start of track 2, byte for byte.
   const std::string bin = slurp(path("ramp.bin"));
   const size_t track2 = 4 * 75 * kCdFrameBytes;
   size_t first = 0;
   while (first + 4 <= wav.size() && (uint8_t(wav[first + 3]) >> 2) == 1)
      first += 4;
   EXPECT_GT(first, 0u);
   EXPECT_LT(first, track2) << "Right did not step to track 2";
   ASSERT_GT(wav.size(), first) << "no audio after Right";
   EXPECT_TRUE(wav.substr(0, first) == bin.substr(0, first));
   EXPECT_TRUE(wav.substr(first) == bin.substr(track2, wav.size() - first));

   // Space paused: a stretch of frames without audio between frames with it.
   const auto frames = trace_frames(trace);
   auto has_audio = [](const std::vector<std::string> &lines) {
      return std::any_of(lines.begin(), lines.end(),
                         [](const std::string &l) { return l.rfind("audio ", 0) == 0; });
   };
   size_t longest_silence = 0, silence = 0;
   bool played = false, resumed = false;
   for (const auto &lines : frames)
      if (has_audio(lines))
      {
         if (played && silence >= 10)
            resumed = true;
         longest_silence = std::max(longest_silence, played ? silence : 0);
         played = true;
         silence = 0;
      }
      else
         silence++;
   EXPECT_TRUE(resumed) << "longest run of frames without audio: " << longest_silence;
   EXPECT_GE(longest_silence, 20u);
}

TEST_F(HostWindow, FramesOfAnySizeAreShownOrLeftOut)
{
   // A plug-in that delivers 1x1 frames and one of 2^32 - 1 pixels a side:
   // the tiny ones are shown scaled up, the impossible one is left out and
   // the last picture stays; the run goes on to its end.
   auto host = start_host({"--window", "--frames", "30", OVERSIZED_FRAME_PLUGIN, "/dev/null"});
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));
   EXPECT_THAT(slurp(path("host.err")), HasSubstr("plugin: frame 30 returned from the video callback"));
   EXPECT_THAT(slurp(path("host.err")), HasSubstr("window: 30 frames"));
}

std::string play_script()
{
   return (discara_test::source_dir() / "scripts" / "play").string();
}

TEST_F(HostWindow, PlayScriptOpensAWindowWhenThereIsADisplay)
{
   // DISCARA_BUILD_DIR (set for every test) makes the script play with
   // this build instead of building build/.
   auto play = std::make_unique<ChildProcess>("/bin/bash", std::vector<std::string>{play_script()},
                                              environment(), path("play.out"), path("play.err"));
   const std::string id = window_id();
   ASSERT_FALSE(id.empty()) << slurp(path("play.err"));
   std::this_thread::sleep_for(500ms);
   press(id, "Escape");
   ASSERT_EQ(play->wait(10s), 0) << slurp(path("play.err"));
   const std::string err = slurp(path("play.err"));
   EXPECT_THAT(err, HasSubstr("in a window"));
   EXPECT_THAT(err, HasSubstr("Space: pause/resume"));
}

TEST_F(HostWindow, PlayScriptHeadlessWritesTheTwoFiles)
{
   const char *build = std::getenv("DISCARA_BUILD_DIR");
   ASSERT_NE(build, nullptr);
   const std::filesystem::path demo = std::filesystem::path(build) / "demo";
   std::filesystem::remove(demo / "play.wav");
   std::filesystem::remove(demo / "screen.png");
   ChildProcess play("/bin/bash", {play_script(), "--headless"}, environment(), path("play.out"),
                     path("play.err"));
   ASSERT_EQ(play.wait(120s), 0) << slurp(path("play.err"));
   // 600 frames of the three-track demo disc: all but the three frames
   // that end a track carry audio.
   EXPECT_EQ(wav_data((demo / "play.wav").string()).size(), 597 * kVideoFrameBytes);
   const auto screen = discara_test::read_png(demo / "screen.png");
   ASSERT_TRUE(screen);
   EXPECT_EQ(screen->width, 320u);
   EXPECT_THAT(slurp(path("play.err")), HasSubstr("what you hear: " + (demo / "play.wav").string()));
}

TEST(HostWindowDisplay, NoDisplayIsAnErrorThatNamesTheWayOut)
{
   // A display number nobody serves.
   int number = 87;
   while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      number++;
   ChildProcess host(host_path(), {"--quiet", "--window", "--frames", "5", plugin_path(), "/dev/null"},
                     {{"DISPLAY", ":" + std::to_string(number)}, {"WAYLAND_DISPLAY", ""}}, "",
                     "/tmp/discara-no-display.err");
   EXPECT_EQ(host.wait(20s), 1);
   const std::string err = slurp("/tmp/discara-no-display.err");
   std::filesystem::remove("/tmp/discara-no-display.err");
   EXPECT_THAT(err, HasSubstr("no display could be opened"));
   EXPECT_THAT(err, HasSubstr("--headless"));
   // One line of ours (the display libraries may add their own).
   size_t ours = 0;
   for (size_t at = 0; (at = err.find("kovra-host:", at)) != std::string::npos; at++)
      ours++;
   EXPECT_EQ(ours, 1u) << err;
}

} // namespace
