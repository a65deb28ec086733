// The sg driver around the drive: the directions and flags SG_IO takes, the
// driver's ioctls, the asynchronous write()/read() interface of sg_io_hdr
// and of the older sg_header, and malformed requests on all of them.

#include "vdrive_support.h"

#include "drive_log.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <poll.h>
#include <pthread.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace vdrive_test {
namespace {

constexpr int kDefaultTimeout = 6000;
constexpr unsigned kFlagMmapIo = 4; // SG_FLAG_MMAP_IO of the kernel's sg.h
constexpr int kDxferUnknown = -5;   // SG_DXFER_UNKNOWN

class SgDriverTest : public VdriveTest
{
protected:
   void SetUp() override
   {
      configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "disc", {"audio:2", "audio:1"}) + ",2=empty"}});
   }
   int open_drive(int number, int flags)
   {
      const std::string path = "/dev/sg" + std::to_string(number);
      return open(path.c_str(), flags);
   }
};

// A descriptor closed at the end of the test.
class Fd
{
public:
   explicit Fd(int fd) : fd_(fd) {}
   ~Fd()
   {
      if (fd_ >= 0)
         close(fd_);
   }
   Fd(const Fd &) = delete;
   Fd &operator=(const Fd &) = delete;
   int get() const { return fd_; }

private:
   int fd_;
};

const Bytes kInquiry{0x12, 0, 0, 0, 36, 0};

// An sg_io_hdr for `cdb` with `data` as its buffer and `sense` for sense.
sg_io_hdr_t request(const Bytes &cdb, Bytes &data, Bytes &sense, int direction = SG_DXFER_FROM_DEV)
{
   sg_io_hdr_t h{};
   h.interface_id = 'S';
   h.dxfer_direction = direction;
   h.cmd_len = static_cast<unsigned char>(cdb.size());
   h.cmdp = const_cast<std::uint8_t *>(cdb.data());
   h.dxfer_len = static_cast<unsigned>(data.size());
   h.dxferp = data.empty() ? nullptr : data.data();
   h.mx_sb_len = static_cast<unsigned char>(sense.size());
   h.sbp = sense.empty() ? nullptr : sense.data();
   h.timeout = 5000;
   return h;
}

bool is_inquiry_reply(const Bytes &data)
{
   return data.size() >= 36 && data[0] == 0x05 && std::memcmp(data.data() + 8, "VIRTUAL ", 8) == 0;
}

int readable(int fd)
{
   pollfd p{fd, POLLIN, 0};
   return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Two pages, the second one inaccessible: what ends at boundary() is
// followed by memory that is not there.
class GuardedPage
{
public:
   GuardedPage()
   {
      page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      base_ = static_cast<std::uint8_t *>(
         mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      mprotect(base_ + page_, page_, PROT_NONE);
   }
   ~GuardedPage() { munmap(base_, 2 * page_); }
   GuardedPage(const GuardedPage &) = delete;
   GuardedPage &operator=(const GuardedPage &) = delete;
   std::uint8_t *boundary() const { return base_ + page_; }

private:
   std::size_t page_ = 0;
   std::uint8_t *base_ = nullptr;
};

TEST_F(SgDriverTest, EveryDirectionTheDriverTakesAndTheBuffersItUses)
{
   Fd fd(open_drive(1, O_RDWR));
   const struct
   {
      const char *name;
      int direction;
      unsigned flags;
      bool has_buffer;
      bool delivered;
      int resid;
   } cases[] = {
      {"from device", SG_DXFER_FROM_DEV, 0, true, true, 64 - 36},
      {"to and from", SG_DXFER_TO_FROM_DEV, 0, true, true, 64 - 36},
      {"unknown", kDxferUnknown, 0, true, true, 64 - 36},
      {"zero", 0, 0, true, true, 64 - 36},
      {"any other value", -7, 0, true, true, 64 - 36},
      {"none", SG_DXFER_NONE, 0, true, false, 0},
      {"no buffer: the driver's own", SG_DXFER_FROM_DEV, 0, false, false, 64 - 36},
      {"buffering flags", SG_DXFER_FROM_DEV,
       SG_FLAG_DIRECT_IO | SG_FLAG_LUN_INHIBIT | SG_FLAG_NO_DXFER | 0x10 | 0x20, true, true, 64 - 36},
      {"memory-mapped", SG_DXFER_FROM_DEV, kFlagMmapIo, true, false, 64 - 36},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Bytes data(64, 0xEE);
      Bytes sense(32, 0);
      sg_io_hdr_t h = request(kInquiry, data, sense, c.direction);
      h.flags = c.flags;
      if (!c.has_buffer)
         h.dxferp = nullptr;
      ASSERT_EQ(ioctl(fd.get(), SG_IO, &h), 0);
      EXPECT_EQ(h.status, 0);
      EXPECT_EQ(h.info, 0u);
      EXPECT_EQ(h.resid, c.resid);
      EXPECT_EQ(is_inquiry_reply(data), c.delivered);
      if (!c.delivered)
      {
         EXPECT_EQ(data, Bytes(64, 0xEE));
      }
   }
}

TEST_F(SgDriverTest, IoctlsAnswerAsTheDriverDoes)
{
   Fd fd(open_drive(1, O_RDWR));
   const auto get = [&](unsigned long request) {
      int value = -12345;
      EXPECT_EQ(ioctl(fd.get(), request, &value), 0) << std::hex << request;
      return value;
   };
   const auto set = [&](unsigned long request, int value) { return ioctl(fd.get(), request, &value); };

   EXPECT_EQ(get(SG_GET_VERSION_NUM), 30536);
   EXPECT_EQ(get(SG_EMULATED_HOST), 0);
   EXPECT_EQ(get(SG_GET_SG_TABLESIZE), 168);
   EXPECT_EQ(get(SG_GET_LOW_DMA), 0);
   EXPECT_EQ(get(SCSI_IOCTL_GET_BUS_NUMBER), 1);
   EXPECT_EQ(get(SG_GET_NUM_WAITING), 0);
   EXPECT_EQ(get(SG_GET_PACK_ID), -1);

   sg_scsi_id id{};
   std::memset(&id, 0xFF, sizeof id);
   ASSERT_EQ(ioctl(fd.get(), SG_GET_SCSI_ID, &id), 0);
   EXPECT_EQ(id.host_no, 1);
   EXPECT_EQ(id.channel, 0);
   EXPECT_EQ(id.scsi_id, 0);
   EXPECT_EQ(id.lun, 0);
   EXPECT_EQ(id.scsi_type, 5);
   int idlun[2] = {-1, -1};
   ASSERT_EQ(ioctl(fd.get(), SCSI_IOCTL_GET_IDLUN, idlun), 0);
   EXPECT_EQ(idlun[0], 1 << 24); // host 1, channel 0, target 0, LUN 0
   EXPECT_EQ(idlun[1], 2);

   // The reserved buffer: whole sectors, at least a page, at most the queue's limit.
   EXPECT_EQ(get(SG_GET_RESERVED_SIZE), 32768);
   for (const auto &[asked, kept] : {std::pair{1000, 4096}, {10000, 10240}, {0, 4096}, {1 << 20, 131072}})
   {
      SCOPED_TRACE(asked);
      EXPECT_EQ(set(SG_SET_RESERVED_SIZE, asked), 0);
      EXPECT_EQ(get(SG_GET_RESERVED_SIZE), kept);
   }
   EXPECT_EQ(set(SG_SET_RESERVED_SIZE, -1), -1);
   EXPECT_EQ(errno, EINVAL);

   // The timeout comes back as the return value, in clock ticks.
   EXPECT_EQ(ioctl(fd.get(), SG_GET_TIMEOUT, nullptr), kDefaultTimeout);
   EXPECT_EQ(set(SG_SET_TIMEOUT, 1234), 0);
   EXPECT_EQ(ioctl(fd.get(), SG_GET_TIMEOUT, nullptr), 1234);
   EXPECT_EQ(set(SG_SET_TIMEOUT, -1), -1);
   EXPECT_EQ(errno, EIO);

   // Command queueing: off until set, and on once an sg_io_hdr was seen.
   EXPECT_EQ(get(SG_GET_COMMAND_Q), 0);
   EXPECT_EQ(set(SG_SET_COMMAND_Q, 5), 0);
   EXPECT_EQ(get(SG_GET_COMMAND_Q), 1);
   EXPECT_EQ(set(SG_SET_COMMAND_Q, 0), 0);
   Bytes data(36), sense(32);
   sg_io_hdr_t h = request(kInquiry, data, sense);
   ASSERT_EQ(ioctl(fd.get(), SG_IO, &h), 0);
   EXPECT_EQ(get(SG_GET_COMMAND_Q), 1);
   EXPECT_EQ(set(SG_SET_FORCE_PACK_ID, 1), 0);

   // Arguments that are not there, and requests the driver does not know.
   errno = 0;
   EXPECT_EQ(ioctl(fd.get(), SG_GET_VERSION_NUM, nullptr), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(ioctl(fd.get(), SG_SET_TIMEOUT, nullptr), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(ioctl(fd.get(), 0x22FF, &data), -1);
   EXPECT_EQ(errno, ENOTTY);
   Fd reader(open_drive(1, O_RDONLY));
   EXPECT_EQ(ioctl(reader.get(), 0x22FF, &data), -1);
   EXPECT_EQ(errno, EPERM); // unknown requests on a descriptor not open for writing
   int version = 0;
   EXPECT_EQ(ioctl(reader.get(), SG_GET_VERSION_NUM, &version), 0);

   // A drive that is not a CD drive.
   configure({{"VDRIVE", "3=disk"}});
   Fd disk(open_drive(3, O_RDWR));
   ASSERT_EQ(ioctl(disk.get(), SG_GET_SCSI_ID, &id), 0);
   EXPECT_EQ(id.scsi_type, 0);
   EXPECT_EQ(id.host_no, 3);
}

TEST_F(SgDriverTest, WrittenRequestsAreReadBackWhenDone)
{
   Fd fd(open_drive(1, O_RDWR | O_NONBLOCK));
   char ignored[sizeof(sg_io_hdr_t)];
   // Nothing queued: no reply, and never end of file.
   EXPECT_FALSE(readable(fd.get()));
   EXPECT_EQ(read(fd.get(), ignored, sizeof ignored), -1);
   EXPECT_EQ(errno, EAGAIN);

   Bytes data(64, 0xEE), sense(32, 0);
   sg_io_hdr_t h = request(kInquiry, data, sense);
   h.pack_id = 7;
   int marker = 0;
   h.usr_ptr = &marker;
   ASSERT_EQ(write(fd.get(), &h, sizeof h), static_cast<ssize_t>(sizeof h));
   EXPECT_TRUE(readable(fd.get()));
   fd_set set;
   FD_ZERO(&set);
   FD_SET(fd.get(), &set);
   timeval now{0, 0};
   EXPECT_EQ(select(fd.get() + 1, &set, nullptr, nullptr, &now), 1);
   int waiting = 0, pack_id = 0;
   EXPECT_EQ(ioctl(fd.get(), SG_GET_NUM_WAITING, &waiting), 0);
   EXPECT_EQ(waiting, 1);
   EXPECT_EQ(ioctl(fd.get(), SG_GET_PACK_ID, &pack_id), 0);
   EXPECT_EQ(pack_id, 7);

   sg_io_hdr_t reply{};
   ASSERT_EQ(read(fd.get(), &reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
   EXPECT_EQ(reply.pack_id, 7);
   EXPECT_EQ(reply.usr_ptr, &marker);
   EXPECT_EQ(reply.status, 0);
   EXPECT_EQ(reply.resid, 64 - 36);
   EXPECT_TRUE(is_inquiry_reply(data));
   EXPECT_FALSE(readable(fd.get()));
   EXPECT_EQ(read(fd.get(), ignored, sizeof ignored), -1);
   EXPECT_EQ(errno, EAGAIN);

   // A scatter list, on a descriptor made blocking afterwards: the reply is
   // there, so the read does not wait.
   ASSERT_EQ(fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK), 0);
   Bytes a(20, 0xEE), b(40, 0xEE);
   sg_iovec_t iov[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
   sg_io_hdr_t scatter = request(kInquiry, data, sense);
   scatter.iovec_count = 2;
   scatter.dxferp = iov;
   scatter.dxfer_len = 60;
   ASSERT_EQ(write(fd.get(), &scatter, sizeof scatter), static_cast<ssize_t>(sizeof scatter));
   ASSERT_EQ(read(fd.get(), &reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
   EXPECT_EQ(reply.resid, 60 - 36);
   a.insert(a.end(), b.begin(), b.begin() + 16);
   EXPECT_TRUE(is_inquiry_reply(a));
   EXPECT_EQ(Bytes(b.begin() + 16, b.end()), Bytes(24, 0xEE));
   ASSERT_EQ(fcntl(fd.get(), F_SETFL, O_NONBLOCK), 0);
   EXPECT_EQ(read(fd.get(), ignored, sizeof ignored), -1);
   EXPECT_EQ(errno, EAGAIN);

   // Sense comes with the reply.
   Bytes none;
   Fd empty(open_drive(2, O_RDWR | O_NONBLOCK));
   sg_io_hdr_t tur = request(kTestUnitReady, none, sense, SG_DXFER_NONE);
   ASSERT_EQ(write(empty.get(), &tur, sizeof tur), static_cast<ssize_t>(sizeof tur));
   ASSERT_EQ(read(empty.get(), &reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
   EXPECT_EQ(reply.status, 0x02);
   EXPECT_EQ(reply.driver_status, 0x08);
   EXPECT_EQ(reply.sb_len_wr, 18);
   EXPECT_EQ(reply.info & SG_INFO_CHECK, SG_INFO_CHECK);
   EXPECT_EQ(sense[2] & 0x0F, 0x02);
   EXPECT_EQ(sense[12], 0x3A);
}

TEST_F(SgDriverTest, QueuedRequestsByPackId)
{
   Fd fd(open_drive(1, O_RDWR | O_NONBLOCK));
   std::vector<Bytes> buffers(16, Bytes(36, 0));
   Bytes sense(32);
   for (int i = 0; i < 16; ++i)
   {
      sg_io_hdr_t h = request(kInquiry, buffers[static_cast<std::size_t>(i)], sense);
      h.pack_id = 100 + i;
      ASSERT_EQ(write(fd.get(), &h, sizeof h), static_cast<ssize_t>(sizeof h)) << i;
   }
   // Sixteen requests are all an open file holds.
   Bytes more(36);
   sg_io_hdr_t h = request(kInquiry, more, sense);
   EXPECT_EQ(write(fd.get(), &h, sizeof h), -1);
   EXPECT_EQ(errno, EDOM);
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &h), -1);
   EXPECT_EQ(errno, EDOM);

   // With forced pack ids a read takes the one its header names.
   int force = 1;
   ASSERT_EQ(ioctl(fd.get(), SG_SET_FORCE_PACK_ID, &force), 0);
   sg_io_hdr_t wanted{};
   wanted.interface_id = 'S';
   wanted.dxfer_direction = SG_DXFER_FROM_DEV;
   wanted.pack_id = 109;
   ASSERT_EQ(read(fd.get(), &wanted, sizeof wanted), static_cast<ssize_t>(sizeof wanted));
   EXPECT_EQ(wanted.pack_id, 109);
   wanted.pack_id = 109;
   EXPECT_EQ(read(fd.get(), &wanted, sizeof wanted), -1);
   EXPECT_EQ(errno, EAGAIN);
   EXPECT_TRUE(readable(fd.get()));

   // Without, they come in the order written.
   force = 0;
   ASSERT_EQ(ioctl(fd.get(), SG_SET_FORCE_PACK_ID, &force), 0);
   for (int i = 0; i < 16; ++i)
   {
      if (i == 9)
         continue;
      sg_io_hdr_t reply{};
      ASSERT_EQ(read(fd.get(), &reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
      EXPECT_EQ(reply.pack_id, 100 + i);
      EXPECT_TRUE(is_inquiry_reply(buffers[static_cast<std::size_t>(i)])) << i;
   }
   EXPECT_FALSE(readable(fd.get()));
}

TEST_F(SgDriverTest, ABlockingReadWaitsForARequest)
{
   Fd fd(open_drive(1, O_RDWR));
   std::atomic<bool> returned{false};
   sg_io_hdr_t reply{};
   ssize_t n = 0;
   std::thread reader([&] {
      n = read(fd.get(), &reply, sizeof reply);
      returned = true;
   });
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   EXPECT_FALSE(returned); // nothing queued is no end of file
   Bytes data(36), sense(32);
   sg_io_hdr_t h = request(kInquiry, data, sense);
   h.pack_id = 42;
   ASSERT_EQ(write(fd.get(), &h, sizeof h), static_cast<ssize_t>(sizeof h));
   reader.join();
   EXPECT_EQ(n, static_cast<ssize_t>(sizeof reply));
   EXPECT_EQ(reply.pack_id, 42);
   EXPECT_TRUE(is_inquiry_reply(data));
}

TEST_F(SgDriverTest, MemoryMappedRequestsUseTheReservedBuffer)
{
   Fd fd(open_drive(1, O_RDWR));
   void *too_long = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
   EXPECT_EQ(too_long, MAP_FAILED);
   EXPECT_EQ(errno, ENOMEM);
   EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 4096), MAP_FAILED);
   EXPECT_EQ(errno, EINVAL);

   auto *first =
      static_cast<std::uint8_t *>(mmap(nullptr, 32768, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0));
   ASSERT_NE(first, MAP_FAILED);
   auto *second = static_cast<std::uint8_t *>(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd.get(), 0));
   ASSERT_NE(second, MAP_FAILED);
   Bytes unused(64, 0xEE), sense(32);
   sg_io_hdr_t h = request(kInquiry, unused, sense);
   h.flags = kFlagMmapIo;
   h.dxferp = nullptr;
   ASSERT_EQ(ioctl(fd.get(), SG_IO, &h), 0);
   EXPECT_EQ(h.resid, 64 - 36);
   EXPECT_TRUE(is_inquiry_reply(Bytes(first, first + 36)));
   EXPECT_TRUE(is_inquiry_reply(Bytes(second, second + 36))); // one buffer, however mapped
   EXPECT_EQ(unused, Bytes(64, 0xEE));

   // Larger than the reserved buffer, or with direct I/O as well: refused.
   h.dxfer_len = 40000;
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &h), -1);
   EXPECT_EQ(errno, ENOMEM);
   h.dxfer_len = 64;
   h.flags = kFlagMmapIo | SG_FLAG_DIRECT_IO;
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &h), -1);
   EXPECT_EQ(errno, EINVAL);
   // A mapped reserved buffer keeps its size.
   int size = 65536;
   EXPECT_EQ(ioctl(fd.get(), SG_SET_RESERVED_SIZE, &size), -1);
   EXPECT_EQ(errno, EBUSY);
   munmap(first, 32768);
   munmap(second, 4096);
}

// The older interface: sg_header, then the command, then data to send.
Bytes legacy_request(const Bytes &cdb, int reply_len, int pack_id, const Bytes &out = {})
{
   sg_header old{};
   old.reply_len = reply_len;
   old.pack_id = pack_id;
   Bytes b(sizeof old);
   std::memcpy(b.data(), &old, sizeof old);
   b.insert(b.end(), cdb.begin(), cdb.end());
   b.insert(b.end(), out.begin(), out.end());
   return b;
}

TEST_F(SgDriverTest, TheOlderHeaderInterface)
{
   Fd fd(open_drive(1, O_RDWR | O_NONBLOCK));
   constexpr std::size_t kHeader = sizeof(sg_header);
   Bytes w = legacy_request(kInquiry, kHeader + 36, 5);
   ASSERT_EQ(write(fd.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
   EXPECT_TRUE(readable(fd.get()));
   // A second request while one waits, with command queueing off.
   EXPECT_EQ(write(fd.get(), w.data(), w.size()), -1);
   EXPECT_EQ(errno, EDOM);

   Bytes reply(kHeader + 100, 0xEE);
   ASSERT_EQ(read(fd.get(), reply.data(), reply.size()), static_cast<ssize_t>(kHeader + 36));
   sg_header old{};
   std::memcpy(&old, reply.data(), kHeader);
   EXPECT_EQ(old.pack_id, 5);
   EXPECT_EQ(old.reply_len, static_cast<int>(kHeader + 36));
   EXPECT_EQ(old.result, 0);
   EXPECT_EQ(old.target_status, 0u);
   EXPECT_TRUE(is_inquiry_reply(Bytes(reply.begin() + kHeader, reply.begin() + kHeader + 36)));
   EXPECT_TRUE(
      std::all_of(reply.begin() + kHeader + 36, reply.end(), [](std::uint8_t b) { return b == 0xEE; }));

   // A reply length beyond the read buffer: the read takes what fits.
   w = legacy_request(kInquiry, 4096, 6);
   ASSERT_EQ(write(fd.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
   Bytes small(kHeader + 10 + 16, 0xEE);
   ASSERT_EQ(read(fd.get(), small.data(), kHeader + 10), static_cast<ssize_t>(kHeader + 10));
   EXPECT_TRUE(std::all_of(small.end() - 16, small.end(), [](std::uint8_t b) { return b == 0xEE; }));

   // Sense in the header.
   Fd empty(open_drive(2, O_RDWR | O_NONBLOCK));
   w = legacy_request(kTestUnitReady, kHeader, 7);
   ASSERT_EQ(write(empty.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
   ASSERT_EQ(read(empty.get(), reply.data(), reply.size()), static_cast<ssize_t>(kHeader));
   std::memcpy(&old, reply.data(), kHeader);
   EXPECT_EQ(old.target_status, 0x01u);
   EXPECT_EQ(old.driver_status, 0x08u);
   EXPECT_EQ(old.sense_buffer[2] & 0x0F, 0x02);
   EXPECT_EQ(old.sense_buffer[12], 0x3A);

   // MODE SELECT(6)-sized data goes out after the command.
   w = legacy_request({0x00, 0, 0, 0, 0, 0}, kHeader, 8, Bytes(12, 0));
   ASSERT_EQ(write(fd.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
   ASSERT_EQ(read(fd.get(), reply.data(), reply.size()), static_cast<ssize_t>(kHeader));
}

TEST_F(SgDriverTest, MalformedRequestsGetTheDriversAnswer)
{
   Fd fd(open_drive(1, O_RDWR | O_NONBLOCK));
   Bytes data(36, 0xEE), sense(32);
   sg_io_hdr_t h = request(kInquiry, data, sense);
   const struct
   {
      const char *name;
      const void *buffer;
      std::size_t count;
      int error;
   } writes[] = {
      {"shorter than any header", &h, 20, EIO},
      {"sg_io_hdr cut short", &h, 60, EINVAL},
      {"no header", nullptr, sizeof h, EFAULT},
   };
   for (const auto &c : writes)
   {
      SCOPED_TRACE(c.name);
      errno = 0;
      EXPECT_EQ(write(fd.get(), c.buffer, c.count), -1);
      EXPECT_EQ(errno, c.error);
   }
   Bytes w = legacy_request(kInquiry, 100, 1);
   EXPECT_EQ(write(fd.get(), w.data(), sizeof(sg_header) + 5), -1); // not even a 6-byte command
   EXPECT_EQ(errno, EIO);
   EXPECT_FALSE(readable(fd.get()));

   // A read too small for the header fails, and the reply is gone.
   ASSERT_EQ(write(fd.get(), &h, sizeof h), static_cast<ssize_t>(sizeof h));
   char small[40];
   EXPECT_EQ(read(fd.get(), small, sizeof small), -1);
   EXPECT_EQ(errno, EINVAL);
   EXPECT_FALSE(readable(fd.get()));
   // The older reply into less than its header: nothing, and no error.
   w = legacy_request(kInquiry, 100, 1);
   ASSERT_EQ(write(fd.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
   EXPECT_EQ(read(fd.get(), small, 20), 0);
   EXPECT_FALSE(readable(fd.get()));

   // Headers, scatter lists and buffers that run into memory that is not there.
   GuardedPage guard;
   auto *edge_header = reinterpret_cast<sg_io_hdr_t *>(guard.boundary() - 40);
   std::memcpy(edge_header, &h, 40);
   EXPECT_EQ(ioctl(fd.get(), SG_IO, edge_header), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(write(fd.get(), edge_header, sizeof h), -1);
   EXPECT_EQ(errno, EFAULT);

   Bytes a(10, 0xEE), b(10, 0xEE);
   auto *iov = reinterpret_cast<sg_iovec_t *>(guard.boundary() - 2 * sizeof(sg_iovec_t));
   iov[0] = {a.data(), a.size()};
   iov[1] = {b.data(), b.size()};
   sg_io_hdr_t scatter = h;
   scatter.iovec_count = 3; // one more than there are
   scatter.dxferp = iov;
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &scatter), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(a, Bytes(10, 0xEE));
   EXPECT_EQ(b, Bytes(10, 0xEE));

   sg_io_hdr_t edge_data = h;
   edge_data.dxferp = guard.boundary() - 20; // 36 bytes asked for, 20 there
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &edge_data), -1);
   EXPECT_EQ(errno, EFAULT);

   ASSERT_EQ(write(fd.get(), &h, sizeof h), static_cast<ssize_t>(sizeof h));
   EXPECT_EQ(read(fd.get(), guard.boundary() - 40, sizeof h), -1);
   EXPECT_EQ(errno, EFAULT);

   // Reads and writes the open mode does not allow.
   Fd reader(open_drive(1, O_RDONLY | O_NONBLOCK));
   EXPECT_EQ(write(reader.get(), &h, sizeof h), -1);
   EXPECT_EQ(errno, EBADF);
   Fd writer(open_drive(1, O_WRONLY | O_NONBLOCK));
   EXPECT_EQ(read(writer.get(), &h, sizeof h), -1);
   EXPECT_EQ(errno, EBADF);
   EXPECT_EQ(open_drive(1, O_RDONLY | O_EXCL), -1);
   EXPECT_EQ(errno, EPERM);
}

// One command block buffer used again and again, as a program keeps one:
// each request is answered by what the buffer holds when it is made, and
// a buffer that is gone is EFAULT.
TEST_F(SgDriverTest, ACommandBlockInTheSamePlaceIsReadAnew)
{
   Fd fd(open_drive(1, O_RDWR));
   const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
   auto *block = static_cast<std::uint8_t *>(
      mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
   ASSERT_NE(block, MAP_FAILED);
   const Bytes kReadToc12{0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}; // its length in the last bytes
   const struct
   {
      const char *name;
      Bytes cdb;
      int resid;
      bool inquiry;
   } cases[] = {
      {"inquiry", kInquiry, 64 - 36, true},
      {"inquiry again", kInquiry, 64 - 36, true},
      {"test unit ready, as long", kTestUnitReady, 0, false},
      {"read toc, longer", kReadToc12, 64 - 12, false},
      {"inquiry, shorter again", kInquiry, 64 - 36, true},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      std::memcpy(block, c.cdb.data(), c.cdb.size());
      Bytes data(64, 0xEE), sense(32, 0);
      sg_io_hdr_t h = request(c.cdb, data, sense);
      h.cmdp = block;
      ASSERT_EQ(ioctl(fd.get(), SG_IO, &h), 0);
      EXPECT_EQ(h.status, 0);
      if (c.cdb[0] != kTestUnitReady[0])
      {
         EXPECT_EQ(h.resid, c.resid);
      }
      EXPECT_EQ(is_inquiry_reply(data), c.inquiry);
   }
   // The page goes away: the same request now points at nothing.
   ASSERT_EQ(mprotect(block, page, PROT_NONE), 0);
   Bytes data(64, 0xEE), sense(32, 0);
   sg_io_hdr_t h = request(kInquiry, data, sense);
   h.cmdp = block;
   errno = 0;
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &h), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(data, Bytes(64, 0xEE));
   munmap(block, page);
}

// A request's memory is what its header points at and nothing else: the
// command block of the request before, in a page the program has since
// dropped, is not read again (mincore: the page stays out of memory),
// neither under the drive's fault handler nor through the memory calls a
// thread that blocks SIGSEGV copies with.
TEST_F(SgDriverTest, OnlyTheMemoryARequestNamesIsRead)
{
   Fd fd(open_drive(1, O_RDWR));
   const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
   struct Seen
   {
      int first = -1;
      bool dropped = false;
      int second = -1;
      bool answered = false;
      bool read_again = true;
   };
   const auto two_requests = [&](bool block_faults) {
      Seen seen;
      if (block_faults)
      {
         sigset_t segv;
         sigemptyset(&segv);
         sigaddset(&segv, SIGSEGV);
         pthread_sigmask(SIG_BLOCK, &segv, nullptr);
      }
      auto *block = static_cast<std::uint8_t *>(
         mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      if (block == MAP_FAILED)
         return seen;
      std::memcpy(block, kInquiry.data(), kInquiry.size());
      Bytes data(64, 0xEE), sense(32, 0);
      sg_io_hdr_t h = request(kInquiry, data, sense);
      h.cmdp = block;
      seen.first = ioctl(fd.get(), SG_IO, &h);
      unsigned char resident = 1;
      seen.dropped =
         madvise(block, page, MADV_DONTNEED) == 0 && mincore(block, page, &resident) == 0 && resident == 0;
      const Bytes cdb = kInquiry; // somewhere else
      data.assign(64, 0xEE);
      h = request(cdb, data, sense);
      seen.second = ioctl(fd.get(), SG_IO, &h);
      seen.answered = is_inquiry_reply(data);
      seen.read_again = mincore(block, page, &resident) != 0 || resident != 0;
      munmap(block, page);
      return seen;
   };
   for (const bool block_faults : {false, true})
   {
      SCOPED_TRACE(block_faults ? "SIGSEGV blocked: the memory calls" : "the drive's fault handler");
      Seen seen;
      std::thread([&] { seen = two_requests(block_faults); }).join();
      EXPECT_EQ(seen.first, 0);
      ASSERT_TRUE(seen.dropped);
      EXPECT_EQ(seen.second, 0);
      EXPECT_TRUE(seen.answered);
      EXPECT_FALSE(seen.read_again) << "the last request's command block was read";
   }
}

// What SG_IO hands back goes in the driver's order: sense, the header, the
// data; sense that cannot be written leaves the header as it was, data that
// cannot be written leaves the header written.
TEST_F(SgDriverTest, RepliesThatRunIntoMissingMemory)
{
   GuardedPage guard;
   Fd empty(open_drive(2, O_RDWR));
   Bytes no_data, sense(32);
   sg_io_hdr_t h = request(kTestUnitReady, no_data, sense, SG_DXFER_NONE);
   h.sbp = guard.boundary() - 8; // 18 bytes of sense, 8 there
   h.status = 0x55;
   errno = 0;
   EXPECT_EQ(ioctl(empty.get(), SG_IO, &h), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(h.status, 0x55);
   EXPECT_EQ(h.sb_len_wr, 0);
   h.sbp = sense.data();
   ASSERT_EQ(ioctl(empty.get(), SG_IO, &h), 0);
   EXPECT_EQ(h.status, 0x02);
   EXPECT_EQ(h.sb_len_wr, 18);
   EXPECT_EQ(sense[2] & 0x0F, 0x02); // NOT READY

   Fd fd(open_drive(1, O_RDWR));
   Bytes data(36, 0xEE);
   h = request(kInquiry, data, sense);
   h.dxferp = guard.boundary() - 20; // 36 bytes of reply, 20 there
   h.status = 0x55;
   h.resid = -1;
   errno = 0;
   EXPECT_EQ(ioctl(fd.get(), SG_IO, &h), -1);
   EXPECT_EQ(errno, EFAULT);
   EXPECT_EQ(h.status, 0);
   EXPECT_EQ(h.resid, 0);
   EXPECT_EQ(guard.boundary()[-20], 0x05); // the reply's first bytes are there
}

// What sg.c answers by the descriptor's open mode: the driver's own ioctls
// for any descriptor; whatever it does not know itself (the midlayer's
// ioctls, and ioctls nobody knows) EPERM unless the descriptor is open for
// reading and writing; then the midlayer's answer, ENOTTY for an unknown
// one. read() and write() need the mode as for any file (EBADF).
TEST_F(SgDriverTest, TheOpenModeDecidesWhatADescriptorMayDo)
{
   constexpr int kUnknown = 0x22FF;
   struct Mode
   {
      const char *name;
      int flags;         // for open(), or
      const char *fopen; // for fopen()
      int access;
   };
   const Mode modes[] = {
      {"open O_RDONLY", O_RDONLY, nullptr, O_RDONLY},
      {"open O_WRONLY", O_WRONLY, nullptr, O_WRONLY},
      {"open O_RDWR", O_RDWR, nullptr, O_RDWR},
      {"fopen r", 0, "r", O_RDONLY},
      {"fopen w", 0, "w", O_WRONLY},
      {"fopen a", 0, "a", O_WRONLY},
      {"fopen r+", 0, "r+", O_RDWR},
      {"fopen w+", 0, "w+", O_RDWR},
   };
   struct Call
   {
      const char *name;
      unsigned long request;
      int read_only, write_only, read_write; // errno, 0 for success
   };
   const Call calls[] = {
      {"unknown request", kUnknown, EPERM, EPERM, ENOTTY},
      {"SG_GET_VERSION_NUM", SG_GET_VERSION_NUM, 0, 0, 0},
      {"SG_GET_NUM_WAITING", SG_GET_NUM_WAITING, 0, 0, 0},
      {"SCSI_IOCTL_GET_BUS_NUMBER", SCSI_IOCTL_GET_BUS_NUMBER, 0, 0, 0},
      {"SCSI_IOCTL_GET_IDLUN", SCSI_IOCTL_GET_IDLUN, 0, 0, 0},
      {"SCSI_IOCTL_SEND_COMMAND", SCSI_IOCTL_SEND_COMMAND, 0, 0, 0},
      {"SCSI_IOCTL_TEST_UNIT_READY", SCSI_IOCTL_TEST_UNIT_READY, EPERM, EPERM, 0},
      {"SCSI_IOCTL_DOORUNLOCK", SCSI_IOCTL_DOORUNLOCK, EPERM, EPERM, 0},
      {"CDROMCLOSETRAY", CDROMCLOSETRAY, EPERM, EPERM, 0},
   };
   for (const Mode &m : modes)
   {
      SCOPED_TRACE(m.name);
      std::FILE *fp = m.fopen ? std::fopen("/dev/sg1", m.fopen) : nullptr;
      const int fd = m.fopen ? (fp ? fileno(fp) : -1) : open_drive(1, m.flags);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      for (const Call &c : calls)
      {
         SCOPED_TRACE(c.name);
         const int expected = m.access == O_RDONLY   ? c.read_only
                              : m.access == O_WRONLY ? c.write_only
                                                     : c.read_write;
         // Room for any of the arguments; SCSI_IOCTL_SEND_COMMAND's holds
         // no data each way, then TEST UNIT READY.
         std::array<std::uint32_t, 16> argument{};
         errno = 0;
         const int rc = ioctl(fd, c.request, argument.data());
         EXPECT_EQ(rc < 0 ? errno : 0, expected);
      }
      if (m.access == O_WRONLY)
      {
         std::array<std::uint8_t, sizeof(sg_io_hdr_t)> buffer{};
         EXPECT_EQ(read(fd, buffer.data(), buffer.size()), -1);
         EXPECT_EQ(errno, EBADF);
      }
      if (m.access == O_RDONLY)
      {
         Bytes data(36), sense(32);
         sg_io_hdr_t h = request(kInquiry, data, sense);
         EXPECT_EQ(write(fd, &h, sizeof h), -1);
         EXPECT_EQ(errno, EBADF);
      }
      if (fp)
         std::fclose(fp);
      else
         close(fd);
   }
}

// The older interface takes the command's length from its opcode's group,
// as COMMAND_SIZE of the kernel's SCSI headers has it, C0h and up 12 bytes
// when the header asks for twelve; SG_NEXT_CMD_LEN sets it for the next
// write only, up to SG_MAX_CDB_SIZE (252). What the drive logs is the
// command block the driver took.
TEST_F(SgDriverTest, TheOlderInterfaceTakesTheCommandLengthOfTheOpcodesGroup)
{
   const std::string log = dir_.at("log");
   configure({{"VDRIVE", "1=" + make_disc(dir_.path(), "disc", {"audio:2"})}, {"VDRIVE_LOG", log}});
   Fd fd(open_drive(1, O_RDWR | O_NONBLOCK));
   constexpr std::size_t kHeader = sizeof(sg_header);
   const struct
   {
      std::uint8_t opcode;
      bool twelve_byte;
      std::size_t length;
   } groups[] = {
      {0x00, false, 6},  {0x1F, false, 6},  {0x25, false, 10}, {0x43, false, 10}, {0x5F, false, 10},
      {0x60, false, 12}, {0x7F, false, 12}, {0x80, false, 16}, {0x88, false, 16}, {0x9F, false, 16},
      {0xA0, false, 12}, {0xA8, false, 12}, {0xBF, false, 12}, {0xC0, false, 10}, {0xDF, false, 10},
      {0xE0, false, 10}, {0xFF, false, 10}, {0xC0, true, 12},  {0xFF, true, 12},  {0x88, true, 16},
      {0x25, true, 10},
   };
   int pack_id = 0;
   for (const auto &g : groups)
   {
      SCOPED_TRACE(testing::Message() << std::hex << int{g.opcode} << (g.twelve_byte ? " twelve" : ""));
      Bytes cdb(g.length, 0);
      cdb[0] = g.opcode;
      Bytes w = legacy_request(cdb, static_cast<int>(kHeader), ++pack_id);
      reinterpret_cast<sg_header *>(w.data())->twelve_byte = g.twelve_byte;
      ASSERT_EQ(write(fd.get(), w.data(), w.size()), static_cast<ssize_t>(w.size())) << std::strerror(errno);
      Bytes reply(kHeader);
      ASSERT_EQ(read(fd.get(), reply.data(), reply.size()), static_cast<ssize_t>(kHeader));
      const discara_test::DriveLog logged = discara_test::read_drive_log(log);
      ASSERT_FALSE(logged.commands.empty());
      EXPECT_EQ(logged.commands.back().cdb.size(), 2 * g.length) << logged.commands.back().cdb;
      EXPECT_EQ(logged.commands.back().length, 0u); // nothing left over for data
   }

   const auto next_length = [&](int value) {
      errno = 0;
      return ioctl(fd.get(), SG_NEXT_CMD_LEN, &value) == 0 ? 0 : errno;
   };
   for (const auto &[value, error] :
        {std::pair{-1, 0}, {0, 0}, {6, 0}, {32, 0}, {251, 0}, {252, 0}, {253, ENOMEM}, {4096, ENOMEM}})
   {
      SCOPED_TRACE(value);
      EXPECT_EQ(next_length(value), error);
   }
   // Twelve bytes for a command of group 0, once.
   ASSERT_EQ(next_length(12), 0);
   for (const std::size_t length : {12u, 6u})
   {
      SCOPED_TRACE(length);
      Bytes cdb(length, 0);
      Bytes w = legacy_request(cdb, static_cast<int>(kHeader), ++pack_id);
      ASSERT_EQ(write(fd.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
      Bytes reply(kHeader);
      ASSERT_EQ(read(fd.get(), reply.data(), reply.size()), static_cast<ssize_t>(kHeader));
      EXPECT_EQ(discara_test::read_drive_log(log).commands.back().cdb, std::string(2 * length, '0'));
   }
}

// A copy of a descriptor is the drive's wherever in the descriptor table it
// lands: what dup2() hands back answers the driver's ioctls, or there is no
// copy at all.
TEST_F(SgDriverTest, CopiesOfADescriptorAtTheTopOfTheTable)
{
   rlimit before{};
   ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
   rlimit wide{70000, std::max<rlim_t>(before.rlim_max, 70000)};
   if (setrlimit(RLIMIT_NOFILE, &wide) != 0)
      GTEST_SKIP() << "descriptors above 65536 are not allowed here";
   for (const char *node : {"/dev/sg1", "/dev/sr1"})
   {
      SCOPED_TRACE(node);
      Fd fd(open(node, O_RDWR | O_NONBLOCK));
      ASSERT_GE(fd.get(), 0);
      for (const int target : {1000, 65534, 65535, 65536, 65537, 69999})
      {
         SCOPED_TRACE(target);
         const int copy = dup2(fd.get(), target);
         if (copy < 0)
            continue;
         EXPECT_EQ(copy, target);
         int version = 0;
         EXPECT_EQ(ioctl(copy, SG_GET_VERSION_NUM, &version), 0) << std::strerror(errno);
         EXPECT_GT(version, 30000);
         close(copy);
      }
   }
   EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

} // namespace
} // namespace vdrive_test
