#ifndef DISCARA_TESTS_E2E_SUPPORT_H
#define DISCARA_TESTS_E2E_SUPPORT_H

// Running the real front end on the real plug-in, with disc images written
// by mkdisc in the virtual drive, and reading back what it recorded.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.h"
#include "files.h"
#include "run_program.h"
#include "wav_file.h"

namespace discara_e2e {

using discara_test::ProgramResult;
using discara_test::read_lines;
using discara_test::read_wav_format;
using discara_test::run_program;
using discara_test::wav_data;
using discara_test::WavFormat;

inline std::string host_path()
{
   return discara_test::program_path("kovra-host");
}
inline std::string plugin_path()
{
   return discara_test::library_path("discara.so");
}

// A scratch folder per test, removed afterwards unless the test failed.
class E2E : public ::testing::Test
{
protected:
   std::filesystem::path dir;

   void SetUp() override;
   void TearDown() override;

   // Writes NAME.cue / NAME.bin with mkdisc; returns the cue path.
   std::string make_disc(const std::string &name, const std::vector<std::string> &tracks);
   // kovra-host on discara.so playing drive 0 holding image, plus args.
   ProgramResult play(const std::string &image, const std::vector<std::string> &args);
   std::string path(const std::string &name) const { return (dir / name).string(); }
};

// The bytes mkdisc's ramp pattern gives track (1-based) in frames
// first..first+count-1 of the bin file.
std::vector<unsigned char> ramp_track(unsigned track, uint32_t first, uint32_t count);

// The lines a --trace file recorded during each kovra_run, frame by frame.
std::vector<std::vector<std::string>> trace_frames(const std::string &trace_path);

} // namespace discara_e2e

#endif
