// What the sr driver and the uniform CD-ROM layer (cdrom.c) do between a
// program and the drive behind /dev/srN. The layer knows no disc: it asks
// the drive, with the packets and the allocation lengths the kernel sends,
// and reads the answers as the kernel does. The option bits are the
// module's defaults: the tray closes on open (autoclose), the door locks
// while the device is open for data (lockdoor), no auto-eject, no media
// type check.

#include "cdrom_layer.h"

#include "descriptor_table.h"
#include "user_memory.h"
#include "vdrive_state.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace vdrive {
namespace {

constexpr int kDriveCount = 10;
constexpr int kUnitAttention = 0x06;
constexpr int kNotReady = 0x02;
constexpr int kIllegalRequest = 0x05;
constexpr int kPacketRetries = 10;   // sr_do_ioctl's retries of a UNIT ATTENTION
constexpr int kTestReadyRetries = 3; // scsi_test_unit_ready's
constexpr int kCapabilitiesPage = 0x2A;
constexpr int kModeHeader10 = 8;        // MODE SENSE(10)'s header, no block descriptor asked for
constexpr int kFeatureMrw = 0x28;       // CDF_MRW
constexpr int kFeatureRwrt = 0x20;      // CDF_RWRT: random writable
constexpr int kKilobytesPerSpeed = 176; // 1x, as sr divides the maximum read speed

// What sr_probe and cdrom.c's probes learn of a drive once, and the
// layer's counters of it: the kernel keeps these per device, for every
// process; here each process has its own.
struct Unit
{
   unsigned generation = ~0u; // settings generation probed for
   int mask = 0;              // the CDC_* bits the drive cannot do
   int speed = 1;             // cdi->speed
   int use_count = 0;
   bool keeplocked = false;
   bool auto_close = true;  // CDO_AUTO_CLOSE, the module's default
   bool auto_eject = false; // CDO_AUTO_EJECT
   std::uint32_t medium_seen = 0;
   bool changed = false;      // sdev->changed: a UNIT ATTENTION was heard
   bool media_present = true; // what the last TEST UNIT READY said (sr_check_events)
   unsigned changes = 0;      // counts the changes heard, for the capacity kept per open file
};

std::mutex &units_mutex()
{
   static std::mutex mutex;
   return mutex;
}

std::array<Unit, kDriveCount> &units()
{
   static auto *u = new std::array<Unit, kDriveCount>; // used until the process ends
   return *u;
}

// The capabilities the CD-ROM layer knows of at all for sr (sr.c's
// SR_CAPABILITIES); the probes mask off what a drive cannot do.
constexpr int kSrCapabilities =
   CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_SELECT_DISC | CDC_MULTI_SESSION |
   CDC_MCN | CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_CD_R | CDC_CD_RW |
   CDC_DVD | CDC_DVD_R | CDC_DVD_RAM | CDC_GENERIC_PACKET | CDC_MRW | CDC_MRW_W | CDC_RAM;

struct Reply
{
   int error = 0; // 0, or the errno sr_do_ioctl makes of the outcome
   Sense sense;
   std::size_t data_in = 0;
};

// One packet to drive `number` as sr_do_ioctl sends it: a UNIT ATTENTION
// is heard (the medium changed) and the command sent again, up to
// `retries` times; what is left becomes an errno.
Reply send(int number, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data = {},
           bool data_out = false, int retries = kPacketRetries)
{
   Reply r;
   for (int attempt = 0;; ++attempt)
   {
      std::uint32_t seen = 0;
      {
         std::lock_guard guard(units_mutex());
         seen = units()[static_cast<std::size_t>(number)].medium_seen;
      }
      Command command{cdb,
                      static_cast<std::uint32_t>(data.size()),
                      !data.empty() && !data_out,
                      !data.empty() && data_out,
                      data,
                      &seen};
      const Completion done = run_command(number, command);
      {
         std::lock_guard guard(units_mutex());
         units()[static_cast<std::size_t>(number)].medium_seen = seen;
      }
      r.sense = done.sense;
      r.data_in = done.data_in;
      if (done.error)
      {
         r.error = done.error;
         return r;
      }
      if (done.host_error)
      {
         r.error = EIO;
         return r;
      }
      if (done.sense.ok())
         return r;
      if (done.sense.key == kUnitAttention)
      {
         std::lock_guard guard(units_mutex());
         Unit &u = units()[static_cast<std::size_t>(number)];
         u.changed = true;
         ++u.changes;
      }
      if (done.sense.key == kUnitAttention && attempt < retries)
         continue;
      switch (done.sense.key)
      {
      case kUnitAttention:
      case kNotReady:
         r.error = ENOMEDIUM;
         break;
      case kIllegalRequest:
         // EDRIVE_CANT_DO_THIS for an opcode the drive does not know.
         r.error = done.sense.asc == 0x20 && done.sense.ascq == 0x00 ? EOPNOTSUPP : EIO;
         break;
      default:
         r.error = EIO;
      }
      return r;
   }
}

// The MMC commands the layer sends, each built as the kernel builds it.
std::array<std::uint8_t, 10> cdb10(std::uint8_t opcode)
{
   std::array<std::uint8_t, 10> c{};
   c[0] = opcode;
   return c;
}

// MODE SENSE(10) of one page into `data`; the page's offset, or -1.
int mode_sense(int number, int page, std::span<std::uint8_t> data)
{
   auto c = cdb10(GPCMD_MODE_SENSE_10);
   c[2] = static_cast<std::uint8_t>(page);
   c[7] = static_cast<std::uint8_t>(data.size() >> 8);
   c[8] = static_cast<std::uint8_t>(data.size());
   const Reply r = send(number, c, data);
   if (r.error || r.data_in < kModeHeader10)
      return -1;
   const int length = (data[0] << 8 | data[1]) + 2;
   const int offset = kModeHeader10 + (data[6] << 8 | data[7]);
   if (length > static_cast<int>(data.size()) || offset > length ||
       static_cast<std::size_t>(offset) + 16 > r.data_in)
      return -1;
   return offset;
}

// Whether GET CONFIGURATION of one feature (RT 2) lists it: the drive
// answers, and its first descriptor is that feature.
bool has_feature(int number, int feature, std::size_t length)
{
   auto c = cdb10(GPCMD_GET_CONFIGURATION);
   c[1] = 0x02;
   c[3] = static_cast<std::uint8_t>(feature);
   c[8] = static_cast<std::uint8_t>(length);
   std::vector<std::uint8_t> data(length);
   const Reply r = send(number, c, data, false, 0);
   return r.error == 0 && r.data_in >= 10 && (data[8] << 8 | data[9]) == feature;
}

// sr's get_capabilities and cdrom_probe_write_features, once for a drive.
void probe(int number, Unit &unit)
{
   unit.mask = 0;
   unit.speed = 1;
   std::array<std::uint8_t, 128> page{};
   const int n = mode_sense(number, kCapabilitiesPage, page);
   if (n < 0)
   {
      unit.mask |= CDC_CD_R | CDC_CD_RW | CDC_DVD_R | CDC_DVD | CDC_DVD_RAM | CDC_SELECT_DISC |
                   CDC_SELECT_SPEED | CDC_MRW | CDC_MRW_W | CDC_RAM;
      return;
   }
   const auto at = [&](int i) { return page[static_cast<std::size_t>(n + i)]; };
   unit.speed = (at(8) << 8 | at(9)) / kKilobytesPerSpeed;
   const int mechanism = at(6) >> 5;
   if (mechanism == 0)
      unit.mask |= CDC_CLOSE_TRAY; // a caddy cannot close
   if ((at(2) & 0x08) == 0)
      unit.mask |= CDC_DVD;
   if ((at(3) & 0x20) == 0)
      unit.mask |= CDC_DVD_RAM;
   if ((at(3) & 0x10) == 0)
      unit.mask |= CDC_DVD_R;
   if ((at(3) & 0x02) == 0)
      unit.mask |= CDC_CD_RW;
   if ((at(3) & 0x01) == 0)
      unit.mask |= CDC_CD_R;
   if ((at(6) & 0x08) == 0)
      unit.mask |= CDC_OPEN_TRAY;
   unit.mask |= CDC_SELECT_DISC; // no changer: one slot
   if (!has_feature(number, kFeatureMrw, 16))
      unit.mask |= CDC_MRW | CDC_MRW_W;
   else
      unit.mask |= CDC_MRW_W; // writing MRW needs its mode page, which a reader has not
   if (!has_feature(number, kFeatureRwrt, 24))
      unit.mask |= CDC_RAM;
}

// The drive's unit, probed for the present settings. Holds no lock when
// it returns: a copy.
Unit probed(int number)
{
   const unsigned generation = settings_generation();
   {
      std::lock_guard guard(units_mutex());
      Unit &u = units()[static_cast<std::size_t>(number)];
      if (u.generation == generation)
         return u;
   }
   Unit fresh;
   {
      std::lock_guard guard(units_mutex());
      fresh = units()[static_cast<std::size_t>(number)];
   }
   probe(number, fresh);
   std::lock_guard guard(units_mutex());
   Unit &u = units()[static_cast<std::size_t>(number)];
   u.mask = fresh.mask;
   u.speed = fresh.speed;
   u.generation = generation;
   return u;
}

bool can(const Unit &unit, int capability)
{
   return (kSrCapabilities & ~unit.mask & capability) != 0;
}

// sr_tray_move: START STOP UNIT, load (close) or eject.
int tray_move(int number, bool eject)
{
   std::array<std::uint8_t, 6> c{
      GPCMD_START_STOP_UNIT, 0, 0, 0, static_cast<std::uint8_t>(eject ? 0x02 : 0x03), 0};
   return send(number, c).error;
}

// sr_lock_door: PREVENT ALLOW MEDIUM REMOVAL.
int lock_door(int number, bool lock)
{
   std::array<std::uint8_t, 6> c{GPCMD_PREVENT_ALLOW_MEDIUM_REMOVAL,      0, 0, 0,
                                 static_cast<std::uint8_t>(lock ? 1 : 0), 0};
   return send(number, c, {}, false, kTestReadyRetries).error;
}

// sr_drive_status.
int drive_status(int number)
{
   const std::array<std::uint8_t, 6> tur{GPCMD_TEST_UNIT_READY, 0, 0, 0, 0, 0};
   const Reply ready = send(number, tur, {}, false, kTestReadyRetries);
   if (ready.error == 0)
      return CDS_DISC_OK;
   const Sense &s = ready.sense;
   if (s.key == kNotReady && s.asc == 0x04 && s.ascq == 0x01)
      return CDS_DRIVE_NOT_READY;
   // cdrom_get_media_event: the media class, polled.
   auto c = cdb10(GPCMD_GET_EVENT_STATUS_NOTIFICATION);
   c[1] = 1;
   c[4] = 1 << 4;
   c[8] = 8;
   std::array<std::uint8_t, 8> event{};
   const Reply r = send(number, c, event);
   if (r.error == 0 && (event[0] << 8 | event[1]) >= 4 && (event[2] & 0x80) == 0 && (event[2] & 0x07) == 4)
   {
      if (event[5] & 0x02)
         return CDS_DISC_OK;
      return (event[5] & 0x01) ? CDS_TRAY_OPEN : CDS_NO_DISC;
   }
   if (s.key == kNotReady && s.asc == 0x04 && s.ascq == 0x02)
      return CDS_TRAY_OPEN;
   if (s.key == kNotReady && s.asc == 0x04)
      return CDS_DISC_OK;
   return s.asc == 0x3A ? CDS_NO_DISC : CDS_TRAY_OPEN;
}

// sr_read_tochdr: READ TOC format 0, twelve bytes.
int read_toc_header(int number, cdrom_tochdr &header)
{
   auto c = cdb10(GPCMD_READ_TOC_PMA_ATIP);
   c[8] = 12;
   std::array<std::uint8_t, 12> data{};
   const Reply r = send(number, c, data);
   if (r.error)
      return r.error;
   header.cdth_trk0 = data[2];
   header.cdth_trk1 = data[3];
   return 0;
}

// sr_read_tocentry: READ TOC format 0 from one track, twelve bytes, of
// which the first descriptor is read.
int read_toc_entry(int number, cdrom_tocentry &entry)
{
   auto c = cdb10(GPCMD_READ_TOC_PMA_ATIP);
   c[1] = entry.cdte_format == CDROM_MSF ? 0x02 : 0;
   c[6] = entry.cdte_track;
   c[8] = 12;
   std::array<std::uint8_t, 12> data{};
   const Reply r = send(number, c, data);
   if (r.error)
      return r.error;
   entry.cdte_ctrl = data[5] & 0x0F;
   entry.cdte_adr = data[5] >> 4;
   entry.cdte_datamode = (entry.cdte_ctrl & CDROM_DATA_TRACK) ? 1 : 0;
   if (entry.cdte_format == CDROM_MSF)
   {
      entry.cdte_addr.msf.minute = data[9];
      entry.cdte_addr.msf.second = data[10];
      entry.cdte_addr.msf.frame = data[11];
   }
   else
   {
      entry.cdte_addr.lba = static_cast<int>(static_cast<std::uint32_t>(data[8]) << 24 | data[9] << 16 |
                                             data[10] << 8 | data[11]);
   }
   return 0;
}

struct Tracks
{
   int error = 0; // CDS_NO_DISC or CDS_NO_INFO when the TOC could not be read
   int audio = 0;
   int data = 0;
};

// cdrom_count_tracks.
Tracks count_tracks(int number)
{
   Tracks t;
   cdrom_tochdr header{};
   if (const int error = read_toc_header(number, header); error)
   {
      t.error = error == ENOMEDIUM ? CDS_NO_DISC : CDS_NO_INFO;
      return t;
   }
   for (int i = header.cdth_trk0; i <= header.cdth_trk1; ++i)
   {
      cdrom_tocentry entry{};
      entry.cdte_track = static_cast<std::uint8_t>(i);
      entry.cdte_format = CDROM_MSF;
      if (read_toc_entry(number, entry))
      {
         t.error = CDS_NO_INFO;
         return t;
      }
      if (entry.cdte_ctrl & CDROM_DATA_TRACK)
         ++t.data;
      else
         ++t.audio;
   }
   return t;
}

// open_for_data: a tray left open is closed, then there must be a disc.
int open_for_data(int number, const Unit &unit)
{
   int status = drive_status(number);
   if (status == CDS_TRAY_OPEN)
   {
      if (!can(unit, CDC_CLOSE_TRAY) || !unit.auto_close || tray_move(number, false))
         return ENOMEDIUM;
      status = drive_status(number);
      if (status == CDS_NO_DISC || status == CDS_TRAY_OPEN)
         return ENOMEDIUM;
   }
   if (drive_status(number) != CDS_DISC_OK)
      return ENOMEDIUM;
   if (count_tracks(number).error == CDS_NO_DISC)
      return ENOMEDIUM;
   if (can(unit, CDC_LOCK))
      lock_door(number, true);
   return 0;
}

int fail(int error)
{
   errno = error;
   return -1;
}

} // namespace

class CdromFile
{
public:
   CdromFile(int number, int flags) : number(number), flags(flags) {}
   ~CdromFile()
   {
      // cdrom_release: the last close unlocks the door unless CDROM_LOCKDOOR
      // asked to keep it locked.
      bool unlock = false;
      bool eject = false;
      {
         std::lock_guard guard(units_mutex());
         Unit &u = units()[static_cast<std::size_t>(number)];
         if (u.use_count > 0)
            --u.use_count;
         unlock = u.use_count == 0 && !u.keeplocked;
         // And, opened for data, the tray out when CDROMEJECT_SW asked.
         eject = u.use_count == 0 && u.auto_eject && !(flags & O_NONBLOCK) && can(u, CDC_OPEN_TRAY);
      }
      if (unlock && drive_present(number))
         lock_door(number, false);
      if (eject && drive_present(number))
         tray_move(number, true);
   }
   CdromFile(const CdromFile &) = delete;
   CdromFile &operator=(const CdromFile &) = delete;

   const int number;
   const int flags;
   std::mutex mutex;
   off_t position = 0;
   // The disk's size in 2048-byte blocks as sr's get_sectorsize found it,
   // again after every change of the medium.
   std::int64_t capacity = 0;
   unsigned capacity_changes = ~0u;
};

namespace {

using Files = DescriptorTable<CdromFile>;

} // namespace

int cdrom_open(int number, int flags)
{
   // A process that ends closes its descriptors, and the last close of a
   // drive's device unlocks its door (cdrom_release), for the next program.
   static const bool registered = std::atexit(Files::untrack_all) == 0;
   (void)registered;
   const Unit unit = probed(number);
   {
      std::lock_guard guard(units_mutex());
      ++units()[static_cast<std::size_t>(number)].use_count;
   }
   const auto give_up = [&](int error) {
      std::lock_guard guard(units_mutex());
      --units()[static_cast<std::size_t>(number)].use_count;
      return fail(error);
   };
   // O_NONBLOCK opens for ioctls only, without a look at the drive.
   if (!(flags & O_NONBLOCK))
   {
      if (const int error = open_for_data(number, unit); error)
         return give_up(error);
      if ((flags & O_ACCMODE) != O_RDONLY)
      {
         // A drive that writes no random-writable medium is read-only.
         if (can(unit, CDC_LOCK))
            lock_door(number, false);
         return give_up(EROFS);
      }
   }
   auto file = std::make_shared<CdromFile>(number, flags); // holds the count from here on
   const int fd = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | (flags & (O_CLOEXEC | O_NONBLOCK))));
   if (fd < 0)
      return -1; // the file's release gives the count back
   return cdrom_track(fd, std::move(file));
}

std::shared_ptr<CdromFile> cdrom_file(int fd)
{
   return Files::find(fd);
}

int cdrom_track(int copy, std::shared_ptr<CdromFile> file)
{
   return Files::track(copy, std::move(file));
}

void cdrom_untrack(int fd)
{
   Files::untrack(fd);
}

int cdrom_number(const CdromFile &file)
{
   return file.number;
}

namespace {

constexpr int kBlockSize = 2048;               // sr's sector size for a CD
constexpr int kMaxBlocksPerRead = 64;          // the queue's 256 sectors of 512 bytes
constexpr std::size_t kMaxHwBytes = 256 * 512; // SG_IO on the block device takes no more
constexpr std::size_t kSenseLength = 18;
constexpr int kCheckConditionStatus = 0x02;

// As <linux/cdrom.h>'s: 00:02:00 is LBA 0.
int msf_to_lba(int minute, int second, int frame)
{
   return (minute * CD_SECS + second) * CD_FRAMES + frame - CD_MSF_OFFSET;
}

// sanitize_format: the address the drive gave, in `format`, as the caller
// asked for it (`requested`).
void sanitize_format(cdrom_addr &addr, std::uint8_t &format, std::uint8_t requested)
{
   if (format == requested)
      return;
   if (requested == CDROM_LBA)
   {
      addr.lba = msf_to_lba(addr.msf.minute, addr.msf.second, addr.msf.frame);
   }
   else
   {
      const int lba = addr.lba + CD_MSF_OFFSET;
      addr.msf.frame = static_cast<std::uint8_t>(lba % CD_FRAMES);
      addr.msf.second = static_cast<std::uint8_t>(lba / CD_FRAMES % CD_SECS);
      addr.msf.minute = static_cast<std::uint8_t>(lba / (CD_FRAMES * CD_SECS));
   }
   format = requested;
}

// An errno of the layer as the ioctl's result.
int result(int error)
{
   return error ? fail(error) : 0;
}

// sr_check_events, for CDROM_MEDIA_CHANGED: the media class of GET EVENT
// STATUS NOTIFICATION, then TEST UNIT READY, whose answer changing from
// present to absent (or back) or a UNIT ATTENTION count as a change.
bool check_media_change(int number)
{
   auto c = cdb10(GPCMD_GET_EVENT_STATUS_NOTIFICATION);
   c[1] = 1;
   c[4] = 1 << 4;
   c[8] = 8;
   std::array<std::uint8_t, 8> event{};
   bool changed = false;
   const Reply r = send(number, c, event);
   if (r.error == 0 && (event[2] & 0x80) == 0 && (event[2] & 0x07) == 4)
      changed = (event[4] & 0x0F) == 2 || (event[4] & 0x0F) == 3; // new media, media removal
   const std::array<std::uint8_t, 6> tur{GPCMD_TEST_UNIT_READY, 0, 0, 0, 0, 0};
   const Reply ready = send(number, tur, {}, false, kTestReadyRetries);
   const bool present = ready.error == 0 || ready.sense.asc != 0x3A;
   std::lock_guard guard(units_mutex());
   Unit &u = units()[static_cast<std::size_t>(number)];
   if (u.media_present != present)
   {
      u.changed = true;
      ++u.changes;
   }
   u.media_present = present;
   changed = changed || u.changed;
   u.changed = false;
   return changed;
}

// START STOP UNIT as the midlayer's ioctl_internal_command sends it for
// CDROMEJECT and CDROMCLOSETRAY, which sr hands to the SCSI layer, not to
// cdrom.c: a removable device's UNIT ATTENTION counts as done, and a
// CHECK CONDITION is the ioctl's positive result, the SCSI status.
int start_stop(int number, std::uint8_t how)
{
   const std::array<std::uint8_t, 6> c{GPCMD_START_STOP_UNIT, 0, 0, 0, how, 0};
   const Reply r = send(number, c, {}, false, 0);
   if (r.sense.key == kUnitAttention)
      return 0;
   if (!r.sense.ok())
      return kCheckConditionStatus;
   return result(r.error);
}

// The disk's size in blocks (READ CAPACITY), kept until the medium changes;
// 0 while the drive has none it can read.
std::int64_t capacity(CdromFile &file)
{
   unsigned changes = 0;
   {
      std::lock_guard guard(units_mutex());
      changes = units()[static_cast<std::size_t>(file.number)].changes;
   }
   if (file.capacity_changes == changes)
      return file.capacity;
   auto c = cdb10(GPCMD_READ_CDVD_CAPACITY);
   std::array<std::uint8_t, 8> data{};
   const Reply r = send(file.number, c, data);
   file.capacity = 0;
   if (r.error == 0 && r.data_in >= 8)
      file.capacity =
         std::int64_t{1} + (std::int64_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3]);
   file.capacity_changes = changes;
   return file.capacity;
}

// Reads `count` blocks from `lba` with READ(10), as sr's requests for the
// block layer do; the errno of the first block that fails.
int read_blocks(int number, std::int64_t lba, int count, std::uint8_t *into)
{
   auto c = cdb10(GPCMD_READ_10);
   c[2] = static_cast<std::uint8_t>(lba >> 24);
   c[3] = static_cast<std::uint8_t>(lba >> 16);
   c[4] = static_cast<std::uint8_t>(lba >> 8);
   c[5] = static_cast<std::uint8_t>(lba);
   c[7] = static_cast<std::uint8_t>(count >> 8);
   c[8] = static_cast<std::uint8_t>(count);
   const Reply r = send(number, c, std::span(into, static_cast<std::size_t>(count) * kBlockSize), false, 0);
   if (r.error == 0 && r.data_in < static_cast<std::size_t>(count) * kBlockSize)
      return EIO;
   return r.error ? EIO : 0; // a failed read is EIO to the reader, whatever the sense
}

// pread: whole blocks through the drive, cut to the bytes asked for; a
// read that fails after some bytes returns those.
ssize_t read_at(CdromFile &file, void *buffer, std::size_t count, off_t offset)
{
   if (offset < 0)
      return fail(EINVAL);
   const std::int64_t size = capacity(file) * kBlockSize;
   if (offset >= size || count == 0)
      return 0;
   count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - offset));
   std::vector<std::uint8_t> blocks(static_cast<std::size_t>(kMaxBlocksPerRead) * kBlockSize);
   std::size_t done = 0;
   while (done < count)
   {
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      const std::int64_t lba = at / kBlockSize;
      const std::size_t skip = static_cast<std::size_t>(at % kBlockSize);
      const std::size_t want = std::min(count - done, blocks.size() - skip);
      const int n = static_cast<int>((skip + want + kBlockSize - 1) / kBlockSize);
      int error = read_blocks(file.number, lba, n, blocks.data());
      int good = n;
      if (error)
      {
         // The blocks before the one that fails still reach the reader.
         for (good = 0;
              good < n && read_blocks(file.number, lba + good, 1,
                                      blocks.data() + static_cast<std::size_t>(good) * kBlockSize) == 0;
              ++good)
         {}
      }
      const std::size_t usable =
         std::min(want, static_cast<std::size_t>(good) * kBlockSize -
                           std::min(skip, static_cast<std::size_t>(good) * kBlockSize));
      if (usable > 0 &&
          !copy_to_user(static_cast<std::uint8_t *>(buffer) + done, blocks.data() + skip, usable))
         return done > 0 ? static_cast<ssize_t>(done) : fail(EFAULT);
      done += usable;
      if (good < n)
         return done > 0 ? static_cast<ssize_t>(done) : fail(EIO);
   }
   return static_cast<ssize_t>(done);
}

// CDROMSUBCHNL through cdrom_read_subchannel: READ SUB-CHANNEL, the current
// position, 16 bytes, in the format asked for.
int read_subchannel(int number, void *arg)
{
   cdrom_subchnl q{};
   if (!get_user(arg, q))
      return fail(EFAULT);
   const std::uint8_t requested = q.cdsc_format;
   if (requested != CDROM_MSF && requested != CDROM_LBA)
      return fail(EINVAL);
   auto c = cdb10(GPCMD_READ_SUBCHANNEL);
   c[1] = q.cdsc_format;
   c[2] = 0x40;
   c[3] = 1;
   c[8] = 16;
   std::array<std::uint8_t, 16> b{};
   const Reply r = send(number, c, b);
   if (r.error)
      return fail(r.error);
   q.cdsc_audiostatus = b[1];
   q.cdsc_ctrl = b[5] & 0x0F;
   q.cdsc_trk = b[6];
   q.cdsc_ind = b[7];
   if (q.cdsc_format == CDROM_LBA)
   {
      q.cdsc_absaddr.lba =
         static_cast<int>(static_cast<std::uint32_t>(b[8]) << 24 | b[9] << 16 | b[10] << 8 | b[11]);
      q.cdsc_reladdr.lba =
         static_cast<int>(static_cast<std::uint32_t>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15]);
   }
   else
   {
      q.cdsc_reladdr.msf = {b[13], b[14], b[15]};
      q.cdsc_absaddr.msf = {b[9], b[10], b[11]};
   }
   std::uint8_t back = q.cdsc_format;
   sanitize_format(q.cdsc_absaddr, back, requested);
   sanitize_format(q.cdsc_reladdr, q.cdsc_format, requested);
   return put_user(arg, q);
}

// CDROMREADAUDIO: READ CD of CD-DA frames, the whole request at once
// (cdrom_read_cdda_bpc), any failure EIO.
int read_audio(int number, void *arg)
{
   cdrom_read_audio ra{};
   if (!get_user(arg, ra))
      return fail(EFAULT);
   int lba = 0;
   if (ra.addr_format == CDROM_MSF)
      lba = msf_to_lba(ra.addr.msf.minute, ra.addr.msf.second, ra.addr.msf.frame);
   else if (ra.addr_format == CDROM_LBA)
      lba = ra.addr.lba;
   else
      return fail(EINVAL);
   if (lba < 0 || ra.nframes <= 0 || ra.nframes > CD_FRAMES)
      return fail(EINVAL);
   const int max_frames = static_cast<int>(kMaxHwBytes / CD_FRAMESIZE_RAW);
   std::vector<std::uint8_t> frames(static_cast<std::size_t>(std::min(ra.nframes, max_frames)) *
                                    CD_FRAMESIZE_RAW);
   std::uint8_t *out = ra.buf;
   for (int left = ra.nframes; left > 0;)
   {
      const int nr = std::min(left, max_frames);
      std::array<std::uint8_t, 12> cdb{GPCMD_READ_CD, 1 << 2}; // expected sector type CD-DA
      cdb[2] = static_cast<std::uint8_t>(lba >> 24);
      cdb[3] = static_cast<std::uint8_t>(lba >> 16);
      cdb[4] = static_cast<std::uint8_t>(lba >> 8);
      cdb[5] = static_cast<std::uint8_t>(lba);
      cdb[6] = static_cast<std::uint8_t>(nr >> 16);
      cdb[7] = static_cast<std::uint8_t>(nr >> 8);
      cdb[8] = static_cast<std::uint8_t>(nr);
      cdb[9] = 0xF8; // sync, all headers, user data, EDC and ECC: the whole 2352 bytes
      const std::size_t bytes = static_cast<std::size_t>(nr) * CD_FRAMESIZE_RAW;
      const Reply r = send(number, cdb, std::span(frames).first(bytes), false, 0);
      if (r.error || r.data_in < bytes)
         return fail(EIO);
      if (!copy_to_user(out, frames.data(), bytes))
         return fail(EFAULT);
      out += bytes;
      left -= nr;
      lba += nr;
   }
   return 0;
}

// CDROMREADRAW, CDROMREADMODE1, CDROMREADMODE2 (mmc_ioctl_cdrom_read_data):
// one block at the MSF address the caller's struct cdrom_msf gives, read
// with READ CD as cdrom_read_block builds it, the block into the same
// memory. The drive here has READ CD, so the kernel's fall-back to READ(10)
// after a block size switch is never needed.
int read_data(int number, void *arg, unsigned long request)
{
   int blocksize = CD_FRAMESIZE_RAW;
   std::uint8_t format = 0; // any sector type
   std::uint8_t fields = 0xF8;
   if (request == CDROMREADMODE1)
   {
      blocksize = CD_FRAMESIZE;
      format = 2;
      fields = 0x10;
   }
   else if (request == CDROMREADMODE2)
   {
      blocksize = CD_FRAMESIZE_RAW0;
      fields = 0x58;
   }
   cdrom_msf msf{};
   if (!get_user(arg, msf))
      return fail(EFAULT);
   const int lba = msf_to_lba(msf.cdmsf_min0, msf.cdmsf_sec0, msf.cdmsf_frame0);
   if (lba < 0)
      return fail(EINVAL);
   std::array<std::uint8_t, 12> cdb{GPCMD_READ_CD, static_cast<std::uint8_t>(format << 2)};
   cdb[2] = static_cast<std::uint8_t>(lba >> 24);
   cdb[3] = static_cast<std::uint8_t>(lba >> 16);
   cdb[4] = static_cast<std::uint8_t>(lba >> 8);
   cdb[5] = static_cast<std::uint8_t>(lba);
   cdb[8] = 1;
   cdb[9] = fields;
   std::vector<std::uint8_t> block(static_cast<std::size_t>(blocksize));
   const Reply r = send(number, cdb, block, false, 0);
   if (r.error)
      return fail(r.error);
   return copy_to_user(arg, block.data(), block.size()) ? 0 : fail(EFAULT);
}

// CDROMPLAYTRKIND: sr_play_trkind's PLAY AUDIO TRACK/INDEX, and for a drive
// without it sr_fake_playtrkind: PLAY AUDIO MSF from the first track's start
// to the start of the track after the last (the lead-out after the disc's
// last), both from the table of contents.
int play_track_index(int number, void *arg)
{
   cdrom_ti ti{};
   if (!get_user(arg, ti))
      return fail(EFAULT);
   // check_for_audio_disc: a disc, and audio on it.
   const Tracks t = count_tracks(number);
   if (t.error)
      return fail(ENOMEDIUM);
   if (t.audio == 0)
      return fail(EMEDIUMTYPE);
   auto ti_cdb = cdb10(GPCMD_PLAYAUDIO_TI);
   ti_cdb[4] = ti.cdti_trk0;
   ti_cdb[5] = ti.cdti_ind0;
   ti_cdb[7] = ti.cdti_trk1;
   ti_cdb[8] = ti.cdti_ind1;
   const Reply tried = send(number, ti_cdb);
   if (tried.error != EOPNOTSUPP)
      return result(tried.error);
   cdrom_tochdr header{};
   if (const int error = read_toc_header(number, header); error)
      return fail(error);
   const int tracks = header.cdth_trk1 - header.cdth_trk0 + 1;
   if (ti.cdti_trk1 == tracks)
      ti.cdti_trk1 = CDROM_LEADOUT;
   else if (ti.cdti_trk1 != CDROM_LEADOUT)
      ti.cdti_trk1++;
   cdrom_tocentry from{};
   from.cdte_track = ti.cdti_trk0;
   from.cdte_format = CDROM_MSF;
   cdrom_tocentry to{};
   to.cdte_track = ti.cdti_trk1;
   to.cdte_format = CDROM_MSF;
   if (const int error = read_toc_entry(number, from); error)
      return fail(error);
   if (const int error = read_toc_entry(number, to); error)
      return fail(error);
   auto c = cdb10(GPCMD_PLAY_AUDIO_MSF);
   c[3] = from.cdte_addr.msf.minute;
   c[4] = from.cdte_addr.msf.second;
   c[5] = from.cdte_addr.msf.frame;
   c[6] = to.cdte_addr.msf.minute;
   c[7] = to.cdte_addr.msf.second;
   c[8] = to.cdte_addr.msf.frame;
   return result(send(number, c).error);
}

// CDROMVOLREAD, CDROMVOLCTRL (mmc_ioctl_cdrom_volume): the CD audio control
// page's four port volumes, read, or set where the page's changeable mask
// lets them.
int volume(int number, void *arg, unsigned long request)
{
   cdrom_volctrl volctrl{};
   if (!get_user(arg, volctrl))
      return fail(EFAULT);
   const auto sense = [&](std::span<std::uint8_t> into, int control) {
      auto c = cdb10(GPCMD_MODE_SENSE_10);
      c[2] = static_cast<std::uint8_t>(GPMODE_AUDIO_CTL_PAGE | (control << 6));
      c[7] = static_cast<std::uint8_t>(into.size() >> 8);
      c[8] = static_cast<std::uint8_t>(into.size());
      return send(number, c, into).error;
   };
   std::array<std::uint8_t, 32> buffer{};
   std::size_t length = 24;
   if (const int error = sense(std::span(buffer).first(length), 0); error)
      return fail(error);
   // Past the header and whatever block descriptor the drive gave.
   const std::size_t offset = 8 + (std::size_t(buffer[6]) << 8 | buffer[7]);
   if (offset + 16 > buffer.size())
      return fail(E2BIG);
   if (offset + 16 > length)
   {
      length = offset + 16;
      if (const int error = sense(std::span(buffer).first(length), 0); error)
         return fail(error);
   }
   if ((buffer[offset] & 0x3F) != GPMODE_AUDIO_CTL_PAGE || buffer[offset + 1] < 14)
      return fail(EINVAL);
   if (request == CDROMVOLREAD)
   {
      volctrl.channel0 = buffer[offset + 9];
      volctrl.channel1 = buffer[offset + 11];
      volctrl.channel2 = buffer[offset + 13];
      volctrl.channel3 = buffer[offset + 15];
      return put_user(arg, volctrl);
   }
   std::array<std::uint8_t, 32> mask{};
   if (const int error = sense(std::span(mask).first(length), 1); error)
      return fail(error);
   buffer[offset + 9] = volctrl.channel0 & mask[offset + 9];
   buffer[offset + 11] = volctrl.channel1 & mask[offset + 11];
   buffer[offset + 13] = volctrl.channel2 & mask[offset + 13];
   buffer[offset + 15] = volctrl.channel3 & mask[offset + 15];
   // cdrom_mode_select: the page behind an empty header, the mode data
   // length zero.
   std::span<std::uint8_t> page = std::span(buffer).subspan(offset - 8, length - (offset - 8));
   std::fill_n(page.begin(), 8, 0);
   auto c = cdb10(GPCMD_MODE_SELECT_10);
   c[1] = 0x10; // PF
   c[7] = static_cast<std::uint8_t>(page.size() >> 8);
   c[8] = static_cast<std::uint8_t>(page.size());
   return result(send(number, c, page, true).error);
}

// CDROM_GET_MCN: sr_get_mcn's READ SUB-CHANNEL of the catalogue number.
int get_mcn(int number, void *arg)
{
   auto c = cdb10(GPCMD_READ_SUBCHANNEL);
   c[2] = 0x40;
   c[3] = 0x02;
   c[8] = 24;
   std::array<std::uint8_t, 24> b{};
   const Reply r = send(number, c, b);
   if (r.error)
      return fail(r.error);
   cdrom_mcn mcn{};
   std::copy_n(b.begin() + 9, 13, mcn.medium_catalog_number);
   mcn.medium_catalog_number[13] = 0;
   return put_user(arg, mcn);
}

// CDROMMULTISESSION: sr_get_last_session gives what sr keeps of the disc,
// the start of its last session as sr_cd_check finds it on a data disc:
// READ TOC format 1, the first track of the last session, for a disc with
// a data track first; else 0.
int multisession(int number, void *arg)
{
   cdrom_multisession info{};
   if (!get_user(arg, info))
      return fail(EFAULT);
   const std::uint8_t requested = info.addr_format;
   if (requested != CDROM_MSF && requested != CDROM_LBA)
      return fail(EINVAL);
   info.addr_format = CDROM_LBA;
   info.addr.lba = 0;
   info.xa_flag = 0;
   auto c = cdb10(GPCMD_READ_TOC_PMA_ATIP);
   c[2] = 1; // session information
   c[8] = 12;
   std::array<std::uint8_t, 12> b{};
   const Reply r = send(number, c, b);
   if (r.error == 0 && r.data_in >= 12 && (b[5] & CDROM_DATA_TRACK))
   {
      info.addr.lba =
         static_cast<int>(static_cast<std::uint32_t>(b[8]) << 24 | b[9] << 16 | b[10] << 8 | b[11]);
      info.xa_flag = info.addr.lba > 0 ? 1 : 0;
   }
   sanitize_format(info.addr, info.addr_format, requested);
   return put_user(arg, info);
}

// CDROM_SEND_PACKET, which the SCSI layer runs as an SG_IO of the twelve
// command bytes: a CHECK CONDITION is EIO, with the sense in `sense`.
int send_packet(int number, void *arg)
{
   cdrom_generic_command cgc{};
   if (!get_user(arg, cgc))
      return fail(EFAULT);
   bool data_out = false;
   switch (cgc.data_direction)
   {
   case CGC_DATA_UNKNOWN:
   case CGC_DATA_READ:
      break;
   case CGC_DATA_WRITE:
      data_out = true;
      break;
   case CGC_DATA_NONE:
      cgc.buflen = 0;
      break;
   default:
      return fail(EINVAL);
   }
   if (cgc.buflen > kMaxHwBytes)
      return fail(EIO);
   std::vector<std::uint8_t> data(cgc.buflen);
   if (data_out && !data.empty() && !copy_from_user(data.data(), cgc.buffer, data.size()))
      return fail(EFAULT);
   const Reply r = send(number, std::span<const std::uint8_t>(cgc.cmd, CDROM_PACKET_SIZE), data, data_out, 0);
   if (r.error && r.sense.ok())
      return fail(r.error);
   if (!data_out && r.data_in > 0 && !copy_to_user(cgc.buffer, data.data(), r.data_in))
      return fail(EFAULT);
   if (!r.sense.ok())
   {
      if (cgc.sense)
      {
         request_sense sense{};
         sense.error_code = 0x70;
         sense.sense_key = r.sense.key;
         sense.add_sense_len = kSenseLength - 8;
         sense.asc = r.sense.asc;
         sense.ascq = r.sense.ascq;
         if (!copy_to_user(cgc.sense, &sense, kSenseLength))
            return fail(EFAULT);
      }
      return fail(EIO);
   }
   cgc.stat = 0;
   cgc.buflen = static_cast<unsigned>(data.size() - r.data_in);
   return put_user(arg, cgc);
}

// SG_IO on the block device: the SCSI layer's sg_io, which checks less than
// the sg driver does and fills the same completion fields.
int block_sg_io(int number, void *arg)
{
   sg_io_hdr_t h{};
   if (!get_user(arg, h))
      return fail(EFAULT);
   if (h.interface_id != 'S')
      return fail(EINVAL);
   if (h.dxfer_len > kMaxHwBytes)
      return fail(EIO);
   bool data_out = false;
   if (h.dxfer_len)
   {
      switch (h.dxfer_direction)
      {
      case SG_DXFER_TO_DEV:
         data_out = true;
         break;
      case SG_DXFER_TO_FROM_DEV:
      case SG_DXFER_FROM_DEV:
         break;
      default:
         return fail(EINVAL);
      }
   }
   if (h.cmd_len > 32 || !h.cmdp)
      return fail(EINVAL);
   std::array<std::uint8_t, 32> cdb{};
   if (!copy_from_user(cdb.data(), h.cmdp, h.cmd_len))
      return fail(EFAULT);
   std::vector<std::uint8_t> data(h.dxfer_len);
   if (data_out && !copy_from_user(data.data(), h.dxferp, data.size()))
      return fail(EFAULT);
   const Reply r = send(number, std::span(cdb).first(h.cmd_len), data, data_out, 0);
   if (r.error && r.sense.ok())
      return fail(r.error);
   h.status = 0;
   h.masked_status = 0;
   h.host_status = 0;
   h.driver_status = 0;
   h.sb_len_wr = 0;
   h.info = 0;
   h.duration = 0;
   h.resid = data_out ? 0 : static_cast<int>(data.size() - r.data_in);
   if (!data_out && r.data_in > 0 && !copy_to_user(h.dxferp, data.data(), r.data_in))
      return fail(EFAULT);
   if (!r.sense.ok())
   {
      h.status = kCheckConditionStatus;
      h.masked_status = kCheckConditionStatus >> 1;
      h.driver_status = 0x08; // DRIVER_SENSE
      h.info = SG_INFO_CHECK;
      std::array<std::uint8_t, kSenseLength> sense{};
      sense[0] = 0x70;
      sense[2] = r.sense.key;
      sense[7] = kSenseLength - 8;
      sense[12] = r.sense.asc;
      sense[13] = r.sense.ascq;
      h.sb_len_wr = static_cast<unsigned char>(std::min<std::size_t>(h.mx_sb_len, kSenseLength));
      if (h.sb_len_wr > 0 && !copy_to_user(h.sbp, sense.data(), h.sb_len_wr))
         return fail(EFAULT);
   }
   return put_user(arg, h);
}

// The CD-ROM layer's own ioctls (cdrom_ioctl, mmc_ioctl), ENOSYS for what
// they do not know.
int layer_ioctl(CdromFile &file, const Unit &unit, unsigned long request, void *arg)
{
   const int number = file.number;
   const unsigned long value = reinterpret_cast<unsigned long>(arg);
   switch (request)
   {
   case CDROMMULTISESSION:
      return multisession(number, arg);
   case CDROM_MEDIA_CHANGED:
      if (!can(unit, CDC_MEDIA_CHANGED))
         return fail(ENOSYS);
      return check_media_change(number) ? 1 : 0;
   case CDROM_SELECT_SPEED:
   {
      if (!can(unit, CDC_SELECT_SPEED))
         return fail(ENOSYS);
      // sr_select_speed: 0 is the fastest, else N times 177 kB/s.
      const unsigned speed = value == 0 ? 0xFFFF : static_cast<unsigned>(value) * 177;
      std::array<std::uint8_t, 12> c{GPCMD_SET_SPEED, 0, static_cast<std::uint8_t>((speed >> 8) & 0xFF),
                                     static_cast<std::uint8_t>(speed & 0xFF)};
      return send(number, c).error ? fail(EIO) : 0;
   }
   case CDROM_LOCKDOOR:
   {
      if (!can(unit, CDC_LOCK))
         return fail(EOPNOTSUPP);
      bool others = false;
      {
         std::lock_guard guard(units_mutex());
         Unit &u = units()[static_cast<std::size_t>(number)];
         u.keeplocked = value != 0;
         others = u.use_count != 1;
      }
      // Another open's lock stays unless root asks.
      if (others && value == 0 && geteuid() != 0)
         return fail(EBUSY);
      return result(lock_door(number, value != 0));
   }
   case CDROM_GET_CAPABILITY:
      return kSrCapabilities & ~unit.mask;
   case CDROM_GET_MCN:
      return get_mcn(number, arg);
   case CDROM_DRIVE_STATUS:
      if (value != static_cast<unsigned long>(CDSL_CURRENT) &&
          value != static_cast<unsigned long>(CDSL_NONE) && can(unit, CDC_SELECT_DISC))
         return fail(EINVAL);
      return drive_status(number);
   case CDROM_DISC_STATUS:
   {
      const Tracks t = count_tracks(number);
      if (t.error)
         return t.error;
      if (t.audio > 0)
         return t.data ? CDS_MIXED : CDS_AUDIO;
      return t.data > 0 ? CDS_DATA_1 : CDS_NO_INFO;
   }
   case CDROM_CHANGER_NSLOTS:
      return 1;
   case CDROMREADAUDIO:
      return read_audio(number, arg);
   case CDROMREADRAW:
   case CDROMREADMODE1:
   case CDROMREADMODE2:
      return read_data(number, arg, request);
   case CDROMPLAYTRKIND:
      if (!can(unit, CDC_PLAY_AUDIO))
         return fail(ENOSYS);
      return play_track_index(number, arg);
   case CDROMVOLREAD:
   case CDROMVOLCTRL:
      if (!can(unit, CDC_PLAY_AUDIO))
         return fail(ENOSYS);
      return volume(number, arg, request);
   case CDROMEJECT_SW:
   {
      if (!can(unit, CDC_OPEN_TRAY))
         return fail(ENOSYS);
      std::lock_guard guard(units_mutex());
      Unit &u = units()[static_cast<std::size_t>(number)];
      if (u.keeplocked)
         return fail(EBUSY);
      u.auto_close = value != 0;
      u.auto_eject = value != 0;
      return 0;
   }
   case CDROMSUBCHNL:
      return read_subchannel(number, arg);
   case CDROMPLAYMSF:
   {
      cdrom_msf msf{};
      if (!get_user(arg, msf))
         return fail(EFAULT);
      auto c = cdb10(GPCMD_PLAY_AUDIO_MSF);
      c[3] = msf.cdmsf_min0;
      c[4] = msf.cdmsf_sec0;
      c[5] = msf.cdmsf_frame0;
      c[6] = msf.cdmsf_min1;
      c[7] = msf.cdmsf_sec1;
      c[8] = msf.cdmsf_frame1;
      return result(send(number, c).error);
   }
   case CDROMSTART:
   case CDROMSTOP:
   {
      const std::array<std::uint8_t, 6> c{
         GPCMD_START_STOP_UNIT, 1, 0, 0, static_cast<std::uint8_t>(request == CDROMSTART ? 1 : 0), 0};
      return result(send(number, c).error);
   }
   case CDROMPAUSE:
   case CDROMRESUME:
   {
      auto c = cdb10(GPCMD_PAUSE_RESUME);
      c[8] = request == CDROMRESUME ? 1 : 0;
      return result(send(number, c).error);
   }
   case CDROMREADTOCHDR:
   {
      cdrom_tochdr header{};
      if (!get_user(arg, header))
         return fail(EFAULT);
      if (const int error = read_toc_header(number, header); error)
         return fail(error);
      return put_user(arg, header);
   }
   case CDROMREADTOCENTRY:
   {
      cdrom_tocentry entry{};
      if (!get_user(arg, entry))
         return fail(EFAULT);
      const std::uint8_t requested = entry.cdte_format;
      if (requested != CDROM_MSF && requested != CDROM_LBA)
         return fail(EINVAL);
      entry.cdte_format = CDROM_MSF;
      if (const int error = read_toc_entry(number, entry); error)
         return fail(error);
      sanitize_format(entry.cdte_addr, entry.cdte_format, requested);
      return put_user(arg, entry);
   }
   default:
      errno = ENOSYS;
      return -1;
   }
}

// The SCSI layer's ioctls behind sr (scsi_ioctl), for what cdrom.c left.
int scsi_layer_ioctl(int number, unsigned long request, void *arg)
{
   switch (request)
   {
   case CDROMEJECT:
      return start_stop(number, 0x02);
   case CDROMCLOSETRAY:
      return start_stop(number, 0x03);
   case SG_IO:
      return block_sg_io(number, arg);
   case CDROM_SEND_PACKET:
      return send_packet(number, arg);
   case SG_GET_VERSION_NUM:
      return put_user(arg, 30527); // the SCSI layer's own sg_io, not the sg driver's
   case SCSI_IOCTL_GET_IDLUN:
      return put_user(arg, scsi_idlun(number));
   case SCSI_IOCTL_GET_BUS_NUMBER:
      return put_user(arg, number);
   default:
      return fail(ENOTTY);
   }
}

} // namespace

int cdrom_ioctl(CdromFile &file, unsigned long request, void *arg)
{
   const RequestCopies copies;
   std::lock_guard guard(file.mutex);
   // The block layer's own first (blkdev_common_ioctl).
   switch (request)
   {
   case BLKGETSIZE64:
      return put_user(arg, static_cast<std::uint64_t>(capacity(file)) * kBlockSize);
   case BLKGETSIZE:
      return put_user(arg, static_cast<unsigned long>(capacity(file) * (kBlockSize / 512)));
   case BLKSSZGET:
   case BLKBSZGET:
      return put_user(arg, kBlockSize);
   case BLKPBSZGET:
      return put_user(arg, static_cast<unsigned>(kBlockSize));
   case BLKROGET:
      return put_user(arg, 0);
   case BLKRRPART:
      // The disk has no partitions (GENHD_FL_NO_PART): none to read again.
      return fail(geteuid() == 0 ? EINVAL : EACCES);
   default:
      break;
   }
   const Unit unit = probed(file.number);
   if (request != CDROMEJECT && request != CDROMCLOSETRAY)
   {
      const int r = layer_ioctl(file, unit, request, arg);
      if (r >= 0 || errno != ENOSYS)
         return r;
   }
   return scsi_layer_ioctl(file.number, request, arg);
}

ssize_t cdrom_read(CdromFile &file, void *buffer, size_t count)
{
   const RequestCopies copies;
   std::lock_guard guard(file.mutex);
   const ssize_t n = read_at(file, buffer, count, file.position);
   if (n > 0)
      file.position += n;
   return n;
}

ssize_t cdrom_pread(CdromFile &file, void *buffer, size_t count, off_t offset)
{
   const RequestCopies copies;
   std::lock_guard guard(file.mutex);
   return read_at(file, buffer, count, offset);
}

off_t cdrom_lseek(CdromFile &file, off_t offset, int whence)
{
   std::lock_guard guard(file.mutex);
   off_t base = 0;
   switch (whence)
   {
   case SEEK_SET:
      break;
   case SEEK_CUR:
      base = file.position;
      break;
   case SEEK_END:
      base = static_cast<off_t>(capacity(file) * kBlockSize);
      break;
   default:
      return fail(EINVAL);
   }
   if (offset > 0 && base > std::numeric_limits<off_t>::max() - offset)
      return fail(EINVAL);
   const off_t at = base + offset;
   if (at < 0)
      return fail(EINVAL);
   file.position = at;
   return at;
}

std::string cdrom_info_text()
{
   // Drives register in turn and each goes to the head of the layer's list:
   // the last one first.
   std::vector<int> drives;
   for (int n : drive_numbers())
      if (device_type(n) == 0x05)
         drives.insert(drives.begin(), n);
   std::vector<Unit> found;
   for (int n : drives)
      found.push_back(probed(n));
   std::string text = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n";
   const auto row = [&](const char *header, auto value) {
      text += header;
      for (std::size_t i = 0; i < drives.size(); ++i)
         text += "\t" + value(drives[i], found[i]);
   };
   row("\ndrive name:\t", [](int n, const Unit &) { return "sr" + std::to_string(n); });
   row("\ndrive speed:\t", [](int, const Unit &u) { return std::to_string(u.speed); });
   row("\ndrive # of slots:", [](int, const Unit &) { return std::string("1"); });
   struct Capability
   {
      const char *header;
      int bit;
   };
   static constexpr Capability kRows[] = {
      {"\nCan close tray:\t", CDC_CLOSE_TRAY}, {"\nCan open tray:\t", CDC_OPEN_TRAY},
      {"\nCan lock tray:\t", CDC_LOCK},        {"\nCan change speed:", CDC_SELECT_SPEED},
      {"\nCan select disk:", CDC_SELECT_DISC}, {"\nCan read multisession:", CDC_MULTI_SESSION},
      {"\nCan read MCN:\t", CDC_MCN},          {"\nReports media changed:", CDC_MEDIA_CHANGED},
      {"\nCan play audio:\t", CDC_PLAY_AUDIO}, {"\nCan write CD-R:\t", CDC_CD_R},
      {"\nCan write CD-RW:", CDC_CD_RW},       {"\nCan read DVD:\t", CDC_DVD},
      {"\nCan write DVD-R:", CDC_DVD_R},       {"\nCan write DVD-RAM:", CDC_DVD_RAM},
      {"\nCan read MRW:\t", CDC_MRW},          {"\nCan write MRW:\t", CDC_MRW_W},
      {"\nCan write RAM:\t", CDC_RAM},
   };
   for (const Capability &c : kRows)
      row(c.header, [&](int, const Unit &u) { return std::string(can(u, c.bit) ? "1" : "0"); });
   text += "\n\n";
   return text;
}

} // namespace vdrive
