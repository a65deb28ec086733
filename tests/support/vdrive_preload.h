#ifndef DISCARA_TESTS_VDRIVE_PRELOAD_H
#define DISCARA_TESTS_VDRIVE_PRELOAD_H

// The environment that puts the virtual drive in front of a separate,
// unmodified program: "env LD_PRELOAD=... VDRIVE=... " to put before a
// command line. A sanitizer build's library needs the ASan runtime loaded
// ahead of it; `asan_runtime` names it (empty in a plain build).

#include <cstdlib>
#include <filesystem>
#include <string>

namespace discara_test {

inline std::string vdrive_preload(const std::filesystem::path &build_dir, const std::string &drives,
                                  const std::string &asan_runtime = {}, const std::string &more = {})
{
   std::string libs = (build_dir / "lib" / "libvdrive.so").string();
   if (!asan_runtime.empty())
      libs = asan_runtime + ":" + libs;
   const char *asan = std::getenv("ASAN_OPTIONS");
   std::string asan_options = asan ? std::string(asan) + ":" : std::string();
   // Uninstrumented programs: no complaint about the runtime coming second,
   // and their own leaks are not ours.
   asan_options += "verify_asan_link_order=0:detect_leaks=0";
   return "env LD_PRELOAD='" + libs + "' VDRIVE='" + drives + "' ASAN_OPTIONS='" + asan_options + "' " +
          more + " ";
}

} // namespace discara_test

#endif
