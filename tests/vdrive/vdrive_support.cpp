#include "vdrive_support.h"

#include "child_process.h"
#include "drive_session.h"
#include "vdrive_preload.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace vdrive_test {

void configure(const std::map<std::string, std::string> &settings)
{
   // One session for the whole program: the environment it found comes back
   // when the program ends.
   static discara_test::DriveSession session;
   session.attach(settings);
}

LoadReport load_in_another_program(const std::string &drives, int number, const discara_test::TempDir &dir)
{
   std::map<std::string, std::string> environment = discara_test::vdrive_preload(drives);
   for (const char *name :
        {"VDRIVE_LOG", "VDRIVE_FAULTS", "VDRIVE_REPLY", "VDRIVE_NOSLEEP", "VDRIVE_INQUIRY"})
      environment[name] = "";
   const std::string err = dir.at("load.err");
   discara_test::ChildProcess ls("/bin/ls", {"/dev/sg" + std::to_string(number)}, environment, "", err);
   EXPECT_TRUE(ls.started()) << ls.error();
   const std::optional<int> status = ls.wait(std::chrono::seconds(20));
   ls.stop();
   return {status.has_value(), status == 0, slurp(err)};
}

Device::Device(int number)
{
   const std::string path = "/dev/sg" + std::to_string(number);
   fp_ = std::fopen(path.c_str(), "r+b");
}

Device::~Device()
{
   if (fp_)
      std::fclose(fp_);
}

int Device::fd() const
{
   return fp_ ? fileno(fp_) : -1;
}

Result Device::send(Bytes cdb, int direction, Bytes buffer, unsigned char mx_sb_len)
{
   Result r;
   r.data = std::move(buffer);
   // The 0xEE fill shows which sense bytes were never written.
   r.sense.fill(0xEE);
   sg_io_hdr_t &h = r.header;
   h.interface_id = 'S';
   h.dxfer_direction = direction;
   h.cmd_len = static_cast<unsigned char>(cdb.size());
   h.mx_sb_len = mx_sb_len;
   h.dxfer_len = static_cast<unsigned>(r.data.size());
   h.dxferp = r.data.empty() ? nullptr : r.data.data();
   // Points into the parameter, which is gone after the return, so callers must not follow the
   // returned header's cmdp.
   h.cmdp = cdb.data();
   h.sbp = r.sense.data();
   h.timeout = 5000;
   // Keeps an older errno from being recorded as this command's error.
   errno = 0;
   r.rc = ioctl(fd(), SG_IO, &h);
   r.error = errno;
   return r;
}

Result Device::in(Bytes cdb, std::size_t length)
{
   return send(std::move(cdb), SG_DXFER_FROM_DEV, Bytes(length, 0xEE));
}
Result Device::none(Bytes cdb)
{
   return send(std::move(cdb), SG_DXFER_NONE, {});
}
Result Device::out(Bytes cdb, Bytes data)
{
   return send(std::move(cdb), SG_DXFER_TO_DEV, std::move(data));
}

Bytes full_toc_cdb(std::uint16_t allocation)
{
   return {0x43,
           0x02,
           0x02,
           0,
           0,
           0,
           0x01,
           static_cast<std::uint8_t>(allocation >> 8),
           static_cast<std::uint8_t>(allocation),
           0};
}

Bytes mode_sense10_cdb(std::uint8_t page_byte, std::uint16_t allocation)
{
   return {0x5A,
           0,
           page_byte,
           0,
           0,
           0,
           0,
           static_cast<std::uint8_t>(allocation >> 8),
           static_cast<std::uint8_t>(allocation),
           0};
}

Bytes mode_select10_cdb(std::uint16_t length)
{
   return {
      0x55, 0x10, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
      0};
}

Bytes read_cd_msf_cdb(std::uint32_t start_lba, std::uint32_t end_lba)
{
   // Binary minute, second, frame at 75 frames a second, after the 150-frame offset: LBA 10000
   // becomes frame 10150, giving 2, 15, 25.
   const auto msf = [](std::uint32_t lba, Bytes &b) {
      const std::uint32_t f = lba + 150;
      b.push_back(static_cast<std::uint8_t>(f / 4500));
      b.push_back(static_cast<std::uint8_t>(f / 75 % 60));
      b.push_back(static_cast<std::uint8_t>(f % 75));
   };
   Bytes cdb{0xB9, 0x00, 0x00};
   msf(start_lba, cdb);
   msf(end_lba, cdb);
   cdb.insert(cdb.end(), {0xF8, 0x00, 0x00});
   return cdb;
}

std::uint16_t be16(const Bytes &b, std::size_t at)
{
   // at() throws on a buffer too short for the field.
   return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
std::uint32_t be32(const Bytes &b, std::size_t at)
{
   // Widened first, so a top byte of 0x80 or more is not shifted into an int's sign bit.
   return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
          (std::uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

void expect_check(const Result &r, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
   // The ioctl itself succeeds; the failure is in the header, where masked_status is status
   // shifted right by one.
   EXPECT_EQ(r.rc, 0);
   EXPECT_EQ(r.header.status, 0x02);
   EXPECT_EQ(r.header.masked_status, 0x01);
   EXPECT_EQ(r.header.driver_status, 0x08);
   EXPECT_EQ(r.header.info & SG_INFO_CHECK, SG_INFO_CHECK);
   EXPECT_EQ(r.sense[0], 0x70);
   EXPECT_EQ(r.sense[7], 0x0A);
   EXPECT_EQ(r.key(), key);
   EXPECT_EQ(r.asc(), asc);
   EXPECT_EQ(r.ascq(), ascq);
}

} // namespace vdrive_test
