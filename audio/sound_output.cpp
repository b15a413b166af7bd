// Sound output on libpulse's threaded main loop (see sound_output.h).
//
// Locking: every function here takes the loop's lock; the loop's own thread
// holds it while it runs the callbacks below. The record is touched only
// under that lock.
#include "audio/sound_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// The server's buffer for our stream: how far ahead of the heard sample we
// keep it filled, and how much it waits for before it starts (both in ms).
// Short, so that a cork or a flush is heard at once; the blocks beyond it
// wait in our own queue.
constexpr int TARGET_MS = 100;
constexpr int PREBUFFER_MS = 20;
// How long sound_open waits for the server to answer.
constexpr pa_usec_t CONNECT_TIMEOUT_USEC = 3 * PA_USEC_PER_SEC;

struct Pending {
  PcmBlock block;
  std::size_t done = 0;  // frames already handed to the server
};

// Where a block starts in the output stream and on the time line.
struct Anchor {
  long long frame;  // frames written to the stream before it
  long long end;    // frames written once it is complete
  double media;
};

struct SoundOutput {
  // Per process: the loop and the connection to the server.
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  const char* client_name = "";
  bool timed_out = false;
  // What the player asks for; every stream is brought to it (a new one at
  // its connect, a live one at once, one still connecting when it becomes
  // ready).
  bool corked = false;
  pa_volume_t volume = PA_VOLUME_NORM;
  bool muted = false;
  // Per output stream (a new one at a change of format and at a flush).
  pa_stream* stream = nullptr;
  long rate = 0;
  int channels = 0;
  long long written = 0;        // frames handed to the server
  bool stream_corked = false;   // the cork state the server was last told
  bool starved = false;         // the server ran out of frames since the last write
  std::deque<Anchor> anchors;   // blocks not yet completely heard
  // Blocks waiting for room in the server's buffer.
  std::deque<Pending> queue;
  long long queued = 0;  // frames in queue, not yet handed over
};

SoundOutput out;

bool stream_ready() { return out.stream && pa_stream_get_state(out.stream) == PA_STREAM_READY; }

std::size_t frame_bytes() { return static_cast<std::size_t>(out.channels) * sizeof(int16_t); }

// Hands queued frames to the server as far as its buffer has room.
void fill() {
  if (!stream_ready()) return;
  std::size_t room = pa_stream_writable_size(out.stream);
  if (room == static_cast<std::size_t>(-1)) return;
  const std::size_t fb = frame_bytes();
  while (room >= fb && !out.queue.empty()) {
    Pending& p = out.queue.front();
    const std::size_t frames = p.block.frames();
    const std::size_t count = std::min(room / fb, frames - p.done);
    if (p.done == 0)
      out.anchors.push_back({out.written, out.written + static_cast<long long>(frames),
                             p.block.media_time});
    const int16_t* from = p.block.samples.data() + p.done * out.channels;
    if (pa_stream_write(out.stream, from, count * fb, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    out.written += static_cast<long long>(count);
    out.queued -= static_cast<long long>(count);
    p.done += count;
    room -= count * fb;
    if (p.done == frames) out.queue.pop_front();
  }
}

void send_cork() {
  out.stream_corked = out.corked;
  if (pa_operation* op = pa_stream_cork(out.stream, out.corked ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(op);
}

// The stream's volume and mute on the server (its sink input).
void send_volume() {
  pa_cvolume levels;
  pa_cvolume_set(&levels, static_cast<unsigned>(out.channels), out.volume);
  const uint32_t index = pa_stream_get_index(out.stream);
  if (pa_operation* op = pa_context_set_sink_input_volume(out.context, index, &levels, nullptr, nullptr))
    pa_operation_unref(op);
  if (pa_operation* op = pa_context_set_sink_input_mute(out.context, index, out.muted ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(op);
}

// A stream is connected in the cork state wanted at its connect; a cork or
// uncork asked for while it was still connecting could not be sent then,
// and is sent as it becomes ready (else a stream connected corked stays
// corked for good when Play came before the server's answer). The volume
// likewise.
void on_stream_state(pa_stream*, void*) {
  if (stream_ready()) {
    if (out.stream_corked != out.corked) send_cork();
    send_volume();
    fill();
  }
  pa_threaded_mainloop_signal(out.loop, 0);
}

void on_stream_write(pa_stream*, size_t, void*) { fill(); }

void on_stream_underflow(pa_stream*, void*) { out.starved = true; }

void on_context_state(pa_context*, void*) { pa_threaded_mainloop_signal(out.loop, 0); }

void on_connect_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  out.timed_out = true;
  pa_threaded_mainloop_signal(out.loop, 0);
}

void close_stream() {
  if (out.stream) {
    pa_stream_set_state_callback(out.stream, nullptr, nullptr);
    pa_stream_set_write_callback(out.stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(out.stream, nullptr, nullptr);
    pa_stream_disconnect(out.stream);
    pa_stream_unref(out.stream);
  }
  out.stream = nullptr;
  out.written = 0;
  out.starved = false;
  out.anchors.clear();
  out.queue.clear();
  out.queued = 0;
}

void open_stream(long rate, int channels) {
  out.rate = rate;
  out.channels = channels;
  if (!out.context || pa_context_get_state(out.context) != PA_CONTEXT_READY) return;
  pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
  if (!pa_sample_spec_valid(&format)) return;
  out.stream = pa_stream_new(out.context, "playback", &format, nullptr);
  if (!out.stream) return;
  pa_stream_set_state_callback(out.stream, on_stream_state, nullptr);
  pa_stream_set_write_callback(out.stream, on_stream_write, nullptr);
  pa_stream_set_underflow_callback(out.stream, on_stream_underflow, nullptr);
  const uint32_t bytes_per_ms = static_cast<uint32_t>(pa_bytes_per_second(&format) / 1000);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = TARGET_MS * bytes_per_ms;
  attr.prebuf = PREBUFFER_MS * bytes_per_ms;
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY;
  if (out.corked) flags |= PA_STREAM_START_CORKED;
  flags |= out.muted ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED;
  out.stream_corked = out.corked;
  pa_cvolume levels;
  pa_cvolume_set(&levels, static_cast<unsigned>(channels), out.volume);
  if (pa_stream_connect_playback(out.stream, nullptr, &attr, static_cast<pa_stream_flags_t>(flags),
                                 &levels, nullptr) < 0) {
    pa_stream_unref(out.stream);
    out.stream = nullptr;
  }
}

void release_all() {
  if (out.context) {
    pa_context_set_state_callback(out.context, nullptr, nullptr);
    pa_context_disconnect(out.context);
    pa_context_unref(out.context);
  }
  out.context = nullptr;
}

struct Lock {
  Lock() { pa_threaded_mainloop_lock(out.loop); }
  ~Lock() { pa_threaded_mainloop_unlock(out.loop); }
};

}  // namespace

bool sound_open(const char* client_name) {
  if (out.loop) return out.context != nullptr;
  out = SoundOutput{};
  out.loop = pa_threaded_mainloop_new();
  if (!out.loop) return false;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(out.loop);
  out.client_name = client_name;
  bool ready = false;
  {
    Lock lock;
    out.context = pa_context_new(api, client_name);
    if (out.context) {
      pa_context_set_state_callback(out.context, on_context_state, nullptr);
      if (pa_context_connect(out.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
          pa_threaded_mainloop_start(out.loop) >= 0) {
        pa_time_event* timer = pa_context_rttime_new(out.context, pa_rtclock_now() + CONNECT_TIMEOUT_USEC,
                                                     on_connect_timeout, nullptr);
        for (;;) {
          pa_context_state_t state = pa_context_get_state(out.context);
          if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
          }
          if (!PA_CONTEXT_IS_GOOD(state) || out.timed_out) break;
          pa_threaded_mainloop_wait(out.loop);
        }
        if (timer) api->time_free(timer);
      }
    }
    if (!ready) release_all();
  }
  if (!ready) {
    pa_threaded_mainloop_stop(out.loop);
    pa_threaded_mainloop_free(out.loop);
    out.loop = nullptr;
  }
  return ready;
}

void sound_reconnect() {
  if (!out.loop) return;
  Lock lock;
  if (out.context && PA_CONTEXT_IS_GOOD(pa_context_get_state(out.context))) return;
  close_stream();
  release_all();
  out.context = pa_context_new(pa_threaded_mainloop_get_api(out.loop), out.client_name);
  if (!out.context) return;
  pa_context_set_state_callback(out.context, on_context_state, nullptr);
  if (pa_context_connect(out.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) release_all();
}

void sound_close() {
  if (!out.loop) return;
  {
    Lock lock;
    close_stream();
    release_all();
  }
  pa_threaded_mainloop_stop(out.loop);
  pa_threaded_mainloop_free(out.loop);
  out = SoundOutput{};
}

bool sound_is_open() { return out.loop != nullptr; }

bool sound_connected() {
  if (!out.loop) return false;
  Lock lock;
  return out.context && pa_context_get_state(out.context) == PA_CONTEXT_READY;
}

void sound_write(const PcmBlock& block) {
  if (!out.loop || block.frames() == 0) return;
  Lock lock;
  if (!out.stream || block.rate != out.rate || block.channels != out.channels) {
    close_stream();
    open_stream(block.rate, block.channels);
    if (!out.stream) return;
  }
  out.starved = false;
  out.queue.push_back({block, 0});
  out.queued += static_cast<long long>(block.frames());
  fill();
}

void sound_cork(bool corked) {
  if (!out.loop) return;
  Lock lock;
  out.corked = corked;
  if (stream_ready()) send_cork();
}

void sound_set_volume(double level, bool muted) {
  if (!out.loop) return;
  Lock lock;
  out.volume = static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0, 1.0) * PA_VOLUME_NORM));
  out.muted = muted;
  if (stream_ready()) send_volume();
}

void sound_flush() {
  if (!out.loop) return;
  Lock lock;
  // A new stream rather than a flush of this one: its clock then starts at
  // the first frame written after the seek, with no old write index to map.
  close_stream();
}

void sound_drain() {
  if (!out.loop) return;
  Lock lock;
  if (stream_ready())
    if (pa_operation* op = pa_stream_trigger(out.stream, nullptr, nullptr)) pa_operation_unref(op);
}

bool sound_clock(double& media_seconds) {
  if (!out.loop) return false;
  Lock lock;
  if (!stream_ready() || out.anchors.empty()) return false;
  pa_usec_t usec = 0;
  if (pa_stream_get_time(out.stream, &usec) < 0) return false;
  const long long heard = static_cast<long long>(usec * static_cast<pa_usec_t>(out.rate) / PA_USEC_PER_SEC);
  // Everything has been heard (the server reports the underflow when its
  // buffer runs dry; the time it reports then stops short of the end by the
  // sink's latency).
  if (out.queue.empty() && (out.starved || heard >= out.written)) return false;
  while (out.anchors.size() > 1 && out.anchors[1].frame <= heard) out.anchors.pop_front();
  const Anchor& a = out.anchors.front();
  const long long at = std::clamp(heard, a.frame, a.end);
  media_seconds = a.media + static_cast<double>(at - a.frame) / static_cast<double>(out.rate);
  return true;
}

double sound_buffered_seconds() {
  if (!out.loop) return 0;
  Lock lock;
  if (!out.stream || out.rate <= 0) return 0;
  pa_usec_t usec = 0;
  long long heard = 0;
  if (pa_stream_get_time(out.stream, &usec) >= 0)
    heard = static_cast<long long>(usec * static_cast<pa_usec_t>(out.rate) / PA_USEC_PER_SEC);
  const long long ahead = std::max(0LL, out.written - heard) + out.queued;
  return static_cast<double>(ahead) / static_cast<double>(out.rate);
}
