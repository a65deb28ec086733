/* A plain C program that sends /dev/sgN the ioctls the sg driver hands on
 * to the SCSI midlayer, and says what came back, one line each.
 * Usage: midlayer_probe DEVICE rw|ro OPERATION...
 * Each OPERATION runs on the descriptor opened with the mode given; with a
 * "2:" in front, on a second one opened read-write. OPERATION is one of
 *   eject close start stop tur lock unlock   CDROMEJECT, CDROMCLOSETRAY,
 *       SCSI_IOCTL_START_UNIT, _STOP_UNIT, _TEST_UNIT_READY, _DOORLOCK, _DOORUNLOCK
 *   packet-toc packet-tur                    CDROM_SEND_PACKET: READ TOC, TEST UNIT READY
 *   packet-bad-dir packet-none-len packet-big  the same with a bad direction, data
 *       for no direction, more data than the queue takes
 *   send-inquiry send-tur send-big          SCSI_IOCTL_SEND_COMMAND: INQUIRY,
 *       TEST UNIT READY, more data than a page
 *   reset-nothing reset-device reset-target reset-bus reset-host
 *   reset-device-noesc reset-bogus          SG_SCSI_RESET
 *   tochdr                                  CDROMREADTOCHDR, which the sg driver does not take
 *   sgio-tur                                TEST UNIT READY through SG_IO
 * A line is "OPERATION rc=N" or "OPERATION errno=NAME", then what the
 * operation has to tell: sense=KK/AA/QQ, the packet's stat and buflen, the
 * TOC's first and last track, the INQUIRY's device type and vendor. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define RESET_NO_ESCALATE 0x100 /* SG_SCSI_RESET_NO_ESCALATE, which the C library's <scsi/sg.h> lacks */

static void result(const char *name, int rc)
{
   if (rc < 0)
      printf("%s errno=%s", name, strerrorname_np(errno));
   else
      printf("%s rc=%d", name, rc);
}

static void sense(const unsigned char *s)
{
   printf(" sense=%02X/%02X/%02X", s[2] & 0x0F, s[12], s[13]);
}

static void packet(int fd, const char *name, const unsigned char *cmd, unsigned char direction,
                   unsigned int buflen)
{
   static unsigned char buffer[200000];
   unsigned char sense_bytes[sizeof(struct request_sense)];
   struct cdrom_generic_command cgc;
   memset(&cgc, 0, sizeof cgc);
   memset(sense_bytes, 0, sizeof sense_bytes);
   memcpy(cgc.cmd, cmd, CDROM_PACKET_SIZE);
   cgc.buffer = buffer;
   cgc.buflen = buflen;
   cgc.sense = (struct request_sense *)sense_bytes;
   cgc.data_direction = direction;
   cgc.stat = -7;
   const int rc = ioctl(fd, CDROM_SEND_PACKET, &cgc);
   result(name, rc);
   if (sense_bytes[0])
      sense(sense_bytes);
   if (rc == 0)
      printf(" stat=%d buflen=%u", cgc.stat, cgc.buflen);
   if (rc == 0 && cmd[0] == 0x43)
      printf(" tracks=%d-%d", buffer[2], buffer[3]);
}

static void send_command(int fd, const char *name, const unsigned char *cdb, size_t cdb_len, unsigned in_len,
                         unsigned out_len)
{
   static unsigned char block[8 + 16 + 8192];
   memset(block, 0, sizeof block);
   memcpy(block, &in_len, 4);
   memcpy(block + 4, &out_len, 4);
   memcpy(block + 8, cdb, cdb_len);
   const int rc = ioctl(fd, SCSI_IOCTL_SEND_COMMAND, block);
   result(name, rc);
   const unsigned char *data = block + 8;
   if (rc > 0)
      sense(data);
   if (rc == 0 && cdb[0] == 0x12)
      printf(" type=%02X vendor=%.8s", data[0] & 0x1F, (const char *)data + 8);
}

static void reset(int fd, const char *name, int how)
{
   result(name, ioctl(fd, SG_SCSI_RESET, &how));
}

static void sgio_tur(int fd, const char *name)
{
   unsigned char cdb[6] = {0};
   unsigned char sense_bytes[32] = {0};
   sg_io_hdr_t h;
   memset(&h, 0, sizeof h);
   h.interface_id = 'S';
   h.dxfer_direction = SG_DXFER_NONE;
   h.cmd_len = sizeof cdb;
   h.cmdp = cdb;
   h.mx_sb_len = sizeof sense_bytes;
   h.sbp = sense_bytes;
   h.timeout = 10000;
   result(name, ioctl(fd, SG_IO, &h));
   if (h.status)
      sense(sense_bytes);
}

static void run(int fd, const char *op)
{
   static const unsigned char toc[CDROM_PACKET_SIZE] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0, 0, 0};
   static const unsigned char tur[CDROM_PACKET_SIZE] = {0};
   static const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
   struct cdrom_tochdr header;
   if (strcmp(op, "eject") == 0)
      result(op, ioctl(fd, CDROMEJECT, 0));
   else if (strcmp(op, "close") == 0)
      result(op, ioctl(fd, CDROMCLOSETRAY, 0));
   else if (strcmp(op, "start") == 0)
      result(op, ioctl(fd, SCSI_IOCTL_START_UNIT, 0));
   else if (strcmp(op, "stop") == 0)
      result(op, ioctl(fd, SCSI_IOCTL_STOP_UNIT, 0));
   else if (strcmp(op, "tur") == 0)
      result(op, ioctl(fd, SCSI_IOCTL_TEST_UNIT_READY, 0));
   else if (strcmp(op, "lock") == 0)
      result(op, ioctl(fd, SCSI_IOCTL_DOORLOCK, 0));
   else if (strcmp(op, "unlock") == 0)
      result(op, ioctl(fd, SCSI_IOCTL_DOORUNLOCK, 0));
   else if (strcmp(op, "packet-toc") == 0)
      packet(fd, op, toc, CGC_DATA_READ, 804);
   else if (strcmp(op, "packet-tur") == 0)
      packet(fd, op, tur, CGC_DATA_NONE, 0);
   else if (strcmp(op, "packet-bad-dir") == 0)
      packet(fd, op, toc, 7, 804);
   else if (strcmp(op, "packet-none-len") == 0)
      packet(fd, op, tur, CGC_DATA_NONE, 8);
   else if (strcmp(op, "packet-big") == 0)
      packet(fd, op, toc, CGC_DATA_READ, 128 * 1024 + 1);
   else if (strcmp(op, "send-inquiry") == 0)
      send_command(fd, op, inquiry, sizeof inquiry, 0, 36);
   else if (strcmp(op, "send-tur") == 0)
      send_command(fd, op, tur, 6, 0, 0);
   else if (strcmp(op, "send-big") == 0)
      send_command(fd, op, inquiry, sizeof inquiry, 4097, 0);
   else if (strcmp(op, "reset-nothing") == 0)
      reset(fd, op, SG_SCSI_RESET_NOTHING);
   else if (strcmp(op, "reset-device") == 0)
      reset(fd, op, SG_SCSI_RESET_DEVICE);
   else if (strcmp(op, "reset-target") == 0)
      reset(fd, op, 4); /* SG_SCSI_RESET_TARGET */
   else if (strcmp(op, "reset-bus") == 0)
      reset(fd, op, SG_SCSI_RESET_BUS);
   else if (strcmp(op, "reset-host") == 0)
      reset(fd, op, SG_SCSI_RESET_HOST);
   else if (strcmp(op, "reset-device-noesc") == 0)
      reset(fd, op, SG_SCSI_RESET_DEVICE | RESET_NO_ESCALATE);
   else if (strcmp(op, "reset-bogus") == 0)
      reset(fd, op, 99);
   else if (strcmp(op, "tochdr") == 0)
      result(op, ioctl(fd, CDROMREADTOCHDR, &header));
   else if (strcmp(op, "sgio-tur") == 0)
      sgio_tur(fd, op);
   else
   {
      fprintf(stderr, "midlayer_probe: unknown operation '%s'\n", op);
      exit(2);
   }
   printf("\n");
}

int main(int argc, char **argv)
{
   if (argc < 3)
   {
      fprintf(stderr, "usage: midlayer_probe DEVICE rw|ro OPERATION...\n");
      return 2;
   }
   const int fd = open(argv[1], strcmp(argv[2], "ro") == 0 ? O_RDONLY : O_RDWR);
   const int second = open(argv[1], O_RDWR);
   if (fd < 0 || second < 0)
   {
      perror(argv[1]);
      return 1;
   }
   for (int i = 3; i < argc; ++i)
   {
      if (strncmp(argv[i], "2:", 2) == 0)
      {
         printf("2:");
         run(second, argv[i] + 2);
      }
      else
         run(fd, argv[i]);
   }
   close(second);
   close(fd);
   return 0;
}
