#ifndef DISCARA_TESTS_GOLDEN_H
#define DISCARA_TESTS_GOLDEN_H

// Expected outputs checked in under tests/golden of the source tree. On a
// mismatch, or when the golden file is missing, the actual output is
// written beside it as NAME.actual.EXT, to look at and, once reviewed, to
// copy over the golden file. The golden files are reviewed outputs taken
// once from tested code (tests/golden/README.md says how); no test
// rewrites them.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "png_file.h"

namespace discara_test {

std::filesystem::path golden_dir();

// actual is the golden text file name byte for byte ("drive.cue").
::testing::AssertionResult matches_golden_text(const std::string &name, const std::string &actual);
// actual is the golden PNG name pixel for pixel ("screen.png").
::testing::AssertionResult matches_golden_picture(const std::string &name, const Picture &actual);

} // namespace discara_test

#endif
