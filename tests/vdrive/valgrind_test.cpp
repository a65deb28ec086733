// The player on the preloaded drive under valgrind's memcheck: the drive
// reads and writes only the memory each request hands it, and nothing on
// the way from the front end through the plug-in to the drive touches
// memory it should not. Built in the plain build only: valgrind cannot run
// a sanitizer build's programs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "mkdisc.h"
#include "run_program.h"
#include "temp_dir.h"
#include "vdrive_preload.h"

#include <string>

namespace {

using ::testing::StartsWith;

bool have_valgrind()
{
   return discara_test::run_program("valgrind", {"--version"}).status == 0;
}

// Twenty seconds of disc in three tracks, played for 25 s: Right and Left
// in its first seconds, then every track in turn and round to the first.
TEST(ValgrindTest, ThePlayerOnTheDriveMakesNoMemoryError)
{
   if (!have_valgrind())
      GTEST_SKIP() << "valgrind is not installed (scripts/setup installs it)";
   const discara_test::TempDir dir{"vdrive-valgrind"};
   const std::string cue = discara_test::make_disc(dir.path(), "disc", {"audio:6", "audio:7", "audio:7"});
   ASSERT_FALSE(HasFailure());
   discara_test::RunOptions options;
   options.merge_output = true;
   options.environment = discara_test::vdrive_preload("0=" + cue);
   options.environment["XDG_RUNTIME_DIR"] = dir.path();
   const std::string suppressions = (discara_test::source_dir() / "tests" / "valgrind.supp").string();
   const discara_test::ProgramResult r = discara_test::run_program(
      "valgrind",
      {"--error-exitcode=99", "--suppressions=" + suppressions, discara_test::program_path("kovra-host"),
       "--quiet", "--require-audio", "--frames", "1500", "--press", "90:right", "--press", "300:left",
       discara_test::library_path("discara.so"), "cdrom://drive0.cue"},
      options);
   EXPECT_EQ(r.status, 0) << r.out; // 99: memcheck found errors
   const std::size_t summary = r.out.find("ERROR SUMMARY: ");
   ASSERT_NE(summary, std::string::npos);
   EXPECT_THAT(r.out.substr(summary, r.out.find('\n', summary) - summary),
               StartsWith("ERROR SUMMARY: 0 errors from 0 contexts"));
}

} // namespace
