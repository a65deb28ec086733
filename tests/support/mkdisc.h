#ifndef DISCARA_TESTS_MKDISC_H
#define DISCARA_TESTS_MKDISC_H

// Disc images for the virtual drive, written by the build's mkdisc.

#include <filesystem>
#include <string>
#include <vector>

namespace discara_test {

// Runs mkdisc OPTIONS... DIR/NAME.cue TRACKS... and gives the cue path;
// the test fails, with mkdisc's message, when mkdisc does.
std::string make_disc(const std::filesystem::path &dir, const std::string &name,
                      const std::vector<std::string> &tracks, const std::vector<std::string> &options = {});

} // namespace discara_test

#endif
