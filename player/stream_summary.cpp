// The Info dialog's stream summary (see stream_summary.h).
#include "player/stream_summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "clock/picture_rate.h"
#include "probe/probe.h"
#include "container/byte_source.h"
#include "container/demux.h"

namespace {

// How much of the file is read at its start and at its end for the time
// stamps and the first audio frame.
constexpr std::int64_t HEAD_BYTES = 512 * 1024;
constexpr std::int64_t TAIL_BYTES = 512 * 1024;
constexpr double PTS_HZ = 90000.0;
constexpr std::uint32_t GROUP_START = 0x000001B8;
constexpr std::uint32_t PICTURE_START = 0x00000100;

// ISO/IEC 11172-3 Table 2.4.2.3 (bitrate_index 1..14, kbit/s) and the
// lower sampling frequencies of ISO/IEC 13818-3.
constexpr int MPEG1_KBITS[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
constexpr int LSF_KBITS[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layers II, III
};
constexpr long RATES[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
constexpr const char* MODES[4] = {"stereo", "joint stereo", "dual channel", "mono"};
constexpr const char* LAYERS[4] = {"", "Layer III", "Layer II", "Layer I"};

std::vector<std::uint8_t> read_range(std::FILE* f, std::int64_t from, std::int64_t count) {
  std::vector<std::uint8_t> bytes(static_cast<size_t>(count));
  if (fseeko(f, from, SEEK_SET) != 0) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  return bytes;
}

// Seconds of the group time_code whose start code is at bytes[i].
double group_time(const std::vector<std::uint8_t>& b, size_t i, double rate) {
  if (i + 8 > b.size()) return -1;
  const std::uint32_t v = (std::uint32_t(b[i + 4]) << 24) | (b[i + 5] << 16) | (b[i + 6] << 8) | b[i + 7];
  const int hours = (v >> 26) & 31, minutes = (v >> 20) & 63, seconds = (v >> 13) & 63,
            pictures = (v >> 7) & 63;
  return hours * 3600.0 + minutes * 60.0 + seconds + (rate > 0 ? pictures / rate : 0);
}

std::uint32_t code_at(const std::vector<std::uint8_t>& b, size_t i) {
  return (std::uint32_t(b[i]) << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
}

// An elementary stream: from the first group's time code to the last one's,
// and the pictures after the last.
double elementary_length(std::FILE* f, std::int64_t size, double rate) {
  const auto head = read_range(f, 0, std::min(size, HEAD_BYTES));
  double first = -1;
  for (size_t i = 0; i + 8 <= head.size() && first < 0; ++i)
    if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && code_at(head, i) == GROUP_START)
      first = group_time(head, i, rate);
  const std::int64_t tail_from = size > TAIL_BYTES ? size - TAIL_BYTES : 0;
  const auto tail = read_range(f, tail_from, size - tail_from);
  double last = -1;
  long after = 0;
  for (size_t i = 0; i + 8 <= tail.size(); ++i) {
    if (tail[i] != 0 || tail[i + 1] != 0 || tail[i + 2] != 1) continue;
    const std::uint32_t code = code_at(tail, i);
    if (code == GROUP_START) {
      last = group_time(tail, i, rate);
      after = 0;
    } else if (code == PICTURE_START) {
      ++after;
    }
  }
  if (first < 0 || last < 0 || rate <= 0) return -1;
  return last - first + after / rate;
}

// A/52 Table 5.18: the bit rates of frmsizecod / 2 (kbit/s), and 5.4.2.3:
// the sample rates of fscod.
constexpr int AC3_KBITS[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr long AC3_RATES[3] = {48000, 44100, 32000};
// A/52 Table 5.8: the full-bandwidth channels of each acmod.
constexpr int AC3_CHANNELS[8] = {2, 1, 2, 3, 3, 4, 4, 5};

struct ContainerLook {
  std::int64_t first_pts = -1, last_pts = -1;
  std::string sound;
  int sound_coding = SOUND_NONE, sound_number = -1;
  bool dts = false;
  std::vector<int> subpictures;  // the sub-stream ids met
};

bool is_video(int id) { return id >= 0xE0 && id <= 0xEF; }

std::string channels_text(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// The first frame header of the packet's coding in its payload (LPCM: the
// format of its sub-stream header).
std::string sound_in(const DemuxPacket& p) {
  if (p.coding == SOUND_LPCM) {
    if (p.lpcm_rate <= 0 || p.lpcm_channels <= 0) return "";
    return "LPCM, " + std::to_string(p.lpcm_rate) + " Hz, " + channels_text(p.lpcm_channels) + ", " +
           std::to_string(p.lpcm_bits) + " bits";
  }
  const int header = p.coding == SOUND_AC3 ? 8 : 4;
  for (int i = 0; i + header <= p.size; ++i) {
    const std::string text =
        p.coding == SOUND_AC3 ? describe_ac3_header(p.data + i) : describe_audio_header(p.data + i);
    if (!text.empty()) return text;
  }
  return "";
}

// Notes what a packet near the start tells: the first video time stamp,
// the first sound stream there is a decoder for and its frame header, the
// streams that are passed over.
void look_at(ContainerLook& look, const DemuxPacket& p) {
  if (is_video(p.stream_id) && p.pts != NO_TIME_STAMP && look.first_pts < 0) look.first_pts = p.pts;
  if (p.coding == SOUND_DTS) look.dts = true;
  if (p.stream_id == STREAM_ID_PRIVATE_1 && p.sub_id >= SUBSTREAM_SUBPICTURE_FIRST &&
      p.sub_id <= SUBSTREAM_SUBPICTURE_LAST &&
      std::find(look.subpictures.begin(), look.subpictures.end(), p.sub_id) == look.subpictures.end())
    look.subpictures.push_back(p.sub_id);
  if (p.coding != SOUND_MPEG_AUDIO && p.coding != SOUND_AC3 && p.coding != SOUND_LPCM) return;
  if (look.sound_coding == SOUND_NONE) {
    look.sound_coding = p.coding;
    look.sound_number = p.number;
  }
  if (look.sound.empty() && p.coding == look.sound_coding && p.number == look.sound_number)
    look.sound = sound_in(p);
}

std::string passed_over_text(const ContainerLook& look) {
  std::string text = look.dts ? "DTS" : "";
  if (!look.subpictures.empty()) {
    if (!text.empty()) text += ", ";
    const std::size_t n = look.subpictures.size();
    text += n == 1 ? "subpictures" : std::to_string(n) + " subpictures";
  }
  return text;
}

}  // namespace

std::string describe_ac3_header(const std::uint8_t* b) {
  if (b[0] != 0x0B || b[1] != 0x77) return "";
  const int fscod = b[4] >> 6, frmsizecod = b[4] & 0x3F, bsid = b[5] >> 3, acmod = b[6] >> 5;
  if (fscod == 3 || frmsizecod >= 38 || bsid > 10) return "";
  // lfeon follows the mixing levels that acmod calls for (A/52 5.4.2).
  int skip = 0;
  if ((acmod & 1) != 0 && acmod != 1) skip += 2;  // cmixlev
  if ((acmod & 4) != 0) skip += 2;                // surmixlev
  if (acmod == 2) skip += 2;                      // dsurmod
  const bool lfe = ((b[6] << 8 | b[7]) >> (12 - skip)) & 1;
  std::string channels;
  if (acmod == 0)
    channels = "dual mono";
  else if (lfe)
    channels = std::to_string(AC3_CHANNELS[acmod]) + ".1 channels";
  else
    channels = channels_text(AC3_CHANNELS[acmod]);
  return "AC-3, " + std::to_string(AC3_RATES[fscod]) + " Hz, " + channels + ", " +
         std::to_string(AC3_KBITS[frmsizecod >> 1]) + " kbit/s";
}

std::string describe_audio_header(const std::uint8_t* b) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return "";
  const int version = (b[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5
  const int layer = (b[1] >> 1) & 3;    // 3 I, 2 II, 1 III
  const int bitrate_index = b[2] >> 4, frequency = (b[2] >> 2) & 3, mode = b[3] >> 6;
  if (version == 1 || layer == 0 || bitrate_index == 15 || frequency == 3) return "";
  const int family = version == 3 ? 0 : version == 2 ? 1 : 2;
  const int kbits = version == 3 ? MPEG1_KBITS[3 - layer][bitrate_index]
                                 : LSF_KBITS[layer == 3 ? 0 : 1][bitrate_index];
  char text[96];
  const std::string rate = kbits ? std::to_string(kbits) + " kbit/s" : "free format";
  std::snprintf(text, sizeof text, "%s, %ld Hz, %s, %s", LAYERS[layer], RATES[family][frequency],
                MODES[mode], rate.c_str());
  return text;
}

std::string format_picture_rate(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", rate);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + "/s";
}

std::string format_length(double seconds) {
  const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

StreamSummary summarise_stream(const char* path, int rate_code, long pictures_seen) {
  StreamSummary s;
  s.picture_rate = picture_rate(rate_code);
  if (pictures_seen > 0 && s.picture_rate > 0) s.length_seconds = pictures_seen / s.picture_rate;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return s;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return s;
  StreamInfo probed;
  if (probe_stream(&probed, path) == PROBE_OK) s.video = mpeg2_video_text(probed);
  Demuxer d;
  const int kind = demux_open(d, source_from_file(f));
  if (kind == CONTAINER_ELEMENTARY) {
    s.container = s.video.empty() ? "MPEG-1 video elementary stream" : "MPEG-2 video elementary stream";
    if (s.length_seconds < 0) s.length_seconds = elementary_length(f, st.st_size, s.picture_rate);
  } else if (kind > CONTAINER_ELEMENTARY) {
    s.container = container_name(kind);
    ContainerLook look;
    DemuxPacket p;
    while (demux_next_packet(d, p) && p.file_offset < HEAD_BYTES) look_at(look, p);
    s.sound = look.sound;
    s.passed_over = passed_over_text(look);
    // The last video time stamp (the latest of those near the end).
    if (s.length_seconds < 0 && look.first_pts >= 0 &&
        demux_seek_file(d, st.st_size > TAIL_BYTES ? st.st_size - TAIL_BYTES : 0) == 0) {
      while (demux_next_packet(d, p))
        if (is_video(p.stream_id) && p.pts != NO_TIME_STAMP) look.last_pts = std::max(look.last_pts, p.pts);
      if (look.last_pts >= look.first_pts && s.picture_rate > 0)
        s.length_seconds = (look.last_pts - look.first_pts) / PTS_HZ + 1 / s.picture_rate;
    }
  }
  demux_close(d);
  std::fclose(f);
  return s;
}
