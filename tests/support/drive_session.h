#ifndef DISCARA_TESTS_DRIVE_SESSION_H
#define DISCARA_TESTS_DRIVE_SESSION_H

// The in-process virtual drive (the vdrive_static library) attached for as
// long as a DriveSession lives: every VDRIVE* setting of the environment
// cleared and the given ones set, the drives' state files in a folder of
// this process, the drive reloaded; on destruction the environment as it
// was before and the drive reloaded again.
//
// The state folder is private because test programs run side by side with
// the same drive settings and would otherwise share tray and lock state
// through files under the user's runtime folder, where they would also stay
// behind. It is made once a process and removed, with everything in it, when
// the process ends. A setting of XDG_RUNTIME_DIR given to the session names
// another folder (for tests of the state files themselves).
//
// Header-only: vdrive_reload() comes from the drive's static library, which
// only the programs that attach the drive link, and the fuzz targets and
// benchmarks use the session without the rest of the toolbox.

#include "temp_dir.h"
#include "vdrive.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace discara_test {

using DriveSettings = std::map<std::string, std::string>;

class DriveSession
{
public:
   explicit DriveSession(const DriveSettings &settings = {})
   {
      for (const std::string &name : drive_variables())
         saved_[name] = value_of(name);
      saved_["XDG_RUNTIME_DIR"] = value_of("XDG_RUNTIME_DIR");
      attach(settings);
   }

   ~DriveSession()
   {
      for (const std::string &name : drive_variables())
         unsetenv(name.c_str());
      for (const auto &[name, value] : saved_)
      {
         if (value)
            setenv(name.c_str(), value->c_str(), 1);
         else
            unsetenv(name.c_str());
      }
      vdrive_reload();
   }

   DriveSession(const DriveSession &) = delete;
   DriveSession &operator=(const DriveSession &) = delete;

   // Replaces every VDRIVE* setting with `settings` (the state folder is
   // this process's again unless they name one) and reloads the drive.
   void attach(const DriveSettings &settings)
   {
      for (const std::string &name : drive_variables())
         unsetenv(name.c_str());
      setenv("XDG_RUNTIME_DIR", state_folder().c_str(), 1);
      for (const auto &[name, value] : settings)
         setenv(name.c_str(), value.c_str(), 1);
      vdrive_reload();
   }

   // The folder the drives of this process keep their state files in
   // (under it, "vdrive"), unless a session's settings name another.
   static std::string state_folder()
   {
      static const TempDir folder{"vdrive-state"};
      return folder.path().string();
   }

private:
   static std::optional<std::string> value_of(const std::string &name)
   {
      const char *value = std::getenv(name.c_str());
      return value ? std::optional<std::string>(value) : std::nullopt;
   }

   // The names of the environment's VDRIVE* settings.
   static std::vector<std::string> drive_variables()
   {
      std::vector<std::string> names;
      for (char **entry = environ; *entry; ++entry)
      {
         const std::string_view text = *entry;
         if (text.starts_with("VDRIVE"))
            names.emplace_back(text.substr(0, text.find('=')));
      }
      return names;
   }

   std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace discara_test

#endif
