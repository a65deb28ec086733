/*
 * Compares test output with the golden files of the source tree, text by bytes and pictures by
 * pixels. Each comparison returns a gtest result; on failure it first saves the actual output
 * under a derived name, which the message then points to.
 */
#include "golden.h"

#include "build_paths.h"
#include "files.h"

#include <algorithm>

namespace discara_test {

namespace {

// NAME.EXT -> NAME.actual.EXT in the golden folder.
std::filesystem::path actual_path(const std::string &name)
{
   // Only the last part of name is used: "drive.cue" becomes "drive.actual.cue".
   const std::filesystem::path golden(name);
   std::error_code ignored;
   std::filesystem::create_directories(golden_dir(), ignored);
   return golden_dir() / (golden.stem().string() + ".actual" + golden.extension().string());
}

size_t line_of(const std::string &text, size_t offset)
{
   return size_t(std::count(text.begin(), text.begin() + long(std::min(offset, text.size())), '\n')) + 1;
}

} // namespace

std::filesystem::path golden_dir()
{
   return source_dir() / "tests" / "golden";
}

::testing::AssertionResult matches_golden_text(const std::string &name, const std::string &actual)
{
   const std::filesystem::path path = golden_dir() / name;
   if (!std::filesystem::exists(path))
   {
      spill(actual_path(name), actual);
      return ::testing::AssertionFailure() << "no golden file " << path << "; wrote " << actual_path(name);
   }
   const std::string expected = slurp(path);
   if (actual == expected)
      return ::testing::AssertionSuccess();
   // This form of mismatch stops at the end of the shorter text. When one text begins the other,
   // at is the shorter length: "ab" against "abc" gives 2.
   const size_t at = size_t(
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
   spill(actual_path(name), actual);
   return ::testing::AssertionFailure()
          << name << " differs from byte " << at << " (line " << line_of(expected, at)
          << "): " << actual.size() << " bytes, expected " << expected.size() << "; see " << actual_path(name)
          << "\nactual:\n"
          << actual << "\nexpected:\n"
          << expected;
}

::testing::AssertionResult matches_golden_picture(const std::string &name, const Picture &actual)
{
   const std::filesystem::path path = golden_dir() / name;
   // A missing picture and an unreadable one are handled alike.
   const std::optional<Picture> expected = read_png(path);
   if (!expected)
   {
      write_png(actual_path(name), actual);
      return ::testing::AssertionFailure()
             << "cannot read golden picture " << path << "; wrote " << actual_path(name);
   }
   ::testing::AssertionResult same = same_picture(actual, *expected);
   if (!same)
   {
      write_png(actual_path(name), actual);
      return ::testing::AssertionFailure() << name << ": " << same.message() << "\nsee " << actual_path(name);
   }
   return same;
}

} // namespace discara_test
