/* A plain C program that knows nothing of the virtual drive: it lists /dev,
 * opens /dev/sgN and sends INQUIRY, the full TOC and one READ CD MSF, the
 * way a tool for real drives would. Usage: preload_probe N */
#include <dirent.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

/* Returns only the ioctl result, which says whether the driver took the request; the SCSI outcome
   is in h->status, so callers check both. */
static int command(FILE *fp, unsigned char *cdb, int cdb_len, unsigned char *buf, unsigned len,
                   sg_io_hdr_t *h)
{
   /* Static because h->sbp still points here after the return, when main prints the sense; each
      command shares the buffer. */
   static unsigned char sense[32];
   memset(h, 0, sizeof *h);
   h->interface_id = 'S';
   h->dxfer_direction = len ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
   h->cmd_len = (unsigned char)cdb_len;
   h->mx_sb_len = sizeof sense;
   h->dxfer_len = len;
   h->dxferp = buf;
   h->cmdp = cdb;
   h->sbp = sense;
   h->timeout = 5000;
   return ioctl(fileno(fp), SG_IO, h);
}

int main(int argc, char **argv)
{
   if (argc != 2)
   {
      fprintf(stderr, "usage: preload_probe N\n");
      return 2;
   }
   DIR *dev = opendir("/dev");
   struct dirent *e;
   while (dev && (e = readdir(dev)))
      if (strncmp(e->d_name, "sg", 2) == 0)
         printf("listed %s\n", e->d_name);
   if (dev)
      closedir(dev);

   char path[32];
   snprintf(path, sizeof path, "/dev/sg%s", argv[1]);
   FILE *fp = fopen(path, "r+b");
   if (!fp)
   {
      perror(path);
      return 1;
   }
   sg_io_hdr_t h;
   unsigned char buf[2352];
   unsigned char inquiry[6] = {0x12, 0, 0, 0, 0xFF, 0};
   if (command(fp, inquiry, 6, buf, 255, &h) != 0 || h.status != 0)
      return 1;
   /* Vendor, product and revision are adjacent fields of 8, 16 and 4 bytes with no terminator, so
      the precision bounds the print. */
   printf("type %02X id %.28s\n", buf[0], (const char *)buf + 8);

   unsigned char toc[10] = {0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0x09, 0x30, 0};
   if (command(fp, toc, 10, buf, sizeof buf, &h) != 0 || h.status != 0)
      return 1;
   /* The length field leaves out its own two bytes: five 11-byte descriptors after the 4-byte
      header store 57, giving 59 here. */
   const unsigned length = ((unsigned)buf[0] << 8 | buf[1]) + 2;
   for (unsigned at = 4; at + 11 <= length; at += 11)
      printf("point %02X %02u:%02u:%02u\n", buf[at + 3], buf[at + 8], buf[at + 9], buf[at + 10]);

   /* From 00:02:01 up to but not including 00:02:02; 00:02:00 is LBA 0, so this is the single
      frame at LBA 1. */
   unsigned char read[12] = {0xB9, 0, 0, 0, 2, 1, 0, 2, 2, 0xF8, 0, 0};
   if (command(fp, read, 12, buf, sizeof buf, &h) != 0 || h.status != 0)
      return 1;
   printf("frame 1 left %u right %u\n", buf[0] | buf[1] << 8, buf[2] | buf[3] << 8);

   unsigned char tur[6] = {0};
   unsigned char eject[6] = {0x1B, 0, 0, 0, 2, 0};
   command(fp, eject, 6, NULL, 0, &h);
   /* Sent after the eject so that the status and sense printed below are this command's, showing
      the drive without its disc. */
   command(fp, tur, 6, NULL, 0, &h);
   printf("after eject status %02X sense %02X/%02X/%02X\n", h.status, ((unsigned char *)h.sbp)[2],
          ((unsigned char *)h.sbp)[12], ((unsigned char *)h.sbp)[13]);
   fclose(fp);
   return 0;
}
