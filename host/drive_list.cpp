// The drives come from the plug-in's own discovery (cdrom_get_available_drives),
// so the list holds what the player would find. Discovery opens every
// /dev/sgN and asks it INQUIRY, and so silently passes over a node this
// user may not open: those are found again from /dev and described from
// sysfs, which anyone may read.

#include "drive_list.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cd_units.h"
#include "cdrom.h"
#include "exit_status.h"
#include "string_list.h"

namespace kovra_host {
namespace {

constexpr std::string_view kDevicePrefix = "sg";
// The player opens its drive for reading and writing ("r+b"): SG_IO sends
// commands, which the sg driver wants a writable descriptor for.
constexpr int kPlayerAccess = R_OK | W_OK;
// SCSI peripheral device type of CD and DVD drives (MMC).
constexpr int kCdDeviceType = 5;

struct ListFree
{
   void operator()(string_list *list) const { string_list_free(list); }
};
using List = std::unique_ptr<string_list, ListFree>;

struct DirClose
{
   void operator()(DIR *dir) const { ::closedir(dir); }
};

struct FileClose
{
   void operator()(std::FILE *file) const { std::fclose(file); }
};

// The drive's blank-padded fields with each run of blanks made one.
std::string collapsed(std::string_view label)
{
   std::string out;
   for (const char c : label)
      if (c != ' ' || (!out.empty() && out.back() != ' '))
         out += c;
   while (!out.empty() && (out.back() == ' ' || out.back() == '\n'))
      out.pop_back();
   return out;
}

std::optional<int> sg_number(std::string_view name)
{
   if (!name.starts_with(kDevicePrefix) || name.size() == kDevicePrefix.size())
      return std::nullopt;
   int number = 0;
   const char *end = name.data() + name.size();
   const auto [ptr, ec] = std::from_chars(name.data() + kDevicePrefix.size(), end, number);
   if (ec != std::errc() || ptr != end)
      return std::nullopt;
   return number;
}

std::string device_path(int number)
{
   return "/dev/sg" + std::to_string(number);
}

// The numbers N of every /dev/sgN.
std::vector<int> device_numbers()
{
   std::vector<int> numbers;
   std::unique_ptr<DIR, DirClose> dev(::opendir("/dev"));
   if (!dev)
      return numbers;
   while (const dirent *entry = ::readdir(dev.get()))
      if (const auto number = sg_number(entry->d_name))
         numbers.push_back(*number);
   std::sort(numbers.begin(), numbers.end());
   return numbers;
}

// The first line of a sysfs attribute of /dev/sgN's device, blanks made one.
std::optional<std::string> sysfs_attribute(int number, const char *name)
{
   const std::string path = "/sys/class/scsi_generic/sg" + std::to_string(number) + "/device/" + name;
   std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "r"));
   if (!file)
      return std::nullopt;
   char line[256] = {};
   if (!std::fgets(line, sizeof line, file.get()))
      return std::nullopt;
   return collapsed(line);
}

std::string group_name(gid_t gid)
{
   const group *g = ::getgrgid(gid);
   return g ? g->gr_name : std::to_string(gid);
}

// Whether the group lists this user, who would then have it from the next
// login on.
bool listed_in_group(gid_t gid)
{
   const passwd *me = ::getpwuid(::getuid());
   const group *g = ::getgrgid(gid);
   if (!me || !g)
      return false;
   for (char **member = g->gr_mem; *member; ++member)
      if (std::strcmp(*member, me->pw_name) == 0)
         return true;
   return me->pw_gid == gid;
}

// Nothing when this user may open the device as the player does, else what
// stands in the way and the way round it.
std::optional<std::string> access_problem(int number)
{
   const std::string path = device_path(number);
   if (::access(path.c_str(), kPlayerAccess) == 0)
      return std::nullopt;
   const std::string what = ::access(path.c_str(), R_OK) != 0 ? "not readable by you"
                                                              : "not writable by you (the player sends it "
                                                                "commands)";
   struct stat st;
   if (::stat(path.c_str(), &st) != 0)
      return what;
   const std::string group = group_name(st.st_gid);
   // Only a group that may read and write it lets its members in.
   if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
      return what + "; only its owner may open it";
   if (listed_in_group(st.st_gid))
      return what + "; you were added to the group " + group + " after you logged in: log in again";
   return what + "; add yourself to the group " + group + " ('sudo usermod -aG " + group +
          " $USER') and log in again";
}

struct Drive
{
   int number;
   std::string label;
};

// What discovery finds, and the nodes it could not open that sysfs says
// are CD drives (or does not say what they are).
std::vector<Drive> find_drives()
{
   std::map<int, std::string> found;
   if (List drives{cdrom_get_available_drives()})
      for (size_t i = 0; i < drives->count; ++i)
         found[drives->items[i].attribute - '0'] = collapsed(drives->items[i].text);

   for (const int number : device_numbers())
   {
      if (found.count(number) || !access_problem(number))
         continue;
      const auto type = sysfs_attribute(number, "type");
      if (type && *type != std::to_string(kCdDeviceType))
         continue;
      const std::string label = collapsed(sysfs_attribute(number, "vendor").value_or("") + " " +
                                          sysfs_attribute(number, "model").value_or(""));
      found[number] = label.empty() ? "a SCSI device" : label;
   }

   std::vector<Drive> drives;
   for (const auto &[number, label] : found)
      drives.push_back({number, label});
   return drives;
}

} // namespace

int list_drives(std::FILE *out)
{
   const std::vector<Drive> drives = find_drives();
   if (drives.empty())
      std::fprintf(out, "No CD drive: no /dev/sgN answers as one.\n");
   for (const Drive &drive : drives)
   {
      const std::string path = device_path(drive.number);
      if (const auto problem = access_problem(drive.number))
         std::fprintf(out, "%s: %s: %s\n", path.c_str(), drive.label.c_str(), problem->c_str());
      else if (drive.number <= 9)
      {
         char cue[cd_units::kScheme.size() + cd_units::kCueNameLength + 1];
         cd_units::format_cue_path(cue, static_cast<char>('0' + drive.number));
         std::fprintf(out, "%s: %s: play it as %s\n", path.c_str(), drive.label.c_str(), cue);
      }
      else
         std::fprintf(out, "%s: %s: the player reaches drives 0 to 9 only\n", path.c_str(),
                      drive.label.c_str());
   }
   return std::fflush(out) == 0 ? kExitOk : kExitFailed;
}

} // namespace kovra_host
