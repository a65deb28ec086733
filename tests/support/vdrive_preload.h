#ifndef DISCARA_TESTS_VDRIVE_PRELOAD_H
#define DISCARA_TESTS_VDRIVE_PRELOAD_H

// The environment that puts the build's virtual drive in front of a
// separate, unmodified program (for RunOptions::environment), and such a
// program run with it. A sanitizer build's library needs the ASan runtime
// loaded ahead of it: `asan_runtime` names it, by default the one the test
// target was told of (VDRIVE_ASAN_RUNTIME), none in a plain build.

#include "build_paths.h"
#include "run_program.h"

#include <cstdlib>
#include <map>
#include <string>

namespace discara_test {

#ifdef VDRIVE_ASAN_RUNTIME
inline constexpr const char *kVdriveAsanRuntime = VDRIVE_ASAN_RUNTIME;
#else
inline constexpr const char *kVdriveAsanRuntime = "";
#endif

inline std::map<std::string, std::string> vdrive_preload(const std::string &drives,
                                                         const std::string &asan_runtime = kVdriveAsanRuntime)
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

// Runs `command` (a program and its arguments, split at spaces) with the
// drive preloaded, `drives` its VDRIVE setting and its state files under
// `runtime_dir`; standard error comes in the output.
inline ProgramResult run_with_drive(const std::string &command, const std::string &drives,
                                    const std::string &runtime_dir,
                                    const std::string &asan_runtime = kVdriveAsanRuntime)
{
   const CommandLine line = split_command(command);
   RunOptions options;
   options.merge_output = true;
   options.environment = vdrive_preload(drives, asan_runtime);
   options.environment["XDG_RUNTIME_DIR"] = runtime_dir;
   return run_program(line.program, line.args, options);
}

} // namespace discara_test

#endif
