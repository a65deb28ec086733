// kovra-host --window under a real X server (Xvfb, started by each test)
// with SDL's disk audio driver standing in for the sound card: what
// reaches the audio device, what the window shows, and keys sent with
// xdotool as a person would press them.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "child_process.h"
#include "e2e_support.h"
#include "overlay.h"
#include "png_file.h"
#include "session_bus.h"
#include "temp_dir.h"
#include "vdrive_preload.h"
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

// A ramp's right word carries the number of its track: the track of the
// stereo frame at byte `at`, and where the first stretch of track 1 ends.
unsigned ramp_track_at(const std::string &pcm, size_t at)
{
   return uint8_t(pcm[at + 3]) >> 2;
}

size_t end_of_track_1(const std::string &pcm)
{
   size_t at = 0;
   while (at + 4 <= pcm.size() && ramp_track_at(pcm, at) == 1)
      at += 4;
   return at;
}

// The picture a window shows at a whole-number scale, one pixel for each
// block; blocks that are not of one colour are counted in uneven.
discara_test::Picture unscaled(const discara_test::Picture &window, unsigned scale, size_t &uneven)
{
   discara_test::Picture small{window.width / scale, window.height / scale, {}};
   small.pixels.resize(size_t(small.width) * small.height);
   uneven = 0;
   for (unsigned y = 0; y < small.height; y++)
      for (unsigned x = 0; x < small.width; x++)
      {
         const uint32_t p = window.pixels[size_t(scale * y) * window.width + scale * x] & 0xFFFFFF;
         for (unsigned dy = 0; dy < scale; dy++)
            for (unsigned dx = 0; dx < scale; dx++)
               uneven +=
                  (window.pixels[size_t(scale * y + dy) * window.width + scale * x + dx] & 0xFFFFFF) != p;
         small.pixels[size_t(y) * small.width + x] = p;
      }
   return small;
}

// The picture with the window's note drawn over it.
discara_test::Picture with_note(discara_test::Picture picture, const std::string &note)
{
   kovra_host::draw_overlay(picture.pixels, picture.width, picture.height, note);
   return picture;
}

// Whether a 320x240 picture holds the note's box, whatever lies around it:
// the box hides all of the picture beneath it.
::testing::AssertionResult shows_note(const discara_test::Picture &shown, const std::string &note)
{
   const discara_test::Picture blank{320, 240, std::vector<uint32_t>(320 * 240, 0)};
   const discara_test::Picture box = with_note(blank, note);
   if (shown.width != box.width || shown.height != box.height)
      return ::testing::AssertionFailure() << "a picture of " << shown.width << "x" << shown.height;
   size_t differ = 0;
   for (size_t i = 0; i < box.pixels.size(); i++)
      differ += box.pixels[i] != 0 && (shown.pixels[i] & 0xFFFFFF) != box.pixels[i];
   if (differ)
      return ::testing::AssertionFailure() << differ << " pixels of the note \"" << note << "\" differ";
   return ::testing::AssertionSuccess();
}

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
   const auto give_up = std::chrono::steady_clock::now() + limit;
   while (!done())
   {
      if (std::chrono::steady_clock::now() > give_up)
         return false;
      std::this_thread::sleep_for(50ms);
   }
   return true;
}

// The lines of a trace from the last kovra_run on.
std::vector<std::string> last_frame_of(const std::string &trace)
{
   const auto lines = discara_test::read_lines(trace);
   std::vector<std::string> last;
   for (const std::string &line : lines)
   {
      if (line == "call kovra_run")
         last.clear();
      last.push_back(line);
   }
   return last;
}

// Whether the trace lines of one frame deliver audio.
bool has_audio(const std::vector<std::string> &frame)
{
   return std::any_of(frame.begin(), frame.end(),
                      [](const std::string &l) { return l.rfind("audio ", 0) == 0; });
}

size_t count_lines(const std::string &path, const std::string &wanted)
{
   const auto lines = discara_test::read_lines(path);
   return size_t(std::count(lines.begin(), lines.end(), wanted));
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

   // The drives keep their tray state in a folder of the test's.
   std::map<std::string, std::string> environment() const
   {
      return {{"DISPLAY", xvfb_->display()},      {"WAYLAND_DISPLAY", ""},
              {"SDL_AUDIODRIVER", "disk"},        {"SDL_DISKAUDIOFILE", path("device.raw")},
              {"XDG_RUNTIME_DIR", runtime_dir()}, {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
   }

   // The play script's environment: the build to play with, as
   // DISCARA_BUILD_DIR names it, is this build's programs and libraries in
   // a folder of the test's own, where the script writes its demo, so that
   // tests of the script running at once do not share one.
   std::map<std::string, std::string> play_environment() const
   {
      const std::filesystem::path build = dir / "build";
      if (!std::filesystem::exists(build))
      {
         std::filesystem::create_directories(build);
         for (const char *folder : {"bin", "lib"})
            std::filesystem::create_directory_symlink(discara_test::build_dir() / folder, build / folder);
      }
      auto env = environment();
      env["DISCARA_BUILD_DIR"] = build.string();
      return env;
   }

   std::string runtime_dir() const
   {
      std::filesystem::create_directories(dir / "run");
      return path("run");
   }

   // kovra-host with args; KOVRA_TEST_RENDERER, when set, names what draws
   // the window (the suite runs once for each).
   std::unique_ptr<ChildProcess> start_host(std::vector<std::string> args,
                                            const std::map<std::string, std::string> &more = {})
   {
      auto env = environment();
      for (const auto &[name, value] : more)
         env[name] = value;
      if (const char *renderer = std::getenv("KOVRA_TEST_RENDERER"); renderer && *renderer)
         args.insert(args.begin(), {"--renderer", renderer});
      auto host = std::make_unique<ChildProcess>(host_path(), args, env, path("host.out"), path("host.err"));
      EXPECT_TRUE(host->started()) << host->error();
      return host;
   }

   // What the window shows now, at the frame's own size.
   discara_test::Picture window_picture(const std::string &id)
   {
      std::filesystem::remove(path("window.png"));
      x_tool("/usr/bin/import", {"-window", id, path("window.png")});
      const auto window = discara_test::read_png(path("window.png"));
      if (!window || window->width < 320)
         return {};
      size_t uneven = 0;
      return unscaled(*window, window->width / 320, uneven);
   }

   bool window_shows_note(const std::string &id, const std::string &note)
   {
      return eventually([&] { return bool(shows_note(window_picture(id), note)); }, 15s);
   }

   // sg_start from sg3-utils, a program of its own, working the tray of
   // drive 0 holding image.
   void tray(const std::string &what, const std::string &image)
   {
      const auto r = discara_test::run_with_drive("/usr/bin/sg_start --" + what + " /dev/sg0", "0=" + image,
                                                  runtime_dir());
      ASSERT_EQ(r.status, 0) << r.out;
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
   std::string window_id(const std::string &title = "Discara")
   {
      ChildProcess search("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", title},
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
   // A session bus of the test's own, which the host and playerctl then
   // share through environment().
   ::testing::AssertionResult start_session_bus()
   {
      bus_ = std::make_unique<discara_test::SessionBus>();
      if (bus_->address().empty())
         return ::testing::AssertionFailure() << bus_->why();
      bus_address_ = bus_->address();
      return ::testing::AssertionSuccess();
   }

   std::unique_ptr<discara_test::SessionBus> bus_;
   std::string bus_address_; // none unless a test starts a session bus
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

// What a sound device plays of 16-bit samples at a volume in per cent.
std::string at_volume(const std::string &pcm, int percent)
{
   std::string out = pcm;
   for (size_t at = 0; at + 2 <= out.size(); at += 2)
   {
      int16_t sample;
      std::memcpy(&sample, out.data() + at, 2);
      sample = int16_t(int32_t(sample) * percent / 100);
      std::memcpy(out.data() + at, &sample, 2);
   }
   return out;
}

TEST_F(HostWindow, TheVolumeIsTheSoundDevicesAlone)
{
   const std::string image = make_disc("ramp", {"audio:1:ramp", "audio:1:ramp"});
   auto host = start_host({"--quiet", "--window", "--volume", "45", "--frames", "100", "--drive",
                           "0=" + image, "--wav", path("out.wav"), plugin_path(), "cdrom://drive0.cue"});
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));
   // The WAV is what the disc holds; the device got it at 45%. A ramp's
   // right word never falls to zero, so silence still marks what the
   // device played of its own.
   const std::string wav = wav_bytes(path("out.wav"));
   ASSERT_EQ(wav.size(), 99 * kVideoFrameBytes);
   EXPECT_TRUE(wav == slurp(path("ramp.bin")).substr(0, wav.size()));
   EXPECT_TRUE(without_silence(slurp(path("device.raw"))) == at_volume(wav, 45));
}

TEST_F(HostWindow, VolumeKeysStepAndShowTheVolume)
{
   const std::string image = make_disc("ramp", {"audio:10:ramp"});
   auto host = start_host({"--quiet", "--window", "--volume", "50", "--drive", "0=" + image, plugin_path(),
                           "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(500ms);
   press(id, "9");
   EXPECT_TRUE(window_shows_note(id, "Volume 45%"));
   press(id, "0");
   press(id, "0");
   EXPECT_TRUE(window_shows_note(id, "Volume 55%"));
   // A second later the note is gone.
   EXPECT_TRUE(eventually([&] { return !shows_note(window_picture(id), "Volume 55%"); }, 5s));
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
}

TEST_F(HostWindow, TheSpeakerIsAtMostFourFramesBehindThePlayer)
{
   // While the device keeps time the next frame is due when three frames
   // of audio are queued, so a frame ends with at most four (66.7 ms).
   const std::string image = make_disc("ramp", {"audio:2:ramp"});
   auto host = start_host(
      {"--window", "--frames", "90", "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"});
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));
   const std::string err = slurp(path("host.err"));
   std::smatch m;
   ASSERT_TRUE(
      std::regex_search(err, m, std::regex(R"(audio queue ([0-9.]+) to ([0-9.]+) ms when a frame ended)")))
      << err;
   EXPECT_LE(std::stod(m[2].str()), 66.8) << err;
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
   size_t uneven = 0;
   const discara_test::Picture scaled_down = unscaled(*window, 3, uneven);
   EXPECT_EQ(uneven, 0u);
   EXPECT_TRUE(discara_test::same_picture(scaled_down, *frame));
}

// A window of another shape than the picture's shows it at the largest
// whole-number scale at which all of it fits, centred, black around it:
// 1000x500 holds 320x240 twice (three times would be 720 rows high).
TEST_F(HostWindow, AWindowOfAnotherShapeShowsAllOfThePicture)
{
   auto host = start_host(
      {"--quiet", "--window", "--screenshot", "5:" + path("frame.png"), plugin_path(), "/dev/null"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   ASSERT_TRUE(eventually([&] { return std::filesystem::exists(path("frame.png")); }, 10s));
   x_tool("/usr/bin/xdotool", {"windowsize", "--sync", id, "1000", "500"});
   const auto frame = discara_test::read_png(path("frame.png"));
   ASSERT_TRUE(frame);
   // The picture at (180, 10), twice its size, and nothing else.
   const auto shows_it = [&] {
      std::filesystem::remove(path("window.png"));
      x_tool("/usr/bin/import", {"-window", id, path("window.png")});
      const auto window = discara_test::read_png(path("window.png"));
      if (!window || window->width != 1000 || window->height != 500)
         return false;
      discara_test::Picture inside{640, 480, {}};
      size_t lit_outside = 0;
      for (unsigned y = 0; y < 500; y++)
         for (unsigned x = 0; x < 1000; x++)
         {
            const uint32_t p = window->pixels[size_t(y) * 1000 + x] & 0xFFFFFF;
            if (x >= 180 && x < 820 && y >= 10 && y < 490)
               inside.pixels.push_back(p);
            else
               lit_outside += p != 0;
         }
      size_t uneven = 0;
      return lit_outside == 0 && bool(discara_test::same_picture(unscaled(inside, 2, uneven), *frame)) &&
             uneven == 0;
   };
   EXPECT_TRUE(eventually(shows_it, 10s));
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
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
   const size_t first = end_of_track_1(wav);
   EXPECT_GT(first, 0u);
   EXPECT_LT(first, track2) << "Right did not step to track 2";
   ASSERT_GT(wav.size(), first) << "no audio after Right";
   EXPECT_TRUE(wav.substr(0, first) == bin.substr(0, first));
   EXPECT_TRUE(wav.substr(first) == bin.substr(track2, wav.size() - first));

   // Space paused: a stretch of frames without audio between frames with it.
   const auto frames = trace_frames(trace);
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

// The window surface sends the display a picture only when it changed;
// the GPU path draws every one. Paused from frame 30, the screen stands
// still for the 210 frames that follow.
TEST_F(HostWindow, AStillPictureIsSentToTheDisplayOnce)
{
   const std::string image = make_disc("ramp", {"audio:10:ramp"});
   const struct
   {
      const char *renderer;
      unsigned least;
      unsigned most;
   } cases[] = {{"surface", 1, 40}, {"gpu", 100, 240}};
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.renderer);
      ChildProcess host(host_path(),
                        {"--window", "--verbose", "--renderer", c.renderer, "--frames", "240", "--press",
                         "30:b", "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"},
                        environment(), path("host.out"), path("host.err"));
      ASSERT_EQ(host.wait(30s), 0) << slurp(path("host.err"));
      const std::string err = slurp(path("host.err"));
      std::smatch m;
      ASSERT_TRUE(std::regex_search(err, m, std::regex(R"((\d+) pictures sent to the display)"))) << err;
      const unsigned presents = unsigned(std::stoul(m[1].str()));
      EXPECT_GE(presents, c.least) << err;
      EXPECT_LE(presents, c.most) << err;
      EXPECT_THAT(err, HasSubstr(std::string("kovra-host: the window is drawn by ") +
                                 (c.renderer == std::string("gpu") ? "the GPU" : "the window surface")));
   }
}

TEST_F(HostWindow, WithoutAGpuTheWindowIsNotDrawnInSoftwareOpenGl)
{
   // Xvfb has no GPU: the window surface, not Mesa's llvmpipe.
   ChildProcess host(host_path(), {"--window", "--verbose", "--frames", "5", plugin_path(), "/dev/null"},
                     environment(), path("host.out"), path("host.err"));
   ASSERT_EQ(host.wait(30s), 0) << slurp(path("host.err"));
   EXPECT_THAT(slurp(path("host.err")), HasSubstr("kovra-host: the window is drawn by the window surface"));
}

// playerctl, Debian's MPRIS client, on the test's session bus; its
// standard output.
std::string playerctl(const std::map<std::string, std::string> &env, const std::vector<std::string> &args)
{
   discara_test::RunOptions options;
   options.environment = env;
   return discara_test::run_program("/usr/bin/playerctl", args, options).out;
}

TEST_F(HostWindow, AMediaPlayerOnTheSessionBus)
{
   if (!std::filesystem::exists("/usr/bin/playerctl"))
      GTEST_SKIP() << "no playerctl (scripts/setup installs it)";
   ASSERT_TRUE(start_session_bus());
   const auto env = environment();
   const std::string image = make_disc("ramp", {"audio:4:ramp", "audio:4:ramp"});
   auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--drive", "0=" + image,
                           plugin_path(), "cdrom://drive0.cue"});
   ASSERT_FALSE(window_id().empty());
   const auto says = [&](const std::vector<std::string> &args, const std::string &answer) {
      return eventually([&] { return playerctl(env, args) == answer; }, 10s);
   };
   EXPECT_TRUE(says({"-l"}, "discara\n"));
   EXPECT_TRUE(says({"status"}, "Playing\n"));
   playerctl(env, {"play-pause"});
   EXPECT_TRUE(says({"status"}, "Paused\n"));
   playerctl(env, {"play"});
   EXPECT_TRUE(says({"status"}, "Playing\n"));
   playerctl(env, {"next"});
   playerctl(env, {"volume", "0.4"});
   EXPECT_TRUE(says({"volume"}, "0.400000\n"));
   EXPECT_THAT(playerctl(env, {"metadata", "xesam:trackCount"}), HasSubstr("2"));
   EXPECT_EQ(playerctl(env, {"metadata", "xesam:title"}), "Audio CD\n");
   // Two tracks of four seconds.
   EXPECT_EQ(playerctl(env, {"metadata", "mpris:length"}), "8000000\n");
   std::this_thread::sleep_for(300ms);
   discara_test::RunOptions options;
   options.environment = env;
   discara_test::run_program("/usr/bin/dbus-send",
                             {"--session", "--type=method_call", "--dest=org.mpris.MediaPlayer2.discara",
                              "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"},
                             options);
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
   EXPECT_TRUE(says({"-l"}, ""));

   // Next reached the player: track 2 follows track 1 before its end.
   const std::string wav = wav_bytes(path("out.wav"));
   const size_t first = end_of_track_1(wav);
   ASSERT_LT(first, wav.size());
   EXPECT_LT(first, 4 * 75 * kCdFrameBytes);
   EXPECT_EQ(ramp_track_at(wav, first), 2u);
}

TEST_F(HostWindow, TheDiscsOwnWordsNameIt)
{
   if (!std::filesystem::exists("/usr/bin/playerctl"))
      GTEST_SKIP() << "no playerctl (scripts/setup installs it)";
   ASSERT_TRUE(start_session_bus());
   const auto env = environment();
   const struct
   {
      const char *name;
      std::vector<std::string> options; // mkdisc's
      std::string window;               // the window's title
      std::string line;                 // what the terminal is told
      std::string album;                // the player's title on the bus
      std::string artist;
   } cases[] = {
      {"CD-TEXT",
       {"--title", "Chord Demo", "--performer", "The Tones", "--title", "1=Alpha"},
       "Chord Demo \u2014 The Tones \u2014 Discara",
       "kovra-host: the disc: Chord Demo \u2014 The Tones\n",
       "Chord Demo",
       "The Tones"},
      {"no CD-TEXT", {}, "Discara Audio Player", "", "Audio CD", ""},
   };
   int disc = 0;
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string cue = path("words" + std::to_string(++disc) + ".cue");
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {cue, "audio:5:ramp"});
      ASSERT_EQ(run_program(discara_test::program_path("mkdisc"), args).status, 0);
      auto host =
         start_host({"--quiet", "--window", "--drive", "0=" + cue, plugin_path(), "cdrom://drive0.cue"});
      const std::string id = window_id();
      ASSERT_FALSE(id.empty());
      EXPECT_TRUE(eventually(
         [&] {
            return x_tool("/usr/bin/xdotool", {"getwindowname", id}) == c.window + "\n";
         },
         10s))
         << x_tool("/usr/bin/xdotool", {"getwindowname", id});
      EXPECT_TRUE(eventually(
         [&] {
            return playerctl(env, {"metadata", "xesam:title"}) == c.album + "\n";
         },
         10s));
      EXPECT_EQ(playerctl(env, {"metadata", "xesam:artist"}), c.artist.empty() ? "" : c.artist + "\n");
      press(id, "Escape");
      ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
      const std::string err = slurp(path("host.err"));
      if (c.line.empty())
         EXPECT_THAT(err, ::testing::Not(HasSubstr("the disc:")));
      else
         EXPECT_THAT(err, HasSubstr(c.line));
   }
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

// One unreadable sector two seconds into the disc: the drive answers
// MEDIUM ERROR to every attempt, and the transport tries eleven times a
// second apart before the player moves on.
constexpr const char *kBadSector = "B9@150:03/11/00";

TEST_F(HostWindow, StaysLiveWhileTheDriveRetriesABadSector)
{
   const std::string image = make_disc("ramp", {"audio:5:ramp", "audio:2:ramp"});
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--trace", trace, "--screenshot",
                           path("last.png"), "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"},
                          {{"VDRIVE_FAULTS", kBadSector}, {"VDRIVE_LOG", path("drive.log")}});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   ASSERT_TRUE(
      eventually([&] { return slurp(path("drive.log")).find("check 03/11/00") != std::string::npos; }, 20s))
      << slurp(path("host.err"));
   std::this_thread::sleep_for(500ms);
   const discara_test::Picture during = window_picture(id);

   x_tool("/usr/bin/xdotool", {"windowfocus", "--sync", id});
   const auto escape = std::chrono::steady_clock::now();
   x_tool("/usr/bin/xdotool", {"key", "Escape"});
   // The retries go on for ten seconds; the run ends long before.
   ASSERT_EQ(host->wait(5s), 0) << slurp(path("host.err"));
   const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - escape);
   std::printf("Escape to exit during the retries: %.0f ms\n", took.count());

   // The window showed the last finished picture with the note over it;
   // the screenshot at exit is that picture without it.
   const auto last = discara_test::read_png(path("last.png"));
   ASSERT_TRUE(last);
   EXPECT_TRUE(discara_test::same_picture(during, with_note(*last, "Reading the disc\u2026")));

   // Every finished frame is recorded and nothing of the one left in the
   // drive: the WAV has the audio of every kovra_run in the trace, and the
   // trace's last frame is whole.
   const std::string wav = wav_bytes(path("out.wav"));
   EXPECT_EQ(std::filesystem::file_size(path("out.wav")), wav.size() + 44);
   const auto frames = trace_frames(trace);
   ASSERT_GT(frames.size(), 60u);
   EXPECT_EQ(wav.size(), frames.size() * kVideoFrameBytes);
   EXPECT_TRUE(wav == slurp(path("ramp.bin")).substr(0, wav.size()));
   const auto tail = last_frame_of(trace);
   ASSERT_FALSE(tail.empty());
   EXPECT_EQ(tail.back(), "video 320 240 1280");
}

TEST_F(HostWindow, KeysPressedWhileTheDriveRetriesTakeEffectAfterwards)
{
   // Three failed attempts, then the sector reads: the frame that reads it
   // takes about three seconds, and the player goes on with track 1.
   const std::string image = make_disc("ramp", {"audio:4:ramp", "audio:2:ramp", "audio:2:ramp"});
   auto host =
      start_host({"--window", "--frames", "300", "--wav", path("out.wav"), "--drive", "0=" + image,
                  plugin_path(), "cdrom://drive0.cue"},
                 {{"VDRIVE_FAULTS", std::string(kBadSector) + "x3"}, {"VDRIVE_LOG", path("drive.log")}});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   ASSERT_TRUE(
      eventually([&] { return slurp(path("drive.log")).find("check 03/11/00") != std::string::npos; }, 20s));
   press(id, "Right");
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));

   // Track 1 up to the slow sector, then Right, taken in the frame after
   // it: track 2 from its start.
   const std::string wav = wav_bytes(path("out.wav"));
   const std::string bin = slurp(path("ramp.bin"));
   const size_t first = end_of_track_1(wav);
   ASSERT_GT(first, 150 * kCdFrameBytes) << "track 1 ended before the slow sector";
   ASSERT_LT(first, wav.size()) << "the key pressed during the retries was lost";
   EXPECT_TRUE(wav.substr(0, first) == bin.substr(0, first));
   const size_t track2 = 4 * 75 * kCdFrameBytes;
   EXPECT_TRUE(wav.substr(first) == bin.substr(track2, wav.size() - first));

   // The device ran dry for about as long as the retries took (once, on a
   // machine that is not loaded besides).
   const std::string err = slurp(path("host.err"));
   std::smatch m;
   ASSERT_TRUE(std::regex_search(err, m, std::regex(R"((\d+) underruns?, ([0-9.]+) s without sound)")))
      << err;
   EXPECT_GE(std::stoi(m[1].str()), 1) << err;
   EXPECT_GT(std::stod(m[2].str()), 1.5) << err;
}

TEST_F(HostWindow, AWindowDestroyedFromOutsideEndsTheRunCleanly)
{
   const std::string image = make_disc("ramp", {"audio:5:ramp"});
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--trace", trace, "--screenshot",
                           path("last.png"), "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(700ms);
   x_tool("/usr/bin/xdotool", {"windowclose", id});
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));

   const std::string wav = wav_bytes(path("out.wav"));
   EXPECT_GT(wav.size(), 0u);
   EXPECT_EQ(std::filesystem::file_size(path("out.wav")), wav.size() + 44);
   EXPECT_TRUE(discara_test::read_png(path("last.png")));
   const auto lines = discara_test::read_lines(trace);
   ASSERT_FALSE(lines.empty());
   EXPECT_EQ(lines.back(), "call kovra_deinit");
}

TEST_F(HostWindow, ALostDisplayEndsTheRunWithTheOutputsFinished)
{
   const std::string image = make_disc("ramp", {"audio:5:ramp"});
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--trace", trace, "--screenshot",
                           path("last.png"), "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"});
   ASSERT_FALSE(window_id().empty());
   std::this_thread::sleep_for(700ms);
   xvfb_.reset(); // the X server goes away
   ASSERT_EQ(host->wait(10s), 1) << slurp(path("host.err"));

   EXPECT_THAT(slurp(path("host.err")), HasSubstr("kovra-host: the connection to the display was lost"));
   const std::string wav = wav_bytes(path("out.wav"));
   EXPECT_GT(wav.size(), 0u);
   EXPECT_EQ(std::filesystem::file_size(path("out.wav")), wav.size() + 44);
   EXPECT_TRUE(discara_test::read_png(path("last.png")));
   EXPECT_EQ(trace_frames(trace).size() * kVideoFrameBytes, wav.size());
}

TEST_F(HostWindow, FollowsTheDiscInTheTray)
{
   const std::string image = make_disc("ramp", {"audio:4:ramp", "audio:4:ramp"});
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--trace", trace, "--drive",
                           "0=" + image, plugin_path(), "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(1s);
   tray("eject", image);
   EXPECT_TRUE(window_shows_note(id, "No disc in drive 0 (/dev/sg0)"));
   tray("load", image);
   // The plug-in starts afresh and plays from track 1 again.
   EXPECT_TRUE(
      eventually([&] { return !shows_note(window_picture(id), "No disc in drive 0 (/dev/sg0)"); }, 15s));
   std::this_thread::sleep_for(1500ms);
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));

   EXPECT_EQ(count_lines(trace, "call kovra_init"), 2u);
   EXPECT_EQ(count_lines(trace, "call kovra_deinit"), 2u);
   const std::string wav = wav_bytes(path("out.wav"));
   const std::string start = slurp(path("ramp.bin")).substr(0, kVideoFrameBytes);
   EXPECT_EQ(wav.rfind(start, 0), 0u);
   EXPECT_NE(wav.find(start, 1), std::string::npos) << "play did not start again at track 1";
}

TEST_F(HostWindow, StartedWithTheTrayOpenPlaysTheDiscLoadedLater)
{
   const std::string image = make_disc("ramp", {"audio:4:ramp"});
   tray("eject", image);
   auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--drive", "0=" + image,
                           plugin_path(), "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   EXPECT_TRUE(window_shows_note(id, "No disc in drive 0 (/dev/sg0)"));
   tray("load", image);
   // Sound reaches the device once the disc plays.
   EXPECT_TRUE(eventually([&] { return !without_silence(slurp(path("device.raw"))).empty(); }, 15s))
      << slurp(path("host.err"));
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
   const std::string wav = wav_bytes(path("out.wav"));
   ASSERT_GT(wav.size(), 0u);
   EXPECT_TRUE(wav == slurp(path("ramp.bin")).substr(0, wav.size()));
}

TEST_F(HostWindow, SaysWhyNothingPlaysAndEndsOnEscape)
{
   struct Case
   {
      const char *what;
      std::vector<std::string> tracks; // a disc of these, when what is empty
      const char *note;
   };
   const Case cases[] = {
      {"disk", {}, "/dev/sg0 is not a CD drive"},
      {"empty", {}, "No disc in drive 0 (/dev/sg0)"},
      {"", {"data:4"}, "The disc has no audio tracks"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.note);
      const std::string image = *c.what ? std::string(c.what) : make_disc("data", c.tracks);
      auto host =
         start_host({"--quiet", "--window", "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"});
      const std::string id = window_id();
      ASSERT_FALSE(id.empty());
      EXPECT_TRUE(window_shows_note(id, c.note));
      press(id, "Escape");
      EXPECT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
   }
}

// The track the WAV plays after its first track change, or 0 for none.
unsigned track_after_the_first_change(const std::string &wav)
{
   const size_t at = end_of_track_1(wav);
   return at + 4 <= wav.size() ? ramp_track_at(wav, at) : 0;
}

// The media keys and Q, each as a desktop's keyboard sends it, and what the
// player does then. The disc has three tracks of four seconds; the key
// comes well inside the first.
TEST_F(HostWindow, MediaKeysAndQuit)
{
   const std::string image = make_disc("ramp", {"audio:4:ramp", "audio:4:ramp", "audio:4:ramp"});
   const struct
   {
      const char *key;
      unsigned track; // the track after the first change (0: none)
      bool paused;    // the run ends paused
      bool quits;     // the key ends the run
   } cases[] = {
      {"XF86AudioNext", 2, false, false},
      {"XF86AudioPrev", 3, false, false}, // from the first track back to the last
      {"XF86AudioPlay", 0, true, false},
      {"q", 0, false, true},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.key);
      const std::string trace = path("trace.txt");
      auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--trace", trace, "--drive",
                              "0=" + image, plugin_path(), "cdrom://drive0.cue"});
      const std::string id = window_id();
      ASSERT_FALSE(id.empty());
      std::this_thread::sleep_for(700ms);
      press(id, c.key);
      if (!c.quits)
      {
         std::this_thread::sleep_for(700ms);
         press(id, "Escape");
      }
      ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
      const std::string wav = wav_bytes(path("out.wav"));
      EXPECT_EQ(track_after_the_first_change(wav), c.track);
      const auto frames = trace_frames(trace);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(!has_audio(frames.back()), c.paused);
   }
}

TEST_F(HostWindow, TheBKeyPausesAsTheScreenSays)
{
   const std::string image = make_disc("ramp", {"audio:10:ramp"});
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--trace", trace, "--drive", "0=" + image, plugin_path(),
                           "cdrom://drive0.cue"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(500ms);
   press(id, "b");
   std::this_thread::sleep_for(700ms);
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
   // Played, then paused to the end.
   const auto frames = trace_frames(trace);
   ASSERT_GT(frames.size(), 30u);
   EXPECT_TRUE(has_audio(frames.front()));
   size_t silent_at_end = 0;
   for (auto it = frames.rbegin(); it != frames.rend() && !has_audio(*it); ++it)
      silent_at_end++;
   EXPECT_GE(silent_at_end, 20u);
}

// The joypad masks the input echo plug-in logged, in order ("frame F
// buttons MASK" lines of the trace), and the frames they came in.
struct Logged
{
   std::vector<std::string> masks;
   std::vector<unsigned long> frames;
};

Logged logged_buttons(const std::string &trace)
{
   static const std::regex line(R"(^log frame (\d+) buttons ([0-9a-f]{4})$)");
   Logged logged;
   for (const std::string &l : discara_test::read_lines(trace))
   {
      std::smatch m;
      if (std::regex_match(l, m, line))
      {
         logged.frames.push_back(std::stoul(m[1].str()));
         logged.masks.push_back(m[2].str());
      }
   }
   return logged;
}

// Every key of the window's table, as the keyboard sends it, and the
// joypad buttons of port 0 the plug-in then reads (bit n: joypad id n of
// kovra.h), pressed for a frame and released in the next; keys of the
// window's own (full screen, volume) and keys without a binding press
// nothing. A game controller cannot be driven from outside the process
// here: there is no /dev/uinput for a virtual one that SDL would find.
TEST_F(HostWindow, EveryKeyPressesItsJoypadButton)
{
   const struct
   {
      const char *key; // xdotool's name
      const char *mask;
   } cases[] = {
      {"Up", "0010"},
      {"Down", "0020"},
      {"Left", "0040"},
      {"Right", "0080"},
      {"b", "0001"},
      {"z", "0001"},
      {"space", "0001"},
      {"XF86AudioPlay", "0001"},
      {"x", "0100"},
      {"XF86AudioNext", "0080"},
      {"XF86AudioPrev", "0040"},
      {"Return", "0008"},
      {"BackSpace", "0004"},
      {"y", ""},
      {"a", ""},
      {"Tab", ""},
      {"alt+Return", ""},
      {"F11", ""},
      {"9", ""},
      {"0", ""},
   };
   const std::string trace = path("trace.txt");
   auto host = start_host({"--quiet", "--window", "--trace", trace, INPUT_ECHO_PLUGIN, "/dev/null"});
   const std::string id = window_id("Input Echo");
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(500ms);
   std::vector<std::string> expected;
   for (const auto &c : cases)
   {
      press(id, c.key);
      if (*c.mask)
         expected.insert(expected.end(), {c.mask, "0000"});
   }
   // Held, a key stays pressed frame after frame until it is let go.
   x_tool("/usr/bin/xdotool", {"windowfocus", "--sync", id});
   x_tool("/usr/bin/xdotool", {"keydown", "Right"});
   std::this_thread::sleep_for(300ms);
   x_tool("/usr/bin/xdotool", {"keyup", "Right"});
   expected.insert(expected.end(), {"0080", "0000"});
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));

   const Logged logged = logged_buttons(trace);
   EXPECT_EQ(logged.masks, expected);
   ASSERT_EQ(logged.frames.size(), expected.size());
   for (size_t i = 0; i + 2 < expected.size(); i += 2)
      EXPECT_EQ(logged.frames[i + 1], logged.frames[i] + 1) << "key " << i / 2 << " was held";
   EXPECT_GE(logged.frames.back() - logged.frames[logged.frames.size() - 2], 2u) << "the held key";
}

TEST_F(HostWindow, EveryVolumeKeyStepsTheVolume)
{
   const struct
   {
      const char *key;
      const char *note;
   } cases[] = {
      {"minus", "Volume 45%"},
      {"KP_Subtract", "Volume 40%"},
      {"XF86AudioLowerVolume", "Volume 35%"},
      {"equal", "Volume 40%"},
      {"plus", "Volume 45%"},
      {"KP_Add", "Volume 50%"},
      {"XF86AudioRaiseVolume", "Volume 55%"},
   };
   auto host = start_host({"--quiet", "--window", "--volume", "50", plugin_path(), "/dev/null"});
   const std::string id = window_id();
   ASSERT_FALSE(id.empty());
   std::this_thread::sleep_for(500ms);
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.key);
      press(id, c.key);
      EXPECT_TRUE(window_shows_note(id, c.note));
   }
   press(id, "Escape");
   ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
}

// The sound device starts once two frames of audio are queued. Paused
// after one frame of sound, the player leaves that frame queued, and the
// device plays nothing until it resumes (quitting drops it); after two or
// three, the device plays them at once.
TEST_F(HostWindow, TheSoundDeviceStartsOnceTwoFramesAreQueued)
{
   const std::string image = make_disc("ramp", {"audio:4:ramp"});
   for (const unsigned frames : {1u, 2u, 3u})
   {
      SCOPED_TRACE(std::to_string(frames) + " frames of sound");
      std::filesystem::remove(path("device.raw"));
      std::filesystem::remove(path("host.err"));
      // Frame F with b pressed is the first paused one: F frames of sound.
      auto host = start_host({"--window", "--press", std::to_string(frames) + ":b", "--wav", path("out.wav"),
                              "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"});
      const std::string id = window_id();
      ASSERT_FALSE(id.empty());
      // Paused for a second at least: the first progress line.
      ASSERT_TRUE(eventually(
         [&] {
            return slurp(path("host.err")).find("\nframe ") != std::string::npos ||
                   slurp(path("host.err")).rfind("frame ", 0) == 0;
         },
         20s))
         << slurp(path("host.err"));
      press(id, "Escape");
      ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
      const std::string wav = wav_bytes(path("out.wav"));
      ASSERT_EQ(wav.size(), frames * kVideoFrameBytes);
      EXPECT_TRUE(without_silence(slurp(path("device.raw"))) == (frames >= 2 ? wav : std::string()));
   }
}

// The summary of a run that plays half a second and is paused for two:
// the silence of the pause is meant, no underrun; while it played, a
// frame ended with more than two frames of audio queued (the next is due
// at three) and at most four.
TEST_F(HostWindow, ThePausesSilenceIsNoUnderrun)
{
   const std::string image = make_disc("ramp", {"audio:4:ramp"});
   auto host = start_host({"--window", "--frames", "150", "--press", "30:b", "--drive", "0=" + image,
                           plugin_path(), "cdrom://drive0.cue"});
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));
   const std::string err = slurp(path("host.err"));
   std::smatch m;
   ASSERT_TRUE(std::regex_search(
      err, m,
      std::regex(
         R"(window: 150 frames in ([0-9.]+) s, [0-9.]+ fps; audio queue ([0-9.]+) to ([0-9.]+) ms when a frame ended, (\d+) underruns?, ([0-9.]+) s without sound;)")))
      << err;
   const double seconds = std::stod(m[1].str());
   EXPECT_GT(std::stod(m[3].str()), 40.0) << err;
   EXPECT_LE(std::stod(m[3].str()), 66.8) << err;
   EXPECT_LE(std::stod(m[2].str()), std::stod(m[3].str())) << err;
   const double silence = std::stod(m[5].str());
   EXPECT_LT(silence, 1.0) << err;
   EXPECT_LE(silence, seconds) << err;
   EXPECT_THAT(err, HasSubstr("done: frame 150, 2.50 s, 22050 audio frames, 150 video frames\n"));
   EXPECT_THAT(err, ::testing::Not(HasSubstr("no sound"))) << "a run that played says it had no sound";
}

// The window's progress lines, as the headless ones: one a second, frame F
// the frame just run, which the clock let begin at F/60 s at the earliest.
TEST_F(HostWindow, ProgressLinesComeEverySecond)
{
   auto host = start_host({"--window", "--frames", "200", plugin_path(), "/dev/null"});
   ASSERT_EQ(host->wait(30s), 0) << slurp(path("host.err"));
   const std::string err = slurp(path("host.err"));
   const std::regex progress(R"(^frame (\d+), ([0-9.]+) s, 0 audio frames, (\d+) video frames$)");
   std::vector<unsigned long> frames;
   for (const std::string &line : discara_test::read_lines(path("host.err")))
   {
      std::smatch m;
      if (!std::regex_match(line, m, progress))
         continue;
      SCOPED_TRACE(line);
      const unsigned long frame = std::stoul(m[1].str());
      char seconds[32];
      std::snprintf(seconds, sizeof(seconds), "%.2f", double(frame) / 60);
      EXPECT_EQ(m[2].str(), seconds);
      EXPECT_EQ(std::stoul(m[3].str()), frame + 1);
      frames.push_back(frame);
   }
   ASSERT_GE(frames.size(), 3u) << err;
   for (size_t k = 1; k <= frames.size(); k++)
      EXPECT_LE(frames[k - 1], 60 * k) << "line " << k << "\n" << err;
   EXPECT_THAT(err,
               HasSubstr("done: frame 200, 3.33 s, 0 audio frames, 200 video frames\nwindow: 200 frames"));
   EXPECT_THAT(err, HasSubstr(" fps; no sound; window path "));
}

// What the desktop's media controls send on the session bus, and what the
// player does then; as with the media keys, the disc has three tracks of
// four seconds and the command comes well inside the first.
TEST_F(HostWindow, BusCommandsStepThroughTheDisc)
{
   if (!std::filesystem::exists("/usr/bin/playerctl"))
      GTEST_SKIP() << "no playerctl (scripts/setup installs it)";
   ASSERT_TRUE(start_session_bus());
   const auto env = environment();
   const std::string image = make_disc("ramp", {"audio:4:ramp", "audio:4:ramp", "audio:4:ramp"});
   const struct
   {
      const char *command;
      unsigned track; // the track after the first change
   } cases[] = {{"next", 2}, {"previous", 3}};
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.command);
      auto host = start_host({"--quiet", "--window", "--wav", path("out.wav"), "--drive", "0=" + image,
                              plugin_path(), "cdrom://drive0.cue"});
      const std::string id = window_id();
      ASSERT_FALSE(id.empty());
      ASSERT_TRUE(eventually([&] { return playerctl(env, {"status"}) == "Playing\n"; }, 10s));
      playerctl(env, {c.command});
      std::this_thread::sleep_for(700ms);
      press(id, "Escape");
      ASSERT_EQ(host->wait(10s), 0) << slurp(path("host.err"));
      EXPECT_EQ(track_after_the_first_change(wav_bytes(path("out.wav"))), c.track);
   }
}

std::string play_script()
{
   return (discara_test::source_dir() / "scripts" / "play").string();
}

TEST_F(HostWindow, PlayScriptOpensAWindowWhenThereIsADisplay)
{
   // DISCARA_BUILD_DIR (play_environment) makes the script play with
   // this build instead of building one. What it says is for the listener:
   // no progress, no summary, none of the plug-in's notes, and none of what
   // ALSA's library says while it finds no card (as here: the window then
   // plays on without sound, which it says).
   for (const char *driver : {"disk", "alsa"})
   {
      SCOPED_TRACE(driver);
      auto env = play_environment();
      env["SDL_AUDIODRIVER"] = driver;
      auto play = std::make_unique<ChildProcess>("/bin/bash", std::vector<std::string>{play_script()}, env,
                                                 path("play.out"), path("play.err"));
      const std::string id = window_id();
      ASSERT_FALSE(id.empty()) << slurp(path("play.err"));
      std::this_thread::sleep_for(500ms);
      press(id, "Escape");
      ASSERT_EQ(play->wait(10s), 0) << slurp(path("play.err"));
      const std::string err = slurp(path("play.err"));
      EXPECT_THAT(err, HasSubstr("in a window"));
      EXPECT_THAT(err, HasSubstr("Space: pause/resume"));
      for (const std::string &line : discara_test::read_lines(path("play.err")))
         for (const char *noise : {"ALSA lib ", "[info] ", "frame ", "done: ", "window: "})
            EXPECT_NE(line.rfind(noise, 0), 0u) << line;
   }
}

TEST_F(HostWindow, PlayScriptHeadlessWritesTheTwoFiles)
{
   const auto env = play_environment();
   const std::filesystem::path demo = std::filesystem::path(env.at("DISCARA_BUILD_DIR")) / "demo";
   ChildProcess play("/bin/bash", {play_script(), "--headless"}, env, path("play.out"), path("play.err"));
   ASSERT_EQ(play.wait(120s), 0) << slurp(path("play.err"));
   // 600 frames of the three-track demo disc: all but the three frames
   // that end a track carry audio.
   EXPECT_EQ(wav_data((demo / "play.wav").string()).size(), 597 * kVideoFrameBytes);
   const auto screen = discara_test::read_png(demo / "screen.png");
   ASSERT_TRUE(screen);
   EXPECT_EQ(screen->width, 320u);
   EXPECT_THAT(slurp(path("play.err")), HasSubstr("what you hear: " + (demo / "play.wav").string()));
}

TEST_F(HostWindow, PlayScriptWithoutADisplayLeavesOutTheWindowOptions)
{
   auto env = play_environment();
   env["DISPLAY"] = "";
   ChildProcess play("/bin/bash", {play_script(), "--", "--frames", "30", "--scale", "2", "--fullscreen"},
                     env, path("play.out"), path("play.err"));
   ASSERT_EQ(play.wait(120s), 0) << slurp(path("play.err"));
   EXPECT_THAT(
      slurp(path("play.err")),
      HasSubstr("play: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): playing headless, without "
                "--scale 2 --fullscreen\n"));
}

TEST(HostWindowDisplay, ADriveWithoutADeviceIsOneLine)
{
   const discara_test::TempDir dir("discara-no-device");
   const std::string err_path = dir.at("host.err");
   ChildProcess host(host_path(),
                     {"--quiet", "--window", "--frames", "5", plugin_path(), "cdrom://drive4.cue"},
                     {{"DISPLAY", ":87"}, {"VDRIVE", ""}, {"LD_PRELOAD", ""}}, "", err_path);
   EXPECT_EQ(host.wait(20s), 1);
   EXPECT_EQ(slurp(err_path), "kovra-host: /dev/sg4 does not exist: there is no drive 4\n");
}

TEST(HostWindowDisplay, NoDisplayIsAnErrorThatNamesTheWayOut)
{
   const discara_test::TempDir dir("discara-no-display");
   const std::string err_path = dir.at("host.err");
   // A display number nobody serves.
   int number = 87;
   while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      number++;
   ChildProcess host(host_path(), {"--quiet", "--window", "--frames", "5", plugin_path(), "/dev/null"},
                     {{"DISPLAY", ":" + std::to_string(number)}, {"WAYLAND_DISPLAY", ""}}, "", err_path);
   EXPECT_EQ(host.wait(20s), 1);
   const std::string err = slurp(err_path);
   EXPECT_THAT(err, HasSubstr("no display could be opened"));
   EXPECT_THAT(err, HasSubstr("--headless"));
   // One line of ours (the display libraries may add their own).
   size_t ours = 0;
   for (size_t at = 0; (at = err.find("kovra-host:", at)) != std::string::npos; at++)
      ours++;
   EXPECT_EQ(ours, 1u) << err;
}

} // namespace
