// Test support for the virtual drive: settings applied with vdrive_reload,
// and commands sent the way the plug-in sends them (fopen the device, ioctl
// SG_IO on fileno).
#ifndef DISCARA_TESTS_VDRIVE_SUPPORT_H
#define DISCARA_TESTS_VDRIVE_SUPPORT_H

#include <scsi/sg.h>

#include <gtest/gtest.h>

#include "files.h"
#include "mkdisc.h"
#include "temp_dir.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace vdrive_test {

using Bytes = std::vector<std::uint8_t>;

using discara_test::make_disc;
using discara_test::slurp;
using discara_test::slurp_bytes;
using discara_test::spill;

// Clears every VDRIVE* setting, sets `settings` and reloads the drive
// (discara_test::DriveSession::attach). The drives keep their state files in
// a folder of this process (the XDG_RUNTIME_DIR setting names another).
void configure(const std::map<std::string, std::string> &settings);

struct Result
{
   int rc = 0;
   int error = 0; // errno when rc is -1
   sg_io_hdr_t header{};
   Bytes data; // the whole data buffer
   std::array<std::uint8_t, 32> sense{};
   std::uint8_t key() const { return sense[2] & 0x0F; }
   std::uint8_t asc() const { return sense[12]; }
   std::uint8_t ascq() const { return sense[13]; }
   std::size_t transferred() const { return header.dxfer_len - static_cast<std::size_t>(header.resid); }
   bool good() const { return rc == 0 && header.info == 0 && header.status == 0; }
};

class Device
{
public:
   explicit Device(int number);
   ~Device();
   Device(const Device &) = delete;
   Device &operator=(const Device &) = delete;
   bool is_open() const { return fp_ != nullptr; }
   int fd() const;

   // Data-in command with a buffer of `length` bytes (filled with 0xEE first).
   Result in(Bytes cdb, std::size_t length);
   // Command without data.
   Result none(Bytes cdb);
   // Data-out command.
   Result out(Bytes cdb, Bytes data);
   Result send(Bytes cdb, int direction, Bytes buffer, unsigned char mx_sb_len = 32);

private:
   std::FILE *fp_ = nullptr;
};

// The commands about the tray and its lock.
inline const Bytes kTestUnitReady{0, 0, 0, 0, 0, 0};
inline const Bytes kEject{0x1B, 0, 0, 0, 0x02, 0};
inline const Bytes kLoad{0x1B, 0, 0, 0, 0x03, 0};
inline const Bytes kStop{0x1B, 0, 0, 0, 0x00, 0};
inline const Bytes kAllow{0x1E, 0, 0, 0, 0x00, 0};
inline const Bytes kPrevent{0x1E, 0, 0, 0, 0x01, 0};
inline const Bytes kPersistentAllow{0x1E, 0, 0, 0, 0x02, 0};
inline const Bytes kPersistentPrevent{0x1E, 0, 0, 0, 0x03, 0};

Bytes full_toc_cdb(std::uint16_t allocation = 2352);
// MODE SENSE(10) of `page_byte` (page control in its top two bits), and
// MODE SELECT(10) of `length` bytes with the page format bit set.
Bytes mode_sense10_cdb(std::uint8_t page_byte, std::uint16_t allocation);
Bytes mode_select10_cdb(std::uint16_t length);
Bytes read_cd_msf_cdb(std::uint32_t start_lba, std::uint32_t end_lba);
std::uint16_t be16(const Bytes &b, std::size_t at);
std::uint32_t be32(const Bytes &b, std::size_t at);

// Expects CHECK CONDITION with the sense key, ASC and ASCQ given.
void expect_check(const Result &r, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

// How a separate program (ls, with the drive preloaded) fared when the
// drive loaded `drives` and it looked for /dev/sg`number`: for images that
// could hold the drive, such as a FIFO, which must not hang the test. It is
// given a generous while and then killed; the report's own files go in `dir`.
struct LoadReport
{
   bool ended = false;   // within the time given
   bool present = false; // ls found the device
   std::string err;      // its standard error, the drive's messages included
};
LoadReport load_in_another_program(const std::string &drives, int number, const discara_test::TempDir &dir);

// Fixture: every test starts from no settings and leaves none behind.
class VdriveTest : public ::testing::Test
{
protected:
   void TearDown() override { configure({}); }
   discara_test::TempDir dir_{"vdrive"};
};

} // namespace vdrive_test

#endif
