/* A plain C program with a fault handler of its own, or none, that sends
 * the drive a READ CD MSF into memory it may not write and then faults on
 * its own. Usage: fault_probe N MODE [HOW], MODE one of
 *   before   its SIGSEGV handler installed before the first command
 *   after    installed after a first command
 *   none     no handler of its own
 *   control  no command at all, only the fault
 * and HOW the call that installs the handler: sigaction (the default),
 * __sigaction, signal, bsd_signal, ssignal, sysv_signal, __sysv_signal or
 * sigset, or sigignore, which ignores SIGSEGV instead (its own fault then
 * ends it all the same).
 * Prints "efault" when the bad read got EFAULT; its handler exits 42; exit 3
 * when the read did not fail as it should. */
#define _GNU_SOURCE
#include <errno.h>
#include <scsi/sg.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

/* In the C library, but in its headers not at all, or no longer (POSIX
 * dropped bsd_signal in 2008). */
extern int __sigaction(int sig, const struct sigaction *act, struct sigaction *old);
extern sighandler_t bsd_signal(int sig, sighandler_t handler);

static void own_handler(int sig)
{
   (void)sig;
   _exit(42);
}

/* sigset and sigignore are marked deprecated; the drive has to see them
 * all the same. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static int install_own_handler(const char *how)
{
   struct sigaction own;
   memset(&own, 0, sizeof own);
   own.sa_handler = own_handler;
   if (strcmp(how, "sigaction") == 0)
      return sigaction(SIGSEGV, &own, NULL);
   if (strcmp(how, "__sigaction") == 0)
      return __sigaction(SIGSEGV, &own, NULL);
   if (strcmp(how, "sigignore") == 0)
      return sigignore(SIGSEGV);
   sighandler_t before = SIG_ERR;
   if (strcmp(how, "signal") == 0)
      before = signal(SIGSEGV, own_handler);
   else if (strcmp(how, "bsd_signal") == 0)
      before = bsd_signal(SIGSEGV, own_handler);
   else if (strcmp(how, "ssignal") == 0)
      before = ssignal(SIGSEGV, own_handler);
   else if (strcmp(how, "sysv_signal") == 0)
      before = sysv_signal(SIGSEGV, own_handler);
   else if (strcmp(how, "__sysv_signal") == 0)
      before = __sysv_signal(SIGSEGV, own_handler);
   else if (strcmp(how, "sigset") == 0)
      before = sigset(SIGSEGV, own_handler);
   return before == SIG_ERR ? -1 : 0;
}
#pragma GCC diagnostic pop

static int read_frame(FILE *fp, void *into)
{
   unsigned char cdb[12] = {0xB9, 0, 0, 0, 2, 0, 0, 2, 1, 0xF8, 0, 0};
   unsigned char sense[32];
   sg_io_hdr_t h;
   memset(&h, 0, sizeof h);
   h.interface_id = 'S';
   h.dxfer_direction = SG_DXFER_FROM_DEV;
   h.cmd_len = sizeof cdb;
   h.mx_sb_len = sizeof sense;
   h.dxfer_len = 2352;
   h.dxferp = into;
   h.cmdp = cdb;
   h.sbp = sense;
   h.timeout = 5000;
   return ioctl(fileno(fp), SG_IO, &h);
}

int main(int argc, char **argv)
{
   if (argc != 3 && argc != 4)
   {
      fprintf(stderr, "usage: fault_probe N before|after|none|control [HOW]\n");
      return 2;
   }
   const char *mode = argv[2];
   const char *how = argc == 4 ? argv[3] : "sigaction";
   volatile unsigned char *forbidden = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   if (forbidden == MAP_FAILED)
      return 1;
   if (strcmp(mode, "control") != 0)
   {
      char path[32];
      snprintf(path, sizeof path, "/dev/sg%s", argv[1]);
      FILE *fp = fopen(path, "r+b");
      if (!fp)
      {
         perror(path);
         return 1;
      }
      static unsigned char frame[2352];
      if (strcmp(mode, "before") == 0 && install_own_handler(how) != 0)
         return 1;
      if (read_frame(fp, frame) != 0)
         return 1;
      if (strcmp(mode, "after") == 0 && install_own_handler(how) != 0)
         return 1;
      if (read_frame(fp, (void *)forbidden) != -1 || errno != EFAULT)
         return 3;
      printf("efault\n");
      fflush(stdout);
   }
   return forbidden[0];
}
