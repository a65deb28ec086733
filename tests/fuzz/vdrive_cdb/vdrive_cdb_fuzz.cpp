// The virtual drive's side of SG_IO and of the sg driver's write()/read()
// interface: fuzzed sg_io_hdr_t fields (interface,
// direction, lengths, scatter lists, sense room) and fuzzed command blocks
// and parameter data, sent to a drive with a disc, an empty one and one
// that is not a CD drive. Every buffer the header names is real and
// exactly as long as the header says, as the kernel would insist.

#include "fuzz_disc.h"
#include "fuzz_input.h"
#include "vdrive.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using discara_fuzz::FuzzInput;

// SG_DXFER_UNKNOWN of the kernel's sg.h, which the C library's copy lacks.
constexpr int kDxferUnknown = -5;
constexpr int kDirections[] = {SG_DXFER_NONE, SG_DXFER_TO_DEV, SG_DXFER_FROM_DEV, SG_DXFER_TO_FROM_DEV,
                               kDxferUnknown};

constexpr unsigned long kOtherRequests[] = {SG_GET_VERSION_NUM,   SG_EMULATED_HOST, SG_GET_RESERVED_SIZE,
                                            SG_SET_RESERVED_SIZE, SG_SET_TIMEOUT,   SG_GET_TIMEOUT,
                                            SG_GET_SCSI_ID,       SG_GET_PACK_ID,   SG_GET_NUM_WAITING};

int g_fds[3] = {-1, -1, -1};

std::vector<std::uint8_t> filled(FuzzInput &in, std::size_t length)
{
   std::vector<std::uint8_t> out(length);
   for (std::uint8_t &b : out)
      b = in.byte();
   return out;
}

void send(FuzzInput &in, int fd)
{
   sg_io_hdr_t h{};
   h.interface_id = in.byte() < 250 ? 'S' : 'Q';
   const std::uint8_t direction = in.byte();
   h.dxfer_direction = direction < 240 ? kDirections[direction % std::size(kDirections)] : in.integral<int>();

   // Command block: usually 6 to 16 bytes, sometimes any length.
   const std::uint8_t cmd_pick = in.byte();
   h.cmd_len = cmd_pick < 200 ? static_cast<unsigned char>(6 + cmd_pick % 11) : cmd_pick;
   std::vector<std::uint8_t> cdb = filled(in, h.cmd_len);
   h.cmdp = in.byte() < 250 ? cdb.data() : nullptr;

   h.mx_sb_len = in.byte();
   std::vector<std::uint8_t> sense(h.mx_sb_len);
   h.sbp = in.byte() < 250 ? sense.data() : nullptr;

   h.dxfer_len = static_cast<unsigned>(in.below_or_at(3 * 2352 + 64));
   std::vector<std::uint8_t> data = filled(in, in.flag() ? h.dxfer_len : 0);
   data.resize(h.dxfer_len);
   std::vector<iovec> pieces;
   std::vector<std::vector<std::uint8_t>> piece_data;
   const std::uint8_t scatter = in.byte();
   if (scatter >= 224)
   {
      h.iovec_count = scatter % 5;
      for (unsigned i = 0; i < h.iovec_count; ++i)
      {
         piece_data.push_back(std::vector<std::uint8_t>(in.below_or_at(3000)));
         pieces.push_back(
            {piece_data.back().empty() ? nullptr : piece_data.back().data(), piece_data.back().size()});
      }
      h.dxferp = pieces.empty() ? nullptr : pieces.data();
   }
   else
      h.dxferp = in.byte() < 250 ? data.data() : nullptr;
   h.timeout = in.integral<unsigned>();
   h.flags = in.integral<unsigned>();
   h.pack_id = in.integral<int>();
   if (in.byte() < 192)
   {
      ioctl(fd, SG_IO, &h);
      return;
   }
   // The asynchronous interface: write() queues the header, read() takes
   // the reply. Counts other than the header's size are tried too; the
   // buffer always holds as many bytes as the count says.
   const std::size_t count = in.flag() ? sizeof h : in.below_or_at(2 * sizeof h);
   std::vector<std::uint8_t> request(std::max(count, sizeof h));
   std::memcpy(request.data(), &h, sizeof h);
   write(fd, request.data(), count);
   const std::size_t reply_count = in.flag() ? sizeof h : in.below_or_at(2 * sizeof h);
   std::vector<std::uint8_t> reply(std::max<std::size_t>(reply_count, 1));
   read(fd, reply.data(), reply_count);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   discara_fuzz::attach_drives("0=" + discara_fuzz::small_disc() + ",1=empty,2=disk");
   for (int n = 0; n < 3; ++n)
   {
      const std::string path = "/dev/sg" + std::to_string(n);
      g_fds[n] = open(path.c_str(), O_RDWR | O_NONBLOCK);
      if (g_fds[n] < 0)
         std::abort();
   }
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FuzzInput in(data, size);
   // Tray, lock and pending sense start afresh for every input.
   vdrive_reload();
   for (int step = 0; step < 8 && !in.empty(); ++step)
   {
      const int fd = g_fds[in.byte() % 3];
      if (in.byte() < 240)
      {
         send(in, fd);
         continue;
      }
      std::uint8_t room[256] = {};
      ioctl(fd, kOtherRequests[in.byte() % std::size(kOtherRequests)], in.flag() ? nullptr : room);
   }
   return 0;
}
