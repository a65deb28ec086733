/* A plain C program that uses the block device of a CD drive as CD
 * programs do, through <linux/cdrom.h>. Usage: cdrom_probe PATH STEP...,
 * each step printing one line:
 *   open:FLAGS     opens PATH; FLAGS: ro, rw, wo, with ",nb" for O_NONBLOCK;
 *                  "ok" or the errno's name
 *   close          closes it again
 *   stat           fstat of the descriptor: "blk MAJOR:MINOR"
 * and with the descriptor open, the ioctls (the errno's name when one
 * fails):
 *   tochdr         CDROMREADTOCHDR: "FIRST LAST"
 *   entry:T:lba    CDROMREADTOCENTRY of track T (0xAA the lead-out):
 *   entry:T:msf    "adr A ctrl C mode M ADDRESS", ADDRESS the LBA or M:S:F
 *   drive          CDROM_DRIVE_STATUS, by its CDS_ name
 *   disc           CDROM_DISC_STATUS, by its CDS_ name
 *   changed        CDROM_MEDIA_CHANGED: 0 or 1
 *   eject, closetray, start, stop, pause, resume
 *   lock:N         CDROM_LOCKDOOR with N
 *   subchnl:lba    CDROMSUBCHNL: "audio S adr A ctrl C track T index I
 *   subchnl:msf    abs A rel R", S in hex
 *   audio:LBA:N    CDROMREADAUDIO of N frames from LBA: FNV-1a of the bytes
 *   raw:M:S:F      CDROMREADRAW, CDROMREADMODE1, CDROMREADMODE2 of the
 *   mode1:M:S:F    block at M:S:F: FNV-1a of the block
 *   mode2:M:S:F
 *   trkind:T:I:T:I CDROMPLAYTRKIND from track and index to track and index
 *   ejectsw:N      CDROMEJECT_SW with N
 *   volread        CDROMVOLREAD: the four channels' volumes
 *   volctrl:A:B:C:D  CDROMVOLCTRL
 *   capability     CDROM_GET_CAPABILITY in hex
 *   multisession   CDROMMULTISESSION (LBA): "xa X lba L"
 *   mcn            CDROM_GET_MCN: the catalogue number
 *   speed:N        CDROM_SELECT_SPEED
 *   play:M:S:F:M:S:F  CDROMPLAYMSF
 *   packet:HEX:N   CDROM_SEND_PACKET of a CDB reading N bytes: their hex
 *   sgio:HEX:N     SG_IO with that CDB: "status S resid R" and the bytes'
 *                  hex
 *   size64, ssz, size  BLKGETSIZE64, BLKSSZGET, BLKGETSIZE
 *   idlun          SCSI_IOCTL_GET_IDLUN: "HOST:CHANNEL:TARGET:LUN UNIQUE_ID"
 *   bus            SCSI_IOCTL_GET_BUS_NUMBER
 *   ioctl:HEX      the request number alone, argument 0
 *   read:OFFSET:N  pread of N bytes: their count and FNV-1a
 *   seek:OFFSET:WHENCE  lseek (WHENCE 0, 1 or 2): the new offset */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static const char *path; /* PATH of the command line */
static int fd = -1;

static void fail_line(void)
{
   printf("%s\n", strerrorname_np(errno));
}

static const char *status_name(int status)
{
   static const struct
   {
      int value;
      const char *name;
   } names[] = {{CDS_NO_INFO, "CDS_NO_INFO"},     {CDS_NO_DISC, "CDS_NO_DISC"},
                {CDS_TRAY_OPEN, "CDS_TRAY_OPEN"}, {CDS_DRIVE_NOT_READY, "CDS_DRIVE_NOT_READY"},
                {CDS_DISC_OK, "CDS_DISC_OK"},     {CDS_AUDIO, "CDS_AUDIO"},
                {CDS_DATA_1, "CDS_DATA_1"},       {CDS_DATA_2, "CDS_DATA_2"},
                {CDS_XA_2_1, "CDS_XA_2_1"},       {CDS_XA_2_2, "CDS_XA_2_2"},
                {CDS_MIXED, "CDS_MIXED"}};
   for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
      if (names[i].value == status)
         return names[i].name;
   return "?";
}

static uint64_t fnv1a(const unsigned char *bytes, size_t n)
{
   uint64_t h = 1469598103934665603ull;
   for (size_t i = 0; i < n; ++i)
      h = (h ^ bytes[i]) * 1099511628211ull;
   return h;
}

static size_t parse_hex(const char *text, unsigned char *out, size_t room)
{
   size_t n = 0;
   while (text[0] && text[1] && text[0] != ':' && n < room)
   {
      char pair[3] = {text[0], text[1], 0};
      out[n++] = (unsigned char)strtoul(pair, NULL, 16);
      text += 2;
   }
   return n;
}

static void print_hex(const unsigned char *bytes, size_t n)
{
   for (size_t i = 0; i < n; ++i)
      printf("%02X", bytes[i]);
}

static void print_address(int format, union cdrom_addr a)
{
   if (format == CDROM_MSF)
      printf("%02d:%02d:%02d", a.msf.minute, a.msf.second, a.msf.frame);
   else
      printf("%d", a.lba);
}

/* What a call returned: the number, or the errno's name when it failed. */
static void report(int r)
{
   if (r < 0)
      fail_line();
   else
      printf("%d\n", r);
}

static void plain(unsigned long request, long arg)
{
   report(ioctl(fd, request, arg));
}

static void step(const char *s)
{
   if (strncmp(s, "open:", 5) == 0)
   {
      int flags = strncmp(s + 5, "rw", 2) == 0 ? O_RDWR : strncmp(s + 5, "wo", 2) == 0 ? O_WRONLY : O_RDONLY;
      if (strstr(s, ",nb"))
         flags |= O_NONBLOCK;
      fd = open(path, flags);
      if (fd < 0)
         fail_line();
      else
         printf("ok\n");
   }
   else if (strcmp(s, "close") == 0)
   {
      printf("%d\n", close(fd));
      fd = -1;
   }
   else if (strcmp(s, "stat") == 0)
   {
      struct stat st;
      if (fstat(fd, &st) != 0)
         fail_line();
      else
         printf("%s %u:%u\n", S_ISBLK(st.st_mode) ? "blk" : "other", major(st.st_rdev), minor(st.st_rdev));
   }
   else if (strcmp(s, "tochdr") == 0)
   {
      struct cdrom_tochdr h;
      if (ioctl(fd, CDROMREADTOCHDR, &h) != 0)
         fail_line();
      else
         printf("%d %d\n", h.cdth_trk0, h.cdth_trk1);
   }
   else if (strncmp(s, "entry:", 6) == 0)
   {
      struct cdrom_tocentry e;
      memset(&e, 0, sizeof e);
      e.cdte_track = (unsigned char)strtoul(s + 6, NULL, 0);
      e.cdte_format = strstr(s, ":msf") ? CDROM_MSF : CDROM_LBA;
      if (ioctl(fd, CDROMREADTOCENTRY, &e) != 0)
      {
         fail_line();
         return;
      }
      printf("adr %d ctrl %d mode %d ", e.cdte_adr, e.cdte_ctrl, e.cdte_datamode);
      print_address(e.cdte_format, e.cdte_addr);
      printf("\n");
   }
   else if (strcmp(s, "drive") == 0 || strcmp(s, "disc") == 0)
   {
      const int r = strcmp(s, "drive") == 0 ? ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT)
                                            : ioctl(fd, CDROM_DISC_STATUS, 0);
      if (r < 0)
         fail_line();
      else
         printf("%s\n", status_name(r));
   }
   else if (strcmp(s, "changed") == 0)
      plain(CDROM_MEDIA_CHANGED, CDSL_CURRENT);
   else if (strcmp(s, "eject") == 0)
      plain(CDROMEJECT, 0);
   else if (strcmp(s, "closetray") == 0)
      plain(CDROMCLOSETRAY, 0);
   else if (strcmp(s, "start") == 0)
      plain(CDROMSTART, 0);
   else if (strcmp(s, "stop") == 0)
      plain(CDROMSTOP, 0);
   else if (strcmp(s, "pause") == 0)
      plain(CDROMPAUSE, 0);
   else if (strcmp(s, "resume") == 0)
      plain(CDROMRESUME, 0);
   else if (strncmp(s, "lock:", 5) == 0)
      plain(CDROM_LOCKDOOR, strtol(s + 5, NULL, 0));
   else if (strncmp(s, "speed:", 6) == 0)
      plain(CDROM_SELECT_SPEED, strtol(s + 6, NULL, 0));
   else if (strcmp(s, "capability") == 0)
   {
      const int r = ioctl(fd, CDROM_GET_CAPABILITY, 0);
      if (r < 0)
         fail_line();
      else
         printf("%X\n", r);
   }
   else if (strncmp(s, "subchnl:", 8) == 0)
   {
      struct cdrom_subchnl q;
      memset(&q, 0, sizeof q);
      q.cdsc_format = strstr(s, "msf") ? CDROM_MSF : CDROM_LBA;
      if (ioctl(fd, CDROMSUBCHNL, &q) != 0)
      {
         fail_line();
         return;
      }
      printf("audio %X adr %d ctrl %d track %d index %d abs ", q.cdsc_audiostatus, q.cdsc_adr, q.cdsc_ctrl,
             q.cdsc_trk, q.cdsc_ind);
      print_address(q.cdsc_format, q.cdsc_absaddr);
      printf(" rel ");
      print_address(q.cdsc_format, q.cdsc_reladdr);
      printf("\n");
   }
   else if (strncmp(s, "audio:", 6) == 0)
   {
      char *end = NULL;
      struct cdrom_read_audio ra;
      memset(&ra, 0, sizeof ra);
      ra.addr_format = CDROM_LBA;
      ra.addr.lba = (int)strtol(s + 6, &end, 0);
      ra.nframes = (int)strtol(end + 1, NULL, 0);
      unsigned char *buffer = calloc((size_t)(ra.nframes > 0 ? ra.nframes : 1), CD_FRAMESIZE_RAW);
      ra.buf = buffer;
      if (ioctl(fd, CDROMREADAUDIO, &ra) != 0)
         fail_line();
      else
         printf("%016llX\n", (unsigned long long)fnv1a(buffer, (size_t)ra.nframes * CD_FRAMESIZE_RAW));
      free(buffer);
   }
   else if (strncmp(s, "raw:", 4) == 0 || strncmp(s, "mode1:", 6) == 0 || strncmp(s, "mode2:", 6) == 0)
   {
      /* One block at an MSF address, the block into the same memory. */
      const int raw = s[0] == 'r';
      const int mode1 = strncmp(s, "mode1:", 6) == 0;
      const unsigned long request = raw ? CDROMREADRAW : mode1 ? CDROMREADMODE1 : CDROMREADMODE2;
      const size_t size = raw ? CD_FRAMESIZE_RAW : mode1 ? CD_FRAMESIZE : CD_FRAMESIZE_RAW0;
      int v[3] = {0};
      sscanf(strchr(s, ':') + 1, "%d:%d:%d", &v[0], &v[1], &v[2]);
      unsigned char *buffer = calloc(size, 1);
      struct cdrom_msf *msf = (struct cdrom_msf *)buffer;
      msf->cdmsf_min0 = (unsigned char)v[0];
      msf->cdmsf_sec0 = (unsigned char)v[1];
      msf->cdmsf_frame0 = (unsigned char)v[2];
      if (ioctl(fd, request, buffer) != 0)
         fail_line();
      else
         printf("%016llX\n", (unsigned long long)fnv1a(buffer, size));
      free(buffer);
   }
   else if (strncmp(s, "trkind:", 7) == 0)
   {
      struct cdrom_ti ti;
      int v[4] = {0};
      sscanf(s + 7, "%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3]);
      ti.cdti_trk0 = (unsigned char)v[0];
      ti.cdti_ind0 = (unsigned char)v[1];
      ti.cdti_trk1 = (unsigned char)v[2];
      ti.cdti_ind1 = (unsigned char)v[3];
      report(ioctl(fd, CDROMPLAYTRKIND, &ti));
   }
   else if (strncmp(s, "ejectsw:", 8) == 0)
      plain(CDROMEJECT_SW, strtol(s + 8, NULL, 0));
   else if (strcmp(s, "volread") == 0 || strncmp(s, "volctrl:", 8) == 0)
   {
      struct cdrom_volctrl v;
      memset(&v, 0, sizeof v);
      const int read = s[3] == 'r';
      if (!read)
      {
         int c[4] = {0};
         sscanf(s + 8, "%d:%d:%d:%d", &c[0], &c[1], &c[2], &c[3]);
         v.channel0 = (unsigned char)c[0];
         v.channel1 = (unsigned char)c[1];
         v.channel2 = (unsigned char)c[2];
         v.channel3 = (unsigned char)c[3];
      }
      if (ioctl(fd, read ? CDROMVOLREAD : CDROMVOLCTRL, &v) != 0)
         fail_line();
      else if (read)
         printf("%d %d %d %d\n", v.channel0, v.channel1, v.channel2, v.channel3);
      else
         printf("0\n");
   }
   else if (strcmp(s, "multisession") == 0)
   {
      struct cdrom_multisession m;
      memset(&m, 0, sizeof m);
      m.addr_format = CDROM_LBA;
      if (ioctl(fd, CDROMMULTISESSION, &m) != 0)
         fail_line();
      else
         printf("xa %d lba %d\n", m.xa_flag, m.addr.lba);
   }
   else if (strcmp(s, "mcn") == 0)
   {
      struct cdrom_mcn m;
      memset(&m, 0, sizeof m);
      if (ioctl(fd, CDROM_GET_MCN, &m) != 0)
         fail_line();
      else
         printf("%s\n", (const char *)m.medium_catalog_number);
   }
   else if (strncmp(s, "play:", 5) == 0)
   {
      struct cdrom_msf m;
      int v[6] = {0};
      sscanf(s + 5, "%d:%d:%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
      m.cdmsf_min0 = (unsigned char)v[0];
      m.cdmsf_sec0 = (unsigned char)v[1];
      m.cdmsf_frame0 = (unsigned char)v[2];
      m.cdmsf_min1 = (unsigned char)v[3];
      m.cdmsf_sec1 = (unsigned char)v[4];
      m.cdmsf_frame1 = (unsigned char)v[5];
      report(ioctl(fd, CDROMPLAYMSF, &m));
   }
   else if (strncmp(s, "packet:", 7) == 0 || strncmp(s, "sgio:", 5) == 0)
   {
      const int sgio = s[0] == 's';
      const char *hex = strchr(s, ':') + 1;
      unsigned char cdb[16] = {0};
      const size_t cdb_len = parse_hex(hex, cdb, sizeof cdb);
      const unsigned length = (unsigned)strtoul(strchr(hex, ':') + 1, NULL, 0);
      unsigned char *data = calloc(length ? length : 1, 1);
      unsigned char sense[32] = {0};
      if (sgio)
      {
         sg_io_hdr_t h;
         memset(&h, 0, sizeof h);
         h.interface_id = 'S';
         h.cmdp = cdb;
         h.cmd_len = (unsigned char)cdb_len;
         h.dxferp = data;
         h.dxfer_len = length;
         h.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
         h.sbp = sense;
         h.mx_sb_len = sizeof sense;
         h.timeout = 5000;
         if (ioctl(fd, SG_IO, &h) != 0)
            fail_line();
         else
         {
            printf("status %d resid %d ", h.status, h.resid);
            print_hex(data, length - (unsigned)h.resid);
            printf("\n");
         }
      }
      else
      {
         struct cdrom_generic_command c;
         struct request_sense rs;
         memset(&c, 0, sizeof c);
         memset(&rs, 0, sizeof rs);
         memcpy(c.cmd, cdb, cdb_len < CDROM_PACKET_SIZE ? cdb_len : CDROM_PACKET_SIZE);
         c.buffer = data;
         c.buflen = length;
         c.data_direction = length ? CGC_DATA_READ : CGC_DATA_NONE;
         c.sense = &rs;
         if (ioctl(fd, CDROM_SEND_PACKET, &c) != 0)
            printf("%s sense %X/%02X/%02X\n", strerrorname_np(errno), rs.sense_key, rs.asc, rs.ascq);
         else
         {
            print_hex(data, length);
            printf("\n");
         }
      }
      free(data);
   }
   else if (strcmp(s, "size64") == 0)
   {
      unsigned long long size = 0;
      if (ioctl(fd, BLKGETSIZE64, &size) != 0)
         fail_line();
      else
         printf("%llu\n", size);
   }
   else if (strcmp(s, "ssz") == 0)
   {
      int size = 0;
      if (ioctl(fd, BLKSSZGET, &size) != 0)
         fail_line();
      else
         printf("%d\n", size);
   }
   else if (strcmp(s, "idlun") == 0)
   {
      /* dev_id as scsi_get_idlun packs it: a byte each, the target lowest */
      int idlun[2] = {-1, -1};
      if (ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun) != 0)
         fail_line();
      else
         printf("%d:%d:%d:%d %d\n", (idlun[0] >> 24) & 0xFF, (idlun[0] >> 16) & 0xFF, idlun[0] & 0xFF,
                (idlun[0] >> 8) & 0xFF, idlun[1]);
   }
   else if (strcmp(s, "bus") == 0)
   {
      int bus = -1;
      if (ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &bus) != 0)
         fail_line();
      else
         printf("%d\n", bus);
   }
   else if (strcmp(s, "size") == 0)
   {
      unsigned long size = 0;
      if (ioctl(fd, BLKGETSIZE, &size) != 0)
         fail_line();
      else
         printf("%lu\n", size);
   }
   else if (strncmp(s, "ioctl:", 6) == 0)
      plain(strtoul(s + 6, NULL, 16), 0);
   else if (strncmp(s, "read:", 5) == 0)
   {
      char *end = NULL;
      const long long offset = strtoll(s + 5, &end, 0);
      const size_t n = strtoul(end + 1, NULL, 0);
      unsigned char *buffer = calloc(n ? n : 1, 1);
      const ssize_t got = pread(fd, buffer, n, offset);
      if (got < 0)
         fail_line();
      else
         printf("%zd %016llX\n", got, (unsigned long long)fnv1a(buffer, (size_t)got));
      free(buffer);
   }
   else if (strncmp(s, "seek:", 5) == 0)
   {
      char *end = NULL;
      const long long offset = strtoll(s + 5, &end, 0);
      const off_t at = lseek(fd, offset, (int)strtol(end + 1, NULL, 0));
      if (at < 0)
         fail_line();
      else
         printf("%lld\n", (long long)at);
   }
   else
      printf("unknown step %s\n", s);
}

int main(int argc, char **argv)
{
   if (argc < 2)
   {
      fprintf(stderr, "usage: cdrom_probe PATH STEP...\n");
      return 2;
   }
   path = argv[1];
   for (int i = 2; i < argc; ++i)
      step(argv[i]);
   return 0;
}
