// Builds small transport streams, packet by packet, for the container tests:
// PAT and PMT sections with their CRC, PES packets cut into transport
// packets with continuity counters and adaptation-field stuffing, and the
// damage a test needs (packets lost, counters jumping, CRCs wrong).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "container/transport_stream.h"
#include "tests/container/container_builder.h"

struct TsBuilder {
  Bytes out;
  std::map<int, int> cc;  // next continuity counter per PID
  int packet_size = TS_PACKET_BYTES;

  // One transport packet: header, optional adaptation field (stuffing up to
  // 188 bytes, flags), payload.
  void packet(int pid, bool start, const Bytes& payload, int flags = 0, int scrambling = 0,
              bool error = false) {
    Bytes p = {TS_SYNC_BYTE, static_cast<std::uint8_t>((error ? 0x80 : 0) | (start ? 0x40 : 0) | (pid >> 8)),
               static_cast<std::uint8_t>(pid), 0};
    const int room = TS_PACKET_BYTES - 4;
    const int n = static_cast<int>(payload.size());
    const bool adaptation = n < room || flags != 0;
    int counter = cc[pid];
    cc[pid] = (counter + 1) & 15;
    p[3] = static_cast<std::uint8_t>(scrambling << 6 | (adaptation ? 0x30 : 0x10) | counter);
    if (adaptation) {
      const int length = room - n - 1;  // adaptation_field_length
      p.push_back(static_cast<std::uint8_t>(length));
      if (length > 0) {
        p.push_back(static_cast<std::uint8_t>(flags));
        for (int i = 1; i < length; ++i) p.push_back(0xFF);
      }
    }
    append(p, payload);
    if (packet_size == TS_M2TS_PACKET_BYTES) p.insert(p.begin(), {0x00, 0x12, 0x34, 0x56});
    if (packet_size == TS_PARITY_PACKET_BYTES) p.insert(p.end(), 16, 0xA5);
    append(out, p);
  }

  // A PES packet of `id` with `payload`, cut into transport packets (the
  // last one stuffed); `drop` leaves out the transport packet of that index.
  // `bounded`: PES_packet_length set (else 0, unbounded, as for video).
  void pes(int pid, int id, const Bytes& payload, std::int64_t pts = -1, bool bounded = false, int drop = -1) {
    Bytes header = {0x00, 0x00, 0x01, static_cast<std::uint8_t>(id), 0, 0, 0x80,
                    static_cast<std::uint8_t>(pts >= 0 ? 0x80 : 0), static_cast<std::uint8_t>(pts >= 0 ? 5 : 0)};
    if (pts >= 0) append(header, pts_bytes(2, pts));
    if (bounded) {
      const std::size_t length = header.size() - 6 + payload.size();
      header[4] = static_cast<std::uint8_t>(length >> 8);
      header[5] = static_cast<std::uint8_t>(length);
    }
    Bytes all = header;
    append(all, payload);
    std::size_t at = 0;
    for (int index = 0; at < all.size(); ++index) {
      const std::size_t n = std::min<std::size_t>(TS_PACKET_BYTES - 4, all.size() - at);
      Bytes chunk(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
      if (index == drop)
        cc[pid] = (cc[pid] + 1) & 15;  // lost on the way
      else
        packet(pid, at == 0, chunk);
      at += n;
    }
  }

  // A PSI section in one packet (pointer_field 0), with its CRC (or a wrong
  // one).
  void section(int pid, Bytes body, bool good_crc = true) {
    // section_length counts from after the length field to the CRC's end.
    const std::size_t length = body.size() - 3 + 4;
    body[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    body[2] = static_cast<std::uint8_t>(length);
    std::uint32_t crc = mpeg_crc32(body.data(), static_cast<long>(body.size()));
    if (!good_crc) crc ^= 0x10;
    for (int s = 24; s >= 0; s -= 8) body.push_back(static_cast<std::uint8_t>(crc >> s));
    Bytes payload = {0x00};
    append(payload, body);
    payload.resize(TS_PACKET_BYTES - 4, 0xFF);
    packet(pid, true, payload);
  }

  // PAT: (program_number, PMT PID) pairs.
  void pat(const std::vector<std::pair<int, int>>& programs, int version = 0, bool good_crc = true) {
    Bytes b = {0x00, 0, 0, 0x00, 0x01, static_cast<std::uint8_t>(0xC1 | version << 1), 0, 0};
    for (auto [number, pid] : programs)
      append(b, {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
                 static_cast<std::uint8_t>(0xE0 | pid >> 8), static_cast<std::uint8_t>(pid)});
    section(TS_PID_PAT, b, good_crc);
  }

  struct Entry {
    int type;
    int pid;
    Bytes descriptors;
  };
  // PMT of programme `number` on `pid`.
  void pmt(int pid, int number, const std::vector<Entry>& streams, int version = 0, bool good_crc = true) {
    Bytes b = {0x02, 0, 0, static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
               static_cast<std::uint8_t>(0xC1 | version << 1), 0, 0, 0xE1, 0x00, 0xF0, 0x00};
    for (const Entry& e : streams) {
      append(b, {static_cast<std::uint8_t>(e.type), static_cast<std::uint8_t>(0xE0 | e.pid >> 8),
                 static_cast<std::uint8_t>(e.pid), static_cast<std::uint8_t>(0xF0 | e.descriptors.size() >> 8),
                 static_cast<std::uint8_t>(e.descriptors.size())});
      append(b, e.descriptors);
    }
    section(pid, b, good_crc);
  }
};
