#ifndef DISCARA_TESTS_FUZZ_DISC_H
#define DISCARA_TESTS_FUZZ_DISC_H

// A small audio disc for the fuzz targets that talk to the virtual drive:
// three tracks of a few frames each in a cue/bin image under /tmp, removed
// when the process ends; and the drive session around it.

#include "drive_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace discara_fuzz {

// Writes the image once and gives the path of its cue sheet.
inline const std::string &small_disc()
{
   static const std::string cue = [] {
      char dir[] = "/tmp/discara-fuzz-disc-XXXXXX";
      if (!mkdtemp(dir))
         std::abort();
      const std::filesystem::path folder = dir;
      static std::filesystem::path to_remove = folder;
      std::atexit([] {
         std::error_code ignored;
         std::filesystem::remove_all(to_remove, ignored);
      });

      constexpr std::size_t kFrame = 2352;
      constexpr std::size_t kFrames = 40;
      std::vector<char> samples(kFrame * kFrames);
      for (std::size_t i = 0; i < samples.size(); ++i)
         samples[i] = static_cast<char>(i * 7 + i / kFrame);
      std::ofstream(folder / "disc.bin", std::ios::binary)
         .write(samples.data(), std::streamsize(samples.size()));
      std::ofstream(folder / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                         << "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         << "  TRACK 02 AUDIO\n    INDEX 01 00:00:12\n"
                                         << "  TRACK 03 AUDIO\n    INDEX 01 00:00:30\n";
      return (folder / "disc.cue").string();
   }();
   return cue;
}

// Attaches the drive of a fuzz target, for the rest of the process:
// `drives` as VDRIVE, no waits, `more` settings, and no log, injected faults
// or scripted replies from the environment.
inline void attach_drives(const std::string &drives, discara_test::DriveSettings more = {})
{
   static discara_test::DriveSession session;
   more["VDRIVE"] = drives;
   more["VDRIVE_NOSLEEP"] = "1";
   session.attach(more);
}

} // namespace discara_fuzz

#endif
