// What the SCSI generic driver does between the caller and the device:
// checking and copying request headers, data and sense, queueing requests
// written to the descriptor until they are read, and its ioctls. The
// errno of each refusal and the order of the checks are the driver's.

#include "sg_driver.h"

#include "user_memory.h"
#include "vdrive_state.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vdrive {

namespace {

constexpr std::size_t kSgHeaderSize = sizeof(sg_header); // the older interface: 36 bytes
constexpr std::size_t kSgIoHeaderSize = sizeof(sg_io_hdr_t);
constexpr unsigned kMinCdbLength = 6;
constexpr unsigned kMaxCdbLength = 252;               // SG_MAX_CDB_SIZE
constexpr unsigned kHostCdbLength = 32;               // the command block a SCSI command carries
constexpr std::size_t kMaxQueue = 16;                 // SG_MAX_QUEUE requests per open file
constexpr std::uint32_t kMaxDxferLength = 256u << 20; // from here on EINVAL
constexpr unsigned kMaxIovecs = 1024;                 // UIO_MAXIOV
// The request queue of an ATAPI drive behind libata: 256 sectors of 512
// bytes, and the 168 scatter-gather segments of an AHCI host of 32 KiB each
// (SG_SCATTER_SZ), the largest indirect buffer the driver builds.
constexpr int kMaxSectorsBytes = 256 * 512;
constexpr int kTableSize = 168;
constexpr std::size_t kMaxIndirectBytes = std::size_t{kTableSize} * 32768;
constexpr int kPageSize = 4096;
constexpr int kSectorSize = 512;
constexpr int kDefaultTimeout = 60 * 100; // 60 s in the USER_HZ ticks SG_GET_TIMEOUT returns
constexpr int kVersionNum = 30536;        // sg driver 3.5.36
constexpr int kEmulatedHost = 0;          // libata's hosts do not set it
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kMaskedCheckCondition = kCheckCondition >> 1;
constexpr std::uint16_t kDriverSense = 0x08;
constexpr std::uint16_t kHostError = 0x07; // DID_ERROR
constexpr std::size_t kSenseLength = 18;
constexpr std::size_t kLegacySenseLength = sizeof(sg_header::sense_buffer);
constexpr unsigned kFlagMmapIo = 4; // SG_FLAG_MMAP_IO, which the C library's <scsi/sg.h> lacks
// A finished request's buffers are kept for the next one up to these sizes.
constexpr std::size_t kSpareBytes = 64 * 1024;
constexpr std::size_t kSpareIovecs = 64;
constexpr std::uint8_t kScsiCommandSize[8] = {6, 10, 10, 12, 16, 12, 10, 10}; // by opcode group

// The reserved buffer the driver builds for a requested size: at least a
// page, in whole 512-byte sectors, at most what the queue takes.
int reserve_size(int requested)
{
   const int size = std::max(std::min(requested, kMaxSectorsBytes), kPageSize);
   return (size + kSectorSize - 1) / kSectorSize * kSectorSize;
}

struct Request
{
   bool v3 = true;              // sg_io_hdr; else the older sg_header
   sg_io_hdr_t header{};        // as written, with the completion fields
   std::vector<sg_iovec_t> iov; // the scatter list, read when written
   bool to_user = false;        // data-in goes to dxferp or the scatter list
   std::vector<std::uint8_t> data;
   std::size_t data_in = 0;
   std::array<std::uint8_t, kSenseLength> sense{};
   bool has_sense = false;
   int reply_len = 0; // the older interface's reply length
   std::uint8_t opcode = 0;
};

int fail(int error)
{
   errno = error;
   return -1;
}

} // namespace

class SgFile
{
public:
   SgFile(int number, int flags)
      : number(number), access(flags & O_ACCMODE), medium_seen(medium_generation(number))
   {}
   ~SgFile()
   {
      if (reserve_fd >= 0)
         ::close(reserve_fd);
   }
   SgFile(const SgFile &) = delete;
   SgFile &operator=(const SgFile &) = delete;

   const int number;
   const int access;
   std::mutex mutex;
   std::condition_variable completed;
   unsigned generation = 0;                    // counts completions, for readers waiting on one
   std::deque<std::unique_ptr<Request>> ready; // completed, not read yet
   int timeout = kDefaultTimeout;
   int reserved = reserve_size(SG_DEF_RESERVED_SIZE);
   bool command_queue = false;
   bool force_pack_id = false;
   int next_cmd_len = 0;
   // The last SG_IO request, whose memory the next one takes.
   std::unique_ptr<Request> spare;
   // The drive's medium changes this open file has heard of (UNIT ATTENTION
   // reaches every other initiator once); the drive keeps it up to date.
   std::uint32_t medium_seen = 0;
   // The reserved buffer once mmap() asked for it: memory every mapping of
   // the descriptor shares, where SG_FLAG_MMAP_IO requests put their data.
   int reserve_fd = -1;
};

namespace {

// A request that failed before it reached the drive: logged, and its errno.
struct Refusal
{
   int number;
   std::span<const std::uint8_t> cdb;
   std::uint32_t dxfer_len;
   int operator()(int error) const
   {
      log_refusal(number, cdb, dxfer_len, error);
      return fail(error);
   }
};

// Runs the request on the drive and fills its completion fields as the
// driver's completion handler does.
int execute(SgFile &file, Request &r, std::span<const std::uint8_t> cdb, bool data_in, bool data_out,
            std::size_t data_out_length)
{
   sg_io_hdr_t &h = r.header;
   h.status = 0;
   h.masked_status = 0;
   h.msg_status = 0;
   h.info = 0;
   h.host_status = 0;
   h.driver_status = 0;
   h.resid = 0;
   h.sb_len_wr = 0;
   Command command{cdb, h.dxfer_len, data_in, data_out, r.data, &file.medium_seen};
   if (data_out)
      command.data = std::span(r.data).first(data_out_length);
   const Completion done = run_command(file.number, command);
   if (done.error)
      return fail(done.error);
   r.data_in = done.data_in;
   if (data_in)
      h.resid = static_cast<int>(r.data.size() - done.data_in);
   h.duration = done.duration;
   if (done.host_error)
      h.host_status = kHostError;
   if (!done.sense.ok())
   {
      h.status = kCheckCondition;
      h.masked_status = kMaskedCheckCondition;
      r.sense[0] = 0x70;
      r.sense[2] = done.sense.key;
      r.sense[7] = kSenseLength - 8;
      r.sense[12] = done.sense.asc;
      r.sense[13] = done.sense.ascq;
      r.has_sense = true;
   }
   return 0;
}

// A request as new, in the spare's memory when there is a spare.
std::unique_ptr<Request> fresh_request(std::unique_ptr<Request> spare)
{
   if (!spare)
      return std::make_unique<Request>();
   std::vector<std::uint8_t> data = std::move(spare->data);
   std::vector<sg_iovec_t> iov = std::move(spare->iov);
   *spare = Request{};
   data.clear();
   iov.clear();
   spare->data = std::move(data);
   spare->iov = std::move(iov);
   return spare;
}

// The checks the driver makes of an sg_io_hdr before it reads the command
// block: 0, or the errno of the refusal.
int check_header(const sg_io_hdr_t &h, std::size_t reserved)
{
   if (h.interface_id != 'S')
      return ENOSYS;
   if (h.flags & kFlagMmapIo)
   {
      if (h.dxfer_len > reserved)
         return ENOMEM;
      if (h.flags & SG_FLAG_DIRECT_IO)
         return EINVAL;
   }
   if (!h.cmdp || h.cmd_len < kMinCdbLength || h.cmd_len > kMaxCdbLength)
      return EMSGSIZE;
   return 0;
}

// The checks once the command block is read: its length for the host, and
// the size of the data. 0, or the errno of the refusal.
int check_sizes(const sg_io_hdr_t &h, std::size_t length, std::size_t reserved)
{
   if (h.dxfer_len >= kMaxDxferLength || h.cmd_len > kHostCdbLength)
      return EINVAL;
   if (length > std::max(kMaxIndirectBytes, reserved))
      return ENOMEM;
   return 0;
}

// What a request moves, as its header tells.
struct Transfer
{
   bool has_data;
   bool data_out;
   bool data_in;
   bool sends;         // the data sent comes from the caller's memory
   bool gathered;      // the command block and that data are read in one go
   std::size_t length; // bytes moved, the scatter list's total at most
};

Transfer transfer_of(const sg_io_hdr_t &h, std::size_t reserved)
{
   Transfer t{};
   // Any direction is taken: none moves no data, to-device sends, and every
   // other value (0 and SG_DXFER_UNKNOWN too) receives.
   t.has_data = h.dxfer_len > 0 && h.dxfer_direction != SG_DXFER_NONE;
   t.data_out = t.has_data && h.dxfer_direction == SG_DXFER_TO_DEV;
   t.data_in = t.has_data && !t.data_out;
   t.length = t.has_data ? h.dxfer_len : 0;
   // A request the checks pass, with its data in one buffer, has its command
   // block and the data it sends read in one go; a fault in either is still
   // answered where the driver finds it.
   t.sends = t.has_data && h.dxferp && !(h.flags & kFlagMmapIo) &&
             (t.data_out || h.dxfer_direction == SG_DXFER_TO_FROM_DEV);
   t.gathered = t.sends && h.iovec_count == 0 && h.dxfer_len < kMaxDxferLength &&
                h.cmd_len <= kHostCdbLength && t.length <= std::max(kMaxIndirectBytes, reserved);
   return t;
}

// Reads the command block into `cdb`, and for a gathered request the data
// it sends with it: the number of pieces copied before the first fault.
std::size_t gather(Request &r, std::span<std::uint8_t> cdb, const Transfer &t)
{
   const sg_io_hdr_t &h = r.header;
   if (t.gathered)
      r.data.assign(t.length, 0);
   const std::array<UserPiece, 2> pieces{UserPiece{h.cmdp, cdb.data(), cdb.size()},
                                         UserPiece{h.dxferp, r.data.data(), t.gathered ? t.length : 0}};
   return copy_from_user(std::span(pieces).first(t.gathered ? 2 : 1));
}

// Reads the scatter list dxferp points to, and cuts `length` to its total:
// 0, or the errno of the refusal.
int read_iovecs(Request &r, std::size_t &length)
{
   const sg_io_hdr_t &h = r.header;
   if (h.iovec_count > kMaxIovecs)
      return EINVAL;
   r.iov.resize(h.iovec_count);
   if (!copy_from_user(r.iov.data(), h.dxferp, r.iov.size() * sizeof(sg_iovec_t)))
      return EFAULT;
   std::size_t total = 0;
   for (const sg_iovec_t &v : r.iov)
   {
      if (v.iov_len > static_cast<std::size_t>(SSIZE_MAX) - total)
         return EINVAL;
      total += v.iov_len;
   }
   length = std::min(length, total);
   return 0;
}

// Reads the data sent from the caller's buffer, or piece by piece from the
// scatter list: false on a fault.
bool read_data_out(Request &r, std::size_t length)
{
   if (r.iov.empty())
      return copy_from_user(r.data.data(), r.header.dxferp, length);
   bool ok = true;
   std::size_t at = 0;
   for (std::size_t i = 0; ok && i < r.iov.size() && at < length; ++i)
   {
      const std::size_t n = std::min(r.iov[i].iov_len, length - at);
      ok = copy_from_user(r.data.data() + at, r.iov[i].iov_base, n);
      at += n;
   }
   return ok;
}

// Checks an sg_io_hdr request and runs it (SG_IO, or write()). `recycle`
// takes the open file's spare request for it.
std::unique_ptr<Request> submit_v3(SgFile &file, const void *user_header, bool recycle = false)
{
   std::unique_ptr<Request> spare;
   std::size_t reserved = 0;
   {
      std::lock_guard guard(file.mutex);
      if (recycle)
         spare = std::move(file.spare);
      file.command_queue = true; // an sg_io_hdr switches command queueing on
      if (file.ready.size() >= kMaxQueue)
         return fail(EDOM), nullptr;
      reserved = static_cast<std::size_t>(file.reserved);
   }
   std::unique_ptr<Request> r = fresh_request(std::move(spare));
   Refusal refuse{file.number, {}, 0};
   // Only memory the caller hands over is read: the header first, then
   // the command block and the data it names.
   if (!copy_from_user(&r->header, user_header, sizeof r->header))
      return refuse(EFAULT), nullptr;
   const sg_io_hdr_t &h = r->header;
   refuse.dxfer_len = h.dxfer_len;
   if (const int error = check_header(h, reserved))
      return refuse(error), nullptr;

   Transfer t = transfer_of(h, reserved);
   std::array<std::uint8_t, kMaxCdbLength> cdb_bytes;
   const std::span<std::uint8_t> cdb = std::span(cdb_bytes).first(h.cmd_len);
   const std::size_t copied = gather(*r, cdb, t);
   if (copied < 1)
      return refuse(EFAULT), nullptr;
   refuse.cdb = cdb;
   if (const int error = check_sizes(h, t.length, reserved))
      return refuse(error), nullptr;
   if (t.has_data && h.iovec_count > 0)
      if (const int error = read_iovecs(*r, t.length))
         return refuse(error), nullptr;
   // A null dxferp moves the data to and from the driver's own buffer only;
   // so does SG_FLAG_MMAP_IO, whose buffer is the mapped reserved one.
   r->to_user = t.has_data && h.dxferp && !(h.flags & kFlagMmapIo);
   if (t.gathered && copied < 2)
      return refuse(EFAULT), nullptr;
   if (!t.gathered)
      r->data.assign(t.length, 0);
   if (t.sends && !t.gathered && !read_data_out(*r, t.length))
      return refuse(EFAULT), nullptr;

   const bool mapped = t.has_data && (h.flags & kFlagMmapIo);
   int reserve_fd = -1;
   if (mapped)
   {
      std::lock_guard guard(file.mutex);
      reserve_fd = file.reserve_fd;
   }
   if (mapped && t.data_out && reserve_fd >= 0 && ::pread(reserve_fd, r->data.data(), t.length, 0) < 0)
      return refuse(EFAULT), nullptr;
   if (execute(file, *r, cdb, t.data_in, t.data_out, t.length) != 0)
      return nullptr;
   if (mapped && t.data_in && reserve_fd >= 0) [[maybe_unused]]
      ssize_t n = ::pwrite(reserve_fd, r->data.data(), r->data_in, 0);
   return r;
}

// The completed header as finish_v3 writes it when every copy succeeds.
sg_io_hdr_t completed_header(const Request &r)
{
   sg_io_hdr_t h = r.header;
   h.sb_len_wr = 0;
   if (h.mx_sb_len > 0 && h.sbp && r.has_sense)
   {
      h.driver_status = kDriverSense;
      h.sb_len_wr = static_cast<unsigned char>(std::min<std::size_t>(h.mx_sb_len, kSenseLength));
   }
   if (h.masked_status || h.host_status || h.driver_status)
      h.info |= SG_INFO_CHECK;
   return h;
}

// Hands the request back in one gathered copy when its data sits in one
// buffer: sense, the header and the data. False, with nothing changed in
// the request, when a piece failed or the request scatters its data.
bool finish_v3_gathered(Request &r, void *user_header)
{
   if (r.to_user && r.data_in > 0 && !r.iov.empty())
      return false;
   sg_io_hdr_t h = completed_header(r);
   std::array<UserPiece, 3> pieces{};
   std::size_t count = 0;
   if (h.sb_len_wr > 0)
      pieces[count++] = {h.sbp, r.sense.data(), h.sb_len_wr};
   pieces[count++] = {user_header, &h, sizeof h};
   if (r.to_user && r.data_in > 0)
      pieces[count++] = {h.dxferp, r.data.data(), r.data_in};
   if (copy_to_user(std::span(pieces).first(count)) != count)
      return false;
   r.header = h;
   return true;
}

// Hands a completed sg_io_hdr request back: sense, the header, then the
// data, in the driver's order. 0, or -1 with errno.
int finish_v3(Request &r, void *user_header)
{
   // Whatever a failed gathered copy wrote, the copies below write again.
   if (finish_v3_gathered(r, user_header))
      return 0;
   sg_io_hdr_t &h = r.header;
   int error = 0;
   h.sb_len_wr = 0;
   if (h.mx_sb_len > 0 && h.sbp && r.has_sense)
   {
      const std::size_t n = std::min<std::size_t>(h.mx_sb_len, kSenseLength);
      if (!copy_to_user(h.sbp, r.sense.data(), n))
         error = EFAULT;
      else
      {
         h.driver_status = kDriverSense;
         h.sb_len_wr = static_cast<unsigned char>(n);
      }
   }
   if (!error)
   {
      if (h.masked_status || h.host_status || h.driver_status)
         h.info |= SG_INFO_CHECK;
      if (!copy_to_user(user_header, &h, sizeof h))
         error = EFAULT;
   }
   if (r.to_user && r.data_in > 0)
   {
      bool ok = true;
      if (r.iov.empty())
         ok = copy_to_user(h.dxferp, r.data.data(), r.data_in);
      std::size_t at = 0;
      for (std::size_t i = 0; ok && i < r.iov.size() && at < r.data_in; ++i)
      {
         const std::size_t n = std::min(r.iov[i].iov_len, r.data_in - at);
         ok = copy_to_user(r.iov[i].iov_base, r.data.data() + at, n);
         at += n;
      }
      if (!ok && !error)
         error = EFAULT;
   }
   return error ? fail(error) : 0;
}

// The older interface: sg_header, the command block, then data to send.
std::unique_ptr<Request> submit_legacy(SgFile &file, const sg_header &old, const std::uint8_t *buffer,
                                       std::size_t count)
{
   if (count < kSgHeaderSize + kMinCdbLength)
      return fail(EIO), nullptr;
   auto r = std::make_unique<Request>();
   r->v3 = false;
   if (!copy_from_user(&r->opcode, buffer + kSgHeaderSize, 1))
      return fail(EFAULT), nullptr;
   std::size_t cmd_size = 0;
   std::size_t reserved = 0;
   {
      std::lock_guard guard(file.mutex);
      reserved = static_cast<std::size_t>(file.reserved);
      if (!file.ready.empty() && (!file.command_queue || file.ready.size() >= kMaxQueue))
         return fail(EDOM), nullptr;
      if (file.next_cmd_len > 0)
      {
         cmd_size = static_cast<std::size_t>(file.next_cmd_len);
         file.next_cmd_len = 0; // for this write only
      }
   }
   if (cmd_size == 0)
      cmd_size = r->opcode >= 0xC0 && old.twelve_byte ? 12 : kScsiCommandSize[r->opcode >> 5];
   const long long raw_input = static_cast<long long>(count) - static_cast<long long>(cmd_size);
   const long long max_size = std::max<long long>(raw_input, old.reply_len) - kSgHeaderSize;
   const long long input = raw_input - static_cast<long long>(kSgHeaderSize);
   if (input < 0)
      return fail(EIO), nullptr;
   sg_io_hdr_t &h = r->header;
   h.cmd_len = static_cast<unsigned char>(cmd_size);
   if (input > 0)
      h.dxfer_direction =
         old.reply_len > static_cast<int>(kSgHeaderSize) ? SG_DXFER_TO_FROM_DEV : SG_DXFER_TO_DEV;
   else
      h.dxfer_direction = max_size > 0 ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
   h.dxfer_len = static_cast<unsigned>(std::min<long long>(max_size, kMaxDxferLength));
   h.pack_id = old.pack_id;
   r->reply_len = old.reply_len;
   std::array<std::uint8_t, kMaxCdbLength> cdb_bytes;
   const std::span<std::uint8_t> cdb = std::span(cdb_bytes).first(cmd_size);
   if (!copy_from_user(cdb.data(), buffer + kSgHeaderSize, cmd_size))
      return fail(EFAULT), nullptr;
   Refusal refuse{file.number, cdb, h.dxfer_len};
   if (max_size >= kMaxDxferLength || cmd_size > kHostCdbLength)
      return refuse(EINVAL), nullptr;
   if (static_cast<std::size_t>(max_size) > std::max(kMaxIndirectBytes, reserved))
      return refuse(ENOMEM), nullptr;
   r->data.assign(static_cast<std::size_t>(std::max<long long>(max_size, 0)), 0);
   if (input > 0 &&
       !copy_from_user(r->data.data(), buffer + kSgHeaderSize + cmd_size, static_cast<std::size_t>(input)))
      return refuse(EFAULT), nullptr;
   const bool data_out = h.dxfer_direction == SG_DXFER_TO_DEV;
   const bool data_in = h.dxfer_direction == SG_DXFER_FROM_DEV || h.dxfer_direction == SG_DXFER_TO_FROM_DEV;
   if (execute(file, *r, cdb, data_in, data_out, static_cast<std::size_t>(input)) != 0)
      return nullptr;
   return r;
}

// The older interface's reply: the header with the status folded into
// `result`, then up to reply_len - 36 bytes of data.
ssize_t finish_legacy(Request &r, std::uint8_t *buffer, std::size_t count)
{
   const sg_io_hdr_t &h = r.header;
   sg_header old{};
   old.reply_len = r.reply_len;
   old.pack_len = r.reply_len;
   old.pack_id = h.pack_id;
   old.twelve_byte = r.opcode >= 0xC0 && h.cmd_len == 12;
   old.target_status = h.masked_status;
   old.host_status = h.host_status;
   old.driver_status = h.driver_status;
   if (h.masked_status & 0x01)
   {
      old.driver_status = kDriverSense;
      std::memcpy(old.sense_buffer, r.sense.data(), kLegacySenseLength);
   }
   old.result = h.host_status == 0 || (r.sense[0] == 0 && h.masked_status == 0) ? 0 : EIO;
   if (count < kSgHeaderSize)
      return old.result == 0 ? 0 : fail(EIO);
   if (!copy_to_user(buffer, &old, kSgHeaderSize))
      return fail(EFAULT);
   if (count > static_cast<std::size_t>(std::max(old.reply_len, 0)))
      count = static_cast<std::size_t>(std::max(old.reply_len, 0));
   if (count > kSgHeaderSize)
   {
      const std::size_t n = std::min(count - kSgHeaderSize, r.data.size());
      if (!copy_to_user(buffer + kSgHeaderSize, r.data.data(), n))
         return fail(EFAULT);
   }
   return static_cast<ssize_t>(count); // capped at reply_len, even below the header
}

// The pack id a read() asks for when the file forces pack ids: from the
// header in the caller's buffer, -1 when there is none.
bool wanted_pack_id(const void *buffer, std::size_t count, int &pack_id)
{
   pack_id = -1;
   if (count < kSgHeaderSize)
      return true;
   sg_header old{};
   if (!copy_from_user(&old, buffer, kSgHeaderSize))
      return false;
   if (old.reply_len >= 0)
   {
      pack_id = old.pack_id;
      return true;
   }
   if (count < kSgIoHeaderSize)
      return true;
   sg_io_hdr_t h{};
   if (!copy_from_user(&h, buffer, sizeof h))
      return false;
   pack_id = h.pack_id;
   return true;
}

void queue(SgFile &file, int fd, std::unique_ptr<Request> r)
{
   {
      std::lock_guard guard(file.mutex);
      file.ready.push_back(std::move(r));
      ++file.generation;
   }
   file.completed.notify_all();
   const std::uint64_t one = 1;
   ::syscall(SYS_write, fd, &one, sizeof one);
}

std::unique_ptr<Request> take(SgFile &file, int pack_id)
{
   for (auto it = file.ready.begin(); it != file.ready.end(); ++it)
      if (pack_id == -1 || (*it)->header.pack_id == pack_id)
      {
         std::unique_ptr<Request> r = std::move(*it);
         file.ready.erase(it);
         return r;
      }
   return nullptr;
}

bool nonblocking(int fd)
{
   const long flags = ::syscall(SYS_fcntl, fd, F_GETFL);
   return flags >= 0 && (flags & O_NONBLOCK);
}

int sg_io_ioctl(SgFile &file, void *arg)
{
   std::unique_ptr<Request> r = submit_v3(file, arg, true);
   if (!r)
      return -1;
   const int result = finish_v3(*r, arg);
   // Its memory serves the next request, up to a size.
   if (r->data.capacity() <= kSpareBytes && r->iov.capacity() <= kSpareIovecs)
   {
      std::lock_guard guard(file.mutex);
      file.spare = std::move(r);
   }
   return result;
}

} // namespace

std::shared_ptr<SgFile> open_sg_file(int number, int flags)
{
   // The driver cannot lock a drive for a reader.
   if ((flags & O_EXCL) && (flags & O_ACCMODE) == O_RDONLY)
      return fail(EPERM), nullptr;
   return std::make_shared<SgFile>(number, flags);
}

int make_sg_descriptor(int flags)
{
   int event_flags = EFD_SEMAPHORE;
   if (flags & O_NONBLOCK)
      event_flags |= EFD_NONBLOCK;
   if (flags & O_CLOEXEC)
      event_flags |= EFD_CLOEXEC;
   return static_cast<int>(::syscall(SYS_eventfd2, 0, event_flags));
}

int sg_number(const SgFile &file)
{
   return file.number;
}

namespace {

// What the midlayer (scsi_ioctl) answers for the ioctls the sg driver does
// not know itself, each built on a command of the drive as the kernel
// builds it, with the kernel's names of <scsi/scsi.h>. The drive sets RMB in its INQUIRY data, so the
// midlayer takes it for a removable device.
constexpr int kNormalRetries = 5;               // NORMAL_RETRIES of the midlayer's own commands
constexpr std::uint32_t kSendCommandMax = 4096; // SCSI_IOCTL_SEND_COMMAND's data: a page at most
constexpr std::size_t kSendCommandSense = 16;   // OMAX_SB_LEN: the sense it hands back
constexpr std::uint8_t kUnitAttention = 0x06;
constexpr std::uint8_t kNotReady = 0x02;
constexpr std::uint8_t kIllegalRequest = 0x05;
// The kernel's values, which the C library's <scsi/sg.h> lacks.
constexpr int kDxferUnknown = -5;       // SG_DXFER_UNKNOWN
constexpr int kResetNoEscalate = 0x100; // SG_SCSI_RESET_NO_ESCALATE

// Whether the midlayer still sends PREVENT ALLOW MEDIUM REMOVAL to drive
// N: a drive that refused it once (ILLEGAL REQUEST) is taken for one
// without a lock, as long as the device lives.
std::mutex g_lockable_mutex;
std::array<bool, 10> g_unlockable{};

bool has_capability(int capability)
{
   __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
   __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
   if (::syscall(SYS_capget, &header, data) != 0)
      return false;
   return data[capability / 32].effective & (1u << (capability % 32));
}

// A command of the midlayer's own on the open file's behalf, its data in
// the drive's memory.
Completion internal_command(SgFile &file, std::span<const std::uint8_t> cdb,
                            std::span<std::uint8_t> data = {}, bool data_out = false)
{
   Command command{cdb,
                   static_cast<std::uint32_t>(data.size()),
                   !data.empty() && !data_out,
                   !data.empty() && data_out,
                   data,
                   &file.medium_seen};
   return run_command(file.number, command);
}

// The SCSI result the midlayer hands up: the status byte, CHECK CONDITION
// for a sense.
int scsi_result(const Completion &done)
{
   return done.sense.ok() ? 0 : kCheckCondition;
}

// ioctl_internal_command: a command without data, its result the ioctl's
// return value. A removable device's UNIT ATTENTION counts as done (the
// midlayer only notes the change), and a refused PREVENT ALLOW MEDIUM
// REMOVAL marks the drive as one without a lock.
int ioctl_internal_command(SgFile &file, std::array<std::uint8_t, 6> cdb)
{
   const Completion done = internal_command(file, cdb);
   if (done.error)
      return fail(done.error);
   if (done.sense.key == kUnitAttention)
      return 0;
   if (done.sense.key == kIllegalRequest && cdb[0] == ALLOW_MEDIUM_REMOVAL)
   {
      std::lock_guard guard(g_lockable_mutex);
      g_unlockable[static_cast<std::size_t>(file.number)] = true;
   }
   return scsi_result(done);
}

int start_stop(SgFile &file, std::uint8_t how)
{
   return ioctl_internal_command(file, {START_STOP, 0, 0, 0, how, 0});
}

// scsi_set_medium_removal: nothing for a drive without a lock.
int set_medium_removal(SgFile &file, bool prevent)
{
   {
      std::lock_guard guard(g_lockable_mutex);
      if (g_unlockable[static_cast<std::size_t>(file.number)])
         return 0;
   }
   return ioctl_internal_command(file,
                                 {ALLOW_MEDIUM_REMOVAL, 0, 0, 0, static_cast<std::uint8_t>(prevent), 0});
}

// scsi_test_unit_ready: a UNIT ATTENTION is eaten by the retries.
int test_unit_ready(SgFile &file)
{
   const std::array<std::uint8_t, 6> cdb{TEST_UNIT_READY, 0, 0, 0, 0, 0};
   Completion done;
   int retries = kNormalRetries;
   do
   {
      done = internal_command(file, cdb);
      if (done.error)
         return fail(done.error);
   } while (done.sense.key == kUnitAttention && --retries);
   return scsi_result(done);
}

// SCSI_IOCTL_SEND_COMMAND (sg_scsi_ioctl): the lengths, then the command
// block (its length told by the opcode's group) and the data sent, all in
// the caller's structure, where the data or the sense come back.
int send_command(SgFile &file, void *arg)
{
   auto *base = static_cast<std::uint8_t *>(arg);
   std::uint32_t in_len = 0;
   std::uint32_t out_len = 0;
   if (!copy_from_user(&in_len, base, sizeof in_len) ||
       !copy_from_user(&out_len, base + sizeof in_len, sizeof out_len))
      return fail(EFAULT);
   if (in_len > kSendCommandMax || out_len > kSendCommandMax)
      return fail(EINVAL);
   std::uint8_t *const data = base + 2 * sizeof(std::uint32_t);
   std::array<std::uint8_t, 16> cdb{};
   if (!copy_from_user(cdb.data(), data, 1))
      return fail(EFAULT);
   const std::size_t cdb_length = kScsiCommandSize[cdb[0] >> 5];
   std::vector<std::uint8_t> buffer(std::max(in_len, out_len), 0);
   if (!copy_from_user(cdb.data(), data, cdb_length) ||
       (in_len && !copy_from_user(buffer.data(), data + cdb_length, in_len)))
      return fail(EFAULT);
   const Completion done = internal_command(file, std::span(cdb).first(cdb_length), buffer, in_len > 0);
   if (done.error)
      return fail(done.error);
   const int status = scsi_result(done);
   if (status)
   {
      std::array<std::uint8_t, kSendCommandSense> sense{0x70, 0, done.sense.key,  0, 0,
                                                        0,    0, kSenseLength - 8};
      sense[12] = done.sense.asc;
      sense[13] = done.sense.ascq;
      return copy_to_user(data, sense.data(), sense.size()) ? status : fail(EFAULT);
   }
   return copy_to_user(data, buffer.data(), out_len) ? 0 : fail(EFAULT);
}

// CDROM_SEND_PACKET (scsi_cdrom_send_packet): the packet as an SG_IO of
// the block layer's, which checks less than the sg driver does and ends a
// command with CHECK CONDITION in EIO, its sense written all the same.
int send_packet(SgFile &file, void *arg)
{
   cdrom_generic_command cgc{};
   if (!get_user(arg, cgc))
      return fail(EFAULT);
   int direction = 0;
   switch (cgc.data_direction)
   {
   case CGC_DATA_UNKNOWN:
      direction = kDxferUnknown;
      break;
   case CGC_DATA_WRITE:
      direction = SG_DXFER_TO_DEV;
      break;
   case CGC_DATA_READ:
      direction = SG_DXFER_FROM_DEV;
      break;
   case CGC_DATA_NONE:
      direction = SG_DXFER_NONE;
      break;
   default:
      return fail(EINVAL);
   }
   // sg_io of the block layer: the queue's limit, then a direction that
   // moves the data.
   if (cgc.buflen > static_cast<unsigned>(kMaxSectorsBytes))
      return fail(EIO);
   if (cgc.buflen && direction != SG_DXFER_TO_DEV && direction != SG_DXFER_FROM_DEV)
      return fail(EINVAL);
   const bool data_out = cgc.buflen && direction == SG_DXFER_TO_DEV;
   std::vector<std::uint8_t> buffer(cgc.buflen, 0);
   if (cgc.buflen && (!cgc.buffer || (data_out && !copy_from_user(buffer.data(), cgc.buffer, cgc.buflen))))
      return fail(EFAULT);
   Request r;
   r.header.dxfer_len = cgc.buflen;
   r.data = std::move(buffer);
   if (execute(file, r, std::span<const std::uint8_t>(cgc.cmd), cgc.buflen && !data_out, data_out,
               r.data.size()) != 0)
      return -1;
   bool copied = true;
   if (r.has_sense && cgc.sense)
      copied = copy_to_user(cgc.sense, r.sense.data(), std::min(sizeof(request_sense), kSenseLength));
   if (r.data_in > 0)
      copied = copy_to_user(cgc.buffer, r.data.data(), r.data_in) && copied;
   if (!copied)
      return fail(EFAULT);
   if (r.header.status)
      return fail(EIO);
   cgc.stat = 0;
   cgc.buflen = static_cast<unsigned>(r.header.resid);
   return put_user(arg, cgc);
}

// SG_SCSI_RESET (scsi_ioctl_reset). The drive's host is libata's, whose
// host template has no reset handler of any kind: the midlayer's attempt
// at a device, target, bus or host reset fails, and with it the ioctl
// (EIO); only the "nothing" form, which asks whether a reset could be
// made now, succeeds.
int scsi_reset(void *arg)
{
   if (!has_capability(CAP_SYS_ADMIN) || !has_capability(CAP_SYS_RAWIO))
      return fail(EACCES);
   int value = 0;
   if (!get_user(arg, value))
      return fail(EFAULT);
   return (value & ~kResetNoEscalate) == SG_SCSI_RESET_NOTHING ? 0 : fail(EIO);
}

// The ioctls the sg driver hands to the midlayer, or nothing for the rest.
// The driver sends on only SCSI_IOCTL_SEND_COMMAND and SG_SCSI_RESET from
// a descriptor not open for reading and writing.
std::optional<int> midlayer_ioctl(SgFile &file, unsigned long request, void *arg)
{
   if (request == SCSI_IOCTL_SEND_COMMAND)
      return send_command(file, arg);
   if (request == SG_SCSI_RESET)
      return scsi_reset(arg);
   switch (request)
   {
   case CDROM_SEND_PACKET:
   case CDROMEJECT:
   case CDROMCLOSETRAY:
   case SCSI_IOCTL_TEST_UNIT_READY:
   case SCSI_IOCTL_START_UNIT:
   case SCSI_IOCTL_STOP_UNIT:
   case SCSI_IOCTL_DOORLOCK:
   case SCSI_IOCTL_DOORUNLOCK:
      if (file.access != O_RDWR)
         return fail(EPERM);
      break;
   default:
      return std::nullopt;
   }
   switch (request)
   {
   case CDROM_SEND_PACKET:
      return send_packet(file, arg);
   case CDROMEJECT:
      return start_stop(file, 0x02);
   case CDROMCLOSETRAY:
      return start_stop(file, 0x03);
   case SCSI_IOCTL_START_UNIT:
      return start_stop(file, 0x01);
   case SCSI_IOCTL_STOP_UNIT:
      return start_stop(file, 0x00);
   case SCSI_IOCTL_TEST_UNIT_READY:
      return test_unit_ready(file);
   case SCSI_IOCTL_DOORLOCK:
      return set_medium_removal(file, true);
   default: // SCSI_IOCTL_DOORUNLOCK
      return set_medium_removal(file, false);
   }
}

} // namespace

namespace {

// Every ioctl but SG_IO, with the open file's lock held.
int other_ioctl(SgFile &file, unsigned long request, void *arg)
{
   const int number = file.number;
   int value = 0;
   switch (request)
   {
   case SG_SET_TIMEOUT:
      if (!get_user(arg, value))
         return fail(EFAULT);
      if (value < 0)
         return fail(EIO);
      file.timeout = value;
      return 0;
   case SG_GET_TIMEOUT: // the value is the return value
      return file.timeout;
   case SG_GET_LOW_DMA:
      return put_user(arg, 0);
   case SG_GET_SCSI_ID:
   {
      sg_scsi_id id{};
      id.host_no = number;
      id.channel = 0;
      id.scsi_id = 0;
      id.lun = 0;
      id.scsi_type = device_type(number);
      id.h_cmd_per_lun = 1;
      id.d_queue_depth = 1;
      return put_user(arg, id);
   }
   case SG_SET_FORCE_PACK_ID:
      if (!get_user(arg, value))
         return fail(EFAULT);
      file.force_pack_id = value != 0;
      return 0;
   case SG_GET_PACK_ID:
      return put_user(arg, file.ready.empty() ? -1 : file.ready.front()->header.pack_id);
   case SG_GET_NUM_WAITING:
      return put_user(arg, static_cast<int>(file.ready.size()));
   case SG_GET_SG_TABLESIZE:
      return put_user(arg, kTableSize);
   case SG_SET_RESERVED_SIZE:
      if (!get_user(arg, value))
         return fail(EFAULT);
      if (value < 0)
         return fail(EINVAL);
      value = std::min(value, kMaxSectorsBytes);
      if (value != file.reserved)
      {
         if (file.reserve_fd >= 0)
            return fail(EBUSY); // mapped: the buffer stays as it is
         file.reserved = reserve_size(value);
      }
      return 0;
   case SG_GET_RESERVED_SIZE:
      return put_user(arg, std::min(file.reserved, kMaxSectorsBytes));
   case SG_SET_COMMAND_Q:
      if (!get_user(arg, value))
         return fail(EFAULT);
      file.command_queue = value != 0;
      return 0;
   case SG_GET_COMMAND_Q:
      return put_user(arg, file.command_queue ? 1 : 0);
   case SG_NEXT_CMD_LEN:
      if (!get_user(arg, value))
         return fail(EFAULT);
      if (value > static_cast<int>(kMaxCdbLength))
         return fail(ENOMEM);
      file.next_cmd_len = std::max(value, 0);
      return 0;
   case SG_GET_VERSION_NUM:
      return put_user(arg, kVersionNum);
   case SG_EMULATED_HOST:
      return put_user(arg, kEmulatedHost);
   case SCSI_IOCTL_GET_IDLUN:
      return put_user(arg, scsi_idlun(number));
   case SCSI_IOCTL_GET_BUS_NUMBER:
      return put_user(arg, number);
   default:
      // The driver refuses what it does not know on a descriptor that is not
      // open for reading and writing, before asking the midlayer.
      return fail(file.access != O_RDWR ? EPERM : ENOTTY);
   }
}

} // namespace

int sg_ioctl(SgFile &file, unsigned long request, void *arg)
{
   const RequestCopies copies;
   if (request == SG_IO)
      return sg_io_ioctl(file, arg);
   if (const std::optional<int> result = midlayer_ioctl(file, request, arg))
      return *result;
   std::lock_guard guard(file.mutex);
   return other_ioctl(file, request, arg);
}

void *sg_mmap(SgFile &file, void *address, size_t length, int protection, int flags, off_t offset,
              void *(*real_mmap)(void *, size_t, int, int, int, off_t))
{
   std::lock_guard guard(file.mutex);
   if (offset != 0)
      return errno = EINVAL, MAP_FAILED;
   if (length > static_cast<std::size_t>(file.reserved))
      return errno = ENOMEM, MAP_FAILED;
   if (file.reserve_fd < 0)
   {
      const int fd = ::memfd_create("sg reserved buffer", MFD_CLOEXEC);
      if (fd < 0)
         return MAP_FAILED;
      if (::ftruncate(fd, file.reserved) != 0)
      {
         ::close(fd);
         return MAP_FAILED;
      }
      file.reserve_fd = fd;
   }
   // Every mapping of the descriptor is the one buffer, private or not.
   flags = (flags & ~MAP_PRIVATE) | MAP_SHARED;
   return real_mmap(address, length, protection, flags, file.reserve_fd, 0);
}

ssize_t sg_write(SgFile &file, int fd, const void *buffer, size_t count)
{
   if (file.access == O_RDONLY)
      return fail(EBADF);
   if (count < kSgHeaderSize)
      return fail(EIO);
   const RequestCopies copies;
   sg_header old{};
   if (!copy_from_user(&old, buffer, kSgHeaderSize))
      return fail(EFAULT);
   std::unique_ptr<Request> r;
   if (old.reply_len < 0) // an sg_io_hdr: its dxfer_direction is negative
   {
      if (count < kSgIoHeaderSize)
         return fail(EINVAL);
      r = submit_v3(file, buffer);
   }
   else
      r = submit_legacy(file, old, static_cast<const std::uint8_t *>(buffer), count);
   if (!r)
      return -1;
   queue(file, fd, std::move(r));
   return static_cast<ssize_t>(count);
}

ssize_t sg_read(SgFile &file, int fd, void *buffer, size_t count)
{
   if (file.access == O_WRONLY)
      return fail(EBADF);
   const RequestCopies copies;
   int pack_id = -1;
   if (file.force_pack_id && !wanted_pack_id(buffer, count, pack_id))
      return fail(EFAULT);
   std::unique_ptr<Request> r;
   for (;;)
   {
      // The descriptor counts the completed requests: this blocks until one
      // is there, or fails with EAGAIN (O_NONBLOCK) or EINTR (a signal).
      std::uint64_t one = 0;
      if (::syscall(SYS_read, fd, &one, sizeof one) < 0)
         return -1;
      std::unique_lock lock(file.mutex);
      r = take(file, pack_id);
      if (r)
         break;
      // Only requests with other pack ids are done: wait for the next one.
      const unsigned seen = file.generation;
      one = 1;
      ::syscall(SYS_write, fd, &one, sizeof one);
      if (nonblocking(fd))
         return fail(EAGAIN);
      file.completed.wait(lock, [&] { return file.generation != seen; });
   }
   if (!r->v3)
      return finish_legacy(*r, static_cast<std::uint8_t *>(buffer), count);
   if (count < kSgIoHeaderSize)
      return fail(EINVAL); // and the reply is gone, as with the driver
   if (finish_v3(*r, buffer) != 0)
      return -1;
   return static_cast<ssize_t>(count);
}

} // namespace vdrive
