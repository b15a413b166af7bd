// One audio stream from packets to the sound output (see audio_track.h).
#include "audio/audio_track.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_output.h"

namespace {

// A first frame this far behind the start time is preceded by silence; more
// than MAX_SILENCE of it is taken for a broken time stamp and not padded.
constexpr double MIN_GAP = 0.001;
constexpr double MAX_SILENCE = 2.0;

void write_block(AudioTrack& t, const PcmBlock& b) {
  if (t.write)
    t.write(b);
  else
    sound_write(b);
}

// Writes one decoded block, cut or padded so that the first block of a run
// begins at the run's start time.
void deliver(AudioTrack& t, PcmBlock& b) {
  const double rate = static_cast<double>(b.rate);
  if (!t.started) {
    if (b.media_time + static_cast<double>(b.frames()) / rate <= t.start_time) return;
    if (b.media_time < t.start_time) {
      const std::size_t cut = std::min(b.frames(), static_cast<std::size_t>(std::llround((t.start_time - b.media_time) * rate)));
      b.samples.erase(b.samples.begin(), b.samples.begin() + static_cast<long>(cut * b.channels));
      b.media_time += static_cast<double>(cut) / rate;
    } else if (b.media_time - t.start_time > MIN_GAP && b.media_time - t.start_time <= MAX_SILENCE) {
      PcmBlock silence;
      silence.rate = b.rate;
      silence.channels = b.channels;
      silence.media_time = t.start_time;
      silence.timed = b.timed;
      const auto frames = static_cast<std::size_t>(std::llround((b.media_time - t.start_time) * rate));
      silence.samples.assign(frames * b.channels, 0);
      write_block(t, silence);
    }
    t.started = true;
  }
  if (b.frames() > 0) write_block(t, b);
}

}  // namespace

void reset_clock(AudioTrack& t, double time) {
  t.clock_position = static_cast<Microseconds>(std::llround(time * 1e6));
  t.clock_read_at = monotonic_now();
  t.awaiting_sound = true;
}

bool track_open(AudioTrack& t, AudioPacketSource source, int choice) {
  t.source = source;
  t.choice = choice;
  t.stream_id = 0;
  t.video_time_known = false;
  t.video_time = 0;
  t.coding = SOUND_NONE;
  t.number = -1;
  if (!sound_decoder_open(t.decoder)) return false;
  track_restart(t, 0);
  return true;
}

void track_close(AudioTrack& t) { sound_decoder_close(t.decoder); }

void track_restart(AudioTrack& t, double time) {
  if (!t.write) sound_flush();
  sound_decoder_reset(t.decoder);
  t.start_time = time;
  t.started = false;
  t.source_ended = false;
  reset_clock(t, time);
}

void track_pump(AudioTrack& t, double lead, int max_packets) {
  if (!t.source.next || t.source_ended) return;
  for (int n = 0; n < max_packets; ++n) {
    if (!t.write && sound_buffered_seconds() >= lead) return;
    AudioPacket p{};
    if (!t.source.next(t.source.user, p)) {
      t.source_ended = true;
      if (!t.write) sound_drain();
      return;
    }
    if (p.stream_id >= VIDEO_STREAM_FIRST && p.stream_id <= VIDEO_STREAM_LAST) {
      if (!t.video_time_known && p.has_pts) {
        // The pictures' time line starts here; before the first audio
        // block a run started at 0 starts at the first picture instead.
        t.video_time_known = true;
        t.video_time = static_cast<double>(p.pts) / AUDIO_PTS_HZ;
        if (!t.started && t.start_time == 0) {
          t.start_time = t.video_time;
          reset_clock(t, t.video_time);
        }
      }
      continue;
    }
    int coding = p.coding, number = p.number;
    if (coding == SOUND_NONE && p.stream_id >= AUDIO_STREAM_FIRST && p.stream_id < AUDIO_STREAM_FIRST + AUDIO_STREAM_COUNT) {
      coding = SOUND_MPEG_AUDIO;
      number = p.stream_id - AUDIO_STREAM_FIRST;
    }
    // The codings there is a decoder for; DTS and the rest are passed over.
    if (!track_decodes(coding)) continue;
    const bool chosen = t.choice == AUDIO_ANY ? p.first_listed < 0 || number == p.first_listed
                                              : number == t.choice;
    if (t.stream_id == 0 && chosen) {
      t.stream_id = p.stream_id;
      t.coding = coding;
      t.number = number;
    }
    if (coding != t.coding || number != t.number || p.size <= 0) continue;
    sound_decoder_feed(t.decoder, coding, p.lpcm, p.data, static_cast<std::size_t>(p.size), p.has_pts, p.pts);
    PcmBlock block;
    while (sound_decoder_next_block(t.decoder, block)) deliver(t, block);
  }
}

bool track_decodes(int coding) {
  return coding == SOUND_MPEG_AUDIO || coding == SOUND_AC3 || coding == SOUND_LPCM;
}

AudioPacket audio_packet(const Demuxer& d, const DemuxPacket& p) {
  AudioPacket out{p.stream_id, p.pts != NO_TIME_STAMP, p.pts, p.data, p.size, p.coding, p.number,
                  {p.lpcm_bits, p.lpcm_rate, p.lpcm_channels}};
  if (d.ts != nullptr)
    for (const SoundStreamFacts& s : d.sounds)
      if (track_decodes(s.coding)) {
        out.first_listed = s.number;
        break;
      }
  return out;
}

int track_state(const AudioTrack& t) {
  if (t.source_ended) return TRACK_ENDED;
  return t.stream_id ? TRACK_PLAYING : TRACK_SEARCHING;
}

Microseconds track_clock_now(void* track) {
  AudioTrack& t = *static_cast<AudioTrack*>(track);
  const Microseconds now = monotonic_now();
  double seconds = 0;
  if (sound_clock(seconds)) {
    t.clock_position = static_cast<Microseconds>(std::llround(seconds * 1e6));
    t.clock_read_at = now;
    t.awaiting_sound = false;
    return t.clock_position;
  }
  if (t.awaiting_sound && !t.write && sound_connected() && !(t.source_ended && !t.started)) {
    if (now - t.clock_read_at < TRACK_START_WAIT) return t.clock_position - 1;
    // No answer: the pictures go on by themselves from where they stood.
    t.awaiting_sound = false;
    t.clock_read_at = now;
  }
  return t.clock_position + (now - t.clock_read_at);
}
