/* A plain C program that sends the drive requests with bad pointers from
 * a thread that blocks the fault signals, where a fault would end the
 * process whatever handler is installed. Usage: blocked_fault_probe N WHO,
 * WHO one of
 *   thread  a thread of its own that blocks every signal
 *   segv    the main thread, blocking SIGSEGV only
 *   bus     the main thread, blocking SIGBUS only
 * After a good read with nothing blocked, it sends READ CD MSF with each of
 * the request's pointers (dxferp, cmdp, sbp) in turn into each kind of bad
 * memory (a page that may not be touched, a page of a file cut short under
 * it), printing "POINTER MEMORY efault" when the request got -1 with EFAULT
 * and "POINTER MEMORY rc RC errno ERRNO" otherwise; then "alive" when a
 * good read still works. The disc must end before 50:00:00. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <scsi/sg.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

enum
{
   kFrame = 2352,
   kPage = 4096
};

static int g_fd = -1;
static unsigned char *g_bad[2];
static const char *const kBadNames[2] = {"forbidden", "cut-short"};

/* One frame at 00:02:00, or at 50:00:00, past the end of the disc, whose
 * CHECK CONDITION makes the driver write sense. The pointer named `bad`
 * points at `at` instead of where it should. */
static int read_frame(const char *bad, void *at)
{
   const int past_the_end = bad && strcmp(bad, "sbp") == 0;
   const unsigned char minute = past_the_end ? 50 : 0;
   const unsigned char second = past_the_end ? 0 : 2;
   /* The end address is exclusive: one frame. */
   unsigned char cdb[12] = {0xB9, 0, 0, minute, second, 0, minute, second, 1, 0xF8, 0, 0};
   static unsigned char frame[kFrame];
   unsigned char sense[32];
   sg_io_hdr_t h;
   memset(&h, 0, sizeof h);
   h.interface_id = 'S';
   h.dxfer_direction = SG_DXFER_FROM_DEV;
   h.cmd_len = sizeof cdb;
   h.mx_sb_len = sizeof sense;
   h.dxfer_len = kFrame;
   h.dxferp = frame;
   h.cmdp = cdb;
   h.sbp = sense;
   h.timeout = 5000;
   if (bad && strcmp(bad, "dxferp") == 0)
      h.dxferp = at;
   if (bad && strcmp(bad, "cmdp") == 0)
      h.cmdp = at;
   if (bad && strcmp(bad, "sbp") == 0)
      h.sbp = at;
   return ioctl(g_fd, SG_IO, &h) == 0 && h.status == (past_the_end ? 2 : 0) ? 0 : -1;
}

static void *bad_requests(void *unused)
{
   (void)unused;
   static const char *const pointers[] = {"dxferp", "cmdp", "sbp"};
   for (size_t p = 0; p < sizeof pointers / sizeof pointers[0]; ++p)
      for (size_t m = 0; m < 2; ++m)
      {
         errno = 0;
         const int rc = read_frame(pointers[p], g_bad[m]);
         if (rc == -1 && errno == EFAULT)
            printf("%s %s efault\n", pointers[p], kBadNames[m]);
         else
            printf("%s %s rc %d errno %d\n", pointers[p], kBadNames[m], rc, errno);
         fflush(stdout);
      }
   if (read_frame(NULL, NULL) == 0)
      printf("alive\n");
   return NULL;
}

static void *blocking_everything(void *unused)
{
   sigset_t all;
   sigfillset(&all);
   pthread_sigmask(SIG_BLOCK, &all, NULL);
   return bad_requests(unused);
}

int main(int argc, char **argv)
{
   if (argc != 3)
   {
      fprintf(stderr, "usage: blocked_fault_probe N thread|segv|bus\n");
      return 2;
   }
   const char *who = argv[2];
   char path[32];
   snprintf(path, sizeof path, "/dev/sg%s", argv[1]);
   g_fd = open(path, O_RDWR);
   if (g_fd < 0)
   {
      perror(path);
      return 1;
   }
   g_bad[0] = mmap(NULL, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   const int file = memfd_create("cut short", 0);
   if (g_bad[0] == MAP_FAILED || file < 0 || ftruncate(file, kPage) != 0)
      return 1;
   g_bad[1] = mmap(NULL, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
   if (g_bad[1] == MAP_FAILED || ftruncate(file, 0) != 0)
      return 1;
   /* The drive's fault handler is in place once a first command is done. */
   if (read_frame(NULL, NULL) != 0)
      return 1;
   if (strcmp(who, "thread") == 0)
   {
      pthread_t thread;
      if (pthread_create(&thread, NULL, blocking_everything, NULL) != 0)
         return 1;
      pthread_join(thread, NULL);
      return 0;
   }
   sigset_t one;
   sigemptyset(&one);
   if (strcmp(who, "segv") == 0)
      sigaddset(&one, SIGSEGV);
   else if (strcmp(who, "bus") == 0)
      sigaddset(&one, SIGBUS);
   else
      return 2;
   pthread_sigmask(SIG_BLOCK, &one, NULL);
   bad_requests(NULL);
   return 0;
}
