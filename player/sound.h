// The player's sound: the audio stream of the file being played, started,
// corked, restarted and ended as the controls move the pictures, and the
// clock that paces the pictures while it plays.
//
// The controller calls these at its events; everything here is a no-op when
// there is no sound (an elementary stream, a file without audio, -noaudio,
// the `audio` resource off, -nopace, or no sound server, which is said once
// on standard error). The sound reads a regular file through a
// demultiplexer of its own (container/demux.h), any other input through the
// video's reader (player_sound_share_reader), and its output runs on its
// own thread (audio/sound_output.h); a feeding thread of this module keeps
// it filled, also while the X loop waits in a dialog. Nothing here blocks
// the X loop.
//
// Times: picture n (a display position) belongs at
// first_video_time + n / picture rate on the stream's time line, the time
// line the audio clock counts.
#pragma once

#include <cstdint>

#include "clock/clock.h"

class InputSource;

// Whether `path` names an input that cannot be opened a second time at the
// same content (standard input, a pipe, a FIFO, a device: anything but a
// regular file).
bool player_sound_reads_once(const char* path);
// For such an input, before the decoder reads from it: the sound takes its
// audio packets from the video's own reader (`source`, the decoder's
// container input) as it passes over them, instead of reading the input a
// second time. Returns the source the decoder is to read: `source`, or one
// that reads it ahead of the decoder (so the audio comes in time), owned
// here for the run. `source` itself for a regular file, without sound,
// unpaced, or for an elementary stream.
InputSource* player_sound_share_reader(const char* path, InputSource* source);
// Settings the sound reads (player/settings.h): whether to play it and which
// stream. Opens the second reader on `path` (or takes the shared one) and
// connects to the server.
void player_sound_open(const char* path, int container_kind, double picture_rate);
bool player_sound_active();

// Play from picture `position`: uncorks when the sound was held where the
// pictures go on (a resume after Pause, or a sound made ready there by
// player_sound_seek_to), else restarts it there. `video_offset` is the file
// offset of the packet the decoder reads the picture from (a seek moves the
// sound's reader to shortly before it), -1 when unknown. Until the sound
// reports its first position the clock stands, so the pictures wait for it.
void player_sound_play(long position, int64_t video_offset);
// Pause, Step, slow motion, fast motion, a dialog's modal wait: silent at
// once (cork); `moved` when the pictures will not continue where the sound
// stands (fast motion, a seek, a rewind, the loop's restart).
void player_sound_hold(bool moved);
// Pause with picture `position` on screen: held, and when the pictures
// moved since the sound last played (a Step, a seek, a rewind), made ready
// at that picture as player_sound_seek_to does.
void player_sound_pause_at(long position, int64_t video_offset);
// The pictures go on from picture `position` (the landing picture of a seek,
// once it is on screen or about to be; `video_offset` as for Play). While
// the sound plays it starts again there at once; while it is held it is made
// ready there, corked, so that the next Play at `position` only uncorks.
void player_sound_seek_to(long position, int64_t video_offset);

// -loop: the pictures begin the next turn. True when the sound went on
// into it without a gap (its picture times then follow the sound's: the
// turn's first picture is due where the last turn's sound ended); false
// when it did not (hold it, and Play restarts it as after a rewind).
bool player_sound_next_turn();

// The stream's volume on the sound server in per cent (0..100; the resource
// `volume`, keys 9 and 0) and its mute (key m). Kept across seeks and
// restarts of the sound; harmless without sound.
int player_sound_volume();
int player_sound_set_volume(int percent);  // clamped; returns the new volume
int player_sound_step_volume(int steps);   // by PLAYER_VOLUME_STEP per step
bool player_sound_muted();
bool player_sound_toggle_mute();           // returns the new state
inline constexpr int PLAYER_VOLUME_STEP = 5;
// The end of the stream, Quit: the sound ends at once.
void player_sound_close();

// The schedule's clock while sound plays (microseconds on the stream's time
// line), and where picture `position` belongs on it.
Clock player_sound_clock();
Microseconds player_sound_picture_time(long position);
