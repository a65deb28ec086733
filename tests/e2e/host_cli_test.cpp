// kovra-host as a person runs it: help, usage errors, exit statuses,
// loading failures, progress, trace and screenshots.

#include <algorithm>
#include <fstream>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "child_process.h"
#include "e2e_support.h"
#include "golden.h"
#include "png_file.h"
#include "session_bus.h"
#include "vdrive_preload.h"

using namespace discara_e2e;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Fixture for runs of kovra-host as a separate process, judged by exit status, both output streams
// and the files left behind. It takes the per-test scratch folder, make_disc and play from E2E and
// adds one piece of content that no drive is needed for.
class HostCli : public E2E
{
protected:
   // Writes the file anew and returns the same path on each call, so a test may call it once for
   // the arguments and again for the expected message and still get matching text.
   std::string plain_file()
   {
      const std::string p = path("notes.txt");
      // The stream is a temporary: it is destroyed at the semicolon, which flushes and closes the
      // file before the host is started on it.
      std::ofstream(p) << "not a disc\n";
      return p;
   }
};

// Help is a successful run: status 0 and the text on standard output, where a usage error prints
// its usage text on standard error instead.
TEST_F(HostCli, HelpListsEveryOption)
{
   const ProgramResult r = run_program(host_path(), {"--help"});
   EXPECT_EQ(r.status, 0);
   // The three usage forms are matched as one block, line breaks and indentation included, so
   // rewording or realigning them in the host means changing them here as well.
   EXPECT_THAT(r.out, HasSubstr("Usage: kovra-host [OPTIONS] [PLUGIN] CONTENT\n"
                                "       kovra-host --list-drives [--drive N=IMAGE]...\n"
                                "       kovra-host --version [PLUGIN]\n"));
   for (const char *option : {"--frames", "--press", "--hold", "--wav", "--screenshot", "--drive", "--trace",
                              "--realtime", "--quiet", "--version", "--list-drives"})
   {
      SCOPED_TRACE(option);
      EXPECT_THAT(r.out, HasSubstr(option));
   }
}

// The content "x" does not exist, yet that must not matter: a load that fails ends with status 1,
// so status 2 shows that the options were turned down before anything was loaded.
TEST_F(HostCli, BadOptionsAreUsageErrors)
{
   const std::string p = plugin_path();
   // Each row breaks one rule of the command line. 18446744073709551616 is 2^64, one more than an
   // unsigned 64-bit frame count can hold, so it has to be refused rather than wrapped to 0.
   const struct
   {
      const char *name;
      std::vector<std::string> args;
   } cases[] = {
      {"no arguments", {}},
      {"content missing", {p}},
      {"unknown option", {"--loud", p, "x"}},
      {"frames not a number", {"--frames", "ten", p, "x"}},
      {"frames negative", {"--frames", "-1", p, "x"}},
      {"frames negative, joined", {"--frames=-1", p, "x"}},
      {"frames beyond 64 bits", {"--frames", "18446744073709551616", p, "x"}},
      {"press without frame", {"--press", "right", p, "x"}},
      {"press with unknown button", {"--press", "3:up+jump", p, "x"}},
      {"press with no buttons", {"--press", "3:", p, "x"}},
      {"hold backwards", {"--hold", "9-2:a", p, "x"}},
      {"hold without range", {"--hold", "9:a", p, "x"}},
      {"drive number not a digit", {"--drive", "x=disc.cue", p, "x"}},
      {"drive with a comma", {"--drive", "0=a,b.cue", p, "x"}},
      {"drive given twice", {"--drive", "0=a.cue", "--drive", "0=b.cue", p, "x"}},
      {"drive without an image", {"--drive", "0=", p, "x"}},
      {"scale beyond 16", {"--window", "--scale", "17", p, "x"}},
      {"scale 0", {"--window", "--scale", "0", p, "x"}},
      {"scale without a window", {"--scale", "2", p, "x"}},
      {"renderer unknown", {"--window", "--renderer", "vulkan", p, "x"}},
      {"volume beyond 100", {"--window", "--volume", "101", p, "x"}},
      {"volume without a window", {"--volume", "50", p, "x"}},
      {"screenshot frame without path", {"--screenshot", "5:", p, "x"}},
      {"a lone shared library, its content missing", {"other.so"}},
      {"version with content", {"--version", p, "x"}},
      {"list-drives with a plug-in", {"--list-drives", p}},
      {"version and list-drives", {"--version", "--list-drives"}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const ProgramResult r = run_program(host_path(), c.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_THAT(r.err, HasSubstr("Usage: kovra-host"));
      // Standard output stays empty on a usage error, so a caller that captures it gets no usage
      // text mixed into its data.
      EXPECT_THAT(r.out, IsEmpty());
   }
}

// Compares standard output whole, the plug-in's path included. The run without a plug-in argument
// must therefore find the default plug-in under exactly the path that plugin_path() gives.
TEST_F(HostCli, VersionNamesTheProgramAndThePlugin)
{
   const std::string program = std::string("kovra-host ") + KOVRA_HOST_VERSION + "\n";
   const std::string discara = "plug-in: Discara Audio Player 1.0 (" + plugin_path() + ")\n";
   const struct
   {
      const char *name;
      std::vector<std::string> args;
      std::string out;
   } cases[] = {
      // The build tree's lib/ holds the plug-in kovra-host plays by default.
      {"the plug-in beside the program", {"--version"}, program + discara},
      {"a plug-in named", {"--version", plugin_path()}, program + discara},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const ProgramResult r = run_program(host_path(), c.args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_THAT(r.err, IsEmpty());
   }

   // The program's own line is printed even when the plug-in turns out to be unusable. Only the
   // plug-in line is missing then, the reason goes to standard error and the status is 1.
   const ProgramResult incomplete = run_program(host_path(), {"--version", INCOMPLETE_PLUGIN});
   EXPECT_EQ(incomplete.status, 1);
   EXPECT_EQ(incomplete.out, program);
   EXPECT_THAT(incomplete.err, HasSubstr("lacks the entry point kovra_cheat_set"));
}

// Runs the same disc twice, once with the plug-in named and once with the content as the only
// positional argument, and expects identical audio from both.
TEST_F(HostCli, ContentAlonePlaysThePluginBesideTheProgram)
{
   const std::string image = make_disc("tone", {"audio:1:sine:440"});
   const std::string named = path("named.wav");
   const std::string alone = path("alone.wav");
   const ProgramResult with_plugin = play(image, {"--frames", "30", "--wav", named});
   ASSERT_EQ(with_plugin.status, 0) << with_plugin.err;
   const ProgramResult without =
      run_program(host_path(), {"--quiet", "--frames", "30", "--drive", "0=" + image, "--wav", alone,
                                "cdrom://drive0.cue"});
   ASSERT_EQ(without.status, 0) << without.err;
   // 30 video frames of 735 stereo samples (44100 / 60) at 4 bytes each make 88200 bytes. Without
   // this check, two empty WAV files would pass the comparison below.
   EXPECT_EQ(wav_data(alone).size(), 30u * 735 * 4);
   EXPECT_TRUE(wav_data(alone) == wav_data(named));
}

// The output is compared whole, so an extra line, a missing drive or another order fails the case.
TEST_F(HostCli, ListDrivesShowsTheVirtualDrives)
{
   const std::string image = make_disc("tone", {"audio:1"});
   // The environment most rows share: the runtime directory is the test's scratch folder, so
   // whatever a run puts there goes away with the folder.
   const std::map<std::string, std::string> runtime = {{"XDG_RUNTIME_DIR", dir.string()}};
   // The first row gives the drives in the order 3, 0, 5 and expects 0 before 3: the listing goes
   // by drive number, not by the order of the options. In the second row the three fields of
   // VDRIVE_INQUIRY are divided by bars, and the run of spaces inside the middle one is printed as
   // a single space.
   const struct
   {
      const char *name;
      std::vector<std::string> drives;
      std::map<std::string, std::string> environment;
      std::string out;
   } cases[] = {
      {"a disc, an empty drive and a hard disk, which is left out",
       {"--drive", "3=empty", "--drive", "0=" + image, "--drive", "5=disk"},
       runtime,
       "/dev/sg0: VIRTUAL CD-ROM 1.00: play it as cdrom://drive0.cue\n"
       "/dev/sg3: VIRTUAL CD-ROM 1.00: play it as cdrom://drive3.cue\n"},
      {"a drive's own name",
       {"--drive", "1=" + image},
       {{"XDG_RUNTIME_DIR", dir.string()}, {"VDRIVE_INQUIRY", "PLEXTOR|DVDR   PX-716A|1.11"}},
       "/dev/sg1: PLEXTOR DVDR PX-716A 1.11: play it as cdrom://drive1.cue\n"},
      {"no CD drive", {"--drive", "2=disk"}, runtime, "No CD drive: no /dev/sgN answers as one.\n"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = {"--list-drives"};
      args.insert(args.end(), c.drives.begin(), c.drives.end());
      discara_test::RunOptions options;
      options.environment = c.environment;
      const ProgramResult r = run_program(host_path(), args, options);
      // Status 0 holds for the row without a CD drive too: finding none is an answer, printed on
      // standard output, not a failure.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
   }
}

TEST_F(HostCli, ListDrivesSaysWhatKeepsAUserFromADrive)
{
   // The virtual drive's node is root's and the group cdrom's, 0660, as
   // udev makes a real one on Debian: a user outside the group may not
   // open it.
   if (geteuid() != 0)
      GTEST_SKIP() << "needs root, to run the listing as the user nobody";
   if (!std::filesystem::exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "no setpriv (util-linux)";
   // Arguments for setpriv that switch to user and group 65534, which is nobody. The supplementary
   // groups are dropped as well: if the test's own were kept and included cdrom, the drive would
   // be readable. The final "--" ends setpriv's options, so what follows is the program and its
   // arguments.
   const std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
   // A trial run before the real one: as nobody, /usr/bin/test asks whether the host can be
   // executed. A build tree below a folder closed to other users makes this fail, and the test is
   // then skipped instead of blaming the listing.
   std::vector<std::string> can_run = as_nobody;
   can_run.insert(can_run.end(), {"/usr/bin/test", "-x", host_path()});
   if (run_program("/usr/bin/setpriv", can_run).status != 0)
      GTEST_SKIP() << "the user nobody may not run " << host_path();
   const std::filesystem::path runtime = dir / "run";
   std::filesystem::create_directories(runtime);
   // The folder was created by root. It must belong to nobody before the host runs as that user,
   // or the host could not write in its own runtime directory.
   ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
   discara_test::RunOptions options;
   options.environment = {{"XDG_RUNTIME_DIR", runtime.string()}};
   std::vector<std::string> args = as_nobody;
   args.insert(args.end(), {host_path(), "--list-drives", "--drive", "0=empty"});
   const ProgramResult r = run_program("/usr/bin/setpriv", args, options);
   EXPECT_EQ(r.status, 0) << r.err;
   EXPECT_EQ(r.out, "/dev/sg0: VIRTUAL CD-ROM 1.00: not readable by you; add yourself to the group cdrom "
                    "('sudo usermod -aG cdrom $USER') and log in again\n");
}

// The options' edges that are allowed: a run that is not a usage error
// (exit 2). Window runs find no display here and end with 1.
TEST_F(HostCli, OptionsAtTheirEdgesAreAccepted)
{
   const std::string p = plugin_path();
   const std::string file = plain_file();
   // Status 0 is a complete headless run, a run of zero frames included. Status 1 means that the
   // option was accepted and the run failed later, when the window found no display.
   const struct
   {
      const char *name;
      std::vector<std::string> args;
      int status;
   } cases[] = {
      {"a hold of one frame", {"--frames", "5", "--hold", "3-3:b", p, file}, 0},
      {"no frame at all", {"--frames", "0", p, file}, 0},
      {"the largest scale", {"--window", "--scale", "16", p, file}, 1},
      {"the smallest scale", {"--window", "--scale", "1", p, file}, 1},
      {"each renderer", {"--window", "--renderer", "surface", p, file}, 1},
      {"no volume", {"--window", "--volume", "0", p, file}, 1},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      discara_test::RunOptions options;
      // Both variables are emptied so that the window rows end the same way on a desktop as on a
      // machine without one; with a display inherited from the tester, a window could open.
      options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
      const ProgramResult r = run_program(host_path(), c.args, options);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_THAT(r.err, Not(HasSubstr("Usage: kovra-host")));
   }
}

// With two positional arguments the first is the plug-in. Both a file that is no shared library
// and a path with nothing behind it end with status 1, a failed load, not with the 2 of a usage
// error.
TEST_F(HostCli, RefusesWhatIsNoPlugin)
{
   const ProgramResult text = run_program(host_path(), {plain_file(), "x"});
   EXPECT_EQ(text.status, 1);
   EXPECT_THAT(text.err, HasSubstr("cannot load " + plain_file()));

   const ProgramResult missing = run_program(host_path(), {path("nothing.so"), "x"});
   EXPECT_EQ(missing.status, 1);
   EXPECT_THAT(missing.err, HasSubstr("cannot load"));
}

// The message has to name the missing entry point itself, so that a plug-in's author can tell what
// to add; kovra_cheat_reset must not appear in it.
TEST_F(HostCli, NamesAMissingEntryPoint)
{
   const ProgramResult r = run_program(host_path(), {INCOMPLETE_PLUGIN, "x"});
   EXPECT_EQ(r.status, 1);
   EXPECT_THAT(r.err, HasSubstr("lacks the entry point kovra_cheat_set"));
   EXPECT_THAT(r.err, ::testing::Not(HasSubstr("kovra_cheat_reset")));
}

TEST_F(HostCli, FailureInsideACallbackStopsTheRunCleanly)
{
   // The host's copy of an impossible frame fails in the video callback.
   // That failure must come back to the host, not unwind through the
   // plug-in: the plug-in's frame returns, the plug-in is shut down once,
   // the outputs are finished and the exit status says the run failed.
   const std::string trace = path("trace.txt");
   // The screenshot at exit makes the host copy every picture.
   const ProgramResult r =
      run_program(host_path(), {"--quiet", "--frames", "5", "--trace", trace, "--wav", path("out.wav"),
                                "--screenshot", path("last.png"), OVERSIZED_FRAME_PLUGIN, plain_file()});

   // The failure is reported on both sides: the host names the callback, and the plug-in's own
   // lines show that control came back to it after the callback in frame 2. Five frames were asked
   // for, so the absence of frame 3 shows that the host stopped the run there.
   EXPECT_EQ(r.status, 1) << r.err;
   EXPECT_THAT(r.err, HasSubstr("kovra-host: internal error in the video callback"));
   EXPECT_THAT(r.err, HasSubstr("plugin: frame 2 returned from the video callback"));
   EXPECT_THAT(r.err, ::testing::Not(HasSubstr("frame 3")));
   EXPECT_THAT(r.err, HasSubstr("plugin: deinit after 2 frames"));

   const auto lines = read_lines(trace);
   // Needed before the next line: with fewer than two lines, size() - 2 would wrap around to a
   // huge index.
   ASSERT_GE(lines.size(), 2u);
   // The shutdown keeps its order after a failure as well: the game is unloaded first, and deinit
   // is the last call the plug-in sees.
   EXPECT_EQ(lines[lines.size() - 2], "call kovra_unload_game");
   EXPECT_EQ(lines.back(), "call kovra_deinit");
   EXPECT_EQ(std::count(lines.begin(), lines.end(), "call kovra_deinit"), 1);
   // 44 bytes are the WAV header alone. The file was finished properly although no audio was ever
   // delivered.
   EXPECT_EQ(std::filesystem::file_size(path("out.wav")), 44u);
   // The last picture that could be held: frame 1's single pixel.
   const auto last = discara_test::read_png(path("last.png"));
   ASSERT_TRUE(last);
   // Frame 2's picture could not be copied, so it must not have replaced or damaged the copy of
   // frame 1 that is written at exit.
   EXPECT_EQ(last->pixels.size(), 1u);
}

// A failed load takes another way out than a failed frame, and on this one too the plug-in must be
// shut down exactly once.
TEST_F(HostCli, DeinitRunsOnceWhenTheLoadFails)
{
   const std::string trace = path("trace.txt");
   const ProgramResult r =
      run_program(host_path(), {"--quiet", "--trace", trace, plugin_path(), path("missing.cue")});
   EXPECT_EQ(r.status, 1);
   const auto lines = read_lines(trace);
   ASSERT_FALSE(lines.empty());
   // Both checks are needed: a deinit called twice in a row would still be the last line, and a
   // single deinit followed by another call would still count as one.
   EXPECT_EQ(lines.back(), "call kovra_deinit");
   EXPECT_EQ(std::count(lines.begin(), lines.end(), "call kovra_deinit"), 1);
}

// Standard output is compared whole, so with --quiet the one line about the path is all that may
// appear there. The host's own verdict, which repeats the path, goes to standard error.
TEST_F(HostCli, ContentThatDoesNotExistFailsTheLoad)
{
   const std::string missing = path("missing.cue");
   const ProgramResult r = run_program(host_path(), {"--quiet", plugin_path(), missing});
   EXPECT_EQ(r.status, 1);
   EXPECT_EQ(r.out, "Error reading from path: " + missing + "\n");
   EXPECT_THAT(r.err, HasSubstr("Failed to open " + missing));
   EXPECT_THAT(r.err, HasSubstr("could not load " + missing));
}

// Unlike a missing file, a directory leaves standard output empty and gives a single line on
// standard error that says what is wrong with the path.
TEST_F(HostCli, DirectoryAsContentFailsTheLoadInOneLine)
{
   const std::string folder = path("album");
   std::filesystem::create_directory(folder);
   const ProgramResult r = run_program(host_path(), {"--quiet", plugin_path(), folder});
   EXPECT_EQ(r.status, 1);
   EXPECT_EQ(r.err, "kovra-host: Discara Audio Player could not load " + folder + ": it is a directory\n");
   EXPECT_THAT(r.out, IsEmpty());
}

TEST_F(HostCli, DriveThatIsNotThereFailsTheLoad)
{
   // The virtual drive refuses an image it cannot read, so there is no
   // /dev/sg0 to open.
   const ProgramResult r = run_program(
      host_path(), {"--quiet", "--drive", "0=" + path("missing.cue"), plugin_path(), "cdrom://drive0.cue"});
   EXPECT_EQ(r.status, 1) << r.err;
   // The content's address is reported on standard output as given, while the host's message below
   // translates it to the device file the user can look for.
   EXPECT_THAT(r.out, HasSubstr("Error reading from path: cdrom://drive0.cue\n"));
   EXPECT_THAT(r.err, HasSubstr("could not load cdrom://drive0.cue: /dev/sg0 does not exist\n"));
}

TEST_F(HostCli, ADriveNumberWithoutADeviceNamesTheDeviceFile)
{
   // Drive 0 is there; drive 4 is not.
   const std::string image = make_disc("tone", {"audio:1"});
   const ProgramResult r =
      run_program(host_path(), {"--quiet", "--drive", "0=" + image, plugin_path(), "cdrom://drive4.cue"});
   EXPECT_EQ(r.status, 1) << r.err;
   EXPECT_THAT(r.err,
               HasSubstr("kovra-host: Discara Audio Player could not load cdrom://drive4.cue: /dev/sg4 "
                         "does not exist\n"));
}

// Content without audio tracks is no failure in itself: the run ends with 0, and each frame hands
// over the same status picture and no sound.
TEST_F(HostCli, PlainFileShowsNoAudioTracksOnEveryFrame)
{
   const std::string trace = path("trace.txt");
   // Asks for a screenshot of frame 2 by number and for one at exit, which gives the picture of
   // the last frame. Both are compared with the same golden picture.
   const ProgramResult r = run_program(
      host_path(), {"--quiet", "--frames", "5", "--trace", trace, "--screenshot", "2:" + path("f2.png"),
                    "--screenshot", path("last.png"), "--wav", path("out.wav"), plugin_path(), plain_file()});
   ASSERT_EQ(r.status, 0) << r.err;

   for (const char *shot : {"f2.png", "last.png"})
   {
      SCOPED_TRACE(shot);
      const std::optional<discara_test::Picture> picture = discara_test::read_png(path(shot));
      ASSERT_TRUE(picture) << "cannot read " << shot;
      EXPECT_TRUE(discara_test::matches_golden_picture("status_empty.png", *picture));
   }

   const auto frames = trace_frames(trace);
   ASSERT_EQ(frames.size(), 5u);
   // The picture is the last thing traced in each frame: 320 by 240 pixels with a pitch of 1280
   // bytes, which is 320 pixels of 4 bytes without padding.
   for (const auto &lines : frames)
      EXPECT_EQ(lines.back(), "video 320 240 1280");
   EXPECT_TRUE(wav_data(path("out.wav")).empty());
}

// Runs each kind of silent content with and without --require-audio. The option changes the exit
// status only; the explanation on standard error is the same either way.
TEST_F(HostCli, RunWithoutAudioSaysWhyAndFailsWhenAudioIsRequired)
{
   const std::string empty_cue = path("empty.cue");
   // Opening the stream creates the file and nothing is written to it, which gives a cue sheet of
   // zero bytes.
   std::ofstream(empty_cue).close();
   const std::string broken_cue = path("broken.cue");
   // The track number is not a number and the bin file does not exist, so the sheet yields no
   // track. It still loads, and the run is explained as one without audio tracks.
   std::ofstream(broken_cue) << "FILE \"nowhere.bin\" BINARY\n  TRACK xx AUDIO\n";
   const std::string data_disc = make_disc("data", {"data:2"});
   const std::string audio_disc = make_disc("ramp", {"audio:1:ramp"});
   const std::string plain = plain_file();
   // The last row uses a disc that does have audio tracks and makes its reads fail: the reason
   // must then blame the reads and not call the disc one without audio.
   const struct
   {
      const char *name;
      std::vector<std::string> args; // before the plug-in and the content
      std::string content;
      const char *faults; // VDRIVE_FAULTS, or null
      std::string reason;
   } cases[] = {
      {"plain text file", {}, plain, nullptr, "there are no audio tracks on " + plain},
      {"/dev/null", {}, "/dev/null", nullptr, "there are no audio tracks on /dev/null"},
      {"zero-length cue sheet", {}, empty_cue, nullptr, "there are no audio tracks on " + empty_cue},
      {"broken cue sheet", {}, broken_cue, nullptr, "there are no audio tracks on " + broken_cue},
      {"empty drive", {"--drive", "0=empty"}, "cdrom://drive0.cue", nullptr, "drive 0 is empty"},
      {"not a CD drive", {"--drive", "0=disk"}, "cdrom://drive0.cue", nullptr, "/dev/sg0 is not a CD drive"},
      {"data disc",
       {"--drive", "0=" + data_disc},
       "cdrom://drive0.cue",
       nullptr,
       "the disc in drive 0 (" + data_disc + ") has no audio tracks"},
      {"every read fails",
       {"--drive", "0=" + audio_disc},
       "cdrom://drive0.cue",
       "B9:02/3A/00",
       "every read of the disc in drive 0 failed: " + audio_disc + " has audio tracks"},
   };
   for (const auto &c : cases)
      for (const bool required : {false, true})
      {
         SCOPED_TRACE(std::string(c.name) + (required ? ", --require-audio" : ""));
         std::vector<std::string> args = {"--quiet", "--frames", "20"};
         if (required)
            args.push_back("--require-audio");
         args.insert(args.end(), c.args.begin(), c.args.end());
         args.push_back(plugin_path());
         args.push_back(c.content);
         discara_test::RunOptions options;
         // Only the row with faults needs an environment. VDRIVE_NOSLEEP goes with it because a
         // read that keeps failing is retried after pauses, which would otherwise take real time.
         if (c.faults)
            options.environment = {{"VDRIVE_FAULTS", c.faults}, {"VDRIVE_NOSLEEP", "1"}};
         const ProgramResult r = run_program(host_path(), args, options);
         // The same silent run counts as a success without --require-audio and as a failure with
         // it.
         EXPECT_EQ(r.status, required ? 1 : 0) << r.err;
         EXPECT_THAT(r.err, HasSubstr("kovra-host: no audio was delivered: " + c.reason));
      }

   // With audio there is nothing to say, and --require-audio is met.
   const ProgramResult r =
      run_program(host_path(), {"--quiet", "--frames", "20", "--require-audio", "--drive", "0=" + audio_disc,
                                plugin_path(), "cdrom://drive0.cue"});
   EXPECT_EQ(r.status, 0) << r.err;
   EXPECT_THAT(r.err, ::testing::Not(HasSubstr("no audio")));
}

// Here the disc in the drive has an audio track and nothing fails. The silence comes from what was
// asked for, so the reason must speak of the request and not of the disc.
TEST_F(HostCli, SilentRunsThatReadNothingSaySo)
{
   const std::string audio_disc = make_disc("ramp", {"audio:1:ramp"});
   // The first row runs no frame at all. The second names one track of the disc as the content,
   // which loads but is not the cue sheet through which a disc is played.
   const struct
   {
      const char *name;
      std::string frames;
      std::string content;
      std::string reason;
   } cases[] = {
      {"no frame run", "0", "cdrom://drive0.cue", "no frame was run, so nothing was read"},
      {"a track as the content", "20", "cdrom://drive0-track01.bin",
       "cdrom://drive0-track01.bin is not the cue sheet of a disc in a drive (cdrom://driveN.cue)"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const ProgramResult r =
         run_program(host_path(), {"--quiet", "--frames", c.frames, "--require-audio", "--drive",
                                   "0=" + audio_disc, plugin_path(), c.content});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_THAT(r.err, HasSubstr("kovra-host: no audio was delivered: " + c.reason));
   }
}

// Each edge of an option, the value at it and the value just past it:
// the first is a run, the second a usage error whose first line says what
// is wrong with which option, as the usage text and the manual describe it.
TEST_F(HostCli, EveryOptionAtItsEdgeAndJustPastIt)
{
   const std::string p = plugin_path();
   const std::string file = plain_file();
   // A path that holds a colon itself. What stands before the colon is not a frame number, so the
   // whole text has to be taken as a PATH and not split as FRAME:PATH.
   const std::string colon_shot = path("at 12:30.png");
   // Status 0 is a run, 1 a window that found no display, and 2 a usage error. The largest frame
   // count is paired with --version, since a run of that many frames would not end. The rows with
   // an empty joined value name next.so in the scratch folder: if --wav= took the following
   // argument as its value, it would write to that path and not over the real plug-in.
   const struct
   {
      const char *name;
      std::vector<std::string> args;
      int status;
      std::string first_line; // of standard error, for a usage error
   } cases[] = {
      {"frame 0 pressed", {"--frames", "1", "--press", "0:b", p, file}, 0, ""},
      {"a press without its frame",
       {"--press", ":b", p, file},
       2,
       "kovra-host: --press: ':b' is not FRAME:BUTTONS"},
      {"a press of a button past r3",
       {"--press", "0:r4", p, file},
       2,
       "kovra-host: --press: '0:r4' is not FRAME:BUTTONS"},
      {"a press with a trailing +",
       {"--press", "0:b+", p, file},
       2,
       "kovra-host: --press: '0:b+' is not FRAME:BUTTONS"},
      {"a hold of one frame", {"--frames", "1", "--hold", "0-0:r3", p, file}, 0, ""},
      {"a hold one frame backwards",
       {"--hold", "4-3:b", p, file},
       2,
       "kovra-host: --hold: '4-3:b' is not FIRST-LAST:BUTTONS with FIRST <= LAST"},
      {"a hold without its last frame",
       {"--hold", "4-:b", p, file},
       2,
       "kovra-host: --hold: '4-:b' is not FIRST-LAST:BUTTONS with FIRST <= LAST"},
      {"a hold without a range",
       {"--hold", "4:b", p, file},
       2,
       "kovra-host: --hold: '4:b' is not FIRST-LAST:BUTTONS"},
      {"the most frames there are, counted", {"--frames", "18446744073709551615", "--version"}, 0, ""},
      {"one frame more",
       {"--frames", "18446744073709551616", p, file},
       2,
       "kovra-host: --frames: '18446744073709551616' is not a whole number of frames from 0 to "
       "18446744073709551615"},
      {"drive 9, the last", {"--frames", "1", "--drive", "9=empty", p, file}, 0, ""},
      {"drive 10",
       {"--drive", "10=empty", p, file},
       2,
       "kovra-host: --drive: '10=empty' is not N=IMAGE (N a digit, IMAGE without commas)"},
      {"a drive without an image",
       {"--drive", "0=", p, file},
       2,
       "kovra-host: --drive: '0=' is not N=IMAGE (N a digit, IMAGE without commas)"},
      {"a drive given twice",
       {"--drive", "3=empty", "--drive", "3=disk", p, file},
       2,
       "kovra-host: --drive: '3=disk' is not a drive number given once"},
      {"a screenshot path with a colon", {"--frames", "1", "--screenshot", colon_shot, p, file}, 0, ""},
      {"a screenshot of a frame without a path",
       {"--screenshot", "0:", p, file},
       2,
       "kovra-host: --screenshot: '0:' is not PATH or FRAME:PATH"},
      {"the largest scale", {"--window", "--scale", "16", p, file}, 1, ""},
      {"a scale past it",
       {"--window", "--scale", "17", p, file},
       2,
       "kovra-host: --scale: Value 17 not in range 1 to 16"},
      {"the smallest scale", {"--window", "--scale", "1", p, file}, 1, ""},
      {"a scale below it",
       {"--window", "--scale", "0", p, file},
       2,
       "kovra-host: --scale: Value 0 not in range 1 to 16"},
      {"the full volume", {"--window", "--volume", "100", p, file}, 1, ""},
      {"past it",
       {"--window", "--volume", "101", p, file},
       2,
       "kovra-host: --volume: Value 101 not in range 0 to 100"},
      {"no volume", {"--window", "--volume", "0", p, file}, 1, ""},
      {"the GPU", {"--window", "--renderer", "gpu", p, file}, 1, ""},
      {"a renderer of another name",
       {"--window", "--renderer", "opengl", p, file},
       2,
       "kovra-host: --renderer: opengl not in {auto,gpu,surface}"},
      {"a window option without a window",
       {"--fullscreen", p, file},
       2,
       "kovra-host: --fullscreen requires --window"},
      {"an empty value joined to its option",
       {"--wav=", path("next.so"), file},
       2,
       "kovra-host: --wav: '' is not a value"},
      {"an empty screenshot joined",
       {"--screenshot=", path("next.so"), file},
       2,
       "kovra-host: --screenshot: '' is not a value"},
      {"a window and headless",
       {"--window", "--headless", p, file},
       2,
       "kovra-host: --window excludes --headless"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      discara_test::RunOptions options;
      options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
      const ProgramResult r = run_program(host_path(), c.args, options);
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 2)
      {
         // Only the text up to the first line break is compared, so the usage text that follows
         // may change without touching these rows. If there were no line break, find would return
         // npos and the whole text would be compared.
         EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
         EXPECT_THAT(r.err, HasSubstr("Run with --help for more information.\n"));
      }
      else
         EXPECT_THAT(r.err, Not(HasSubstr("Usage: kovra-host")));
   }
   // The screenshot must exist under its full name, colon included: a clean exit status alone
   // would not show where the picture went.
   EXPECT_TRUE(discara_test::read_png(colon_shot));
}

// Every button name of --press and --hold reaches the plug-in as its
// joypad id (kovra.h), in the frames asked for and in no other.
TEST_F(HostCli, ButtonNamesAreTheJoypadsIds)
{
   // Button number n is bit n of the mask, printed as four hex digits: b is 0001, a is 0100, and
   // up+a gives 0010 | 0100 = 0110. The plug-in's lines mark changes only, so a hold over frames
   // 2-5 gives a line at 2 and one at 6. A press in frame 7, the last of the eight, has no release
   // line, because no frame follows it.
   const struct
   {
      const char *name;
      std::vector<std::string> args;
      std::vector<std::string> logged; // the plug-in's "frame F buttons MASK" lines
   } cases[] = {
      {"b", {"--press", "2:b"}, {"frame 2 buttons 0001", "frame 3 buttons 0000"}},
      {"y", {"--press", "2:y"}, {"frame 2 buttons 0002", "frame 3 buttons 0000"}},
      {"select", {"--press", "2:select"}, {"frame 2 buttons 0004", "frame 3 buttons 0000"}},
      {"start", {"--press", "2:start"}, {"frame 2 buttons 0008", "frame 3 buttons 0000"}},
      {"up", {"--press", "2:up"}, {"frame 2 buttons 0010", "frame 3 buttons 0000"}},
      {"down", {"--press", "2:down"}, {"frame 2 buttons 0020", "frame 3 buttons 0000"}},
      {"left", {"--press", "2:left"}, {"frame 2 buttons 0040", "frame 3 buttons 0000"}},
      {"right", {"--press", "2:right"}, {"frame 2 buttons 0080", "frame 3 buttons 0000"}},
      {"a", {"--press", "2:a"}, {"frame 2 buttons 0100", "frame 3 buttons 0000"}},
      {"x", {"--press", "2:x"}, {"frame 2 buttons 0200", "frame 3 buttons 0000"}},
      {"l", {"--press", "2:l"}, {"frame 2 buttons 0400", "frame 3 buttons 0000"}},
      {"r", {"--press", "2:r"}, {"frame 2 buttons 0800", "frame 3 buttons 0000"}},
      {"l2", {"--press", "2:l2"}, {"frame 2 buttons 1000", "frame 3 buttons 0000"}},
      {"r2", {"--press", "2:r2"}, {"frame 2 buttons 2000", "frame 3 buttons 0000"}},
      {"l3", {"--press", "2:l3"}, {"frame 2 buttons 4000", "frame 3 buttons 0000"}},
      {"r3", {"--press", "2:r3"}, {"frame 2 buttons 8000", "frame 3 buttons 0000"}},
      {"frame 0", {"--press", "0:start"}, {"frame 0 buttons 0008", "frame 1 buttons 0000"}},
      {"the last frame", {"--press", "7:b"}, {"frame 7 buttons 0001"}},
      {"two at once", {"--press", "2:up+a"}, {"frame 2 buttons 0110", "frame 3 buttons 0000"}},
      {"a hold", {"--hold", "2-5:l+r"}, {"frame 2 buttons 0c00", "frame 6 buttons 0000"}},
      {"a press inside a hold",
       {"--hold", "1-4:down", "--press", "3:b"},
       {"frame 1 buttons 0020", "frame 3 buttons 0021", "frame 4 buttons 0020", "frame 5 buttons 0000"}},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string trace = path("trace.txt");
      // Eight frames, numbered 0 to 7, are enough for the longest row and for the release after
      // it.
      std::vector<std::string> args = {"--quiet", "--frames", "8", "--trace", trace};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {INPUT_ECHO_PLUGIN, plain_file()});
      const ProgramResult r = run_program(host_path(), args);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> logged;
      // The trace holds calls, pictures and other lines as well. Only the plug-in's frame messages
      // are kept, and substr(4) cuts off the leading "log " to leave the text as listed in the
      // rows.
      for (const std::string &line : read_lines(trace))
         if (line.rfind("log frame ", 0) == 0)
            logged.push_back(line.substr(4));
      // The whole list is compared, so a button that shows up in a frame not asked for adds a line
      // and fails the row.
      EXPECT_EQ(logged, c.logged);
   }
}

// The debug line is expected although the run is quiet: --quiet silences the host's progress, not
// what the plug-in logs.
TEST_F(HostCli, TheLogLevelsAreLabelled)
{
   const ProgramResult r =
      run_program(host_path(), {"--quiet", "--frames", "1", INPUT_ECHO_PLUGIN, plain_file()});
   ASSERT_EQ(r.status, 0) << r.err;
   // The interface's four levels by name, any other number as a plain log.
   EXPECT_THAT(r.err, HasSubstr("[debug] level 0\n[info] level 1\n[warn] level 2\n[error] level 3\n"
                                "[log] level 4\n[log] level -1\n"));
}

// The host takes pictures of 32-bit pixels (XRGB8888) only, and a pitch of
// at least a row: whatever else a plug-in hands over is no picture, and a
// screenshot of it fails. Rows further apart than their pixels are taken
// without what lies between them.
TEST_F(HostCli, PicturesOfThirtyTwoBitPixelsOnly)
{
   // The picture is 4 pixels wide, so a row takes 16 bytes: a pitch of 24 leaves 8 bytes of
   // padding after each row, and 12 is one pixel too short. In the trace's answers the last digit
   // tells whether the host accepted the format (1) or refused it (0).
   const struct
   {
      const char *name;
      const char *format; // ECHO_PIXEL_FORMAT
      const char *pitch;  // ECHO_PITCH
      const char *asked;  // the trace's answer to SET_PIXEL_FORMAT, or none for no question
      bool picture;
   } cases[] = {
      {"XRGB8888", "1", "16", "env 10 1", true},
      {"XRGB8888, rows padded", "1", "24", "env 10 1", true},
      {"XRGB8888, rows far apart", "1", "4096", "env 10 1", true},
      {"XRGB8888, a pitch a pixel short of a row", "1", "12", "env 10 1", false},
      {"XRGB8888, a pitch of one byte", "1", "1", "env 10 1", false},
      {"RGB565", "2", "16", "env 10 0", false},
      {"0RGB1555 asked for", "0", "16", "env 10 0", false},
      {"a format the interface does not have", "3", "16", "env 10 0", false},
      {"never asked: the interface's 0RGB1555", "none", "16", nullptr, false},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string trace = path("trace.txt");
      const std::string shot = path("shot.png");
      // The path is shared by all rows. A picture left by an earlier row would make the check that
      // a refused picture leaves no file fail.
      std::filesystem::remove(shot);
      discara_test::RunOptions options;
      options.environment = {{"ECHO_PIXEL_FORMAT", c.format}, {"ECHO_PITCH", c.pitch}};
      const ProgramResult r = run_program(host_path(),
                                          {"--quiet", "--frames", "3", "--trace", trace, "--screenshot", shot,
                                           INPUT_ECHO_PLUGIN, plain_file()},
                                          options);
      const auto lines = read_lines(trace);
      // The two possible answers are counted together: the plug-in asks exactly once, or not at
      // all in the row without a question. Which answer it got is checked next.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "env 10 1") +
                   std::count(lines.begin(), lines.end(), "env 10 0"),
                c.asked ? 1 : 0);
      if (c.asked)
      {
         EXPECT_THAT(lines, ::testing::Contains(c.asked));
      }
      // Without a usable picture the frames still run, but the screenshot that was asked for
      // cannot be made: the status is 1 and not even an empty file may appear.
      if (!c.picture)
      {
         EXPECT_EQ(r.status, 1);
         EXPECT_THAT(r.err, HasSubstr("kovra-host: no video frame was delivered for " + shot + "\n"));
         EXPECT_FALSE(std::filesystem::exists(shot));
         continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      const auto picture = discara_test::read_png(shot);
      ASSERT_TRUE(picture);
      // Each pixel carries its own position: the column in the red byte, the row in the green byte
      // and 10 in the blue one, so column 2 of row 1 is 0x020110. A row read from the wrong
      // offset, or padding taken for pixels, would show at once.
      const discara_test::Picture expected{4,
                                           3,
                                           {0x000010, 0x010010, 0x020010, 0x030010, 0x000110, 0x010110,
                                            0x020110, 0x030110, 0x000210, 0x010210, 0x020210, 0x030210}};
      EXPECT_TRUE(discara_test::same_picture(*picture, expected));
   }
}

// Without --drive the drive is the one the program was started with, as
// the VDRIVE setting of the virtual drive preloaded names it.
TEST_F(HostCli, SilentRunsInADriveOfTheSettingSayWhy)
{
   const std::string data_disc = make_disc("data", {"data:2"});
   // The setting lists drives separated by commas, in any order. Two of the rows name another
   // drive before drive 0, so the reason has to come from the drive the content names and not from
   // the first one in the list.
   const struct
   {
      const char *name;
      std::string setting;
      std::string reason;
   } cases[] = {
      {"an empty drive", "0=empty", "drive 0 is empty"},
      {"no CD drive, after another drive", "1=empty,0=disk", "/dev/sg0 is not a CD drive"},
      {"a data disc, among others", "2=disk,0=" + data_disc + ",5=empty",
       "the disc in drive 0 (" + data_disc + ") has no audio tracks"},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      discara_test::RunOptions options;
      // This assignment replaces the whole map, so the two entries below have to be added after
      // it.
      options.environment = discara_test::vdrive_preload(c.setting);
      options.environment["XDG_RUNTIME_DIR"] = dir.string();
      options.environment["VDRIVE_NOSLEEP"] = "1";
      const ProgramResult r = run_program(
         host_path(), {"--quiet", "--frames", "20", plugin_path(), "cdrom://drive0.cue"}, options);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.err, HasSubstr("kovra-host: no audio was delivered: " + c.reason + "\n"));
   }
}

// A progress line "frame F, T s, A audio frames, V video frames" each
// second of a paced run, F the frame just run (frames count from 0) and T
// the plug-in's time at it: paced, frame F cannot have begun before F/60 s,
// so the k-th line comes at most at frame 60k.
TEST_F(HostCli, ProgressLinesComeEverySecondAndCountTheFrames)
{
   // Five seconds of audio outlast the 200 frames (3.33 s), so every frame has its full 735
   // samples and the counts below can be exact.
   const std::string image = make_disc("ramp", {"audio:5:ramp"});
   const ProgramResult r = run_program(host_path(), {"--realtime", "--frames", "200", "--drive", "0=" + image,
                                                     plugin_path(), "cdrom://drive0.cue"});
   ASSERT_EQ(r.status, 0) << r.err;
   const std::regex progress(R"(^frame (\d+), ([0-9.]+) s, (\d+) audio frames, (\d+) video frames$)");
   std::vector<unsigned long> frames;
   std::istringstream err(r.err);
   for (std::string line; std::getline(err, line);)
   {
      // Standard error holds other lines too, such as the summary at the end; those that are not
      // progress lines are passed over.
      std::smatch m;
      if (!std::regex_match(line, m, progress))
         continue;
      const unsigned long frame = std::stoul(m[1].str());
      SCOPED_TRACE(line);
      char seconds[32];
      // The time is worked out from the frame number on the line itself: frame 60 must read
      // "1.00". A slow machine changes which frames are reported but not how the numbers on a line
      // belong together.
      std::snprintf(seconds, sizeof(seconds), "%.2f", double(frame) / 60);
      EXPECT_EQ(m[2].str(), seconds);
      // Frames count from 0, so by the end of frame F there have been F + 1 of them: at frame 59
      // that makes 60 * 735 = 44100 audio frames, one second of sound.
      EXPECT_EQ(std::stoul(m[3].str()), (frame + 1) * 735);
      EXPECT_EQ(std::stoul(m[4].str()), frame + 1);
      frames.push_back(frame);
   }
   // 200 paced frames take at least 3.3 seconds, which leaves room for three lines, one a second.
   ASSERT_GE(frames.size(), 3u) << r.err;
   for (size_t k = 1; k <= frames.size(); k++)
      EXPECT_LE(frames[k - 1], 60 * k) << "line " << k << "\n" << r.err;
   // The summary gives the number of frames run, 200, and not the index of the last one, 199. The
   // rest follows from it: 200 / 60 = 3.33 seconds and 200 * 735 = 147000 audio frames.
   EXPECT_THAT(r.err, HasSubstr("done: frame 200, 3.33 s, 147000 audio frames, 200 video frames\n"));
}

TEST_F(HostCli, TheSummaryCountsInThePluginsFrames)
{
   // 50 frames a second.
   const ProgramResult r = run_program(host_path(), {"--frames", "100", INPUT_ECHO_PLUGIN, plain_file()});
   ASSERT_EQ(r.status, 0) << r.err;
   // 100 / 50 = 2.00 seconds. A host that assumed 60 frames a second would print 1.67.
   EXPECT_THAT(r.err, HasSubstr("done: frame 100, 2.00 s, 0 audio frames, 100 video frames\n"));
}

TEST_F(HostCli, ReportsProgressAboutOnceASecond)
{
   // --realtime matters here: 80 frames then take about 1.33 seconds, long enough for one progress
   // line. Unpaced, they could be over before the first second had passed.
   const ProgramResult r =
      run_program(host_path(), {"--realtime", "--frames", "80", plugin_path(), plain_file()});
   ASSERT_EQ(r.status, 0) << r.err;
   const std::regex line(R"(^frame (\d+), [0-9.]+ s, 0 audio frames, (\d+) video frames$)");
   std::istringstream err(r.err);
   int progress = 0;
   for (std::string l; std::getline(err, l);)
      progress += std::regex_match(l, line);
   EXPECT_GE(progress, 1) << r.err;
   EXPECT_THAT(r.err, HasSubstr("done: frame 80, 1.33 s, 0 audio frames, 80 video frames"));

   const ProgramResult quiet =
      run_program(host_path(), {"--quiet", "--frames", "80", plugin_path(), plain_file()});
   EXPECT_EQ(quiet.status, 0);
   // The word "frame" occurs in the progress lines and in the summary, so this one check shows
   // that --quiet leaves out both.
   EXPECT_THAT(quiet.err, ::testing::Not(HasSubstr("frame")));
}

TEST_F(HostCli, ScreenshotsAreTheSameAloneAsTogether)
{
   // The host keeps a copy of a picture only while a screenshot needs it;
   // each kind of screenshot must see the same pictures whatever else was
   // asked for. A playing disc makes every frame's picture different.
   const std::string image = make_disc("ramp", {"audio:2:ramp", "audio:2:ramp"});
   // Runs the same 90 frames of the same disc with the given screenshots and nothing else changed.
   // The two tracks last four seconds, so the disc is still playing at the last frame.
   auto shoot = [&](const std::vector<std::string> &shots) {
      std::vector<std::string> args = {"--quiet", "--frames", "90", "--drive", "0=" + image};
      for (const std::string &shot : shots)
      {
         args.push_back("--screenshot");
         args.push_back(shot);
      }
      args.push_back(plugin_path());
      args.push_back("cdrom://drive0.cue");
      const ProgramResult r = run_program(host_path(), args);
      EXPECT_EQ(r.status, 0) << r.err;
   };
   // One run takes all three screenshots: two by frame number and, without a number, the last
   // picture. The three runs after it take one each.
   shoot({"10:" + path("both10.png"), "70:" + path("both70.png"), path("bothlast.png")});
   shoot({"10:" + path("alone10.png")});
   shoot({"70:" + path("alone70.png")});
   shoot({path("alonelast.png")});
   for (const char *which : {"10", "70", "last"})
   {
      SCOPED_TRACE(which);
      const auto together = discara_test::read_png(path(std::string("both") + which + ".png"));
      const auto alone = discara_test::read_png(path(std::string("alone") + which + ".png"));
      ASSERT_TRUE(together && alone);
      EXPECT_EQ(alone->width, 320u);
      EXPECT_TRUE(discara_test::same_picture(*alone, *together));
   }
   // Shows that the comparison above means something: if frames 10 and 70 looked alike, a host
   // that saved the wrong frame would pass it as well.
   const auto at10 = discara_test::read_png(path("alone10.png"));
   const auto at70 = discara_test::read_png(path("alone70.png"));
   ASSERT_TRUE(at10 && at70);
   EXPECT_FALSE(discara_test::same_picture(*at10, *at70));
}

// Frames 0 to 2 are run, so frame 7 does not come. The run itself goes well, but the missing
// screenshot turns the status into 1 and the message names the frame.
TEST_F(HostCli, ScreenshotOfAFrameThatShowedNothingIsAnError)
{
   const ProgramResult r = run_program(host_path(), {"--quiet", "--frames", "3", "--screenshot",
                                                     "7:" + path("late.png"), plugin_path(), plain_file()});
   EXPECT_EQ(r.status, 1);
   EXPECT_THAT(r.err, HasSubstr("no video frame was delivered in frame 7"));
}

TEST_F(HostCli, InterruptedRunStillLeavesACompleteWav)
{
   const std::string wav = path("cut.wav");
   // 20 seconds of audio and a paced run: the interrupt after two seconds is sure to come before
   // the disc ends.
   const std::string image = make_disc("tone", {"audio:20:sine:440"});
   discara_test::RunOptions interrupted;
   interrupted.interrupt_after_ms = 2000;
   const ProgramResult r = run_program(
      host_path(),
      {"--quiet", "--realtime", "--drive", "0=" + image, "--wav", wav, plugin_path(), "cdrom://drive0.cue"},
      interrupted);
   // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
   EXPECT_EQ(r.status, 130) << r.err;
   EXPECT_THAT(r.err, HasSubstr("interrupted after"));
   const auto data = wav_data(wav);
   EXPECT_GT(data.size(), 0u);
   // The audio ends on a whole video frame, a multiple of 735 * 4 = 2940 bytes: the interrupt does
   // not cut a frame's sound in half.
   EXPECT_EQ(data.size() % (735 * 4), 0u);
   // wav_data goes by the header, so this shows that the header was brought up to date at the end:
   // the file is the 44 header bytes plus exactly the data they announce.
   EXPECT_EQ(std::filesystem::file_size(wav), data.size() + 44);
}

TEST_F(HostCli, ASignalEndsTheRunWhereverThePluginIs)
{
   // The drive keeps the plug-in for eleven seconds at each of these: a
   // table of contents that never becomes ready, a sector that never reads.
   struct Case
   {
      const char *name;
      int signal;
      const char *faults;
      // The frame the host must say it was in, which is also the number of frames whose audio must
      // be in the WAV. A failure while loading counts as frame 0. Sector 150 is two seconds into
      // the disc, at 75 sectors a second, so it is first needed in frame 2 * 60 = 120.
      const char *waits;
   };
   const Case cases[] = {
      {"SIGTERM while loading", SIGTERM, "43:02/04/01", "0"},
      {"SIGINT while a read is retried", SIGINT, "B9@150:03/11/00", "120"},
   };
   const std::string image = make_disc("tone", {"audio:4:sine:440"});
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string wav = path("cut.wav");
      const std::string trace = path("trace.txt");
      // The loop below waits for a word in this log. The log of the previous case would end that
      // wait before the new host had reached its fault.
      std::filesystem::remove(path("drive.log"));
      // Started without waiting for it to end, since the signal has to come in the middle.
      // VDRIVE_NOSLEEP is left out on purpose: the pauses between the attempts must take real time
      // to keep the plug-in busy.
      discara_test::ChildProcess host(host_path(),
                                      {"--quiet", "--drive", "0=" + image, "--wav", wav, "--trace", trace,
                                       plugin_path(), "cdrom://drive0.cue"},
                                      {{"VDRIVE_FAULTS", c.faults}, {"VDRIVE_LOG", path("drive.log")}},
                                      path("host.out"), path("host.err"));
      ASSERT_TRUE(host.started());
      // Once the drive has answered the first of the attempts.
      for (int i = 0; i < 400 && discara_test::slurp(path("drive.log")).find("check") == std::string::npos;
           i++)
         std::this_thread::sleep_for(std::chrono::milliseconds(25));
      // Gives the retries a moment to get under way, so that the signal arrives while the plug-in
      // is still inside its call.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(host.pid(), c.signal);
      // Eight seconds are less than the eleven the drive would hold the plug-in, so the host has
      // to end without waiting for the call to return. The status is 130 for SIGTERM as for
      // SIGINT.
      EXPECT_EQ(host.wait(std::chrono::seconds(8)), 130) << discara_test::slurp(path("host.err"));
      const std::string err = discara_test::slurp(path("host.err"));
      EXPECT_THAT(err, HasSubstr("kovra-host: interrupted in frame " + std::string(c.waits) +
                                 ", which the plug-in did not finish"));
      // Finished: a WAV header that counts its data, every frame before.
      const auto data = wav_data(wav);
      EXPECT_EQ(std::filesystem::file_size(wav), data.size() + 44);
      // No bytes for the signal while loading; 120 * 735 * 4 = 352800 bytes for the one in frame
      // 120, whose own audio is not counted because it was not finished.
      EXPECT_EQ(data.size(), std::stoul(c.waits) * 735 * 4);
      EXPECT_FALSE(read_lines(trace).empty());
   }
}

TEST_F(HostCli, ContentThatIsNoFileIsRefusedAtOnce)
{
   // A FIFO would hold the load until something writes to it, /dev/zero
   // would never end.
   const std::string fifo = path("disc.cue");
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   // The FIFO bears the name of a cue sheet, so it can be refused only for the kind of file it is
   // and not for its extension.
   const struct
   {
      std::string content;
      const char *what;
   } cases[] = {{fifo, "a FIFO, not a file"}, {"/dev/zero", "a device, not a file"}};
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.content);
      // A child process with a time limit, because a host that did open the content would hang:
      // the wait then fails the case after ten seconds.
      discara_test::ChildProcess host(host_path(), {"--quiet", plugin_path(), c.content}, {},
                                      path("host.out"), path("host.err"));
      ASSERT_TRUE(host.started());
      EXPECT_EQ(host.wait(std::chrono::seconds(10)), 1);
      EXPECT_EQ(discara_test::slurp(path("host.err")),
                "kovra-host: Discara Audio Player could not load " + c.content + ": it is " + c.what + "\n");
   }
}

TEST_F(HostCli, PlaysUnderValgrindWithTheDriveAttached)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "valgrind does not run programs built with the address sanitizer";
#endif
   if (!std::filesystem::exists("/usr/bin/valgrind"))
      GTEST_SKIP() << "no valgrind (scripts/setup installs it)";
   // --drive starts the host again; valgrind must follow it, not start its
   // own tool as the program.
   const std::string image = make_disc("tone", {"audio:1:sine:440"});
   const std::string wav = path("out.wav");
   // Valgrind reports its own findings with status 99, which the host does not use in these tests
   // (0, 1, 2 or 130), so a failure here tells which of the two complained.
   const ProgramResult r =
      run_program("/usr/bin/valgrind",
                  {"-q", "--trace-children=yes", "--error-exitcode=99",
                   "--suppressions=" + (discara_test::source_dir() / "tests" / "valgrind.supp").string(),
                   host_path(), "--quiet", "--frames", "10", "--drive", "0=" + image, "--wav", wav,
                   plugin_path(), "cdrom://drive0.cue"});
   EXPECT_EQ(r.status, 0) << r.err;
   // 10 * 735 * 4 = 29400 bytes: the disc was really played under valgrind, as the exit status
   // alone would not prove.
   EXPECT_EQ(wav_data(wav).size(), 10u * 735 * 4);
}

TEST_F(HostCli, HeadlessOnTheSessionBusWhenAsked)
{
   if (!std::filesystem::exists("/usr/bin/playerctl"))
      GTEST_SKIP() << "no playerctl (scripts/setup installs it)";
   // A bus of the test's own. The host and playerctl are both given its address, so the command
   // reaches this host and no player on the tester's desktop. It is declared before the host and
   // so outlives it.
   discara_test::SessionBus bus;
   ASSERT_FALSE(bus.address().empty()) << bus.why();
   const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
   const std::string image = make_disc("tone", {"audio:20:sine:440"});
   const std::string trace = path("trace.txt");
   // 240 paced frames take four seconds, the time in which the player must be found and paused.
   // The disc lasts 20 seconds, so silence at the end can only come from the pause.
   discara_test::ChildProcess host(host_path(),
                                   {"--quiet", "--mpris", "--realtime", "--frames", "240", "--trace", trace,
                                    "--drive", "0=" + image, plugin_path(), "cdrom://drive0.cue"},
                                   env, path("host.out"), path("host.err"));
   ASSERT_TRUE(host.started());
   discara_test::RunOptions options;
   options.environment = env;
   const auto status = [&] { return run_program("/usr/bin/playerctl", {"status"}, options).out; };
   // Polls because the host needs time to start and appear on the bus; until then playerctl prints
   // something else. After 200 tries the loop gives up and the check below reports the last state.
   for (int i = 0; i < 200 && status() != "Playing\n"; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
   EXPECT_EQ(status(), "Playing\n");
   run_program("/usr/bin/playerctl", {"pause"}, options);
   // The command returns before the host need have acted on it, so the new state is waited for in
   // the same way.
   for (int i = 0; i < 200 && status() != "Paused\n"; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
   EXPECT_EQ(status(), "Paused\n");
   // Pausing does not end the run: the frames go on being counted, and the host stops by itself
   // after the 240th.
   EXPECT_EQ(host.wait(std::chrono::seconds(20)), 0) << discara_test::slurp(path("host.err"));
   // Paused to the end: the last frames delivered no audio.
   const auto frames = trace_frames(trace);
   ASSERT_EQ(frames.size(), 240u);
   // The trace of the last frame may hold other lines, but none that begins with "audio".
   for (const std::string &line : frames.back())
      EXPECT_NE(line.rfind("audio", 0), 0u);
}

TEST_F(HostCli, UnwritableOutputsFailBeforeRunning)
{
   // The folders on the way to this file do not exist, so it cannot be created whoever runs the
   // test, root included.
   const std::string nowhere = path("no/such/dir/x");
   for (const char *option : {"--wav", "--trace"})
   {
      SCOPED_TRACE(option);
      const ProgramResult r =
         run_program(host_path(), {"--quiet", option, nowhere, plugin_path(), plain_file()});
      EXPECT_EQ(r.status, 1);
      // An output that cannot be created is an error with status 1 that names the path, although
      // the plug-in and the content are both in order.
      EXPECT_THAT(r.err, HasSubstr("cannot create " + nowhere));
   }
}

} // namespace
