// vdrive: the virtual drive's front panel, for people and scripts. It
// works on the drives' shared state files alone, as the tray's button and
// a hand at the tray do on a real drive; the programs that have the drive
// open hear of a change at their next command.
#include "disc_image.h"
#include "front_panel.h"
#include "settings.h"
#include "state_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vdrive::DriveKind;
using vdrive::DriveSetting;
using vdrive::PanelResult;
using vdrive::SharedState;

constexpr int kUsage = 2;
constexpr int kRefused = 1;
// The state file holds at most 4096 bytes; a path this long leaves room.
constexpr std::size_t kMaxPath = 3072;

constexpr const char *kHelp =
   "Usage: vdrive [N=IMAGE ...] COMMAND\n"
   "The virtual CD drive's front panel: changes the tray, the disc and reads the\n"
   "lock of the drives that VDRIVE sets up (or the N=IMAGE given, as in VDRIVE),\n"
   "for every program that has the drive preloaded, running or not.\n"
   "\n"
   "Commands:\n"
   "  status          each drive: tray, medium, lock and disc\n"
   "  eject N         open the tray of drive N (the eject button)\n"
   "  close N         close the tray; a disc on it becomes ready\n"
   "  load N IMAGE    put the disc IMAGE (cue/bin, toc, nrg) into drive N and close\n"
   "                  the tray: a new medium for the programs using it\n"
   "  unload N        take the disc out of drive N, tray closed\n"
   "\n"
   "A tray locked by PREVENT ALLOW MEDIUM REMOVAL refuses eject, load and unload.\n"
   "The state files are under $XDG_RUNTIME_DIR/vdrive (or $TMPDIR, or /tmp).\n"
   "Exit status: 0 done, 1 refused or failed, 2 a usage error.\n";

std::string g_drives; // the VDRIVE setting in use

// Stands in for the environment when the settings are read: any name but VDRIVE looks unset. The
// pointer is into g_drives, which must not change while it is in use.
const char *lookup(const char *name)
{
   return std::string_view(name) == "VDRIVE" && !g_drives.empty() ? g_drives.c_str() : nullptr;
}

int usage(const std::string &message)
{
   std::fprintf(stderr, "vdrive: %s\nTry 'vdrive --help'.\n", message.c_str());
   return kUsage;
}

int refuse(int number, const std::string &message)
{
   std::fprintf(stderr, "vdrive: drive %d: %s\n", number, message.c_str());
   return kRefused;
}

// One drive's state file, locked while it lives.
class Locked
{
public:
   // Taking the lock can fail, so callers check locked() before they read or write. Holding one
   // object across both makes a change a single step for others that take the lock.
   explicit Locked(const DriveSetting &d)
      : kind_(d.kind), file_(vdrive::drive_setting_text(d), vdrive::image_identity(d.image))
   {
      locked_ = file_.lock();
   }
   ~Locked()
   {
      if (locked_)
         file_.unlock();
   }
   Locked(const Locked &) = delete;
   Locked &operator=(const Locked &) = delete;
   bool locked() const { return locked_; }
   // The state, or the drive's defaults when no process has used it yet.
   SharedState read()
   {
      if (auto s = file_.read())
         return *s;
      // Only a drive set up with an image starts with a disc in it; the other fields keep the
      // defaults of SharedState.
      SharedState s;
      s.loaded = kind_ == DriveKind::kImage;
      return s;
   }
   [[nodiscard]] bool write(const SharedState &s) { return file_.write(s); }

private:
   DriveKind kind_;
   vdrive::StateFile file_;
   bool locked_ = false;
};

// Resolves links and relative parts, so that two spellings of one file compare equal. A path that
// cannot be resolved, such as one of a missing file, comes back as given.
std::string full_path(const std::string &path)
{
   std::string full = path;
   if (char *resolved = ::realpath(path.c_str(), nullptr))
   {
      full = resolved;
      std::free(resolved);
   }
   return full;
}

std::string lock_text(const SharedState &s)
{
   if (s.prevent && s.persistent)
      return "prevent+persistent";
   if (s.prevent)
      return "prevent";
   return s.persistent ? "persistent" : "none";
}

std::string disc_text(const SharedState &s, const DriveSetting &d)
{
   if (!vdrive::has_disc(s, d.kind))
      return "none";
   // An empty name in the state means the drive's own image, so its path is taken from the
   // setting.
   return s.disc.empty() ? full_path(d.image) : s.disc;
}

// A drive whose state file cannot be locked is left out of the listing and makes the exit status
// 1, but the drives after it are still shown. A disk has no tray state, so no state file is opened
// for it.
int status(const std::vector<DriveSetting> &drives)
{
   int result = 0;
   for (const DriveSetting &d : drives)
   {
      if (d.kind == DriveKind::kDisk)
      {
         std::printf("sg%d disk\n", d.number);
         continue;
      }
      Locked file(d);
      if (!file.locked())
      {
         result = kRefused;
         continue;
      }
      const SharedState s = file.read();
      std::printf("sg%d tray=%s medium=%s lock=%s disc=%s\n", d.number, s.tray_open ? "open" : "closed",
                  s.loaded ? "present" : "absent", lock_text(s).c_str(), disc_text(s, d).c_str());
   }
   return result;
}

// The disc to load as SharedState::disc names it, or nothing (said) when
// the image cannot be read.
std::optional<std::string> disc_to_load(const DriveSetting &d, const std::string &image)
{
   // Checked before anything else, so such a name never reaches the state file.
   if (image.find('\n') != std::string::npos)
   {
      refuse(d.number, "a disc image's name cannot hold a line break");
      return std::nullopt;
   }
   const std::string full = full_path(image);
   // The limit applies to the resolved path, which is the one stored; a short relative name can
   // still exceed it.
   if (full.size() > kMaxPath)
   {
      refuse(d.number, "the disc image's path is longer than " + std::to_string(kMaxPath) + " bytes");
      return std::nullopt;
   }
   // The image is opened here only to learn whether it can be read; the opened disc is dropped on
   // return and just the path goes on.
   const vdrive::OpenResult opened = vdrive::open_disc_image(full);
   if (!opened.disc)
   {
      refuse(d.number, "cannot read disc image '" + image + "': " + opened.error);
      return std::nullopt;
   }
   // The empty string is a valid answer, distinct from the empty optional that means failure. It
   // is the same form disc_text reads back as the drive's own image.
   if (d.kind == DriveKind::kImage && full == full_path(d.image))
      return std::string(); // the drive's own disc again
   return full;
}

// Runs one command as read, change and write under a single lock. The panel functions work on a
// copy of the state, and only a copy that differs is written back.
int change(const DriveSetting &d, const std::string &command, const std::string &image)
{
   if (d.kind == DriveKind::kDisk)
      return refuse(d.number, "a disk, not a CD drive: it has no tray");
   std::optional<std::string> disc;
   // The image is examined before the lock is taken, so a bad one leaves the state untouched and
   // the lock is not held during the reading. The test is for a missing value; an empty name
   // passes.
   if (command == "load" && !(disc = disc_to_load(d, image)))
      return kRefused;
   Locked file(d);
   if (!file.locked())
      return kRefused;
   const SharedState before = file.read();
   SharedState s = before;
   // Stays as it is for close, which has no refusal to report.
   PanelResult result = PanelResult::kDone;
   if (command == "eject")
      result = vdrive::panel_eject(s);
   else if (command == "close")
      vdrive::panel_close(s, d.kind);
   else if (command == "load")
      result = vdrive::panel_load(s, *disc);
   else
      result = vdrive::panel_unload(s);
   // A refused eject still leaves its event for the host.
   if (s != before && !file.write(s))
      return kRefused;
   // Comes after the write, so that what a refused command changed in the state is saved before
   // the error is reported.
   if (result == PanelResult::kLocked)
      return refuse(d.number, "the tray is locked (PREVENT ALLOW MEDIUM REMOVAL); not " +
                                 std::string(command == "eject"  ? "ejected"
                                             : command == "load" ? "loaded"
                                                                 : "unloaded"));
   return 0;
}

// Exactly one digit is accepted: "7" gives 7, while "07", "12" and an empty text give nothing.
std::optional<int> drive_number(const std::string &text)
{
   if (text.size() != 1 || text[0] < '0' || text[0] > '9')
      return std::nullopt;
   return text[0] - '0';
}

} // namespace

int main(int argc, char **argv)
{
   std::vector<std::string> args(argv + 1, argv + argc);
   if (!args.empty() && (args[0] == "--help" || args[0] == "-h"))
   {
      std::fputs(kHelp, stdout);
      return 0;
   }
   // Leading arguments with an equals sign are drive settings, and the first one without is the
   // command. They are joined with commas: 0=a.cue 1=b.cue becomes "0=a.cue,1=b.cue". An equals
   // sign in an image name after the command does no harm, as the loop has ended by then.
   std::size_t at = 0;
   std::string given;
   for (; at < args.size() && args[at].find('=') != std::string::npos; ++at)
      given += (given.empty() ? "" : ",") + args[at];
   // Drives given as arguments replace those of the environment altogether; the two are not
   // merged. This must be settled before read_settings, which gets g_drives through lookup.
   if (!given.empty())
      g_drives = given;
   else if (const char *env = std::getenv("VDRIVE"))
      g_drives = env;
   if (at == args.size())
      return usage("no command given");

   const std::string command = args[at];
   const std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
   const vdrive::Settings settings = vdrive::read_settings(lookup);
   if (command == "status")
   {
      if (!operands.empty())
         return usage("status takes no operands");
      if (settings.drives.empty())
         return usage("no drives: set VDRIVE or give N=IMAGE");
      return status(settings.drives);
   }
   const bool load = command == "load";
   // The name is checked before the operands are counted, so change() can take whatever is not
   // eject, close or load to be unload.
   if (command != "eject" && command != "close" && !load && command != "unload")
      return usage("unknown command '" + command + "'");
   if (operands.size() != (load ? 2u : 1u))
      return usage(command + (load ? " takes a drive number and an image" : " takes a drive number"));
   const std::optional<int> number = drive_number(operands[0]);
   if (!number)
      return usage("'" + operands[0] + "' is no drive number (0 to 9)");
   // The first drive with the number is used, and the image operand is passed on for load alone.
   for (const DriveSetting &d : settings.drives)
      if (d.number == *number)
         return change(d, command, load ? operands[1] : std::string());
   // The command line itself was well formed, so a drive that is not set up counts as refused,
   // status 1, and not as a usage error.
   std::fprintf(stderr, "vdrive: no drive %d is set up (VDRIVE or N=IMAGE)\n", *number);
   return kRefused;
}
