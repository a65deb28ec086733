/*
 * Locates the build and source folders from environment variables, with compiled-in defaults, and
 * joins program and library names onto the build folder.
 */
#include "build_paths.h"

#include <cstdlib>

namespace discara_test {

namespace {

std::filesystem::path from_environment(const char *name, const char *fallback)
{
   const char *value = std::getenv(name);
   // A variable set to an empty string counts as unset.
   return value != nullptr && *value != '\0' ? value : fallback;
}

} // namespace

std::filesystem::path build_dir()
{
   return from_environment("DISCARA_BUILD_DIR", DISCARA_BUILD_DIR_DEFAULT);
}

std::filesystem::path source_dir()
{
   return from_environment("DISCARA_SOURCE_DIR", DISCARA_SOURCE_DIR_DEFAULT);
}

std::string program_path(const std::string &name)
{
   return (build_dir() / "bin" / name).string();
}

std::string library_path(const std::string &name)
{
   return (build_dir() / "lib" / name).string();
}

} // namespace discara_test
