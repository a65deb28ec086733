// Drive state and the commands about the drive itself: readiness, sense,
// identification, the tray and its lock; and the dispatch of every command.
#include "mmc_drive.h"

#include "mmc_reply.h"

namespace vdrive {

using namespace mmc;

namespace {

// Peripheral device types, sent as the first byte of the INQUIRY data.
constexpr std::uint8_t kCdDrive = 0x05;
constexpr std::uint8_t kDisk = 0x00;

} // namespace

// loaded_ tests the member disc_, which is declared earlier and so already holds the disc; the
// parameter has been moved from by then. A drive thus starts with its tray closed.
Drive::Drive(DriveKind kind, std::unique_ptr<Disc> disc)
   : kind_(kind), disc_(std::move(disc)), loaded_(disc_ != nullptr)
{}

Response Drive::not_ready() const
{
   return fail(tray_open_ ? sense::kNoMediumTrayOpen : sense::kNoMediumTrayClosed);
}

// Runs one command and keeps its sense for a later REQUEST SENSE, besides returning it in the
// response.
Response Drive::execute(const Request &r, const Identification &id)
{
   // Handled before pending_ is written, because this command reports and clears it.
   if (r.cdb[0] == op::kRequestSense)
      return request_sense(r);
   // INQUIRY leaves a pending condition for the command that asks for it.
   if (r.cdb[0] == op::kInquiry)
   {
      Response response = inquiry(r, id);
      if (!response.sense.ok())
         pending_ = response.sense;
      return response;
   }
   Response response = dispatch(r);
   // A success overwrites the pending condition as well: a failed read followed by a good MODE
   // SENSE leaves nothing to report.
   pending_ = response.sense;
   return response;
}

// The order of the tests decides which error wins. An unknown opcode fails as such even with an
// empty tray, and only commands that need the disc report a missing medium.
Response Drive::dispatch(const Request &r)
{
   const std::uint8_t opcode = r.cdb[0];
   if (opcode == op::kTestUnitReady)
      return kind_ == DriveKind::kDisk || loaded_ ? Response{} : not_ready();
   if (kind_ == DriveKind::kDisk)
      return fail(sense::kInvalidOpcode);

   switch (opcode)
   {
   case op::kStartStopUnit:
      return start_stop(r);
   case op::kPreventAllow:
      return prevent_allow(r);
   case op::kModeSense10:
      return mode_sense(r);
   case op::kModeSelect10:
      return mode_select(r);
   case op::kGetConfiguration:
      return get_configuration(r);
   // Accepted without looking at the requested speed.
   case op::kSetCdSpeed:
      return {};
   default:
      break;
   }

   const bool reads_medium = opcode == op::kReadToc || opcode == op::kReadTrackInformation ||
                             opcode == op::kReadDiscInformation || opcode == op::kReadCapacity ||
                             opcode == op::kRead10 || opcode == op::kReadCdMsf || opcode == op::kReadCd;
   if (!reads_medium)
      return fail(sense::kInvalidOpcode);
   if (!loaded_)
      return not_ready();

   switch (opcode)
   {
   case op::kReadToc:
      return read_toc(r);
   case op::kReadTrackInformation:
      return read_track_information(r);
   case op::kReadDiscInformation:
      return read_disc_information(r);
   case op::kReadCapacity:
      return read_capacity(r);
   case op::kRead10:
      return read10(r);
   case op::kReadCdMsf:
   {
      const auto &c = r.cdb;
      if (!cd::is_valid({c[3], c[4], c[5]}) || !cd::is_valid({c[6], c[7], c[8]}))
         return fail(sense::kInvalidField);
      const std::int64_t start = cd::msf_to_lba(c[3], c[4], c[5]);
      const std::int64_t end = cd::msf_to_lba(c[6], c[7], c[8]);
      if (end < start)
         return fail(sense::kLbaOutOfRange);
      // The end address is exclusive, so 00:02:00 to 00:03:00 reads 75 sectors and equal addresses
      // pass on a count of 0.
      return read_cd(r, start, end - start);
   }
   case op::kReadCd:
   {
      // The address is signed: 0xFFFFFF6A means -150. Converting to 32 bits before widening
      // preserves the sign.
      const std::int64_t start = static_cast<std::int32_t>(be32(r.cdb, 2));
      // A 24-bit count, high byte first: 00 01 02 is 258 sectors.
      const std::int64_t count = (std::int64_t{r.cdb[6]} << 16) | (r.cdb[7] << 8) | r.cdb[8];
      return read_cd(r, start, count);
   }
   }
   return fail(sense::kInvalidOpcode);
}

Response Drive::inquiry(const Request &r, const Identification &id)
{
   // EVPD pages and the obsolete CmdDt are not offered.
   if ((r.cdb[1] & 0x03) != 0 || r.cdb[2] != 0)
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
   // The three fields must add up to 28 bytes, since the additional length of 31 written above
   // promises 8 + 28 = 36.
   b.raw({reinterpret_cast<const std::uint8_t *>(id.vendor.data()), id.vendor.size()});
   b.raw({reinterpret_cast<const std::uint8_t *>(id.product.data()), id.product.size()});
   b.raw({reinterpret_cast<const std::uint8_t *>(id.revision.data()), id.revision.size()});
   return deliver(b.view(), allocation, r.data_in);
}

Response Drive::request_sense(const Request &r)
{
   // Without a pending condition the drive reports its present state.
   Sense s = pending_;
   if (s.ok() && kind_ != DriveKind::kDisk && !loaded_)
      s = not_ready().sense;
   // A condition is reported once; the next REQUEST SENSE falls back to the present state.
   pending_ = {};
   Bytes b;
   // Fixed-format sense of 18 bytes: the key is at byte 2, the codes at 12 and 13, and 0x0A at
   // byte 7 counts the 10 bytes after it.
   b.u8(0x70).u8(0).u8(s.key).zeros(4).u8(0x0A).zeros(4).u8(s.asc).u8(s.ascq).zeros(4);
   return deliver(b.view(), r.cdb[4], r.data_in);
}

// Byte 4 decides: 0x02 ejects, 0x03 loads, and 0x00 or 0x01 changes nothing here.
Response Drive::start_stop(const Request &r)
{
   const std::uint8_t b4 = r.cdb[4];
   if ((b4 >> 4) != 0)
      return {}; // a power condition: no tray or spindle change
   const bool load_eject = b4 & 0x02;
   const bool start = b4 & 0x01;
   if (!load_eject)
      return {}; // spin up or down: nothing the host can see
   if (start)
   {
      tray_open_ = false;
      // disc_ is kept through an eject, so closing the tray brings the same disc back. A drive
      // without one closes but stays not ready.
      loaded_ = disc_ != nullptr;
      return {};
   }
   // Either kind of prevention blocks the eject. Loading is not affected.
   if (prevent_ || persistent_)
      return fail(sense::kRemovalPrevented);
   tray_open_ = true;
   loaded_ = false;
   return {};
}

// The two locks are set and cleared separately: 0x01 sets the plain one and 0x00 clears it, 0x03
// sets the persistent one and 0x02 clears it. Ejecting needs both cleared.
Response Drive::prevent_allow(const Request &r)
{
   const bool prevent = r.cdb[4] & 0x01;
   const bool persistent = r.cdb[4] & 0x02;
   if (persistent)
   {
      persistent_ = prevent;
   }
   else
   {
      prevent_ = prevent;
   }
   return {};
}

} // namespace vdrive
