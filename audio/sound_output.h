// Sound output through the sound server (the PulseAudio protocol, served by
// PulseAudio and by PipeWire), and the audio clock.
//
// libpulse's threaded main loop runs the connection on a thread of its own;
// these functions only queue and ask, holding that loop's lock for a moment,
// so the X loop never waits for the server. The player writes decoded blocks
// with sound_write (the loop's thread hands them to the server as it asks
// for data) and reads back with sound_clock where on the stream's time line
// the sample now heard lies: that is the clock that paces the pictures while
// sound plays.
//
// One output per process. sound_open and sound_close run while no other of
// these functions does (the player opens before its feeding thread starts
// and closes after that thread has ended); every other function may be
// called from any thread -- the player's feeding thread writes while the X
// loop corks, flushes and reads the clock -- because each holds the loop's
// lock while it touches the output.
//
//   if (!sound_open("vistrel")) ...;   // no server: play without sound
//   sound_write(block);                // PcmBlock from audio/mpeg_audio.h
//   sound_cork(true);                  // Pause: silent at once, clock stops
//   sound_set_volume(0.5, false);      // the stream's level on the server
//   sound_flush();                     // a seek: drop everything not yet heard
//   double t; if (sound_clock(t)) ...  // seconds on the stream's time line
//   sound_close();                     // Quit: at once
#pragma once

#include "audio/mpeg_audio.h"

// Connects to the sound server (PULSE_SERVER or the user's default; never
// starts one). False when none answers within a couple of seconds.
bool sound_open(const char* client_name);
// Ends the output at once, dropping everything not yet heard. Safe to call
// when not open.
void sound_close();
bool sound_is_open();
// Open and its connection to the server in working order.
bool sound_connected();
// After the server went away (sound_connected false): starts connecting
// again and returns at once; sound_connected tells when it is back.
// Nothing while a connection is in working order or being made.
void sound_reconnect();

// Queues one block. A block whose rate or channel count differs from the
// current output's closes that output (what it had not played is dropped)
// and opens one in the new format.
void sound_write(const PcmBlock& block);
// Corked: nothing is heard and the clock stands; uncorked: plays on from
// where it stopped.
void sound_cork(bool corked);
// The stream's volume on the server (0 silent .. 1 full, the server's own
// scale) and its mute; kept for every stream opened later.
void sound_set_volume(double level, bool muted);
// Drops everything queued or buffered in the server; the clock is unknown
// until the next written block plays.
void sound_flush();
// Plays what is buffered even if it is less than the server waits for
// before it starts (the end of the stream).
void sound_drain();

// The time line position of the sample heard now. False while nothing plays
// (before the first block starts, after the last has been heard, or when the
// server went away).
bool sound_clock(double& media_seconds);
// Seconds written but not yet heard (for pacing the decoding of audio).
double sound_buffered_seconds();
