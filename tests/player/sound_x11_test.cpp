// The player's sound end to end: vistrel on the test's Xvfb with a
// PulseAudio server of the test's own (tests/support/pulse_server.h), the
// null sink's monitor recorded while the buttons are pressed.
#include "player_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/pulse_server.h"
#include "tests/support/scratch_dir.h"

#include <X11/keysym.h>

using namespace std::chrono_literals;
using player_test::PrivateServer;
using player_test::Session;
using pulse_test::RECORD_RATE;

namespace {

constexpr int PLAY = 5, PAUSE = 4;
constexpr int WIDTH = 160, HEIGHT = 120;  // the fixtures' picture size

double seconds(long samples) { return double(samples) / RECORD_RATE; }

std::vector<std::string> args_for(const char* file, std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"-dither", "color"};
  a.insert(a.end(), extra.begin(), extra.end());
  a.push_back(player_test::fixture(file));
  return a;
}

// Play, Pause after 0.8 s for 1 s, Play to the end: the 440 Hz tone is heard
// in two parts around a silence, as long in all as the stream. How long the
// first part and the silence last is bounded by what the test saw: each
// press takes effect between the click's start and the state it leads to,
// however late a loaded machine makes that (with 0.1 s for the sound's own
// latency).
TEST(PlayerSound, PlaysTheToneAndPauseSilencesIt) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  pulse_test::Recording rec(sound);
  Session s(server, 1, args_for("tone440.mpg"), WIDTH, HEIGHT);
  ASSERT_TRUE(s.w.window);
  ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
  using clock = std::chrono::steady_clock;
  // Clicks `button` and waits for the state `then`: {click's start, state seen}.
  auto press = [&](int button, const char* then) {
    const clock::time_point start = clock::now();
    s.w.click_button(button);
    EXPECT_TRUE(s.wait_buttons(then));
    return std::pair{start, clock::now()};
  };
  const auto play = press(PLAY, player_test::states::PLAYING);
  std::this_thread::sleep_for(800ms);
  const auto pause = press(PAUSE, player_test::states::PAUSED);
  std::this_thread::sleep_for(1000ms);
  const clock::time_point replay = clock::now();
  s.w.click_button(PLAY);
  EXPECT_TRUE(x11::wait_until([&] { return s.buttons() == player_test::states::AT_END; }, 10000ms));
  std::this_thread::sleep_for(300ms);
  std::vector<int16_t> pcm = rec.stop();
  EXPECT_EQ(s.program.stderr_text(), "");
  s.quit();

  auto between = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_EQ(runs.size(), 2u);
  const double first = seconds(runs[0].last - runs[0].first);
  EXPECT_GE(first, between(play.second, pause.first) - 0.1);
  EXPECT_LE(first, between(play.first, pause.second) + 0.1);
  EXPECT_GE(seconds(runs[1].first - runs[0].last), between(pause.second, replay) - 0.1)
      << "silence while paused";
  EXPECT_NEAR(first + seconds(runs[1].last - runs[1].first), 2.0, 0.2);
  std::vector<int16_t> tone(pcm.begin() + runs[1].first, pcm.begin() + runs[1].last);
  EXPECT_NEAR(pulse_test::dominant_frequency(tone, RECORD_RATE), 440, 3);
}

// The first Play starts the sound at once, and so does Play after each way
// of moving the pictures away from the sound: Rewind while playing, fast
// reverse back to the start, Pause and two Steps. The new sound stream is
// connected while the player holds the sound, so the Play's uncork may come
// before the server has made the stream ready (a stream left corked was
// silent for good, and the pictures waited for it). Play is the space key;
// each onset is measured from the recording against the key's time. The
// bound is wide for a loaded machine; the figures are printed.
TEST(PlayerSound, PlayStartsTheSoundAtOnceAfterEachKindOfSeek) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  constexpr int REWIND = 2, FAST_REVERSE = 3, STEP = 6;
  struct Case {
    const char* name;
    std::vector<int> buttons;  // pressed after 0.6 s of play, each waited for
    std::vector<const char*> states;
  } cases[] = {
      {"rewind", {REWIND}, {player_test::states::AT_START}},
      {"fast reverse", {FAST_REVERSE}, {player_test::states::AT_START}},
      {"pause and steps", {PAUSE, STEP, STEP}, {player_test::states::PAUSED, player_test::states::PAUSED,
                                                player_test::states::PAUSED}},
  };
  using clock = std::chrono::steady_clock;
  std::string report = "sound onset after Play (ms):";
  auto note = [&](const char* what, double onset) {
    EXPECT_LT(onset, 0.5) << what << ": the sound started late";
    EXPECT_GT(onset, -0.05) << what << ": the sound started before Play";
    char text[48];
    std::snprintf(text, sizeof text, " %s %+.0f", what, onset * 1000);
    report += text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pulse_test::Recording rec(sound);
    Session s(server, 1, args_for("tone440.mpg"), WIDTH, HEIGHT);
    ASSERT_TRUE(s.w.window);
    ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
    x11::move_pointer(s.x, s.w.window, 5, 5);  // the keys go where the pointer is
    const clock::time_point first_play = clock::now();
    x11::press_key(s.x, XK_space);
    ASSERT_TRUE(s.wait_buttons(player_test::states::PLAYING));
    std::this_thread::sleep_for(600ms);
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
      s.w.click_button(c.buttons[i]);
      ASSERT_TRUE(s.wait_buttons(c.states[i]));
      std::this_thread::sleep_for(150ms);
    }
    std::this_thread::sleep_for(300ms);
    x11::move_pointer(s.x, s.w.window, 5, 5);
    const clock::time_point play = clock::now();
    x11::press_key(s.x, XK_space);
    EXPECT_TRUE(x11::wait_until([&] { return s.buttons() == player_test::states::AT_END; }, 10000ms))
        << "the play after the seek never reached the end";
    std::this_thread::sleep_for(300ms);
    std::vector<int16_t> pcm = rec.stop();
    const clock::time_point stopped = clock::now();
    EXPECT_EQ(s.program.stderr_text(), "");
    s.quit();

    // A sample's time: the recording's last sample was heard as it stopped.
    auto since_stop = [&](clock::time_point t) { return std::chrono::duration<double>(stopped - t).count(); };
    std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
    ASSERT_GE(runs.size(), 2u) << "no sound after the second Play";
    auto onset = [&](clock::time_point key, const pulse_test::Run& run) {
      return since_stop(key) - seconds(long(pcm.size()) - run.first);
    };
    if (&c == &cases[0]) note("first", onset(first_play, runs.front()));
    note(c.name, onset(play, runs.back()));
    EXPECT_GT(seconds(runs.back().last - runs.back().first), 1.0) << "the replay's sound is cut short";
  }
  std::printf("%s\n", report.c_str());
  RecordProperty("onsets_ms", report);
}

// A seek by a key while playing: Left 1 s into the 2-second tone goes back
// to its start (5 s back, held at the first picture) and plays on, and the
// sound follows: heard for the second before the key and the whole two
// seconds after it, with at most a short gap at the seek.
TEST(PlayerSound, SeekKeyWhilePlayingTheSoundFollows) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  pulse_test::Recording rec(sound);
  Session s(server, 1, args_for("tone440.mpg"), WIDTH, HEIGHT);
  ASSERT_TRUE(s.w.window);
  ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
  using clock = std::chrono::steady_clock;
  x11::move_pointer(s.x, s.w.window, 5, 5);
  x11::press_key(s.x, XK_space);
  ASSERT_TRUE(s.wait_buttons(player_test::states::PLAYING));
  std::this_thread::sleep_for(1000ms);
  const clock::time_point key = clock::now();
  x11::press_key(s.x, XK_Left);
  EXPECT_TRUE(x11::wait_until([&] { return s.buttons() == player_test::states::AT_END; }, 10000ms))
      << "the play after the seek never reached the end";
  const double after = std::chrono::duration<double>(clock::now() - key).count();
  std::this_thread::sleep_for(300ms);
  std::vector<int16_t> pcm = rec.stop();
  EXPECT_EQ(s.program.stderr_text(), "");
  s.quit();
  EXPECT_GT(after, 1.8) << "the pictures did not play the stream again from its start";
  std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
  ASSERT_FALSE(runs.empty());
  double heard = 0, widest_gap = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    heard += seconds(runs[i].last - runs[i].first);
    if (i > 0) widest_gap = std::max(widest_gap, seconds(runs[i].first - runs[i - 1].last));
  }
  std::printf("seek while playing: %.2f s of sound, widest gap %.0f ms\n", heard, widest_gap * 1000);
  EXPECT_GT(heard, 2.6) << "the sound did not follow the seek back";
  EXPECT_LT(heard, 3.6);
  EXPECT_LT(widest_gap, 0.5);
  EXPECT_NEAR(pulse_test::dominant_frequency(pcm, RECORD_RATE), 440, 3);
}

// The volume resource sets the stream's level on the server; "0" raises it
// by 5 per press, "m" mutes. Played at 50 (the server's cubic scale: an
// eighth of the full amplitude), raised to 100 by ten presses, then muted:
// the recorded level of each stretch, against the keys' times.
TEST(PlayerSound, VolumeResourceAndKeysSetTheLevel) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  x11::ServerResources res(server.display(0), "vistrel.volume: 50\n");
  pulse_test::Recording rec(sound);
  Session s(server, 1, args_for("tone440.mpg"), WIDTH, HEIGHT);
  ASSERT_TRUE(s.w.window);
  ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
  using clock = std::chrono::steady_clock;
  x11::move_pointer(s.x, s.w.window, 5, 5);
  const clock::time_point play = clock::now();
  x11::press_key(s.x, XK_space);
  std::this_thread::sleep_until(play + 600ms);
  const clock::time_point louder = clock::now();
  for (int i = 0; i < 10; ++i) x11::press_key(s.x, XK_0);
  std::this_thread::sleep_until(play + 1200ms);
  const clock::time_point mute = clock::now();
  x11::press_key(s.x, XK_m);
  std::this_thread::sleep_until(play + 1800ms);
  const clock::time_point end = clock::now();
  std::vector<int16_t> pcm = rec.stop();
  const clock::time_point stopped = clock::now();
  EXPECT_EQ(s.program.stderr_text(), "");
  s.quit();

  // The level between two moments (the last sample was heard at `stopped`).
  auto level = [&](clock::time_point from, clock::time_point to) {
    auto at = [&](clock::time_point t) {
      return std::clamp(long(pcm.size()) - long(std::chrono::duration<double>(stopped - t).count() * RECORD_RATE),
                        0L, long(pcm.size()));
    };
    double sum = 0;
    const long a = at(from), b = at(to);
    for (long i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
  };
  const double half = level(play + 150ms, louder - 50ms);
  const double full = level(louder + 200ms, mute - 50ms);
  const double muted = level(mute + 200ms, end);
  EXPECT_GT(full, 1000);
  EXPECT_NEAR(half / full, 0.125, 0.04) << half << " against " << full;
  EXPECT_LT(muted, 30);
}

// A copy of an MPEG-1 system stream with the time stamps of its audio
// packets rewritten: stamp(index, pts) gives each audio packet's new PTS
// (ISO/IEC 11172-1, 2.4.3.3: stuffing, the STD buffer fields, then the
// stamp in five bytes with marker bits). Returns the packets rewritten.
int rewrite_audio_stamps(const std::string& from, const std::string& to,
                         const std::function<int64_t(int, int64_t)>& stamp) {
  std::ifstream in(from, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  int index = 0;
  for (std::size_t at = 0; at + 16 < b.size(); ++at) {
    if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1 || (b[at + 3] & 0xE0) != 0xC0) continue;
    std::size_t h = at + 6;
    while (h < b.size() && b[h] == 0xFF) ++h;
    if (h + 7 > b.size()) break;
    if ((b[h] & 0xC0) == 0x40) h += 2;
    if ((b[h] & 0xE0) != 0x20) continue;  // no stamp
    int64_t pts = (int64_t(b[h] & 0x0E) << 29) | (int64_t(b[h + 1]) << 22) | (int64_t(b[h + 2] & 0xFE) << 14) |
                  (int64_t(b[h + 3]) << 7) | (b[h + 4] >> 1);
    pts = stamp(index++, pts) & ((int64_t(1) << 33) - 1);
    b[h] = uint8_t((b[h] & 0xF1) | ((pts >> 29) & 0x0E));
    b[h + 1] = uint8_t(pts >> 22);
    b[h + 2] = uint8_t(((pts >> 14) & 0xFE) | 1);
    b[h + 3] = uint8_t(pts >> 7);
    b[h + 4] = uint8_t(((pts << 1) & 0xFE) | 1);
  }
  std::ofstream out(to, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return index;
}

// Damaged audio time stamps never rush or hold the pictures: one packet an
// hour off, one 4 s back, a random stamp on every audio packet. The player
// plays the 2 s of 25 pictures a second with the sound timing them
// (VISTREL_PACE_LOG's fourth column); the puts on the monotonic clock keep
// their period: no stretch of 10 pictures within 0.2 s (a rush), no picture
// held 0.4 s (bounds wide for a loaded machine), and the play lasts its 2 s.
TEST(PlayerSound, DamagedAudioStampsNeverRushOrHoldThePictures) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  ScratchDir scratch;
  const std::string& dir = scratch.path();
  unsigned seed = 7;
  struct Case {
    const char* name;
    std::function<int64_t(int, int64_t)> stamp;
  } cases[] = {
      {"none", [](int, int64_t pts) { return pts; }},
      {"an hour off", [](int i, int64_t pts) { return i == 8 ? pts + 3600 * 90000LL : pts; }},
      {"4 s back", [](int i, int64_t pts) { return i == 8 ? pts - 4 * 90000LL : pts; }},
      {"random", [&seed](int, int64_t) {
         seed = seed * 1103515245u + 12345u;
         return int64_t(seed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/damaged.mpg", log = dir + "/pace.log";
    ASSERT_GT(rewrite_audio_stamps(player_test::fixture("tone440.mpg"), file, c.stamp), 10);
    // A reader of the sink's monitor keeps the null sink's latency short, as
    // a sound card's is (alone, it renders two seconds at a time and starts
    // a new stream that late).
    pulse_test::Recording rec(sound);
    setenv("VISTREL_PACE_LOG", log.c_str(), 1);
    Session s(server, 1, {"-dither", "color", file}, WIDTH, HEIGHT);
    unsetenv("VISTREL_PACE_LOG");
    ASSERT_TRUE(s.w.window);
    ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
    s.w.click_button(PLAY);
    EXPECT_TRUE(x11::wait_until([&] { return s.buttons() == player_test::states::AT_END; }, 10000ms));
    EXPECT_EQ(s.program.stderr_text(), "");
    s.quit();

    std::ifstream in(log);
    std::vector<double> puts;
    int sound_timed = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      long long position, due, put, sound_put;
      if (!(fields >> position >> due >> put)) continue;
      puts.push_back(double(put) / 1e6);
      if (fields >> sound_put) ++sound_timed;
    }
    ASSERT_GE(puts.size(), 45u);
    EXPECT_GE(sound_timed, 40) << "the sound did not time the pictures";
    EXPECT_NEAR(puts.back() - puts.front(), 1.96, 0.3);
    for (std::size_t i = 1; i < puts.size(); ++i) {
      EXPECT_LT(puts[i] - puts[i - 1], 0.4) << "picture " << i << " held";
      if (i >= 10) {
        EXPECT_GT(puts[i] - puts[i - 10], 0.2) << "pictures " << i - 10 << " to " << i << " rushed";
      }
    }
  }
}

// An input that cannot be opened a second time is read once, the sound
// taking its audio packets from the video's reader: a FIFO named by its
// path, /dev/stdin and standard input from a pipe, and bash's <(cat f).
// Every picture is shown (the pace log names positions 1 to 49 after Play),
// no damage is reported, and the tone is heard whole.
TEST(PlayerSound, InputReadOnceGivesPicturesAndSound) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  ScratchDir scratch;
  const std::string fifo = scratch.path() + "/fifo", log = scratch.path() + "/pace.log";
  const std::string tone = player_test::fixture("tone440.mpg");
  const std::string player = player_test::vistrel + " -dither color ";
  struct Case {
    const char* name;
    std::string shell, command;
  } cases[] = {
      {"fifo", "/bin/sh", "cat " + tone + " > " + fifo + " & exec " + player + fifo},
      {"/dev/stdin", "/bin/sh", "cat " + tone + " | exec " + player + "/dev/stdin"},
      {"standard input", "/bin/sh", "cat " + tone + " | exec " + player},
      {"process substitution", "/bin/bash", "exec " + player + "<(cat " + tone + ")"},
  };
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pulse_test::Recording rec(sound);
    setenv("VISTREL_PACE_LOG", log.c_str(), 1);
    Session s(server, 1, {c.shell, "-c", c.command}, WIDTH, HEIGHT, true);
    unsetenv("VISTREL_PACE_LOG");
    ASSERT_TRUE(s.w.window) << s.program.stderr_text();
    ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
    s.w.click_button(PLAY);
    // At the end Pause, Play and Step are greyed (Rewind as the input allows).
    EXPECT_TRUE(x11::wait_until([&] {
      const std::string b = s.buttons();
      return b.size() == 9 && b.substr(4, 3) == "000";
    }, 10000ms));
    std::this_thread::sleep_for(300ms);
    std::vector<int16_t> pcm = rec.stop();
    EXPECT_EQ(s.program.stderr_text(), "");
    s.quit();

    std::ifstream in(log);
    std::vector<bool> shown(50, false);
    int sound_timed = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      long long position, due, put, sound_put;
      if (!(fields >> position >> due >> put)) continue;
      if (position >= 0 && position < 50) shown[std::size_t(position)] = true;
      if (fields >> sound_put) ++sound_timed;
    }
    for (std::size_t p = 1; p < shown.size(); ++p) EXPECT_TRUE(shown[p]) << "picture " << p << " not shown";
    EXPECT_GE(sound_timed, 40) << "the sound did not time the pictures";
    std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
    ASSERT_EQ(runs.size(), 1u) << "the sound broke off";
    EXPECT_NEAR(seconds(runs[0].last - runs[0].first), 1.9, 0.2);
  }
}

// The sound server restarts while the player plays: the pictures go on by
// the clock, and the next Play asks for the server again (at once, the
// buttons answer), says "vistrel: sound server back" and plays the sound
// on the new server: the clicks of the seconds after it are recorded there.
TEST(PlayerSound, PlayAfterTheServerRestartedBringsTheSoundBack) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  Session s(server, 1, args_for("flash-click.mpg"), WIDTH, HEIGHT);
  ASSERT_TRUE(s.w.window);
  ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
  s.w.click_button(PLAY);
  ASSERT_TRUE(s.wait_buttons(player_test::states::PLAYING));
  std::this_thread::sleep_for(300ms);
  sound.stop();
  std::this_thread::sleep_for(400ms);  // the pictures go on without it
  EXPECT_TRUE(s.program.running());
  s.w.click_button(PAUSE);
  ASSERT_TRUE(s.wait_buttons(player_test::states::PAUSED));
  ASSERT_TRUE(sound.restart());
  pulse_test::Recording rec(sound);
  s.w.click_button(PLAY);
  EXPECT_TRUE(s.wait_buttons(player_test::states::PLAYING));
  EXPECT_TRUE(x11::wait_until([&] { return s.buttons() == player_test::states::AT_END; }, 10000ms));
  std::this_thread::sleep_for(300ms);
  std::vector<int16_t> pcm = rec.stop();
  EXPECT_EQ(s.program.stderr_text(), "vistrel: sound server back\n");
  s.quit();
  EXPECT_GE(pulse_test::loud_runs(pcm, RECORD_RATE).size(), 1u) << "no sound on the new server";
}

// VISTREL_PACE_LOG's lines: display position, due and put on the monotonic
// clock (seconds), and whether the sound timed the picture.
struct PaceLine {
  long position;
  double due, put;
  bool sound_timed;
};
std::vector<PaceLine> read_pace_log(const std::string& path) {
  std::vector<PaceLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    long long position, due, put, sound_put;
    if (!(fields >> position >> due >> put)) continue;
    lines.push_back({long(position), double(due) / 1e6, double(put) / 1e6, bool(fields >> sound_put)});
  }
  return lines;
}

// -loop turns without a gap: the first picture of the next turn is due one
// picture period after the last of the turn before (40 ms at 25 pictures a
// second), with the sound timing it and without; the sound goes on into the
// next turn without a gap of more than one sound frame (tone440.mpg's tone
// lasts as long as its pictures: 77 frames of 1152 samples at 44100 Hz
// from 0.53 s, the pictures from 0.54 s to 2.54 s).
TEST(PlayerSound, LoopTurnsWithoutAGap) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  ScratchDir scratch;
  const std::string log = scratch.path() + "/pace.log";
  for (const bool with_sound : {true, false}) {
    SCOPED_TRACE(with_sound ? "with sound" : "-noaudio");
    pulse_test::Recording rec(sound);
    setenv("VISTREL_PACE_LOG", log.c_str(), 1);
    Session s(server, 1, args_for("tone440.mpg", with_sound ? std::vector<std::string>{"-loop"}
                                                             : std::vector<std::string>{"-loop", "-noaudio"}),
              WIDTH, HEIGHT);
    unsetenv("VISTREL_PACE_LOG");
    ASSERT_TRUE(s.w.window);
    ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
    s.w.click_button(PLAY);
    std::vector<PaceLine> lines;
    EXPECT_TRUE(x11::wait_until([&] {
      lines = read_pace_log(log);
      int turns = 0;
      for (std::size_t i = 1; i < lines.size(); ++i) turns += lines[i].position < lines[i - 1].position;
      return turns >= 2;
    }, 10000ms));
    std::vector<int16_t> pcm = rec.stop();
    EXPECT_EQ(s.program.stderr_text(), "");
    s.quit();

    int seams = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].position >= lines[i - 1].position) continue;
      ++seams;
      SCOPED_TRACE(testing::Message() << "seam before line " << i);
      EXPECT_EQ(lines[i - 1].position, 49);
      EXPECT_EQ(lines[i].position, 0);
      EXPECT_NEAR(lines[i].due - lines[i - 1].due, 0.040, 0.01) << "the next turn's first picture is due late or early";
      EXPECT_GT(lines[i].put - lines[i - 1].put, 0.02) << "the next turn's first picture came at once";
      EXPECT_EQ(lines[i].sound_timed, with_sound);
    }
    EXPECT_GE(seams, 2);
    if (!with_sound) {
      EXPECT_TRUE(pulse_test::loud_runs(pcm, RECORD_RATE).empty());
      continue;
    }
    // The silences between the turns' tones, in 5 ms windows.
    const long window = RECORD_RATE / 200;
    std::vector<bool> loud;
    for (long at = 0; at + window <= long(pcm.size()); at += window) {
      double sum = 0;
      for (long k = at; k < at + window; ++k) sum += double(pcm[k]) * pcm[k];
      loud.push_back(std::sqrt(sum / double(window)) > 300);
    }
    std::vector<double> gaps;
    std::size_t first = 0;
    while (first < loud.size() && !loud[first]) ++first;
    for (std::size_t k = first, quiet = 0; k < loud.size(); ++k) {
      if (!loud[k]) {
        ++quiet;
      } else {
        if (quiet > 0) gaps.push_back(double(quiet) * 0.005);
        quiet = 0;
      }
    }
    std::size_t last = loud.size();
    while (last > first && !loud[last - 1]) --last;
    EXPECT_GT(double(last - first) * 0.005, 3.5) << "the sound did not go on into the next turns";
    for (double g : gaps) EXPECT_LE(g, 1152.0 / 44100 + 0.005) << "a gap in the sound at a seam";
  }
}

// -noaudio, the audio resource off and -nopace play the pictures to the end
// in silence; without a server the player says so once and plays on.
TEST(PlayerSound, SilentWaysPlayThePicturesToTheEnd) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  const std::string no_server_line = "vistrel: no sound server; playing without sound\n";
  struct Case {
    std::vector<std::string> extra;
    bool reachable;
    std::string stderr_text;
  } cases[] = {
      {{"-noaudio"}, true, ""},
      {{"-nopace"}, true, ""},
      {{"-audio", "7"}, true, ""},  // no such stream
      {{}, false, no_server_line},
  };
  pulse_test::Recording rec(sound);
  const std::string server_name = sound.server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "no server" : c.extra[0]);
    setenv("PULSE_SERVER", c.reachable ? server_name.c_str() : "unix:/nonexistent/socket", 1);
    {
      Session s(server, 1, args_for("tone440.mpg", c.extra), WIDTH, HEIGHT);
      ASSERT_TRUE(s.w.window);
      ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
      s.w.click_button(PLAY);
      EXPECT_TRUE(x11::wait_until([&] { return s.buttons() == player_test::states::AT_END; }, 10000ms));
      EXPECT_EQ(s.program.stderr_text(), c.stderr_text);
      s.quit();
    }
  }
  setenv("PULSE_SERVER", server_name.c_str(), 1);
  EXPECT_TRUE(pulse_test::loud_runs(rec.stop(), RECORD_RATE).empty());
}

// The flash of every second on the screen against the click of the same
// second in the sound, both timed by the test's steady clock: the screen by
// polling the video window, the sound by the recording (whose last sample
// is taken as heard when parec is stopped). The offsets are printed; the
// tolerance is wide for loaded machines.
TEST(PlayerSound, FlashesAndClicksKeepTogether) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  pulse_test::Recording rec(sound);
  Session s(server, 1, args_for("flash-click.mpg"), WIDTH, HEIGHT);
  ASSERT_TRUE(s.w.window && s.video);
  ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
  const auto origin = std::chrono::steady_clock::now();
  auto since = [&](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t - origin).count();
  };
  s.w.click_button(PLAY);
  std::vector<double> flashes;
  bool bright = true;  // the first picture (a flash) is on screen before Play
  const auto limit = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < limit && s.buttons() != player_test::states::AT_END) {
    x11::Rgb c = x11::pixel_rgb(s.x, s.video, WIDTH / 2, HEIGHT / 2);
    const auto at = std::chrono::steady_clock::now();
    const bool now_bright = c.r > 128;
    if (now_bright && !bright) flashes.push_back(since(at));
    bright = now_bright;
    std::this_thread::sleep_for(2ms);
  }
  std::this_thread::sleep_for(300ms);
  std::vector<int16_t> pcm = rec.stop();
  const double stopped = since(std::chrono::steady_clock::now());
  s.quit();

  std::vector<double> clicks;
  for (const pulse_test::Run& r : pulse_test::loud_runs(pcm, RECORD_RATE))
    clicks.push_back(stopped - seconds(long(pcm.size()) - r.first));
  ASSERT_GE(flashes.size(), 3u);
  ASSERT_GE(clicks.size(), 3u);
  std::string report = "A/V offsets (picture minus sound, ms):";
  for (double f : flashes) {
    double nearest = *std::min_element(clicks.begin(), clicks.end(), [f](double a, double b) {
      return std::abs(a - f) < std::abs(b - f);
    });
    const double offset = f - nearest;
    char text[32];
    std::snprintf(text, sizeof text, " %+.0f", offset * 1000);
    report += text;
    EXPECT_LT(std::abs(offset), 0.1) << "flash at " << f << " s, click at " << nearest << " s";
  }
  std::printf("%s\n", report.c_str());
  RecordProperty("av_offsets_ms", report);
}

}  // namespace

namespace {

// DVD and transport stream sound end to end: the 440 Hz tone of a program
// stream with AC-3 (liba52), of one with LPCM (ffmpeg's mono, mplex's
// stereo), and of a transport stream with AC-3, played to the end: one
// stretch of sound at the tone's pitch, as long as the tone (the LPCM one is
// half a second) or the pictures (0.96 s), whichever ends first. Some are
// read from standard input too, where the sound takes its packets from the
// video's reader.
TEST(PlayerSound, DvdAndTransportStreamSoundPlaysTheTone) {
  pulse_test::PulseServer sound;
  ASSERT_TRUE(sound.ok());
  PrivateServer server;
  struct Case {
    const char* file;
    double seconds;
    bool piped;
  } cases[] = {{"clip-ac3.vob", 0.96, false},       {"clip-lpcm.vob", 0.5, false},
               {"clip-ac3.ts", 0.96, false},        {"clip-lpcm-mplex.vob", 0.5, false},
               {"clip-ac3.vob", 0.96, true},        {"clip-ac3.ts", 0.96, true},
               {"clip-lpcm-mplex.vob", 0.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.piped ? " from standard input" : ""));
    pulse_test::Recording rec(sound);
    const std::vector<std::string> args =
        c.piped ? std::vector<std::string>{"/bin/sh", "-c",
                                           "cat " + player_test::fixture(c.file) + " | exec " +
                                               player_test::vistrel + " -dither color"}
                : args_for(c.file);
    Session s(server, 1, args, 176, 120, c.piped);
    ASSERT_TRUE(s.w.window);
    ASSERT_TRUE(s.wait_buttons(player_test::states::AT_START));
    s.w.click_button(PLAY);
    // At the end Pause, Play and Step are greyed (Rewind as the input allows).
    EXPECT_TRUE(x11::wait_until([&] {
      const std::string b = s.buttons();
      return b.size() == 9 && b.substr(4, 3) == "000";
    }, 10000ms));
    std::this_thread::sleep_for(300ms);
    std::vector<int16_t> pcm = rec.stop();
    EXPECT_EQ(s.program.stderr_text(), "");
    s.quit();
    std::vector<pulse_test::Run> runs = pulse_test::loud_runs(pcm, RECORD_RATE);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(seconds(runs[0].last - runs[0].first), c.seconds, 0.15);
    std::vector<int16_t> tone(pcm.begin() + runs[0].first, pcm.begin() + runs[0].last);
    EXPECT_NEAR(pulse_test::dominant_frequency(tone, RECORD_RATE), 440, 3);
  }
}

}  // namespace
