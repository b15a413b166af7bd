// The demultiplexer on arbitrary bytes: recognition, the video stream read in
// odd chunks, seeks back into it, every packet with its payload, and the
// LPCM sound of private stream 1 (or of a transport stream) decoded. The
// first input byte chooses how the rest is presented: as it is, as the user
// data of CD sectors (Form 2 under a RIFF CDXA header, or Form 1 raw), or as
// 188-byte transport packets whose sync bytes are put in (so that the
// transport stream reader is steered past recognition into its tables and
// PES packets). Whatever the bytes, a seek to an offset already read must
// give the same bytes again. Bits 2 and 3 of the first byte move the audio
// time stamps (one an hour on, all from the third 4 s back, or each from the
// input) and the sound is decoded through a track, which must write one time
// line without gaps.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_track.h"
#include "audio/lpcm_audio.h"
#include "container/demux.h"
#include "container/transport_stream.h"

namespace {

enum StampJump : int { STAMPS_KEPT = 0, STAMP_HOUR_ON = 1, STAMPS_BACK = 2, STAMPS_FROM_INPUT = 3 };

struct AudioRun {
  Demuxer* demux;
  int jump;
  const std::uint8_t* data;
  std::size_t size;
  int packets = 0;
  bool written = false;
  double next = 0;  // where the next block must begin
};
AudioRun* run = nullptr;

int next_packet(void* user, AudioPacket& out) {
  AudioRun& r = *static_cast<AudioRun*>(user);
  DemuxPacket p;
  if (!demux_next_packet(*r.demux, p)) return 0;
  out = {p.stream_id, p.pts != NO_TIME_STAMP, p.pts, p.data, p.size};
  if (out.has_pts && out.stream_id >= AUDIO_STREAM_FIRST && out.stream_id < AUDIO_STREAM_FIRST + AUDIO_STREAM_COUNT) {
    const int n = r.packets++;
    switch (r.jump) {
      case STAMP_HOUR_ON: if (n == 1) out.pts += 3600 * 90000LL; break;
      case STAMPS_BACK: if (n >= 2) out.pts -= 4 * 90000LL; break;
      case STAMPS_FROM_INPUT: {
        std::int64_t v = 0;
        for (int k = 0; k < 5; ++k) v = v << 8 | r.data[(static_cast<std::size_t>(n) * 5 + k) % r.size];
        out.pts = v & ((std::int64_t(1) << 33) - 1);
        break;
      }
      default: break;
    }
  }
  return 1;
}

void check_block(const PcmBlock& b) {
  if (b.rate <= 0 || b.channels < 1 || b.channels > 2) __builtin_trap();
  if (run->written && std::fabs(b.media_time - run->next) > 1e-6) __builtin_trap();
  run->written = true;
  run->next = b.media_time + static_cast<double>(b.frames()) / static_cast<double>(b.rate);
}

std::vector<std::uint8_t> in_sectors(const std::uint8_t* data, std::size_t size, bool form2) {
  const std::size_t user = form2 ? SECTOR_FORM2_DATA : SECTOR_FORM1_DATA;
  std::vector<std::uint8_t> out;
  if (form2) {
    static const std::uint8_t riff[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A',
                                          'f', 'm', 't', ' ', 16, 0, 0, 0};
    out.assign(riff, riff + 44);
    std::memcpy(out.data() + 36, "data", 4);
  }
  for (std::size_t at = 0; at < size; at += user) {
    std::uint8_t sector[SECTOR_BYTES] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x02};
    const std::uint8_t submode = form2 ? 0x62 : 0x08;
    const std::uint8_t sub[8] = {1, 1, submode, 0, 1, 1, submode, 0};
    std::memcpy(sector + 16, sub, 8);
    const std::size_t n = size - at < user ? size - at : user;
    std::memcpy(sector + 24, data + at, n);
    // The last sector is cut where the data ends.
    out.insert(out.end(), sector, sector + (n == user ? SECTOR_BYTES : 24 + n));
  }
  return out;
}

// 188-byte packets of the data, each with the sync byte in front.
std::vector<std::uint8_t> in_transport_packets(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < size; at += TS_PACKET_BYTES - 1) {
    out.push_back(TS_SYNC_BYTE);
    const std::size_t n = std::min<std::size_t>(TS_PACKET_BYTES - 1, size - at);
    out.insert(out.end(), data + at, data + at + n);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int layout = data[0] % 4;  // 0 as it is, 1 and 2 CD sectors, 3 transport packets
  std::vector<std::uint8_t> bytes;
  if (layout == 1)
    bytes = in_sectors(data + 1, size - 1, true);
  else if (layout == 2)
    bytes = in_sectors(data + 1, size - 1, false);
  else if (layout == 3)
    bytes = in_transport_packets(data + 1, size - 1);
  else
    bytes.assign(data + 1, data + size);

  Demuxer d;
  const int kind = demux_open(d, source_from_memory(bytes.data(), bytes.size()));
  if (kind < 0 || kind >= CONTAINER_KIND_COUNT) __builtin_trap();
  if (kind != CONTAINER_ELEMENTARY) {
    std::vector<std::uint8_t> video;
    std::uint8_t buf[4099];
    const long chunks[] = {1, 7, 4099, 600};
    for (int i = 0;; ++i) {
      const long n = demux_read_video(d, buf, chunks[i % 4]);
      if (n < 0 || n > chunks[i % 4]) __builtin_trap();
      if (n == 0) break;
      video.insert(video.end(), buf, buf + n);
    }
    const auto total = static_cast<std::int64_t>(video.size());
    if (d.video_position != total) __builtin_trap();
    // Seeks back to offsets chosen by the input give the same bytes again.
    for (std::size_t i = 1; i + 1 < size && i < 9 && total > 0; ++i) {
      const std::int64_t at = (data[i] * 257 + data[i + 1]) % total;
      if (demux_seek_video(d, at) != 0) __builtin_trap();
      const long want = total - at < 300 ? static_cast<long>(total - at) : 300;
      if (demux_read_video(d, buf, want) != want) __builtin_trap();
      if (std::memcmp(buf, video.data() + at, static_cast<std::size_t>(want)) != 0) __builtin_trap();
    }
    // Every packet, from the start.
    if (demux_rewind(d) != 0) __builtin_trap();
    DemuxPacket p;
    LpcmDecoder lpcm;
    while (demux_next_packet(d, p)) {
      if (p.size < 0 || p.size > TS_MAX_PES_BYTES || (p.size > 0 && p.data == nullptr)) __builtin_trap();
      if (p.stream_id < 0xBC || p.stream_id > 0xFF) __builtin_trap();
      if (p.coding < SOUND_NONE || p.coding >= SOUND_CODING_COUNT) __builtin_trap();
      if (p.coding != SOUND_NONE && p.number < 0) __builtin_trap();
      if (p.coding == SOUND_LPCM) {
        lpcm_feed(lpcm, {p.lpcm_bits, p.lpcm_rate, p.lpcm_channels}, p.data, static_cast<std::size_t>(p.size),
                  p.pts != NO_TIME_STAMP, p.pts);
        PcmBlock block;
        while (lpcm_next_block(lpcm, block))
          if (block.channels < 1 || block.channels > 2 || block.samples.size() % static_cast<std::size_t>(block.channels) != 0)
            __builtin_trap();
      }
    }
    // The audio, from the start again.
    if (demux_rewind(d) != 0) __builtin_trap();
    AudioRun r{&d, (data[0] >> 2) & 3, data, size};
    run = &r;
    AudioTrack t;
    t.write = check_block;
    if (track_open(t, {next_packet, &r}, AUDIO_ANY)) {
      for (int turns = 0; turns < 10000 && track_state(t) != TRACK_ENDED; ++turns) track_pump(t, 1.0);
    }
    track_close(t);
    run = nullptr;
  }
  demux_close(d);
  return 0;
}
