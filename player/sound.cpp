// The player's sound (see sound.h).
#include "player/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include "audio/audio_track.h"
#include "audio/sound_output.h"
#include "container/demux.h"
#include "player/settings.h"

namespace {

// Seconds of sound kept written ahead of the one heard, and how often the
// feeding thread looks.
constexpr double LEAD_SECONDS = 0.5;
constexpr auto FEED_INTERVAL = std::chrono::milliseconds(20);
// A seek moves the sound's reader this far before the video packet of the
// landing picture: a multiplexer may place the audio of a moment that far
// ahead of its pictures (the frames before the landing time are dropped).
constexpr int64_t SEEK_MARGIN_BYTES = 256 * 1024;

// The sound's state for the whole run.
struct PlayerSound {
  // Per run: the second reader of the file and the track on it.
  std::FILE* file = nullptr;
  Demuxer demux;
  AudioTrack track;
  bool active = false;
  double picture_rate = 25;
  // Corked, and whether the pictures moved since (a resume of pictures
  // that did not move uncorks; any other play restarts the sound); the
  // picture at whose time a held sound was made ready (-1: none).
  bool held = false;
  bool moved = false;
  long ready_position = -1;
  // The stream's level on the server, kept while no sound plays.
  int volume = 100;
  bool muted = false;
  // The feeding thread keeps the output filled while the X loop is busy
  // (or in a dialog's modal loop); `lock` guards everything above.
  std::mutex lock;
  std::thread feeder;
  bool stopping = false;
};
PlayerSound sound;

int next_packet(void*, AudioPacket& out) {
  DemuxPacket p;
  if (!demux_next_packet(sound.demux, p)) return 0;
  out = audio_packet(sound.demux, p);
  return 1;
}

void feed() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(sound.lock);
      if (sound.stopping) return;
      if (!sound.held) track_pump(sound.track, LEAD_SECONDS);
    }
    std::this_thread::sleep_for(FEED_INTERVAL);
  }
}

double picture_seconds(long position) {
  return sound.track.video_time + static_cast<double>(position) / sound.picture_rate;
}

// Reads the sound again from shortly before the packet of picture
// `position` (`video_offset`; the start without one) and writes its first
// blocks, cut to begin at the picture's time. Under the lock.
void restart_at(long position, int64_t video_offset) {
  if (video_offset >= 0)
    demux_seek_file(sound.demux, video_offset > SEEK_MARGIN_BYTES ? video_offset - SEEK_MARGIN_BYTES : 0);
  else
    demux_rewind(sound.demux);
  track_restart(sound.track, picture_seconds(position));
  track_pump(sound.track, LEAD_SECONDS);
}

Microseconds clock_now(void*) {
  std::lock_guard<std::mutex> hold(sound.lock);
  return track_clock_now(&sound.track);
}

}  // namespace

void player_sound_open(const char* path, int container_kind, double picture_rate) {
  const PlayerSettings& s = player_settings;
  if (!s.sound || container_kind == CONTAINER_ELEMENTARY || container_kind < 0) return;
  if (!path || std::string_view(path) == STDIN_PATH) return;
  sound.picture_rate = picture_rate > 0 ? picture_rate : 25;
  sound.volume = std::clamp(s.volume, 0, 100);
  sound.file = std::fopen(path, "rb");
  if (!sound.file) return;
  if (demux_open(sound.demux, source_from_file(sound.file)) <= CONTAINER_ELEMENTARY) {
    player_sound_close();
    return;
  }
  if (!track_open(sound.track, {next_packet, nullptr}, s.audio_stream)) {
    player_sound_close();
    return;
  }
  // Look for the audio stream (and the first picture's time) before asking
  // the server: a file without sound needs none.
  for (int tries = 0; tries < 64 && track_state(sound.track) == TRACK_SEARCHING; ++tries)
    track_pump(sound.track, 1e9, 8);
  if (track_state(sound.track) != TRACK_PLAYING) {
    player_sound_close();
    return;
  }
  if (!sound_open(PLAYER_WORD)) {
    std::fprintf(stderr, "%s: no sound server; playing without sound\n", s.program_name);
    player_sound_close();
    return;
  }
  sound_set_volume(sound.volume / 100.0, sound.muted);
  // Ready at the first picture, corked: the first Play only uncorks.
  sound_cork(true);
  restart_at(0, -1);
  sound.active = true;
  sound.held = true;
  sound.moved = false;
  sound.ready_position = 0;
  sound.stopping = false;
  sound.feeder = std::thread(feed);
}

bool player_sound_active() { return sound.active; }

Microseconds player_sound_picture_time(long position) {
  return static_cast<Microseconds>(std::llround(picture_seconds(position) * 1e6));
}

void player_sound_play(long position, int64_t video_offset) {
  if (!sound.active) return;
  std::lock_guard<std::mutex> hold(sound.lock);
  if (!sound.held) return;
  // Made ready at the picture on screen (or at this one), the sound plays
  // on from there; anywhere else it is read again, uncorked first so that
  // the new stream is connected playing.
  const bool ready = !sound.moved && (sound.ready_position < 0 || sound.ready_position == position ||
                                      sound.ready_position + 1 == position);
  sound_cork(false);
  if (ready)
    reset_clock(sound.track, picture_seconds(sound.ready_position < 0 ? position : sound.ready_position));
  else
    restart_at(position, video_offset);
  sound.held = false;
  sound.moved = false;
  sound.ready_position = -1;
}

void player_sound_pause_at(long position, int64_t video_offset) {
  player_sound_hold(false);
  if (sound.active && sound.moved) player_sound_seek_to(position, video_offset);
}

void player_sound_seek_to(long position, int64_t video_offset) {
  if (!sound.active) return;
  std::lock_guard<std::mutex> hold(sound.lock);
  restart_at(position, video_offset);
  if (sound.held) {
    sound.moved = false;
    sound.ready_position = position;
  }
}

int player_sound_volume() { return sound.volume; }

int player_sound_set_volume(int percent) {
  sound.volume = std::clamp(percent, 0, 100);
  if (sound.active) sound_set_volume(sound.volume / 100.0, sound.muted);
  return sound.volume;
}

int player_sound_step_volume(int steps) {
  return player_sound_set_volume(sound.volume + steps * PLAYER_VOLUME_STEP);
}

bool player_sound_muted() { return sound.muted; }

bool player_sound_toggle_mute() {
  sound.muted = !sound.muted;
  if (sound.active) sound_set_volume(sound.volume / 100.0, sound.muted);
  return sound.muted;
}

void player_sound_hold(bool moved) {
  if (!sound.active) return;
  std::lock_guard<std::mutex> hold(sound.lock);
  if (!sound.held) {
    sound_cork(true);
    sound.held = true;
    sound.moved = false;
  }
  if (moved) {
    sound.moved = true;
    sound.ready_position = -1;
  }
}

void player_sound_close() {
  if (sound.feeder.joinable()) {
    {
      std::lock_guard<std::mutex> hold(sound.lock);
      sound.stopping = true;
    }
    sound.feeder.join();
  }
  if (sound.active) sound_close();
  sound.active = false;
  track_close(sound.track);
  if (sound.file) {
    demux_close(sound.demux);
    std::fclose(sound.file);
  }
  sound.file = nullptr;
}

Clock player_sound_clock() { return Clock{clock_now, nullptr}; }
