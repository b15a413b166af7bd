// An input that fails with a real I/O error: the master side of a pseudo
// terminal. A thread writes the given bytes into the slave side (raw mode,
// so they pass unchanged) and closes it; once the reader has taken them,
// every read of the master answers EIO ("Input/output error"), as a disk
// with a bad sector does. A test hands `master()` to a program as its
// standard input (the descriptor is inherited: "exec prog 0<&N").
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class FailingTerminal {
 public:
  explicit FailingTerminal(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    termios t;
    if (tcgetattr(slave_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(slave_, TCSANOW, &t);
    }
    writer_ = std::thread([this] {
      std::size_t done = 0;
      while (done < bytes_.size()) {
        const ssize_t n = write(slave_, bytes_.data() + done, bytes_.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Written bytes stay readable on the master; after them, EIO.
      close(slave_);
      finished_ = true;
    });
  }
  ~FailingTerminal() {
    if (writer_.joinable()) {
      // A reader that stopped early leaves the writer blocked: reading the
      // master here frees it.
      fcntl(master_, F_SETFL, O_NONBLOCK);
      std::uint8_t sink[4096];
      while (!finished_) {
        if (read(master_, sink, sizeof sink) < 0 && errno != EAGAIN) break;
        usleep(1000);
      }
      writer_.join();
    }
    if (master_ >= 0) close(master_);
  }
  FailingTerminal(const FailingTerminal&) = delete;
  FailingTerminal& operator=(const FailingTerminal&) = delete;
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  // "exec COMMAND 0<&N": the command with the master as standard input.
  std::string as_standard_input(const std::string& command) const {
    return "exec " + command + " 0<&" + std::to_string(master_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> finished_{false};
  std::thread writer_;
};
