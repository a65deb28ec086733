#ifndef DISCARA_TESTS_DRIVE_LOG_H
#define DISCARA_TESTS_DRIVE_LOG_H

// The virtual drive's VDRIVE_LOG file, read back: one line per SG_IO
// request (device, CDB in hex, transfer length, result) and one per sleep.

#include <filesystem>
#include <string>
#include <vector>

namespace discara_test {

// One SG_IO request as the drive logged it.
struct DriveCommand
{
   std::string device; // "sg1"
   std::string cdb;    // upper-case hex, no blanks
   unsigned length = 0;
   std::string result;        // "ok", "check KK/AA/QQ" or "errno NAME"
   unsigned sleeps_after = 0; // the sleeps logged after it, before the next request

   [[nodiscard]] bool ok() const { return result == "ok"; }
};

// Contents of the drive log: commands and sleeps in order.
struct DriveLog
{
   std::vector<DriveCommand> commands;
   std::vector<std::string> sleeps; // "1.000000000", every one
   std::vector<std::string> lines;  // every line, for order checks

   // The commands whose CDB starts with the hex text opcode.
   [[nodiscard]] std::vector<DriveCommand> with_opcode(const std::string &opcode) const;
   [[nodiscard]] std::vector<std::string> cdbs() const;
};

// Lines of the log (a whole file, or the part a test read since its last
// look).
DriveLog parse_drive_log(const std::vector<std::string> &lines);
// The log at path; empty when there is none.
DriveLog read_drive_log(const std::filesystem::path &path);

} // namespace discara_test

#endif
