/*
 * Parses the tab-separated lines of a drive log into commands and sleeps, keeping the raw lines
 * beside them. Reading a file goes through the same parser as lines already in memory.
 */
#include "drive_log.h"

#include "files.h"

#include <cstdlib>
#include <sstream>

namespace discara_test {

std::vector<DriveCommand> DriveLog::with_opcode(const std::string &opcode) const
{
   std::vector<DriveCommand> found;
   // rfind from position 0 can match only at the start, so this is a prefix test; an empty opcode
   // selects every command.
   for (const DriveCommand &c : commands)
      if (c.cdb.rfind(opcode, 0) == 0)
         found.push_back(c);
   return found;
}

std::vector<std::string> DriveLog::cdbs() const
{
   std::vector<std::string> out;
   for (const DriveCommand &c : commands)
      out.push_back(c.cdb);
   return out;
}

DriveLog parse_drive_log(const std::vector<std::string> &lines)
{
   DriveLog log;
   log.lines = lines;
   for (const std::string &line : log.lines)
   {
      std::istringstream fields(line);
      std::string first;
      std::getline(fields, first, '\t');
      if (first == "sleep")
      {
         std::string seconds;
         std::getline(fields, seconds);
         log.sleeps.push_back(seconds);
         // A sleep before the first command has none to be counted on, so it appears only in
         // sleeps.
         if (!log.commands.empty())
            log.commands.back().sleeps_after++;
         continue;
      }
      DriveCommand c;
      c.device = first;
      std::string length;
      std::getline(fields, c.cdb, '\t');
      std::getline(fields, length, '\t');
      std::getline(fields, c.result);
      c.length = static_cast<unsigned>(std::strtoul(length.c_str(), nullptr, 10));
      log.commands.push_back(c);
   }
   return log;
}

DriveLog read_drive_log(const std::filesystem::path &path)
{
   return parse_drive_log(read_lines(path));
}

} // namespace discara_test
