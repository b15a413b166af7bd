// A PulseAudio server of the test's own, and recordings of what it plays.
//
// PulseServer starts `pulseaudio` with a private runtime directory and
// socket, no real device and one null sink ("testsink"); PULSE_SERVER of
// this process (and so of the programs it starts) points at it. Nothing of
// the machine's own sound setup is used: HOME, XDG_RUNTIME_DIR and
// XDG_CONFIG_HOME of the server are the private directory.
// Recording runs `parec` on the null sink's monitor into a file: mono,
// 16-bit, 44100 Hz, with the time (steady clock) it started.
//
//   PulseServer server;                    // ASSERT_TRUE(server.ok())
//   Recording rec(server);                 // ... play ...
//   std::vector<int16_t> pcm = rec.stop();
//   dominant_frequency(pcm, 44100), loud_runs(pcm, 44100)
//
// Header only; every wait is bounded.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pulse_test {

inline constexpr long RECORD_RATE = 44100;

// Starts a program with stdout to `out_path` (or /dev/null), the given
// extra environment, and returns its pid.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out_path,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    FILE* out = std::fopen(out_path.empty() ? "/dev/null" : out_path.c_str(), "wb");
    if (out) dup2(fileno(out), 1);
    if (FILE* err = std::fopen("/dev/null", "wb")) dup2(fileno(err), 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline void end_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class PulseServer {
 public:
  PulseServer() {
    char pattern[] = "/tmp/pulse-test-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    socket_ = dir_ + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);
    start();
  }
  // Ends the server and starts another on the same socket (a restart of
  // the user's sound server, as its clients see it).
  bool restart() {
    end_process(pid_);
    ok_ = false;
    start();
    return ok_;
  }
  // Ends the server (its clients lose their connection).
  void stop() {
    end_process(pid_);
    ok_ = false;
  }
  ~PulseServer() {
    end_process(pid_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  std::string server() const { return "unix:" + socket_; }

 private:
  void start() {
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
    pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--realtime=no", "--high-priority=no", "--log-target=stderr",
                  "-L", "module-null-sink sink_name=testsink",
                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                 "", {{"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}, {"XDG_CONFIG_HOME", dir_}});
    for (int i = 0; i < 200 && !ok_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ok_ = std::filesystem::exists(socket_) &&
            std::system("pactl info >/dev/null 2>&1") == 0;
    }
  }
  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

class Recording {
 public:
  explicit Recording(const PulseServer& server) : path_(server.dir() + "/rec" + std::to_string(++count_) + ".raw") {
    pid_ = spawn({"parec", "--device=testsink.monitor", "--raw", "--format=s16le",
                  "--rate=" + std::to_string(RECORD_RATE), "--channels=1", "--latency-msec=20"},
                 path_);
    // parec is recording once the file grows.
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::error_code ec;
      if (std::filesystem::file_size(path_, ec) > 0 && !ec) break;
    }
    started_ = std::chrono::steady_clock::now();
  }
  ~Recording() { end_process(pid_); }
  // Stops the recording and returns its samples.
  std::vector<int16_t> stop() {
    end_process(pid_);
    std::ifstream in(path_, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> pcm(raw.size() / 2);
    std::copy_n(reinterpret_cast<const int16_t*>(raw.data()), pcm.size(), pcm.data());
    return pcm;
  }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  inline static int count_ = 0;
  std::string path_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// The frequency (in 1 Hz steps from lo to hi) with the most energy in pcm,
// found by a Goertzel filter per step.
inline double dominant_frequency(const std::vector<int16_t>& pcm, long rate, double lo = 50,
                                 double hi = 4000, double step = 1) {
  double best = 0, best_power = -1;
  for (double f = lo; f <= hi; f += step) {
    const double w = 2 * M_PI * f / double(rate), c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : pcm) {
      const double s0 = x + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > best_power) best_power = power, best = f;
  }
  return best;
}

// Stretches of sound: [first, last) sample positions where the level in
// windows of 10 ms stays above `threshold` (RMS), gaps shorter than 30 ms
// bridged.
struct Run {
  long first, last;
};
inline std::vector<Run> loud_runs(const std::vector<int16_t>& pcm, long rate, double threshold = 300) {
  const long window = rate / 100;
  std::vector<Run> runs;
  for (long at = 0; at + window <= long(pcm.size()); at += window) {
    double sum = 0;
    for (long i = at; i < at + window; ++i) sum += double(pcm[i]) * pcm[i];
    if (std::sqrt(sum / window) < threshold) continue;
    if (!runs.empty() && at - runs.back().last <= 3 * window)
      runs.back().last = at + window;
    else
      runs.push_back({at, at + window});
  }
  return runs;
}

}  // namespace pulse_test
