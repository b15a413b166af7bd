// One audio stream of a file on its way to the sound output, and the clock
// that paces the pictures while it plays.
//
// The track pulls packets from a packet source (the player hands it a
// demultiplexer of its own on the file: container/demux.h), keeps the
// chosen sound stream (the first of a coding it decodes met, in a transport
// stream the first such of its programme map; or number N: 0xC0 + N, the
// DVD sub-streams 0x80 + N and 0xA0 + N, a transport stream's N-th), decodes it by its coding (audio/sound_decoder.h: MPEG audio, AC-3,
// LPCM) and writes the blocks to the output
// (audio/sound_output.h) until about `lead` seconds wait there unheard. It
// also notes the time stamp of the first video packet, where the pictures'
// time line starts.
//
// The blocks written lie on one time line without jumps (each begins where
// the one before ended): a small move of the stream's time stamps is
// followed by padding or cutting the sound there, a larger one (beyond
// TRACK_JUMP_TOLERANCE) is a discontinuity and goes unheard; the decoder
// already ignores a single damaged stamp (audio/mpeg_audio.h).
//
// A track that loops (`loop`, the player's -loop) goes back to the first
// packet where the source ends and goes on without a gap: the next turn's
// sound begins where the last ended (or, when the sound ends before the
// pictures, where its last picture ends, after silence), its first
// picture's time placed there. Each turn's offset (seconds added to the file's times) is queued
// in `turn_offsets` for the pictures, which start the turn later.
//
// After a seek (the player has moved the packet source to a point before
// the landing picture) track_restart(time) drops the output and everything
// decoded, and the next blocks are cut to begin at `time`: earlier frames
// are dropped, a later first frame is preceded by silence from `time`, so
// that the output's clock reads `time` as the landing picture shows.
//
// track_clock_now is a Clock (clock/clock.h) in microseconds of the stream's
// time line: the sound output's playback position while it knows one. From
// a reset (a restart, a Play) until the output reports its first position
// it stands just before the reset's time, so that the picture due there
// waits for the sound instead of running ahead of it (at most
// TRACK_START_WAIT, or not at all when no server is connected). After the
// sound ended, or when the server went away, it is the monotonic clock
// running on from the last position read. Used from the player's thread
// only.
#pragma once

#include <cstdint>
#include <deque>

#include "audio/sound_decoder.h"
#include "clock/clock.h"
#include "container/demux.h"

// MPEG audio stream ids (ISO/IEC 11172-1, Table 1).
inline constexpr int AUDIO_STREAM_FIRST = 0xC0;
inline constexpr int AUDIO_STREAM_COUNT = 32;
inline constexpr int VIDEO_STREAM_FIRST = 0xE0;
inline constexpr int VIDEO_STREAM_LAST = 0xEF;
// Any audio stream: the first met.
inline constexpr int AUDIO_ANY = -1;
// How long the clock waits for the sound's first position after a reset
// before it runs on by itself (a server that answers nothing).
inline constexpr Microseconds TRACK_START_WAIT = 2000000;
// A move of the stream's time (seconds) up to this is followed by the sound;
// beyond it the time line goes on as if there were none.
inline constexpr double TRACK_JUMP_TOLERANCE = 0.5;

struct AudioPacket {
  int stream_id;
  bool has_pts;
  int64_t pts;  // 90 kHz
  const uint8_t* data;
  int size;
  // The sound's coding and number (DemuxPacket's, container/demux.h); a
  // packet without a coding is MPEG audio when its stream id is 0xC0..0xDF.
  int coding = SOUND_NONE;
  int number = -1;
  LpcmFormat lpcm{};
  // Without a choice, the number of the stream that plays when the file
  // names one: a transport stream's first sound stream in its programme map
  // of a coding there is a decoder for. -1: the first such stream met plays.
  int first_listed = -1;
};

// The packet as the track takes it, from a demultiplexer's packet (its
// payload stays the demultiplexer's).
AudioPacket audio_packet(const Demuxer& d, const DemuxPacket& p);
// The coding of the packet's sound and its number among the streams of that
// coding (an MPEG audio stream's by its stream id); SOUND_NONE for a packet
// of anything else.
int packet_sound(const AudioPacket& p, int& number);
// Whether the track decodes sound of `coding` (MPEG audio, AC-3, LPCM).
bool track_decodes(int coding);

// Hands out the next packet of the file (any stream): 1, 0 at the end, or
// AUDIO_PACKET_NONE_YET when a source fed by another reader has nothing now.
inline constexpr int AUDIO_PACKET_NONE_YET = -1;
struct AudioPacketSource {
  int (*next)(void* user, AudioPacket& packet);
  void* user;
  // Back to the first packet (for a track that loops): 1, or 0 when the
  // source cannot go back. Null: it cannot.
  int (*rewind)(void* user) = nullptr;
};

enum TrackState : int {
  TRACK_SEARCHING = 0,  // no packet of the chosen stream yet
  TRACK_PLAYING = 1,    // the stream was found
  TRACK_ENDED = 2,      // the packet source ran out
};

struct AudioTrack {
  // Per open: where packets come from, which stream, where blocks go
  // (sound_write unless a test sets its own).
  AudioPacketSource source{};
  int choice = AUDIO_ANY;  // AUDIO_ANY or 0..31
  bool loop = false;
  double picture_period = 0.04;  // seconds: where the last picture ends
  void (*write)(const PcmBlock& block) = nullptr;
  SoundDecoder decoder;
  // Per file: the stream taken and the first video packet's time.
  int stream_id = 0;  // 0 until found
  int coding = SOUND_NONE;
  int number = -1;
  bool video_time_known = false;
  double video_time = 0;
  double last_video_time = 0;  // the latest video packet stamp of the turn
  // Per run (from the last restart): where the blocks must begin, whether
  // one has been written, whether the source ran out.
  double start_time = 0;
  bool start_known = false;  // false after track_open: the first picture's or block's time
  bool started = false;
  // The time line written: where the next block begins, and what is added
  // to the decoder's times to place them on it (the discontinuities met).
  double next_time = 0;
  double shift = 0;
  std::deque<double> turn_offsets;  // the turns begun by the source's wrap
  double turn_offset = 0;           // the offset of the turn being read
  long last_rate = 0;               // the format of the last block written
  int last_channels = 0;
  bool source_ended = false;
  // The clock's memory: the last position read and when (monotonic), and
  // whether the output has reported one since the last reset.
  Microseconds clock_position = 0;
  Microseconds clock_read_at = 0;
  bool awaiting_sound = false;
};

// Opens the decoder; false when libmpg123 cannot be set up.
bool track_open(AudioTrack& t, AudioPacketSource source, int choice);
void track_close(AudioTrack& t);
// Pulls, decodes and writes until `lead` seconds wait unheard in the output
// (or, with no output, until the source ends or `max_packets` were read).
void track_pump(AudioTrack& t, double lead, int max_packets = 64);
// After the source was moved: drop everything, begin again at `time`.
void track_restart(AudioTrack& t, double time);
int track_state(const AudioTrack& t);

// The Clock of the stream's time line (context: the AudioTrack).
Microseconds track_clock_now(void* track);
// Until the output knows a position again, the clock runs on from `time`.
void reset_clock(AudioTrack& t, double time);
