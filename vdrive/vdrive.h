/* The virtual CD drive: an emulated MMC drive behind the SG_IO interface of
 * /dev/sgN, attached at the C library boundary (preloaded libvdrive.so or
 * the vdrive_static library linked into a test program). */
#ifndef DISCARA_VDRIVE_H
#define DISCARA_VDRIVE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads every VDRIVE* setting from the environment again and resets all
 * drive state: tray, medium, prevent flags, audio play, pending sense,
 * fault counters and the log file, also in the drives' state files (which
 * other processes share; their handles then hear of a medium change).
 * Descriptors opened before stay attached to their drive number. Without a
 * call, the settings are read once, at first use, and the state files are
 * taken as they are. */
void vdrive_reload(void);

#ifdef __cplusplus
}
#endif

#endif
