// One emulated drive: its state (tray, medium, lock, mode pages, sense) and
// the MMC commands it answers.
#ifndef DISCARA_VDRIVE_MMC_DRIVE_H
#define DISCARA_VDRIVE_MMC_DRIVE_H

#include "disc_image.h"
#include "settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vdrive {

inline constexpr std::size_t kCdbCapacity = 16;

struct Request
{
   // The command as the device receives it: padded with zeros to 16 bytes.
   std::span<const std::uint8_t, kCdbCapacity> cdb;
   std::span<const std::uint8_t> data_out; // what the host sends (direction to device)
   std::span<std::uint8_t> data_in;        // room for what the drive returns
};

struct Response
{
   Sense sense;             // all zero: GOOD status
   std::size_t data_in = 0; // bytes written to Request::data_in
};

class Drive
{
public:
   Drive(DriveKind kind, std::unique_ptr<Disc> disc);

   Response execute(const Request &request, const Identification &id);
   bool loaded() const { return loaded_; }
   bool is_disk() const { return kind_ == DriveKind::kDisk; }

private:
   Response dispatch(const Request &r);
   Response not_ready() const;

   Response inquiry(const Request &r, const Identification &id);
   Response request_sense(const Request &r);
   Response start_stop(const Request &r);
   Response prevent_allow(const Request &r);
   Response read_toc(const Request &r);
   Response read_track_information(const Request &r);
   Response read_disc_information(const Request &r);
   Response read_capacity(const Request &r);
   Response read_cd(const Request &r, std::int64_t start, std::int64_t count);
   Response read10(const Request &r);
   Response mode_sense(const Request &r);
   Response mode_select(const Request &r);
   Response get_configuration(const Request &r);

   DriveKind kind_;
   std::unique_ptr<Disc> disc_;
   bool tray_open_ = false;
   bool loaded_ = false;              // a disc sits in the closed tray
   bool prevent_ = false;             // PREVENT ALLOW MEDIUM REMOVAL, plain
   bool persistent_ = false;          // and persistent prevention
   bool read_cache_disabled_ = false; // RCD of the Caching page
   Sense pending_;                    // what REQUEST SENSE reports next
};

} // namespace vdrive

#endif
