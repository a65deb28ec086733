// Drive state and the commands about the drive itself: readiness, sense,
// identification, the tray and its lock, events and the mechanism; and the
// dispatch of every command through the command table.
#include "mmc_drive.h"

#include "mmc_commands.h"
#include "mmc_reply.h"

#include <unistd.h>

#include <string>

namespace vdrive {

using namespace mmc;

namespace {

constexpr std::uint8_t kCdDrive = 0x05;
constexpr std::uint8_t kDisk = 0x00;

std::string serial_number(int number)
{
   std::string serial = "VD" + std::to_string(number);
   serial.insert(2, 10 - serial.size(), '0');
   return serial; // "VD00000001" for /dev/sg1
}

} // namespace

Drive::Drive(int number, DriveKind kind, std::unique_ptr<Disc> disc, const std::string &setting,
             const std::string &image, const Identification &id)
   : number_(number),
     kind_(kind),
     id_(id),
     disc_(std::move(disc)),
     image_(kind == DriveKind::kImage ? image : ""),
     file_(setting, image_identity(image))
{
   shared_ = defaults();
}

SharedState Drive::defaults() const
{
   SharedState s;
   s.loaded = kind_ == DriveKind::kImage;
   return s;
}

void Drive::follow_disc()
{
   if (shared_.disc == disc_in_)
      return;
   disc_in_ = shared_.disc;
   disc_.reset();
   const std::string path = shared_.disc.empty()                   ? image_
                            : shared_.disc == SharedState::kNoDisc ? std::string()
                                                                   : shared_.disc;
   if (path.empty())
      return;
   OpenResult opened = open_disc_image(path);
   if (!opened.disc)
   {
      // Gone or changed since it was put in: the drive finds no medium.
      const std::string line = "vdrive: drive " + std::to_string(number_) + ": cannot read disc image '" +
                               path + "': " + opened.error + "; no medium\n";
      [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
   }
   disc_ = std::move(opened.disc);
}

void Drive::load_shared()
{
   if (!file_usable_ || kind_ == DriveKind::kDisk)
      return;
   if (!file_.lock())
   {
      file_usable_ = false;
      return;
   }
   if (const auto s = file_.read())
   {
      shared_ = *s;
      follow_disc();
      // A state file cannot put a disc into a drive that has none.
      shared_.loaded = shared_.loaded && disc_ != nullptr;
   }
   else
   {
      // Handles of this process have nothing to hear of.
      const std::uint32_t generation = shared_.generation;
      shared_ = defaults();
      shared_.generation = generation;
      follow_disc();
      shared_.loaded = shared_.loaded && disc_ != nullptr;
      // A write that fails is said once; the state is the defaults either way.
      static_cast<void>(file_.write(shared_));
   }
}

std::uint32_t Drive::generation()
{
   load_shared();
   file_.unlock();
   return shared_.generation;
}

void Drive::reset()
{
   const std::uint32_t generation = this->generation();
   shared_ = defaults();
   // The count goes on: open files of this process have nothing to hear of.
   shared_.generation = generation;
   follow_disc();
   shared_.loaded = shared_.loaded && disc_ != nullptr;
   if (file_usable_ && kind_ != DriveKind::kDisk && file_.lock())
   {
      static_cast<void>(file_.write(shared_));
      file_.unlock();
   }
   pending_ = {};
}

Response Drive::not_ready() const
{
   return fail(shared_.tray_open ? sense::kNoMediumTrayOpen : sense::kNoMediumTrayClosed);
}

void Drive::change_medium(bool loaded, MediaEvent event)
{
   shared_.loaded = loaded;
   shared_.media_event = event;
   // Every other initiator hears of a medium that became ready.
   if (loaded)
      ++shared_.generation;
   stop_play(0);
}

Response Drive::execute(const Request &r, std::uint32_t &seen)
{
   // A command that leaves the shared state as it is answers from the state
   // as it stands, without the lock, when that can be told without it.
   const CommandEntry *command = find_command(r.cdb[0]);
   if (command && !command->changes_state && peek_shared(command->frames != nullptr))
   {
      const SharedState before = shared_;
      const std::uint32_t seen_before = seen;
      const Sense pending_before = pending_;
      Response response = answer(r, seen);
      if (shared_ == before)
         return response;
      // It changed the state after all: undone, and run again under the lock.
      shared_ = before;
      seen = seen_before;
      pending_ = pending_before;
   }

   load_shared();
   const SharedState before = shared_;
   const std::uint32_t seen_before = seen;
   Response response = answer(r, seen);
   if (file_usable_ && kind_ != DriveKind::kDisk)
   {
      if (shared_ != before && !file_.write(shared_))
      {
         // The change did not reach the state file (a full disk), so it
         // did not happen: the next command here, and every other process,
         // reads the state as it was. A real drive whose mechanism could
         // not carry out the command fails it with a hardware error.
         shared_ = before;
         seen = seen_before;
         response = fail(sense::kInternalTargetFailure);
         pending_ = response.sense;
      }
      file_.unlock();
   }
   return response;
}

bool Drive::peek_shared(bool for_reads)
{
   if (!file_usable_ || kind_ == DriveKind::kDisk)
      return false;
   const auto s = for_reads ? file_.peek_for_reads() : file_.peek();
   if (!s)
      return false;
   shared_ = *s;
   follow_disc();
   shared_.loaded = shared_.loaded && disc_ != nullptr;
   return true;
}

Response Drive::answer(const Request &r, std::uint32_t &seen)
{
   const std::uint32_t generation = shared_.generation;
   const std::uint8_t opcode = r.cdb[0];
   const CommandEntry *command = find_command(opcode);
   Response response;
   if (seen != shared_.generation && !(command && command->passes_unit_attention))
   {
      seen = shared_.generation;
      if (opcode == op::kRequestSense)
      {
         pending_ = sense::kMediumChanged;
         response = request_sense(r);
      }
      else
      {
         response = fail(sense::kMediumChanged);
         pending_ = response.sense;
      }
   }
   else if (opcode == op::kRequestSense)
   {
      response = request_sense(r);
   }
   else if (opcode == op::kInquiry)
   {
      // INQUIRY leaves a pending condition for the command that asks for it.
      response = inquiry(r);
      if (!response.sense.ok())
         pending_ = response.sense;
   }
   else
   {
      response = dispatch(r);
      pending_ = response.sense;
   }
   // The initiator that changed the medium knows it.
   if (shared_.generation != generation)
      seen = shared_.generation;
   return response;
}

Response Drive::dispatch(const Request &r)
{
   const std::uint8_t opcode = r.cdb[0];
   // A disk answers TEST UNIT READY and nothing else a CD drive does.
   if (kind_ == DriveKind::kDisk)
      return opcode == op::kTestUnitReady ? Response{} : fail(sense::kInvalidOpcode);
   const CommandEntry *command = find_command(opcode);
   if (!command)
      return fail(sense::kInvalidOpcode);
   if (command->needs_medium && !shared_.loaded)
      return not_ready();
   return (this->*command->handler)(r);
}

Response Drive::test_unit_ready(const Request &)
{
   return {}; // ready: the table answers for a drive without a medium
}

Response Drive::inquiry(const Request &r)
{
   const Identification &id = id_;
   if ((r.cdb[1] & 0x02) != 0)
      return fail(sense::kInvalidField); // the obsolete CmdDt
   if ((r.cdb[1] & 0x01) != 0)
      return vital_product_data(r);
   if (r.cdb[2] != 0)
      return fail(sense::kInvalidField);
   const std::size_t allocation = be16(r.cdb, 3);
   Bytes b;
   b.u8(kind_ == DriveKind::kDisk ? kDisk : kCdDrive)
      .u8(0x80) // removable medium
      .u8(0x05) // SPC-3
      .u8(0x02) // response data format 2
      .u8(31)   // additional length: 36 bytes in all
      .u8(0)
      .u8(0)
      .u8(0);
   b.raw({reinterpret_cast<const std::uint8_t *>(id.vendor.data()), id.vendor.size()});
   b.raw({reinterpret_cast<const std::uint8_t *>(id.product.data()), id.product.size()});
   b.raw({reinterpret_cast<const std::uint8_t *>(id.revision.data()), id.revision.size()});
   return deliver(b.view(), allocation, r.data_in);
}

Response Drive::vital_product_data(const Request &r)
{
   const Identification &id = id_;
   const std::uint8_t type = kind_ == DriveKind::kDisk ? kDisk : kCdDrive;
   const std::string serial = serial_number(number_);
   const auto text = [](std::string_view s) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
   };
   Bytes b;
   b.u8(type).u8(r.cdb[2]).u16(0);
   switch (r.cdb[2])
   {
   case 0x00: // supported pages
      b.u8(0x00).u8(0x80).u8(0x83);
      break;
   case 0x80: // unit serial number
      b.raw(text(serial));
      break;
   case 0x83:
   { // device identification: one T10 vendor ID designator of the logical unit
      const std::size_t length = id.vendor.size() + id.product.size() + serial.size();
      b.u8(0x02)   // ASCII
         .u8(0x01) // associated with the logical unit, T10 vendor ID based
         .u8(0)
         .u8(static_cast<unsigned>(length));
      b.raw(text({id.vendor.data(), id.vendor.size()}));
      b.raw(text({id.product.data(), id.product.size()}));
      b.raw(text(serial));
      break;
   }
   default:
      return fail(sense::kInvalidField);
   }
   b.put16(2, static_cast<unsigned>(b.size() - 4));
   return deliver(b.view(), be16(r.cdb, 3), r.data_in);
}

Response Drive::request_sense(const Request &r)
{
   // Without a pending condition the drive reports its present state.
   Sense s = pending_;
   if (s.ok() && kind_ != DriveKind::kDisk && !shared_.loaded)
      s = not_ready().sense;
   pending_ = {};
   Bytes b;
   b.u8(0x70).u8(0).u8(s.key).zeros(4).u8(0x0A).zeros(4).u8(s.asc).u8(s.ascq).zeros(4);
   return deliver(b.view(), r.cdb[4], r.data_in);
}

Response Drive::start_stop(const Request &r)
{
   const std::uint8_t b4 = r.cdb[4];
   if ((b4 >> 4) != 0)
      return {}; // a power condition: no tray or spindle change
   const bool load_eject = b4 & 0x02;
   const bool start = b4 & 0x01;
   const bool locked = shared_.prevent || shared_.persistent;
   if (!start && !(load_eject && locked))
      stop_play(play_position()); // stopping the spindle ends a play
   if (!load_eject)
      return {}; // spin up or down: nothing else the host can see
   if (start)
   {
      if (shared_.tray_open)
      {
         shared_.tray_open = false;
         if (disc_)
            change_medium(true, MediaEvent::kNewMedia);
      }
      return {};
   }
   if (locked)
   {
      // As when the eject button is pressed on a locked drive: the host hears of it.
      shared_.media_event = MediaEvent::kEjectRequest;
      return fail(sense::kRemovalPrevented);
   }
   if (!shared_.tray_open)
   {
      shared_.tray_open = true;
      if (shared_.loaded)
         change_medium(false, MediaEvent::kMediaRemoval);
   }
   return {};
}

Response Drive::prevent_allow(const Request &r)
{
   const bool prevent = r.cdb[4] & 0x01;
   const bool persistent = r.cdb[4] & 0x02;
   if (persistent)
   {
      shared_.persistent = prevent;
   }
   else
   {
      shared_.prevent = prevent;
   }
   return {};
}

Response Drive::event_status(const Request &r)
{
   constexpr std::uint8_t kOperationalClass = 1;
   constexpr std::uint8_t kMediaClass = 4;
   constexpr std::uint8_t kSupported = (1u << kOperationalClass) | (1u << kMediaClass);
   if ((r.cdb[1] & 0x01) == 0)
      return fail(sense::kInvalidField); // asynchronous notification is not offered
   const std::uint8_t requested = r.cdb[4] & kSupported;
   Bytes b;
   b.u16(0).u8(0).u8(kSupported);
   // The media class when it has an event waiting, else the first class asked for.
   const bool media = (requested & (1u << kMediaClass)) &&
                      (shared_.media_event != MediaEvent::kNone || !(requested & (1u << kOperationalClass)));
   if (media)
   {
      b.data_at(2) = kMediaClass;
      b.u8(static_cast<unsigned>(shared_.media_event))
         .u8((shared_.loaded ? 0x02 : 0x00) | (shared_.tray_open ? 0x01 : 0x00))
         .u8(0)
         .u8(0);
      shared_.media_event = MediaEvent::kNone;
   }
   else if (requested & (1u << kOperationalClass))
   {
      b.data_at(2) = kOperationalClass;
      b.u8(0)                                  // no change
         .u8(shared_.persistent ? 0x80 : 0x00) // available
         .u16(0);
   }
   else
   {
      b.data_at(2) = 0x80; // no event available of the classes asked for
   }
   b.put16(0, static_cast<unsigned>(b.size() - 2));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::mechanism_status(const Request &r)
{
   const bool playing = shared_.loaded && play_position() >= 0 && shared_.audio == AudioState::kPlaying;
   const std::int32_t lba = shared_.loaded ? play_position() : 0;
   Bytes b;
   b.u8(0) // no fault, no changer
      .u8((playing ? 0x20 : 0x00) | (shared_.tray_open ? 0x10 : 0x00))
      .u8((static_cast<std::uint32_t>(lba) >> 16) & 0xFF)
      .u8((static_cast<std::uint32_t>(lba) >> 8) & 0xFF)
      .u8(static_cast<std::uint32_t>(lba) & 0xFF)
      .u8(0)   // no slots
      .u16(0); // no slot table
   return deliver(b.view(), be16(r.cdb, 8), r.data_in);
}

} // namespace vdrive
