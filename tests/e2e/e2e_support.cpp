#include "e2e_support.h"

#include <unistd.h>

#include <iostream>

#include "mkdisc.h"

namespace discara_e2e {

void E2E::SetUp()
{
   const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
   dir = std::filesystem::temp_directory_path() / (std::string("discara-") + info->test_suite_name() + "-" +
                                                   info->name() + "-" + std::to_string(getpid()));
   std::filesystem::create_directories(dir);
}

void E2E::TearDown()
{
   if (!HasFailure())
      std::filesystem::remove_all(dir);
   else
      std::cerr << "kept " << dir << " for a look\n";
}

std::string E2E::make_disc(const std::string &name, const std::vector<std::string> &tracks)
{
   return discara_test::make_disc(dir, name, tracks);
}

ProgramResult E2E::play(const std::string &image, const std::vector<std::string> &args)
{
   std::vector<std::string> all = {"--quiet", "--drive", "0=" + image};
   all.insert(all.end(), args.begin(), args.end());
   all.push_back(plugin_path());
   all.push_back("cdrom://drive0.cue");
   return run_program(host_path(), all);
}

std::vector<std::vector<std::string>> trace_frames(const std::string &trace_path)
{
   std::vector<std::vector<std::string>> frames;
   bool in_frame = false;
   for (const std::string &line : read_lines(trace_path))
   {
      if (line.rfind("call ", 0) == 0)
      {
         in_frame = line == "call kovra_run";
         if (in_frame)
            frames.emplace_back();
         continue;
      }
      if (in_frame)
         frames.back().push_back(line);
   }
   return frames;
}

} // namespace discara_e2e
