#ifndef DISCARA_TESTS_BUILD_PATHS_H
#define DISCARA_TESTS_BUILD_PATHS_H

// Where the build and the sources are: from DISCARA_BUILD_DIR and
// DISCARA_SOURCE_DIR as CTest sets them, or the folders this program was
// configured in when it is run by hand.

#include <filesystem>
#include <string>

namespace discara_test {

std::filesystem::path build_dir();
std::filesystem::path source_dir();

// A program of the build: <build>/bin/NAME.
std::string program_path(const std::string &name);
// A library of the build: <build>/lib/NAME.
std::string library_path(const std::string &name);

} // namespace discara_test

#endif
