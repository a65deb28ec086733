// The installed program, as a user gets it: cmake --install of this build
// into a prefix of the test's own, then the installed kovra-host run from
// another working directory (it finds its libraries from its own place),
// the manual pages, the menu entry and the Debian package.

#include <algorithm>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "xvfb_server.h"

using namespace discara_e2e;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

// What cmake --install puts in the prefix, and the .deb in /usr.
const std::set<std::string> kInstalledFiles = {
   "bin/kovra-host",
   "bin/mkdisc",
   "lib/discara/discara.so",
   "lib/discara/kovra-host-window.so",
   "lib/discara/libvdrive.so",
   "share/applications/discara.desktop",
   "share/doc/discara/copyright",
   "share/man/man1/kovra-host.1.gz",
   "share/man/man1/mkdisc.1.gz",
};

// Every --option a program's --help names.
std::set<std::string> options_in(const std::string &help)
{
   std::set<std::string> options;
   const std::regex option("--[a-z][a-z-]*[a-z]");
   for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
      options.insert(it->str());
   return options;
}

class Install : public E2E
{
protected:
   void SetUp() override
   {
      E2E::SetUp();
      prefix = dir / "prefix";
      const ProgramResult r = run_program(
         CMAKE_COMMAND, {"--install", discara_test::build_dir().string(), "--prefix", prefix.string()});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      // Runs happen elsewhere, so that nothing is found by way of the
      // working directory.
      elsewhere = dir / "elsewhere";
      fs::create_directories(elsewhere);
   }

   std::string installed(const std::string &name) const { return (prefix / name).string(); }

   ProgramResult run_installed(const std::string &program, const std::vector<std::string> &args,
                               std::map<std::string, std::string> environment = {})
   {
      discara_test::RunOptions options;
      options.directory = elsewhere;
      options.environment = std::move(environment);
      return run_program(installed("bin/" + program), args, options);
   }

   fs::path prefix;
   fs::path elsewhere;
};

TEST_F(Install, PutsEachFileInItsPlace)
{
   std::set<std::string> files;
   for (const auto &entry : fs::recursive_directory_iterator(prefix))
      if (!entry.is_directory())
         files.insert(fs::relative(entry.path(), prefix).string());
   EXPECT_EQ(files, kInstalledFiles);
}

TEST_F(Install, BinariesDoNotPointIntoTheBuildTree)
{
   for (const char *file : {"bin/kovra-host", "bin/mkdisc", "lib/discara/discara.so",
                            "lib/discara/kovra-host-window.so", "lib/discara/libvdrive.so"})
   {
      SCOPED_TRACE(file);
      const ProgramResult r = run_program("/usr/bin/readelf", {"--dynamic", installed(file)});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr("RPATH")));
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr("RUNPATH")));
   }
}

TEST_F(Install, VersionNamesTheInstalledPlugin)
{
   const ProgramResult r = run_installed("kovra-host", {"--version"});
   EXPECT_EQ(r.status, 0) << r.err;
   EXPECT_EQ(r.out, std::string("kovra-host ") + KOVRA_HOST_VERSION +
                       "\nplug-in: Discara Audio Player 1.0 (" + installed("lib/discara/discara.so") + ")\n");
}

TEST_F(Install, ListsTheVirtualDriveItPreloads)
{
   // The drive is the installed libvdrive.so: the build's is not on any
   // path the installed program looks at.
   const ProgramResult r = run_installed("kovra-host", {"--list-drives", "--drive", "4=empty"},
                                         {{"XDG_RUNTIME_DIR", dir.string()}});
   EXPECT_EQ(r.status, 0) << r.err;
   EXPECT_EQ(r.out, "/dev/sg4: VIRTUAL CD-ROM 1.00: play it as cdrom://drive4.cue\n");
}

// The menu entry's command, with a disc in the virtual drive 0 and an end,
// plays in a window under Xvfb, the sound going to SDL's disk driver.
TEST_F(Install, TheMenuEntryPlaysTheFirstDriveInAWindow)
{
   discara_test::XvfbServer xvfb;
   if (xvfb.display().empty())
      GTEST_SKIP() << "no X server: " << xvfb.why() << " (scripts/setup --test installs xvfb)";

   const std::string entry = discara_test::slurp(installed("share/applications/discara.desktop"));
   std::smatch exec;
   ASSERT_TRUE(std::regex_search(entry, exec, std::regex("\nExec=([^\n]*)\n"))) << entry;
   const discara_test::CommandLine command = discara_test::split_command(exec[1]);
   ASSERT_EQ(command.program, "kovra-host");
   EXPECT_EQ(command.args, (std::vector<std::string>{"--window", "cdrom://drive0.cue"}));

   const std::string image = make_disc("tone", {"audio:2:sine:440"});
   std::vector<std::string> args = {"--quiet",    "--frames", "60",           "--drive",
                                    "0=" + image, "--wav",    path("out.wav")};
   args.insert(args.end(), command.args.begin(), command.args.end());
   // Bounded by --frames: the run ends by itself.
   const ProgramResult r = run_installed("kovra-host", args,
                                         {{"DISPLAY", xvfb.display()},
                                          {"WAYLAND_DISPLAY", ""},
                                          {"SDL_AUDIODRIVER", "disk"},
                                          {"SDL_DISKAUDIOFILE", path("device.raw")},
                                          {"XDG_RUNTIME_DIR", dir.string()}});
   ASSERT_EQ(r.status, 0) << r.err;
   // Every frame of the tone delivered its 1/60 s, to the file and the device.
   EXPECT_EQ(wav_data(path("out.wav")).size(), 60u * 735 * 4);
   EXPECT_GE(fs::file_size(path("device.raw")), 60u * 735 * 4);
}

TEST_F(Install, ManualPagesRenderAndNameEveryOption)
{
   for (const char *program : {"kovra-host", "mkdisc"})
   {
      SCOPED_TRACE(program);
      const std::string page = installed("share/man/man1/" + std::string(program) + ".1.gz");
      discara_test::RunOptions options;
      options.environment = {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", ""}, {"LANG", "C.UTF-8"}};
      const ProgramResult man = run_program("/usr/bin/man", {"--warnings", "-l", page}, options);
      ASSERT_EQ(man.status, 0) << man.err;
      EXPECT_THAT(man.err, IsEmpty());

      // The rendered text spells options with plain hyphens.
      const ProgramResult help = run_installed(program, {"--help"});
      ASSERT_EQ(help.status, 0);
      const std::set<std::string> in_page = options_in(man.out);
      for (const std::string &option : options_in(help.out))
      {
         SCOPED_TRACE(option);
         EXPECT_TRUE(in_page.count(option)) << "the manual page does not name " << option;
      }
   }
}

TEST_F(Install, TheMenuEntryIsValid)
{
   const ProgramResult r =
      run_program("/usr/bin/desktop-file-validate", {installed("share/applications/discara.desktop")});
   EXPECT_EQ(r.status, 0) << r.out << r.err;
   EXPECT_THAT(r.out + r.err, IsEmpty());
}

// cpack -G DEB: the files under /usr and the control fields apt reads.
TEST_F(Install, TheDebianPackageHoldsTheInstallAndItsDependencies)
{
   const fs::path out = dir / "package";
   const ProgramResult cpack =
      run_program(CPACK_COMMAND, {"-G", "DEB", "-B", out.string(), "--config",
                                  (discara_test::build_dir() / "CPackConfig.cmake").string()});
   ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
   const fs::path deb = out / (std::string("discara_") + KOVRA_HOST_VERSION + "_amd64.deb");
   ASSERT_TRUE(fs::exists(deb)) << cpack.out;

   const ProgramResult contents = run_program("/usr/bin/dpkg-deb", {"--contents", deb.string()});
   ASSERT_EQ(contents.status, 0) << contents.err;
   std::set<std::string> files;
   std::istringstream lines(contents.out);
   for (std::string line; std::getline(lines, line);)
      if (line[0] != 'd')
         files.insert(line.substr(line.find("./usr/") + 6));
   EXPECT_EQ(files, kInstalledFiles);

   const auto field = [&](const std::string &name) {
      const ProgramResult r = run_program("/usr/bin/dpkg-deb", {"--field", deb.string(), name});
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out;
   };
   EXPECT_EQ(field("Package"), "discara\n");
   EXPECT_EQ(field("Version"), std::string(KOVRA_HOST_VERSION) + "\n");
   EXPECT_EQ(field("Architecture"), "amd64\n");
   // From the libraries the binaries link (dpkg-shlibdeps), one for each.
   const std::string depends = field("Depends");
   for (const char *package : {"libc6", "libstdc++6", "libsdl2-2.0-0", "libsndfile1", "libpng16-16",
                               "libcdio19", "libcue2", "libx11-6"})
   {
      SCOPED_TRACE(package);
      EXPECT_THAT(depends, HasSubstr(package));
   }
}

} // namespace
