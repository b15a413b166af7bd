// The player's sound (see sound.h).
#include "player/sound.h"

#include <algorithm>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/audio_track.h"
#include "audio/sound_output.h"
#include "container/demux.h"
#include "decoder/input_source.h"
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
// With one reader, audio packets waiting for the sound beyond this many
// bytes are dropped, oldest first (the sound is not playing them).
constexpr std::size_t MAX_WAITING_BYTES = 4 << 20;

// A sound packet the video's reader passed over, kept for the sound: the
// packet as the track takes it, its payload copied into `data`.
struct WaitingPacket {
  AudioPacket packet{};
  std::vector<uint8_t> data;
};

// With one reader the decoder's reads are what passes the audio packets to
// the sound, but the decoder reads its buffer's worth at a time and a
// multiplexer may put a moment's audio after its pictures: read through
// this, the video is read READ_AHEAD_BYTES ahead of the decoder, so the
// sound gets its packets in time.
constexpr std::size_t READ_AHEAD_BYTES = 1 << 20;

class ReadAhead final : public InputSource {
 public:
  explicit ReadAhead(InputSource* inner) : inner_(inner) {}
  long read(unsigned char* into, std::size_t size) override {
    fill(size + READ_AHEAD_BYTES);
    const std::size_t n = std::min(size, buffer_.size() - start_);
    std::copy_n(buffer_.data() + start_, n, into);
    start_ += n;
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    if (n == 0 && failed_) return -1;
    return static_cast<long>(n);
  }
  std::int64_t tell() override { return inner_->tell() - static_cast<std::int64_t>(buffer_.size() - start_); }
  bool seek(std::int64_t offset) override {
    const std::int64_t at = tell();
    if (offset >= at && offset <= at + static_cast<std::int64_t>(buffer_.size() - start_)) {
      start_ += static_cast<std::size_t>(offset - at);
      return true;
    }
    buffer_.clear();
    start_ = 0;
    ended_ = failed_ = false;
    return inner_->seek(offset);
  }
  std::int64_t length() override { return inner_->length(); }

 private:
  void fill(std::size_t want) {
    unsigned char chunk[65536];
    while (!ended_ && buffer_.size() - start_ < want) {
      const long got = inner_->read(chunk, sizeof chunk);
      if (got <= 0) {
        ended_ = true;
        failed_ = got < 0;
        break;
      }
      buffer_.insert(buffer_.end(), chunk, chunk + got);
    }
  }
  InputSource* inner_;
  std::vector<unsigned char> buffer_;
  std::size_t start_ = 0;
  bool ended_ = false, failed_ = false;
};

// The sound's state for the whole run.
struct PlayerSound {
  // Per run: the second reader of the file and the track on it; or, for an
  // input that cannot be opened twice (a pipe, a FIFO, standard input), the
  // video's own reader, whose passed-over audio packets wait in `waiting`.
  std::FILE* file = nullptr;
  Demuxer demux;
  AudioTrack track;
  Demuxer* video_demux = nullptr;
  std::unique_ptr<ReadAhead> read_ahead;  // what the decoder reads then
  std::mutex waiting_lock;  // guards waiting and waiting_bytes (the reader's thread adds)
  std::deque<WaitingPacket> waiting;
  std::size_t waiting_bytes = 0;
  WaitingPacket current;  // the packet the track reads now
  bool active = false;
  double picture_rate = 25;
  // Corked, and whether the pictures moved since (a resume of pictures
  // that did not move uncorks; any other play restarts the sound); the
  // picture at whose time a held sound was made ready (-1: none).
  bool held = false;
  bool moved = false;
  long ready_position = -1;
  // The server went away and a Play asked for it again; where that Play
  // read from (a restart once it is back reads from there).
  bool reconnecting = false;
  int64_t play_offset = -1;
  // -loop: seconds added to the file's times in the turn the pictures play.
  double picture_offset = 0;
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
  if (sound.video_demux) {
    std::lock_guard<std::mutex> hold(sound.waiting_lock);
    if (sound.waiting.empty()) return AUDIO_PACKET_NONE_YET;
    sound.current = std::move(sound.waiting.front());
    sound.waiting.pop_front();
    sound.waiting_bytes -= sound.current.data.size();
    out = sound.current.packet;
    out.data = sound.current.data.data();
    return 1;
  }
  DemuxPacket p;
  if (!demux_next_packet(sound.demux, p)) return 0;
  out = audio_packet(sound.demux, p);
  return 1;
}

// The video reader's hook: keeps each sound packet it passes over.
void keep_packet(void*, const DemuxPacket& p) {
  int number = 0;
  const AudioPacket packet = audio_packet(*sound.video_demux, p);
  if (!track_decodes(packet_sound(packet, number)) || p.size <= 0) return;
  std::lock_guard<std::mutex> hold(sound.waiting_lock);
  sound.waiting.push_back({packet, std::vector<uint8_t>(p.data, p.data + p.size)});
  sound.waiting_bytes += static_cast<std::size_t>(p.size);
  while (sound.waiting_bytes > MAX_WAITING_BYTES && sound.waiting.size() > 1) {
    sound.waiting_bytes -= sound.waiting.front().data.size();
    sound.waiting.pop_front();
  }
}

// Forgets the packets waiting (the pictures went elsewhere).
void drop_waiting() {
  std::lock_guard<std::mutex> hold(sound.waiting_lock);
  sound.waiting.clear();
  sound.waiting_bytes = 0;
}

// A waiting packet of the chosen stream (-1: any sound stream).
bool audio_waiting(int choice) {
  std::lock_guard<std::mutex> hold(sound.waiting_lock);
  int number = 0;
  for (const WaitingPacket& p : sound.waiting)
    if (track_decodes(packet_sound(p.packet, number)) && (choice < 0 || number == choice)) return true;
  return false;
}

double picture_seconds(long position) {
  return sound.track.video_time + static_cast<double>(position) / sound.picture_rate + sound.picture_offset;
}

int rewind_packets(void*) { return demux_rewind(sound.demux) == 0 ? 1 : 0; }

void restart_at_time(double time, int64_t video_offset);

// The server answered again after a Play asked for it: said once, and the
// sound starts again where the pictures are now (or at the next Play).
void note_server_back() {
  std::fprintf(stderr, "%s: sound server back\n", player_settings.program_name);
  sound.reconnecting = false;
  if (sound.held) {
    sound.moved = true;
    sound.ready_position = -1;
  } else {
    restart_at_time(static_cast<double>(track_clock_now(&sound.track)) / 1e6, sound.play_offset);
  }
}

void feed() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(sound.lock);
      if (sound.stopping) return;
      const bool connected = sound_connected();
      if (connected && sound.reconnecting) note_server_back();
      if (!sound.held && connected) track_pump(sound.track, LEAD_SECONDS);
    }
    std::this_thread::sleep_for(FEED_INTERVAL);
  }
}

// Reads the sound again from shortly before the packet of picture
// `position` (`video_offset`; the start without one) and writes its first
// blocks, cut to begin at the picture's time. Under the lock.
void restart_at_time(double time, int64_t video_offset) {
  if (sound.video_demux)
    ;  // one reader: the packets come from where the pictures are read
  else if (video_offset >= 0)
    demux_seek_file(sound.demux, video_offset > SEEK_MARGIN_BYTES ? video_offset - SEEK_MARGIN_BYTES : 0);
  else
    demux_rewind(sound.demux);
  sound.picture_offset = 0;
  track_restart(sound.track, time);
  track_pump(sound.track, LEAD_SECONDS);
}

void restart_at(long position, int64_t video_offset) { restart_at_time(picture_seconds(position), video_offset); }

Microseconds clock_now(void*) {
  std::lock_guard<std::mutex> hold(sound.lock);
  return track_clock_now(&sound.track);
}

}  // namespace

bool player_sound_reads_once(const char* path) {
  if (!path || std::string_view(path) == STDIN_PATH) return true;
  struct stat st;
  return stat(path, &st) != 0 || !S_ISREG(st.st_mode);
}

InputSource* player_sound_share_reader(const char* path, InputSource* source) {
  const PlayerSettings& s = player_settings;
  auto* container = dynamic_cast<ContainerInput*>(source);
  if (!s.sound || !s.pace || !container || !player_sound_reads_once(path)) return source;
  sound.video_demux = &container->demuxer();
  sound.video_demux->packet_hook = keep_packet;
  sound.video_demux->hook_user = nullptr;
  sound.read_ahead = std::make_unique<ReadAhead>(source);
  return sound.read_ahead.get();
}

void player_sound_open(const char* path, int container_kind, double picture_rate) {
  const PlayerSettings& s = player_settings;
  if (!s.sound || container_kind == CONTAINER_ELEMENTARY || container_kind < 0) {
    player_sound_close();
    return;
  }
  sound.picture_rate = picture_rate > 0 ? picture_rate : 25;
  sound.volume = std::clamp(s.volume, 0, 100);
  if (sound.video_demux) {
    // One reader: the audio packets the decoder's reads have passed over so
    // far tell whether there is sound; the pictures' time line starts at
    // the first video packet's stamp.
    if (!audio_waiting(s.audio_stream) || !track_open(sound.track, {next_packet, nullptr}, s.audio_stream)) {
      player_sound_close();
      return;
    }
    if (sound.video_demux->first_video_pts != NO_TIME_STAMP) {
      sound.track.video_time_known = true;
      sound.track.video_time = static_cast<double>(sound.video_demux->first_video_pts) / AUDIO_PTS_HZ;
    }
  } else {
    if (!path || player_sound_reads_once(path)) return;
    sound.file = std::fopen(path, "rb");
    if (!sound.file) return;
    if (demux_open(sound.demux, source_from_file(sound.file)) <= CONTAINER_ELEMENTARY) {
      player_sound_close();
      return;
    }
    if (!track_open(sound.track, {next_packet, nullptr, rewind_packets}, s.audio_stream)) {
      player_sound_close();
      return;
    }
    sound.track.loop = s.loop;
    sound.track.picture_period = 1.0 / sound.picture_rate;
    // Look for the audio stream (and the first picture's time) before
    // asking the server: a file without sound needs none.
    for (int tries = 0; tries < 64 && track_state(sound.track) == TRACK_SEARCHING; ++tries)
      track_pump(sound.track, 1e9, 8);
    if (track_state(sound.track) != TRACK_PLAYING) {
      player_sound_close();
      return;
    }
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
  // The server went away: ask for it again, once for this Play (the
  // pictures go on by the clock meanwhile; the feeder sees it come back).
  if (!sound_connected()) {
    sound_reconnect();
    sound.reconnecting = true;
  }
  sound.play_offset = video_offset;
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

bool player_sound_next_turn() {
  if (!sound.active) return false;
  std::lock_guard<std::mutex> hold(sound.lock);
  if (sound.held || sound.track.turn_offsets.empty()) return false;
  sound.picture_offset = sound.track.turn_offsets.front();
  sound.track.turn_offsets.pop_front();
  return true;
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
    drop_waiting();  // read from where the pictures were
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
  if (sound.video_demux) {
    sound.video_demux->packet_hook = nullptr;
    sound.video_demux = nullptr;
    drop_waiting();
  }
  if (sound.file) {
    demux_close(sound.demux);
    std::fclose(sound.file);
  }
  sound.file = nullptr;
}

Clock player_sound_clock() { return Clock{clock_now, nullptr}; }
