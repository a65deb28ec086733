#ifndef KOVRA_CDROM_H
#define KOVRA_CDROM_H

/* MMC commands to a CD drive through the Linux SCSI generic driver (SG_IO on
 * /dev/sgN): the command transport with its retries and sense reports, the
 * table of contents and cue sheet, drive control, capability reports and
 * drive discovery.
 *
 * Every command takes a native file handle whose fp is the drive's open
 * device stream (a cdrom:// handle of the native file backend). Commands
 * block their caller: each attempt may take up to the 5-second command
 * time-out, and a command the drive keeps refusing with a transient sense
 * key is tried 11 times with one-second pauses in between. Lines printed
 * here go to standard output and begin with "[CDROM] ". */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kovra_vfs.h"
#include "string_list.h"
#include "vfs_implementation_cdrom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data phase of a command. Any value other than IN and OUT means none. */
#define CDROM_DIR_NONE 0
#define CDROM_DIR_IN   1
#define CDROM_DIR_OUT  2

/* ---- Transport ---- */

/* Sends the cmd_len-byte CDB cmd and returns 0 on success, 1 on failure.
 * For IN, len bytes of the reply starting skip bytes into it land in buf;
 * for OUT, len bytes of buf are sent (placed skip bytes into the transfer).
 * buf may be null: then nothing is copied either way.
 *
 * READ CD MSF (B9h) is split into one command per 2352-byte frame, covering
 * ceil((len + skip) / 2352) frames from the start address in bytes 3-5; the
 * end address in bytes 6-8 is rewritten in place for every frame, so build
 * the CDB afresh per call. The handle's one-frame cache (last_frame of its
 * cdrom_position) stands in for a frame read just before. */
int cdrom_send_command(kovra_vfs_file *stream, int direction, void *buf, size_t len, unsigned char *cmd,
                       size_t cmd_len, size_t skip);

/* Prints the 16-byte fixed-format sense data and flushes standard output. */
void cdrom_print_sense_data(const unsigned char *sense);

/* Moves min:sec:frame one frame on (75 frames a second); the minute wraps
 * only as an 8-bit value. Does nothing when any pointer is null. */
void increment_msf(uint8_t *min, uint8_t *sec, uint8_t *frame);

/* ---- Table of contents and cue sheet ---- */

/* Reads the disc's full table of contents, fills toc (and *num_tracks) and
 * stores a new zero-filled cue sheet buffer of *num_tracks * 107 bytes,
 * owned by the caller, through out_text and its size through out_len; the
 * FILE lines name the track files of drive digit drive. Sets the drive to
 * its highest read speed first. Returns 0 when the cue text was generated,
 * 1 otherwise (table and outputs then untouched, or a null buffer of size 0
 * when only the buffer could not be had). */
int cdrom_write_cue(kovra_vfs_file *stream, char **out_text, size_t *out_len, char drive, uint8_t *num_tracks,
                    cdrom_toc *toc);

/* READ TOC/PMA/ATIP, full TOC in M:S:F form, len bytes into buf. 0 on
 * success, 1 when buf is null or the command fails. */
int cdrom_read_subq(kovra_vfs_file *stream, unsigned char *buf, size_t len);

/* SET CD SPEED with speed in bytes 2-5 (read then write speed, kB/s, FFFFh
 * meaning the highest). 0 on success, 1 on failure. */
int cdrom_set_read_speed(kovra_vfs_file *stream, uint32_t speed);

/* Reads the Timeout and Protect mode page into timeouts. Note the polarity:
 * 1 when stored, 0 when timeouts is null or the command fails. */
int cdrom_get_timeouts(kovra_vfs_file *stream, cdrom_group_timeouts *timeouts);

/* ---- Drive control: 0 success, 1 failure unless said otherwise ---- */

int cdrom_stop(kovra_vfs_file *stream);
/* Clears a persistent medium lock, then allows removal. */
int cdrom_unlock(kovra_vfs_file *stream);
/* Unlocks and stops (results ignored), then ejects: the eject's result. */
int cdrom_open_tray(kovra_vfs_file *stream);
int cdrom_close_tray(kovra_vfs_file *stream);
/* True when TEST UNIT READY succeeds: a disc is in and ready. */
bool cdrom_is_media_inserted(kovra_vfs_file *stream);
/* Switches the drive's read cache on or off. Note the polarity: 1 success,
 * 0 failure (also when the drive cannot change the setting). */
int cdrom_set_read_cache(kovra_vfs_file *stream, bool enabled);
/* True when the disc carries ATIP data (a recordable disc). */
bool cdrom_has_atip(kovra_vfs_file *stream);

/* ---- Capability queries ---- */

/* INQUIRY. With model not null and len >= 32, the len bytes of model are
 * zeroed and receive the 30-byte label "VENDOR__ PRODUCT_________ REV_"
 * (the drive's own blank padding kept). *is_cdrom is set to true for a
 * CD/DVD device and left alone otherwise; it may be null. 0 success, 1
 * failure (nothing written). */
int cdrom_get_inquiry(kovra_vfs_file *stream, char *model, int len, bool *is_cdrom);

/* REQUEST SENSE, printed as a sense block. 0 success, 1 failure. */
int cdrom_get_sense(kovra_vfs_file *stream);

/* GET CONFIGURATION reports of one feature each, printed (not flushed). */
void cdrom_get_current_config_random_readable(kovra_vfs_file *stream);
void cdrom_get_current_config_multiread(kovra_vfs_file *stream);
void cdrom_get_current_config_cdread(kovra_vfs_file *stream);
void cdrom_get_current_config_profiles(kovra_vfs_file *stream);
void cdrom_get_current_config_core(kovra_vfs_file *stream);

/* ---- Discovery ---- */

/* One element per CD/DVD drive among /dev/sg*, in directory order: the
 * drive label (or "Unknown Drive") with attribute '0' + N for /dev/sgN. The
 * caller frees it with string_list_free; null only when memory runs out. */
string_list *cdrom_get_available_drives(void);

/* Writes "cdrom://driveD.cue" (is_cue) or "cdrom://driveD-trackTT.bin" into
 * path, cut short to len - 1 bytes and terminated. Nothing for a null path
 * or len 0. */
void cdrom_device_fillpath(char *path, size_t len, char drive, uint8_t track, bool is_cue);

/* True when drive digit drive has a device with a ready disc in it. */
bool cdrom_drive_has_media(const char drive);

#ifdef __cplusplus
}
#endif

#endif
