// One emulated drive: its state (tray, medium, lock, mode pages, sense) and
// the MMC commands it answers.
#ifndef DISCARA_VDRIVE_MMC_DRIVE_H
#define DISCARA_VDRIVE_MMC_DRIVE_H

#include "disc_image.h"
#include "mmc_commands.h"
#include "settings.h"
#include "state_file.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vdrive {

struct Request
{
   Cdb cdb;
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
   // `setting` is the drive's VDRIVE entry, which names its state file;
   // `number` its N of /dev/sgN; `id` what INQUIRY reports.
   Drive(int number, DriveKind kind, std::unique_ptr<Disc> disc, const std::string &setting,
         const std::string &image, const Identification &id);

   // `seen` is the medium change count the caller's open handle has seen:
   // behind the drive's count, the command gets UNIT ATTENTION 06/28/00.
   Response execute(const Request &request, std::uint32_t &seen);
   // The medium change count now, for a handle being opened.
   std::uint32_t generation();
   // Back to the image's defaults, also in the state file.
   void reset();
   bool loaded() const { return shared_.loaded; }
   // How long the read of frames [first, end) takes an ordinary drive, from
   // where its head is, at the speed set, spun up first after a rest; moves
   // the head past them.
   std::chrono::nanoseconds read_time(std::int64_t first, std::int64_t end);
   // The read speed in kB/s: SET CD SPEED's, within the drive's range.
   std::uint16_t current_read_speed() const;
   static constexpr std::uint16_t kMaxReadSpeed = 48 * 176; // 48x; 1x is 176.4 kB/s, rounded by MMC
   bool is_disk() const { return kind_ == DriveKind::kDisk; }

private:
   // The command table names the handlers below.
   friend const mmc::CommandEntry *mmc::find_command(std::uint8_t opcode);

   // The command's answer from shared_ as it stands.
   Response answer(const Request &r, std::uint32_t &seen);
   Response dispatch(const Request &r);
   Response not_ready() const;
   SharedState defaults() const;
   // Takes the lock and reads the state (the lock stays held).
   void load_shared();
   // The state without the lock, when the state file can tell it so;
   // `for_reads` for the reads of the disc's frames.
   bool peek_shared(bool for_reads);
   // Puts the disc shared_ names into the drive, when another is there.
   void follow_disc();
   void change_medium(bool loaded, MediaEvent event);
   // Where an audio play stands now; ends a play that reached its end.
   std::int32_t play_position();
   void stop_play(std::int32_t at);

   // The commands about the drive itself (mmc_drive.cpp).
   Response test_unit_ready(const Request &r);
   Response inquiry(const Request &r);
   Response vital_product_data(const Request &r);
   Response request_sense(const Request &r);
   Response start_stop(const Request &r);
   Response prevent_allow(const Request &r);
   Response event_status(const Request &r);
   Response mechanism_status(const Request &r);
   // The disc's contents (mmc_disc.cpp).
   Response read_toc(const Request &r);
   Response read_track_information(const Request &r);
   Response read_disc_information(const Request &r);
   Response read_capacity(const Request &r);
   Response read_10(const Request &r);
   Response read_12(const Request &r);
   Response read_cd_msf(const Request &r);
   Response read_cd(const Request &r);
   Response read_raw_frames(const Request &r, std::int64_t start, std::int64_t count);
   Response read_user_data(const Request &r, std::int64_t start, std::int64_t count);
   Response read_header(const Request &r);
   Response read_format_capacities(const Request &r);
   Response synchronize_cache(const Request &r);
   // Mode pages and features (mmc_pages.cpp).
   Response mode_sense(const Request &r);
   Response mode_select(const Request &r);
   Response get_configuration(const Request &r);
   // Audio play and the pick-up (mmc_audio.cpp).
   Response read_sub_channel(const Request &r);
   Response play_audio_10(const Request &r);
   Response play_audio_12(const Request &r);
   Response play_audio_msf(const Request &r);
   // PLAY AUDIO(10) and (12): `from` FFFFFFFFh is where the pick-up is.
   Response play_from(std::uint32_t from, std::int64_t length);
   Response play_audio(std::int64_t start, std::int64_t end);
   Response pause_resume(const Request &r);
   Response stop_play_scan(const Request &r);
   Response seek(const Request &r);
   Response rezero_unit(const Request &r);
   // The mechanism (mmc_timing.cpp).
   Response set_cd_speed(const Request &r);

   int number_;
   DriveKind kind_;
   Identification id_;
   std::unique_ptr<Disc> disc_;
   std::string image_;   // the setting's image, empty for a drive set up empty
   std::string disc_in_; // which disc disc_ is, as SharedState::disc names it
   StateFile file_;
   bool file_usable_ = true;
   SharedState shared_;
   bool read_cache_disabled_ = false; // RCD of the Caching page
   // Changeable fields of the other mode pages, as MODE SELECT left them.
   std::uint8_t error_recovery_ = 0x00; // Read Error Recovery byte 2
   std::uint8_t retry_count_ = 0x05;
   std::uint8_t inactivity_ = 0x00;    // CD Device Parameters, low nibble of byte 3
   std::uint8_t audio_control_ = 0x04; // CD Audio Control byte 2: IMMED set, SOTC
   std::array<std::uint8_t, 8> ports_{0x01, 0xFF, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00};
   Sense pending_; // what REQUEST SENSE reports next
   // The mechanism, for VDRIVE_TIMING=drive.
   std::uint16_t read_speed_ = 0xFFFF; // as SET CD SPEED asked: the most the drive can
   std::int64_t head_ = 0;             // the frame under the head
   std::optional<std::chrono::steady_clock::time_point> last_read_; // none: at rest
};

} // namespace vdrive

#endif
