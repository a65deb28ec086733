// What the sr driver and the uniform CD-ROM layer (cdrom.c) do between a
// program and the drive behind /dev/srN. The layer knows no disc: it asks
// the drive, with the packets and the allocation lengths the kernel sends,
// and reads the answers as the kernel does. The option bits are the
// module's defaults: the tray closes on open (autoclose), the door locks
// while the device is open for data (lockdoor), no auto-eject, no media
// type check.

#include "cdrom_layer.h"

#include "vdrive_state.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <unordered_map>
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
   std::uint32_t medium_seen = 0;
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
      if (!can(unit, CDC_CLOSE_TRAY) || tray_move(number, false))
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
      {
         std::lock_guard guard(units_mutex());
         Unit &u = units()[static_cast<std::size_t>(number)];
         if (u.use_count > 0)
            --u.use_count;
         unlock = u.use_count == 0 && !u.keeplocked;
      }
      if (unlock && drive_present(number))
         lock_door(number, false);
   }
   CdromFile(const CdromFile &) = delete;
   CdromFile &operator=(const CdromFile &) = delete;

   const int number;
   const int flags;
   std::mutex mutex;
   off_t position = 0;
};

namespace {

constexpr int kTrackedFds = 65536;
std::atomic<bool> g_tracked[kTrackedFds];

struct Files
{
   std::mutex mutex;
   std::unordered_map<int, std::shared_ptr<CdromFile>> by_fd;
};

Files &files()
{
   static auto *f = new Files; // used until the process ends
   return *f;
}

// A process that ends closes its descriptors, and the last close of a
// drive's device unlocks its door (cdrom_release), for the next program.
void release_all()
{
   std::unordered_map<int, std::shared_ptr<CdromFile>> open;
   {
      Files &f = files();
      std::lock_guard guard(f.mutex);
      for (const auto &[fd, file] : f.by_fd)
         g_tracked[fd].store(false, std::memory_order_relaxed);
      open.swap(f.by_fd);
   }
}

} // namespace

int cdrom_open(int number, int flags)
{
   static const bool registered = std::atexit(release_all) == 0;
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
   if (fd < 0 || fd >= kTrackedFds || !g_tracked[fd].load(std::memory_order_relaxed))
      return nullptr;
   Files &f = files();
   std::lock_guard guard(f.mutex);
   const auto it = f.by_fd.find(fd);
   return it == f.by_fd.end() ? nullptr : it->second;
}

int cdrom_track(int copy, std::shared_ptr<CdromFile> file)
{
   if (copy < 0)
      return copy;
   if (copy >= kTrackedFds)
   {
      ::syscall(SYS_close, copy);
      return fail(EMFILE);
   }
   Files &f = files();
   std::lock_guard guard(f.mutex);
   f.by_fd[copy] = std::move(file);
   g_tracked[copy].store(true, std::memory_order_relaxed);
   return copy;
}

void cdrom_untrack(int fd)
{
   if (fd < 0 || fd >= kTrackedFds || !g_tracked[fd].load(std::memory_order_relaxed))
      return;
   std::shared_ptr<CdromFile> last;
   {
      Files &f = files();
      std::lock_guard guard(f.mutex);
      g_tracked[fd].store(false, std::memory_order_relaxed);
      if (const auto it = f.by_fd.find(fd); it != f.by_fd.end())
      {
         last = std::move(it->second);
         f.by_fd.erase(it);
      }
   }
   // Released here, outside the lock, when this was its last descriptor.
}

int cdrom_number(const CdromFile &file)
{
   return file.number;
}

int cdrom_ioctl(CdromFile &, unsigned long, void *)
{
   return fail(ENOTTY);
}

ssize_t cdrom_read(CdromFile &, void *, size_t)
{
   return fail(EIO);
}

ssize_t cdrom_pread(CdromFile &, void *, size_t, off_t)
{
   return fail(EIO);
}

off_t cdrom_lseek(CdromFile &, off_t, int)
{
   return fail(EINVAL);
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
