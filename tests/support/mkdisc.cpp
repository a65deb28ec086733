/*
 * Makes a disc image by running the build's mkdisc and waiting for it to end.
 */
#include "mkdisc.h"

#include "build_paths.h"
#include "run_program.h"

#include <gtest/gtest.h>

namespace discara_test {

std::string make_disc(const std::filesystem::path &dir, const std::string &name,
                      const std::vector<std::string> &tracks, const std::vector<std::string> &options)
{
   const std::string cue = (dir / (name + ".cue")).string();
   std::vector<std::string> args = options;
   args.push_back(cue);
   args.insert(args.end(), tracks.begin(), tracks.end());
   const ProgramResult r = run_program(program_path("mkdisc"), args);
   // EXPECT_EQ records a failure without leaving the function, so the caller gets the path back
   // either way.
   EXPECT_EQ(r.status, 0) << "mkdisc failed for " << cue << ": " << r.err;
   return cue;
}

} // namespace discara_test
