#ifndef DISCARA_H
#define DISCARA_H

/* The player: once per video frame it turns button edges into pause and
 * track changes, streams 1/60 s of CD-DA from the current track of the disc
 * to the host, measures the level of both channels and hands a finished
 * status screen to the host. */

#include <stdint.h>

#include "kovra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host callbacks the player calls, each only when set. They are stored by
 * the plug-in's entry points (libkovra.cpp). */
extern kovra_audio_sample_batch audio_batch_cb;
extern kovra_video_refresh video_cb;
/* The host's log function, or one that writes to standard error; always set. */
extern kovra_log_printf log_cb;

/* Sets up the status screen for a width x height XRGB8888 frame. */
void discara_init(int width, int height);
/* Closes the player's track stream, if one is open. */
void discara_free(void);
/* One frame; mask has bit n set while joypad id n of port 0 is pressed.
 *
 * A frame makes at most one call of the command transport: a read (of up to
 * two sectors, with the transport's retries), or the media test
 * (TEST UNIT READY, never retried). After a read the drive failed, the next
 * unpaused frame makes the media test instead of reading, and then:
 * - no disc: the player reads nothing and shows "No disc in the drive."
 *   every frame, repeating the media test every 60 unpaused frames; when a
 *   disc is there again it plays from the first audio track;
 * - a disc, and every track from the first audio track to the last has
 *   failed in turn: it shows "The disc cannot be read." every frame (also in
 *   the frames whose read fails) until a read succeeds, and leaves the
 *   drive alone for 60 unpaused frames or until a button is pressed, then
 *   makes the media test and reads on;
 * - otherwise it reads on from the next track.
 * A round of tracks that were all empty (their sizes unknown) counts as a
 * failed round too, without the media test. Frames whose read finds the end
 * of a track, or fails before the disc is known to be unreadable, show
 * nothing.
 *
 * The host's log hears, at info level, "No disc in the drive.\n" when the
 * media test first finds the drive empty, and "The disc cannot be read.\n"
 * when a round first fails; each once until a disc is back or a read
 * succeeds. */
void discara_run_frame(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
