/*
 * Gives each end-to-end test a folder of its own, writes disc images into it, runs the host on
 * them and cuts the recorded trace into frames. The folder exists only once SetUp has run, so
 * discs are made and played from the test body.
 */
#include "e2e_support.h"

#include <unistd.h>

#include <iostream>

#include "mkdisc.h"

namespace discara_e2e {

void E2E::SetUp()
{
   const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
   // The process id keeps two runs of the same test at the same time out of each other's folder.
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

std::vector<unsigned char> ramp_track(unsigned track, uint32_t first, uint32_t count)
{
   constexpr unsigned kSamplesPerFrame = 588;
   std::vector<unsigned char> bytes;
   bytes.reserve(size_t(count) * kSamplesPerFrame * 4);
   for (uint32_t l = first; l < first + count; l++)
      for (unsigned i = 0; i < kSamplesPerFrame; i++)
      {
         // The left sample is the disc frame number, the right one holds the track in its top six
         // bits and the sample index below; 588 fits into ten bits. Track 2, index 5 gives 0x0805,
         // stored low byte first as 05 08.
         const uint16_t left = uint16_t(l & 0xFFFF);
         const uint16_t right = uint16_t(((track & 0x3F) << 10) | i);
         for (uint16_t w : {left, right})
         {
            bytes.push_back(uint8_t(w));
            bytes.push_back(uint8_t(w >> 8));
         }
      }
   return bytes;
}

std::vector<std::vector<std::string>> trace_frames(const std::string &trace_path)
{
   std::vector<std::vector<std::string>> frames;
   bool in_frame = false;
   for (const std::string &line : read_lines(trace_path))
   {
      if (line.rfind("call ", 0) == 0)
      {
         // Any other call ends the frame, so lines recorded during it are dropped.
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
