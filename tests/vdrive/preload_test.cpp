// The shared library preloaded into programs that know nothing of it: the
// C probe and ls see /dev/sgN as a CD drive holding the disc.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using ::testing::HasSubstr;

std::filesystem::path build_dir()
{
   const char *dir = std::getenv("DISCARA_BUILD_DIR");
   // Run by hand: the program sits in bin/ of the build.
   return dir ? std::filesystem::path(dir)
              : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::string run(const std::string &command, int *status)
{
   std::string output;
   FILE *pipe = popen((command + " 2>&1").c_str(), "r");
   if (!pipe)
      return output;
   char buffer[4096];
   std::size_t n;
   while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      output.append(buffer, n);
   const int raw = pclose(pipe);
   *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
   return output;
}

// The environment that puts the drive in front of a program. A sanitizer
// build's library needs the ASan runtime loaded before it.
std::string preload(const std::string &drives)
{
   std::string libs = (build_dir() / "lib" / "libvdrive.so").string();
#ifdef VDRIVE_ASAN_RUNTIME
   libs = std::string(VDRIVE_ASAN_RUNTIME) + ":" + libs;
#endif
   const char *asan = std::getenv("ASAN_OPTIONS");
   std::string asan_options = asan ? std::string(asan) + ":" : std::string();
   asan_options += "verify_asan_link_order=0";
   return "env LD_PRELOAD='" + libs + "' VDRIVE='" + drives + "' ASAN_OPTIONS='" + asan_options + "' ";
}

class PreloadTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      int status = 0;
      const std::string out =
         run((build_dir() / "bin" / "mkdisc").string() + " " + dir_.at("disc.cue") + " audio:2:ramp audio:3",
             &status);
      ASSERT_EQ(status, 0) << out;
   }
   std::string cue() const { return dir_.at("disc.cue"); }
   discara_test::TempDir dir_{"vdrive-preload"};
};

TEST_F(PreloadTest, APlainProgramSeesTheDrive)
{
   int status = -1;
   const std::string out =
      run(preload("1=" + cue() + ",4=empty") + (build_dir() / "bin" / "vdrive_preload_probe").string() + " 1",
          &status);
   EXPECT_EQ(status, 0) << out;
   EXPECT_THAT(out, HasSubstr("listed sg1\n"));
   EXPECT_THAT(out, HasSubstr("listed sg4\n"));
   EXPECT_THAT(out, HasSubstr("type 05 id VIRTUAL CD-ROM          1.00\n"));
   EXPECT_THAT(out, HasSubstr("point A0 01:00:00\npoint A1 02:00:00\npoint A2 00:07:00\n"
                              "point 01 00:02:00\npoint 02 00:04:00\n"));
   EXPECT_THAT(out, HasSubstr("frame 1 left 1 right 1024\n"));
   EXPECT_THAT(out, HasSubstr("after eject status 02 sense 02/3A/02\n"));
}

TEST_F(PreloadTest, WithoutTheDriveTheDeviceIsMissing)
{
   int status = -1;
   const std::string out =
      run(preload("4=empty") + (build_dir() / "bin" / "vdrive_preload_probe").string() + " 1", &status);
   EXPECT_EQ(status, 1);
   EXPECT_THAT(out, HasSubstr("/dev/sg1: No such file or directory"));
}

TEST_F(PreloadTest, LsListsTheDevices)
{
   int status = -1;
   const std::string out = run(preload("2=" + cue() + ",5=disk") + "ls /dev", &status);
   EXPECT_EQ(status, 0) << out;
   EXPECT_THAT(out, HasSubstr("sg2"));
   EXPECT_THAT(out, HasSubstr("sg5"));
}

} // namespace
