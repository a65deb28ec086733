#ifndef DISCARA_TESTS_FILES_H
#define DISCARA_TESTS_FILES_H

// Whole-file reads and writes for what the tests put into and find in
// their folders. A file that cannot be read reads as empty.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace discara_test {

std::string slurp(const std::filesystem::path &path);
std::vector<std::uint8_t> slurp_bytes(const std::filesystem::path &path);
// The lines of a text file, without their line ends.
std::vector<std::string> read_lines(const std::filesystem::path &path);
void spill(const std::filesystem::path &path, const std::string &content);

} // namespace discara_test

#endif
