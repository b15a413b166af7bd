// Long streams for the position-index tests, made at test time by Debian's
// ffmpeg into the build tree (written to a temporary name and renamed, so
// test processes running in parallel never see a partial file), and the
// ground truth of where their pictures are.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One minute of 64x48 video at 25 pictures/s, groups of 12 (I B B P ...).
// closed: every group closed (+cgop). mpeg2: ISO/IEC 13818-2 video of an
// interlaced source, field DCT and field prediction allowed. Returns the
// path, or "" when ffmpeg fails (the caller fails the test).
inline std::string long_stream(bool closed, bool mpeg2 = false) {
  const std::string dir = std::string(BIN_DIR) + "/../test-streams";
  const std::string path = dir + (mpeg2 ? "/long-mpeg2" : "/long") +
                           (closed ? "-closed" : "-open") + (mpeg2 ? ".m2v" : ".m1v");
  if (access(path.c_str(), R_OK) == 0) return path;
  const std::string temporary = path + ".part" + std::to_string(getpid());
  const std::string source =
      mpeg2 ? "testsrc2=size=64x48:rate=50,tinterlace=mode=interleave_top" : "testsrc2=size=64x48:rate=25";
  const std::string codec = mpeg2 ? "-c:v mpeg2video -f mpeg2video -flags +ilme+ildct "
                                  : "-c:v mpeg1video -f mpeg1video ";
  const std::string command =
      "mkdir -p '" + dir + "' && ffmpeg -hide_banner -loglevel error -y -f lavfi -i " + source +
      " -t 60 " + codec + "-g 12 -bf 2 -q:v 8 -sc_threshold 1000000000 " +
      std::string(closed ? "-flags +cgop " : "") + "'" + temporary + "' </dev/null";
  if (std::system(command.c_str()) != 0) return "";
  std::rename(temporary.c_str(), path.c_str());
  return path;
}

struct PictureAt {
  std::int64_t offset;  // of the picture start code
  int type;
};

// Every picture start code of a stream, in stream order (a byte search, not
// the decoder's reader).
inline std::vector<PictureAt> pictures_of(const std::vector<std::uint8_t>& d) {
  std::vector<PictureAt> pictures;
  for (std::size_t i = 0; i + 5 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0)
      pictures.push_back({static_cast<std::int64_t>(i), (d[i + 5] >> 3) & 7});
  return pictures;
}

// Copies of a stream without every sequence header but the first, so that a
// backward scan meets pictures rather than a sequence header in every group.
inline std::vector<std::uint8_t> without_repeated_sequence_headers(
    const std::vector<std::uint8_t>& d) {
  std::vector<std::uint8_t> out;
  bool first = true;
  for (std::size_t i = 0; i < d.size();) {
    if (i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB3) {
      if (first) {
        first = false;
      } else {
        std::size_t j = i + 4;
        while (j + 2 < d.size() && !(d[j] == 0 && d[j + 1] == 0 && d[j + 2] == 1)) ++j;
        i = j;
        continue;
      }
    }
    out.push_back(d[i++]);
  }
  return out;
}

// The first group header's closed_gop flag cleared (ffmpeg always closes the
// first group).
inline void open_first_group(std::vector<std::uint8_t>& d) {
  for (std::size_t i = 0; i + 7 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB8) {
      d[i + 7] &= static_cast<std::uint8_t>(~0x40);  // bit 25 after the start code
      return;
    }
}
