// Comparing decoded sound with Debian's ffmpeg decode of the same file in the
// audio tests: a command's output, the level of samples in dB, and how well
// two decodes agree (signal to difference) over their common length.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

inline double rms_db(const std::vector<int16_t>& pcm) {
  double sum = 0;
  for (int16_t s : pcm) sum += double(s) * s;
  return 10 * std::log10(sum / std::max<std::size_t>(1, pcm.size()) + 1e-9);
}

inline double agreement_db(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    signal += double(a[i]) * a[i];
    noise += double(a[i] - b[i]) * (a[i] - b[i]);
  }
  return 10 * std::log10((signal + 1) / (noise + 1));
}
