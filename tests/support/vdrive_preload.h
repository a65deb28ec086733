#ifndef DISCARA_TESTS_VDRIVE_PRELOAD_H
#define DISCARA_TESTS_VDRIVE_PRELOAD_H

// The environment that puts the build's virtual drive in front of a
// separate, unmodified program (for RunOptions::environment). A sanitizer
// build's library needs the ASan runtime loaded ahead of it: `asan_runtime`
// names it, empty in a plain build.

#include "build_paths.h"

#include <cstdlib>
#include <map>
#include <string>

namespace discara_test {

inline std::map<std::string, std::string> vdrive_preload(const std::string &drives,
                                                         const std::string &asan_runtime = {})
{
   std::string libs = library_path("libvdrive.so");
   if (!asan_runtime.empty())
      libs = asan_runtime + ":" + libs;
   const char *asan = std::getenv("ASAN_OPTIONS");
   std::string asan_options = asan ? std::string(asan) + ":" : std::string();
   // Uninstrumented programs: no complaint about the runtime coming second,
   // and their own leaks are not ours.
   asan_options += "verify_asan_link_order=0:detect_leaks=0";
   return {{"LD_PRELOAD", libs}, {"VDRIVE", drives}, {"ASAN_OPTIONS", asan_options}};
}

} // namespace discara_test

#endif
