// Builds small system and program streams, byte by byte, for the container
// tests: packs, system headers, packets with either header form, and CD
// sectors around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ISO/IEC 11172-1 2.4.3.2: '0010' SCR (33 bits with markers), mux_rate.
inline Bytes mpeg1_pack() {
  return {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
}
// ISO/IEC 13818-1 2.5.3.3: '01' SCR, extension, mux_rate, stuffing length.
inline Bytes mpeg2_pack(int stuffing = 0) {
  Bytes b = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01,
             0x01, 0x89, 0xC3, static_cast<std::uint8_t>(0xF8 | stuffing)};
  for (int i = 0; i < stuffing; ++i) b.push_back(0xFF);
  return b;
}
inline Bytes system_header() {
  return {0x00, 0x00, 0x01, 0xBB, 0x00, 0x06, 0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF};
}
inline Bytes pts_bytes(int marker, std::int64_t t) {
  return {static_cast<std::uint8_t>(marker << 4 | ((t >> 29) & 0x0E) | 1),
          static_cast<std::uint8_t>(t >> 22), static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1),
          static_cast<std::uint8_t>(t >> 7), static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1)};
}

struct Mpeg1Header {
  int stuffing = 0;
  bool std_buffer = false;
  std::int64_t pts = -1;
  std::int64_t dts = -1;
};
// ISO/IEC 11172-1 2.4.3.3: stuffing, STD buffer fields, PTS / PTS+DTS or 0x0F.
inline Bytes mpeg1_packet(int id, const Bytes& payload, Mpeg1Header h = {}, int length = -1) {
  Bytes fields;
  for (int i = 0; i < h.stuffing; ++i) fields.push_back(0xFF);
  if (h.std_buffer) append(fields, {0x60, 0x2E});
  if (h.pts >= 0 && h.dts >= 0) {
    append(fields, pts_bytes(3, h.pts));
    append(fields, pts_bytes(1, h.dts));
  } else if (h.pts >= 0) {
    append(fields, pts_bytes(2, h.pts));
  } else {
    fields.push_back(0x0F);
  }
  if (id == 0xBE || id == 0xBF) fields.clear();
  const int n = length >= 0 ? length : static_cast<int>(fields.size() + payload.size());
  Bytes b = {0x00, 0x00, 0x01, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
  append(b, fields);
  append(b, payload);
  return b;
}
// ISO/IEC 13818-1 2.4.3.6: '10' flags, PTS_DTS_flags, header length (with
// `stuffing` 0xFF bytes after the time stamps).
inline Bytes mpeg2_packet(int id, const Bytes& payload, std::int64_t pts = -1, int stuffing = 0) {
  Bytes fields;
  if (pts >= 0) append(fields, pts_bytes(2, pts));
  for (int i = 0; i < stuffing; ++i) fields.push_back(0xFF);
  Bytes b = {0x00, 0x00, 0x01, static_cast<std::uint8_t>(id)};
  const int n = static_cast<int>(3 + fields.size() + payload.size());
  append(b, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x81,
             static_cast<std::uint8_t>(pts >= 0 ? 0x80 : 0x00),
             static_cast<std::uint8_t>(fields.size())});
  append(b, fields);
  append(b, payload);
  return b;
}

// A payload of `n` bytes that holds no start-code prefix, counting from `seed`.
inline Bytes payload_bytes(int n, int seed) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0x10 + (seed + i) % 200));
  return b;
}

// Raw 2352-byte sectors (mode 2) holding `stream`, Form 2 (2324 bytes each)
// or Form 1 (2048), optionally under a RIFF CDXA header.
inline Bytes cd_sectors(const Bytes& stream, bool form2, bool riff) {
  const int size = form2 ? 2324 : 2048;
  Bytes data;
  for (std::size_t at = 0; at < stream.size(); at += size) {
    Bytes s = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
               0x00, 0x02, 0x00, 0x02};
    const std::uint8_t submode = form2 ? 0x62 : 0x08;
    append(s, {1, 1, submode, 0, 1, 1, submode, 0});
    for (int i = 0; i < size; ++i) s.push_back(at + i < stream.size() ? stream[at + i] : 0);
    s.resize(2352, 0);
    append(data, s);
  }
  if (!riff) return data;
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  for (int i = 0; i < 16; ++i) b.push_back(0);
  append(b, {'d', 'a', 't', 'a'});
  const auto n = static_cast<std::uint32_t>(data.size());
  append(b, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
  append(b, data);
  return b;
}
