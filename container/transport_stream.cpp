// The transport stream demultiplexer (see container/transport_stream.h).
#include "container/transport_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "container/demux_record.h"

namespace {

constexpr int TS_HEADER_BYTES = 4;
constexpr int TS_BODY_BYTES = TS_PACKET_BYTES;  // from the sync byte on
constexpr int TABLE_ID_PAT = 0x00;
constexpr int TABLE_ID_PMT = 0x02;
// A PAT or PMT section is at most 1024 bytes (ISO/IEC 13818-1 2.4.4.3/8).
constexpr int MAX_SECTION_BYTES = 1024;
constexpr int PES_FIXED_HEADER = 6;   // prefix, stream_id, PES_packet_length
constexpr int PES_MPEG2_HEADER = 9;   // + flags, flags, PES_header_data_length
constexpr int AC3_SYNC_WORD = 0x0B77;
// Blu-ray LPCM (stream type 0x80): a 4-byte header in front of each PES
// payload: audio_data_payload_size, channel_assignment and sampling
// frequency, bits_per_sample.
constexpr int BD_LPCM_HEADER_BYTES = 4;

// Makes at least `count` bytes (at most the buffer) available at
// d.buffer[d.next..d.end); false when fewer are left. The buffer's first
// byte stays at file offset d.buffer_file_offset, as demux.cpp keeps it.
bool demux_ensure(Demuxer& d, int count) {
  if (d.end - d.next >= count) return true;
  if (count > d.buffer_size) return false;
  // Keep what is left at the buffer's start and read on behind it.
  const int left = d.end - d.next;
  if (left > 0 && d.next > 0) std::memmove(d.buffer, d.buffer + d.next, static_cast<std::size_t>(left));
  d.buffer_file_offset += d.next;
  d.next = 0;
  d.end = left;
  while (d.end < count && !d.at_end) {
    const long got = source_read(d.source, d.buffer + d.end, d.buffer_size - d.end);
    if (got <= 0) {
      d.at_end = 1;
      break;
    }
    d.end += static_cast<int>(got);
  }
  return d.end >= count;
}

// The file offset of d.buffer[d.next].
std::int64_t demux_tell(const Demuxer& d) { return d.buffer_file_offset + d.next; }

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();

std::int64_t time_stamp(const std::uint8_t* b) {
  return (static_cast<std::int64_t>((b[0] >> 1) & 7) << 30) | (std::int64_t{b[1]} << 22) |
         (std::int64_t{b[2] >> 1} << 15) | (std::int64_t{b[3]} << 7) | (b[4] >> 1);
}

bool is_video_type(int type) { return type == TS_TYPE_MPEG1_VIDEO || type == TS_TYPE_MPEG2_VIDEO; }

TsPid* find_pid(TransportState& t, int pid) {
  for (TsPid& p : t.pids)
    if (p.pid == pid) return &p;
  return nullptr;
}

TsPid& follow_pid(TransportState& t, int pid) {
  if (TsPid* p = find_pid(t, pid)) return *p;
  t.pids.push_back(TsPid{});
  t.pids.back().pid = pid;
  return t.pids.back();
}

void lose(TsPid& p) {
  p.lost = true;
  p.bytes.clear();
  p.expected = 0;
}

const TsStream* sound_stream(const TransportState& t, int pid) {
  for (const TsStream& s : t.now.sounds)
    if (s.pid == pid) return &s;
  return nullptr;
}

// The sound coding of a programme map entry: its stream type, for private
// PES data its descriptors.
int stream_coding(int type, const std::uint8_t* descriptors, int length) {
  switch (type) {
    case TS_TYPE_MPEG1_AUDIO:
    case TS_TYPE_MPEG2_AUDIO: return SOUND_MPEG_AUDIO;
    case TS_TYPE_AC3: return SOUND_AC3;
    case TS_TYPE_LPCM:
    case TS_TYPE_LPCM_ALT: return SOUND_LPCM;
    case TS_TYPE_DTS:
    case 0x85:
    case 0x86: return SOUND_DTS;
    default: break;
  }
  if (type != TS_TYPE_PRIVATE_PES) return SOUND_NONE;
  for (int at = 0; at + 2 <= length;) {
    const int tag = descriptors[at];
    const int size = descriptors[at + 1];
    if (at + 2 + size > length) break;
    const std::uint8_t* body = descriptors + at + 2;
    if (tag == TS_DESCRIPTOR_AC3) return SOUND_AC3;
    if (tag == TS_DESCRIPTOR_DTS) return SOUND_DTS;
    if (tag == TS_DESCRIPTOR_REGISTRATION && size >= 4) {
      if (std::memcmp(body, "AC-3", 4) == 0) return SOUND_AC3;
      if (std::memcmp(body, "DTS", 3) == 0) return SOUND_DTS;
    }
    at += 2 + size;
  }
  return SOUND_NONE;
}

// Follows the PIDs the tables in force name (and forgets the others).
void follow_tables(TransportState& t) {
  t.pids.clear();
  follow_pid(t, TS_PID_PAT);
  for (const TsProgram& p : t.now.programs) follow_pid(t, p.pmt_pid);
  if (t.now.video_pid != TS_PID_NULL) follow_pid(t, t.now.video_pid);
  for (const TsStream& s : t.now.sounds) follow_pid(t, s.pid);
}

void publish_sounds(Demuxer& d) {
  d.sounds.clear();
  const std::vector<TsStream>& sounds = d.ts->now.sounds;
  for (std::size_t i = 0; i < sounds.size(); ++i)
    d.sounds.push_back({sounds[i].coding, static_cast<int>(i), sounds[i].pid, -1});
}

// The tables changed in the packet being handled: noted as an epoch when
// the file has not been read this far before.
void tables_changed(Demuxer& d) {
  TransportState& t = *d.ts;
  publish_sounds(d);
  if (t.epochs.empty() || t.epochs.back().file_offset < t.packet_offset)
    t.epochs.push_back({t.packet_offset, t.now});
  else if (t.epochs.back().file_offset == t.packet_offset)
    t.epochs.back().tables = t.now;
  t.next_epoch = t.epochs.size();
}

// Puts tables noted before back in force (reading again where the file was
// read before).
void apply_epoch(Demuxer& d, const TsTables& tables) {
  TransportState& t = *d.ts;
  if (tables.video_pid != t.now.video_pid) {
    t.video_lost = true;
    t.header_need = 0;
    t.es_next = t.es_end = 0;
  }
  t.now = tables;
  publish_sounds(d);
  for (const TsProgram& p : t.now.programs) follow_pid(t, p.pmt_pid);
  if (t.now.video_pid != TS_PID_NULL) follow_pid(t, t.now.video_pid);
  for (const TsStream& s : t.now.sounds) follow_pid(t, s.pid);
}

// Chooses the programme: the first of the association table whose map names
// a video stream, else the first with sound.
void choose_program(Demuxer& d) {
  TransportState& t = *d.ts;
  const TsProgram* chosen = nullptr;
  for (const TsProgram& p : t.now.programs)
    if (p.version >= 0 && std::any_of(p.streams.begin(), p.streams.end(), [](const TsStream& s) { return s.video; })) {
      chosen = &p;
      break;
    }
  if (chosen == nullptr)
    for (const TsProgram& p : t.now.programs)
      if (p.version >= 0 && std::any_of(p.streams.begin(), p.streams.end(), [](const TsStream& s) {
            return s.coding != SOUND_NONE || s.undetermined;
          })) {
        chosen = &p;
        break;
      }
  if (chosen == nullptr) {
    tables_changed(d);
    return;
  }
  int video_pid = TS_PID_NULL;
  // A stream of private data already told by its stream id stays as it was.
  const std::vector<TsStream> old_sounds = t.now.sounds;
  const int old_video = t.now.video_pid;
  t.now.sounds.clear();
  t.now.undetermined.clear();
  for (TsStream s : chosen->streams) {
    if (s.undetermined) {
      if (s.pid == old_video) {
        s.video = true;
        s.type = t.now.video_type;
      }
      for (const TsStream& o : old_sounds)
        if (o.pid == s.pid) s.coding = o.coding;
    }
    if (s.undetermined && !s.video && s.coding == SOUND_NONE) {
      t.now.undetermined.push_back(s.pid);
    } else if (s.video && video_pid == TS_PID_NULL) {
      video_pid = s.pid;
      t.now.video_type = s.type;
    } else if (s.coding != SOUND_NONE) {
      t.now.sounds.push_back(s);
    }
  }
  if (video_pid != t.now.video_pid) {
    t.now.video_pid = video_pid;
    t.video_lost = true;
    t.header_need = 0;
    t.es_next = t.es_end = 0;
  }
  if (video_pid != TS_PID_NULL) follow_pid(t, video_pid);
  for (const TsStream& s : t.now.sounds) follow_pid(t, s.pid);
  tables_changed(d);
}

// ISO/IEC 13818-1 2.4.4.3: the programme association section.
void parse_pat(Demuxer& d, const std::uint8_t* b, int length) {
  TransportState& t = *d.ts;
  const int version = (b[5] >> 1) & 31;
  const int section = b[6];
  if (section == 0 && version == t.now.pat_version && !t.now.programs.empty()) return;
  std::vector<TsProgram> programs;
  if (section > 0) programs = t.now.programs;  // a further section adds to the first
  for (int at = 8; at + 4 <= length - 4; at += 4) {
    const int number = b[at] << 8 | b[at + 1];
    const int pid = (b[at + 2] & 0x1F) << 8 | b[at + 3];
    if (number == 0 || static_cast<int>(programs.size()) >= TS_MAX_PROGRAMS) continue;  // network PID
    TsProgram p;
    p.number = number;
    p.pmt_pid = pid;
    // A map already received for the same programme on the same PID stays.
    for (const TsProgram& old : t.now.programs)
      if (old.number == number && old.pmt_pid == pid) p = old;
    programs.push_back(p);
  }
  t.now.pat_version = version;
  t.now.programs = programs;
  for (const TsProgram& p : t.now.programs) follow_pid(t, p.pmt_pid);
  choose_program(d);
}

// ISO/IEC 13818-1 2.4.4.8: the programme map section.
void parse_pmt(Demuxer& d, int pid, const std::uint8_t* b, int length) {
  TransportState& t = *d.ts;
  const int number = b[3] << 8 | b[4];
  const int version = (b[5] >> 1) & 31;
  TsProgram* program = nullptr;
  for (TsProgram& p : t.now.programs)
    if (p.pmt_pid == pid && p.number == number) program = &p;
  if (program == nullptr) {
    // A map without an association table (the table lost or missing): it
    // stands for its programme.
    if (t.now.pat_version >= 0 || static_cast<int>(t.now.programs.size()) >= TS_MAX_PROGRAMS) return;
    t.now.programs.push_back(TsProgram{});
    program = &t.now.programs.back();
    program->number = number;
    program->pmt_pid = pid;
  }
  if (program->version == version) return;
  if (length < 16) return;
  program->pcr_pid = (b[8] & 0x1F) << 8 | b[9];
  const int info = (b[10] & 0x0F) << 8 | b[11];
  std::vector<TsStream> streams;
  for (int at = 12 + info; at + 5 <= length - 4 && static_cast<int>(streams.size()) < TS_MAX_STREAMS;) {
    TsStream s;
    s.type = b[at];
    s.pid = (b[at + 1] & 0x1F) << 8 | b[at + 2];
    const int es_info = (b[at + 3] & 0x0F) << 8 | b[at + 4];
    const int described = std::min(es_info, length - 4 - (at + 5));
    s.video = is_video_type(s.type);
    s.coding = s.video ? SOUND_NONE : stream_coding(s.type, b + at + 5, std::max(described, 0));
    s.undetermined = s.type == TS_TYPE_PRIVATE_PES && s.coding == SOUND_NONE;
    streams.push_back(s);
    at += 5 + es_info;
  }
  program->streams = streams;
  program->version = version;
  t.now.map_seen = true;
  choose_program(d);
}

// One complete section on a PSI PID.
void parse_section(Demuxer& d, int pid, const std::uint8_t* b, int length) {
  if (length < 12 || (b[1] & 0x80) == 0) return;  // too short for a table, or no syntax
  if (mpeg_crc32(b, length) != 0) {
    ++d.damage;
    return;
  }
  if ((b[5] & 1) == 0) return;  // current_next_indicator: not yet in force
  if (d.ts->replaying) return;  // what it says is in the epochs already
  if (pid == TS_PID_PAT && b[0] == TABLE_ID_PAT) parse_pat(d, b, length);
  else if (b[0] == TABLE_ID_PMT) parse_pmt(d, pid, b, length);
}

// Parses the complete sections at the front of `bytes` and takes them off;
// false when the bytes cannot be a section (the PID is then lost).
bool take_sections(Demuxer& d, int pid, std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  bool ok = true;
  while (bytes.size() - at >= 3) {
    if (bytes[at] == 0xFF) {  // stuffing up to the end of the packet
      at = bytes.size();
      break;
    }
    const int length = 3 + ((bytes[at + 1] & 0x0F) << 8 | bytes[at + 2]);
    if (length > MAX_SECTION_BYTES + 3) {
      ++d.damage;
      ok = false;
      break;
    }
    if (bytes.size() - at < static_cast<std::size_t>(length)) break;
    parse_section(d, pid, bytes.data() + at, length);
    at += static_cast<std::size_t>(length);
  }
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(at));
  return ok;
}

// A PSI PID's payload: sections collected across packets (2.4.4.1, the
// pointer_field of a packet that starts one).
void psi_payload(Demuxer& d, int pid, bool start, const std::uint8_t* data, int size) {
  TransportState& t = *d.ts;
  // The tables may make the PID table grow: the bytes are worked on apart.
  std::vector<std::uint8_t> bytes;
  TsPid* p = find_pid(t, pid);
  const bool lost = p->lost;
  bytes.swap(p->bytes);
  if (start) {
    if (size < 1 || data[0] > size - 1) {
      ++d.damage;
      lose(*p);
      return;
    }
    const int pointer = data[0];
    if (!lost && !bytes.empty()) {
      bytes.insert(bytes.end(), data + 1, data + 1 + pointer);
      take_sections(d, pid, bytes);
    }
    bytes.assign(data + 1 + pointer, data + size);
  } else {
    if (lost) return;
    if (bytes.size() + static_cast<std::size_t>(size) > 2 * MAX_SECTION_BYTES) {
      ++d.damage;
      lose(*p);
      return;
    }
    bytes.insert(bytes.end(), data, data + size);
  }
  const bool ok = take_sections(d, pid, bytes);
  p = find_pid(t, pid);
  if (!ok) {
    lose(*p);
    return;
  }
  p->bytes.swap(bytes);
  p->lost = false;
}

bool is_psi_pid(const TransportState& t, int pid) {
  if (pid == TS_PID_PAT) return true;
  for (const TsProgram& p : t.now.programs)
    if (p.pmt_pid == pid) return true;
  return false;
}

// The PES header of a complete packet: payload offset, time stamps; -1 when
// it does not parse.
int parse_pes_header(const std::uint8_t* b, long size, std::int64_t& pts, std::int64_t& dts) {
  pts = dts = NO_TIME_STAMP;
  if (size < PES_FIXED_HEADER || b[0] != 0 || b[1] != 0 || b[2] != 1) return -1;
  const int id = b[3];
  if (id == STREAM_ID_PADDING || id == STREAM_ID_PRIVATE_2 || id == STREAM_ID_PROGRAM_MAP) return PES_FIXED_HEADER;
  if (size < PES_MPEG2_HEADER || (b[6] >> 6) != 2) return -1;
  const int header = PES_MPEG2_HEADER + b[8];
  if (header > size) return -1;
  const int flags = b[7] >> 6;
  if (flags >= 2 && b[8] >= 5) pts = time_stamp(b + 9);
  if (flags == 3 && b[8] >= 10) dts = time_stamp(b + 14);
  return header;
}

// Hands a finished PES packet of PID `p` out through t.ready: true when
// `out` holds a packet.
bool finish_pes(Demuxer& d, TsPid& p, DemuxPacket& out) {
  TransportState& t = *d.ts;
  if (p.lost || p.bytes.empty()) {
    p.bytes.clear();
    return false;
  }
  if (p.expected > 0 && static_cast<long>(p.bytes.size()) > p.expected) p.bytes.resize(static_cast<std::size_t>(p.expected));
  t.ready.swap(p.bytes);
  p.bytes.clear();
  p.expected = 0;
  std::int64_t pts, dts;
  const int header = parse_pes_header(t.ready.data(), static_cast<long>(t.ready.size()), pts, dts);
  if (header < 0 || t.ready[3] < STREAM_ID_PROGRAM_MAP) {  // no PES header, or no stream id
    ++d.damage;
    return false;
  }
  out = DemuxPacket{};
  out.stream_id = t.ready[3];
  out.pts = pts;
  out.dts = dts;
  out.file_offset = p.file_offset;
  out.data = t.ready.data() + header;
  out.size = static_cast<int>(t.ready.size()) - header;
  if (p.pid == t.now.video_pid) {
    if (out.stream_id >= STREAM_ID_VIDEO_FIRST && out.stream_id <= STREAM_ID_VIDEO_LAST && d.video_id == 0)
      d.video_id = out.stream_id;
    return true;
  }
  if (const TsStream* s = sound_stream(t, p.pid)) {
    out.coding = s->coding;
    out.number = static_cast<int>(s - t.now.sounds.data());
    if (s->coding == SOUND_LPCM) {
      // Blu-ray LPCM: 16-bit samples are read; other depths are passed over.
      static constexpr int RATES[16] = {0, 48000, 0, 0, 96000, 192000};
      static constexpr int CHANNELS[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8};
      if (out.size < BD_LPCM_HEADER_BYTES) return false;
      const std::uint8_t* h = out.data;
      out.lpcm_rate = RATES[h[2] & 15];
      out.lpcm_channels = CHANNELS[h[2] >> 4];
      out.lpcm_bits = (h[3] >> 6) == 1 ? 16 : 0;
      out.data += BD_LPCM_HEADER_BYTES;
      out.size -= BD_LPCM_HEADER_BYTES;
      // Odd channel counts are stored padded to an even number.
      if (out.lpcm_bits == 0 || out.lpcm_rate == 0 || out.lpcm_channels == 0 || (out.lpcm_channels & 1 && out.lpcm_channels > 1))
        out.coding = SOUND_NONE;
    }
  }
  return true;
}

// Without a programme map, or for a stream the map leaves undetermined: a
// PID whose PES packets carry a video or MPEG audio stream id (or AC-3 in
// private stream 1) is taken as it shows itself.
void adopt_by_stream_id(Demuxer& d, int pid, const std::uint8_t* data, int size) {
  TransportState& t = *d.ts;
  auto& open = t.now.undetermined;
  const auto listed = std::find(open.begin(), open.end(), pid);
  if (t.replaying || (t.now.map_seen && listed == open.end())) return;
  if (size < PES_MPEG2_HEADER || data[0] != 0 || data[1] != 0 || data[2] != 1) return;
  if (find_pid(t, pid) != nullptr) return;
  // The stream is decided now, whatever it shows (the tables change: noted).
  if (listed != open.end()) open.erase(listed);
  const int id = data[3];
  int coding = SOUND_NONE;
  if (id >= STREAM_ID_AUDIO_FIRST && id <= STREAM_ID_AUDIO_LAST) coding = SOUND_MPEG_AUDIO;
  const int header = PES_MPEG2_HEADER + data[8];
  if (id == STREAM_ID_PRIVATE_1 && header + 2 <= size && (data[header] << 8 | data[header + 1]) == AC3_SYNC_WORD)
    coding = SOUND_AC3;
  if (id >= STREAM_ID_VIDEO_FIRST && id <= STREAM_ID_VIDEO_LAST && t.now.video_pid == TS_PID_NULL) {
    t.now.video_pid = pid;
    t.now.video_type = TS_TYPE_MPEG1_VIDEO;
    t.video_lost = true;
    follow_pid(t, pid);
  } else if (coding != SOUND_NONE && static_cast<int>(t.now.sounds.size()) < TS_MAX_STREAMS) {
    TsStream s;
    s.pid = pid;
    s.coding = coding;
    s.type = coding == SOUND_AC3 ? TS_TYPE_AC3 : TS_TYPE_MPEG1_AUDIO;
    t.now.sounds.push_back(s);
    follow_pid(t, pid);
  } else if (listed == open.end()) {
    return;  // nothing changed
  }
  tables_changed(d);
}

// Adds payload bytes to a PES packet being reassembled; true when `out`
// holds a finished one.
bool pes_payload(Demuxer& d, TsPid& p, bool start, std::int64_t at, const std::uint8_t* data, int size,
                 DemuxPacket& out) {
  bool done = false;
  if (start) {
    done = finish_pes(d, p, out);
    p.bytes.assign(data, data + size);
    p.file_offset = at;
    p.lost = false;
    p.expected = 0;
  } else {
    if (p.lost) return done;
    const std::size_t room = TS_MAX_PES_BYTES - std::min<std::size_t>(p.bytes.size(), TS_MAX_PES_BYTES);
    p.bytes.insert(p.bytes.end(), data, data + std::min<std::size_t>(room, static_cast<std::size_t>(size)));
  }
  if (p.expected == 0 && p.bytes.size() >= PES_FIXED_HEADER) {
    const long length = p.bytes[4] << 8 | p.bytes[5];
    p.expected = length > 0 ? PES_FIXED_HEADER + length : -1;
  }
  // A bounded packet is finished as soon as it is whole (unless one was
  // just handed out: it waits for the next call then).
  if (!done && p.expected > 0 && static_cast<long>(p.bytes.size()) >= p.expected) {
    done = finish_pes(d, p, out);
    p.lost = true;
  }
  return done;
}

enum PacketResult { PACKET_NONE, PACKET_PES, PACKET_VIDEO };

// The video PID's payload for the video reader: the PES header is taken
// off, the elementary stream bytes go to t.es.
PacketResult video_payload(Demuxer& d, bool start, std::int64_t at, const std::uint8_t* data, int size) {
  TransportState& t = *d.ts;
  if (start) {
    t.video_lost = false;
    t.header_have = 0;
    t.header_need = PES_MPEG2_HEADER;
    t.video_file_offset = at;
  } else if (t.video_lost) {
    return PACKET_NONE;
  }
  int i = 0;
  while (t.header_need > 0 && i < size) {
    t.header[t.header_have++] = data[i++];
    if (t.header_have == PES_FIXED_HEADER &&
        (t.header[0] != 0 || t.header[1] != 0 || t.header[2] != 1)) {
      ++d.damage;
      t.video_lost = true;
      t.header_need = 0;
      return PACKET_NONE;
    }
    if (t.header_have == PES_MPEG2_HEADER) {
      if ((t.header[6] >> 6) != 2) {
        ++d.damage;
        t.video_lost = true;
        t.header_need = 0;
        return PACKET_NONE;
      }
      t.header_need = PES_MPEG2_HEADER + t.header[8];
    }
    if (t.header_have == t.header_need) {
      t.header_need = 0;
      const long length = t.header[4] << 8 | t.header[5];
      t.video_left = length > 0 ? length - 3 - t.header[8] : -1;
      const int id = t.header[3];
      if (id >= STREAM_ID_VIDEO_FIRST && id <= STREAM_ID_VIDEO_LAST && d.video_id == 0) d.video_id = id;
      if (d.first_video_pts == NO_TIME_STAMP) {
        std::int64_t pts, dts;
        if (parse_pes_header(t.header, t.header_have, pts, dts) > 0) d.first_video_pts = pts;
      }
      // The packet's first byte of the video stream: a resumable position.
      if (d.spans.empty() || d.video_position >= d.video_seen)
        if (d.spans.empty() || d.spans.back().stream_offset < d.video_position)
          d.spans.push_back({d.video_position, t.video_file_offset});
    }
  }
  if (t.header_need > 0 || i >= size) return PACKET_NONE;
  int n = size - i;
  if (t.video_left >= 0) {
    n = static_cast<int>(std::min<long>(n, t.video_left));
    t.video_left -= n;
  }
  if (n <= 0) return PACKET_NONE;
  std::memcpy(t.es, data + i, static_cast<std::size_t>(n));
  t.es_next = 0;
  t.es_end = n;
  return PACKET_VIDEO;
}

// Reads the next transport packet (from its sync byte, 188 bytes) into
// `packet`; `at` = the file offset of its first byte. False at the end.
bool read_packet(Demuxer& d, std::uint8_t* packet, std::int64_t& at) {
  TransportState& t = *d.ts;
  const int n = t.packet_size;
  const int so = t.sync_offset;
  for (;;) {
    if (!demux_ensure(d, n)) return false;
    if (d.buffer[d.next + so] == TS_SYNC_BYTE) {
      at = demux_tell(d);
      std::memcpy(packet, d.buffer + d.next + so, TS_BODY_BYTES);
      d.next += n;
      return true;
    }
    // Sync lost: packets may be lost too. The next sync byte that has
    // another one a packet further on (or ends the input) is taken.
    ++d.damage;
    for (TsPid& p : t.pids) lose(p);
    t.video_lost = true;
    t.header_need = 0;
    for (bool found = false; !found;) {
      ++d.next;
      if (!demux_ensure(d, n)) return false;
      if (d.buffer[d.next + so] != TS_SYNC_BYTE) continue;
      found = demux_ensure(d, 2 * n) ? d.buffer[d.next + so + n] == TS_SYNC_BYTE : true;
    }
  }
}

// Reads and handles transport packets until one gives something: a finished
// PES packet (in `out`, when `whole` asks for them or the hook wants it) or
// video bytes in t.es (when `whole` is false). PACKET_NONE at the end.
PacketResult next_result(Demuxer& d, bool whole, DemuxPacket& out) {
  TransportState& t = *d.ts;
  std::uint8_t b[TS_BODY_BYTES];
  std::int64_t at = 0;
  for (;;) {
    if (!whole && d.file_limit > 0 && demux_tell(d) > d.file_limit) return PACKET_NONE;
    if (!read_packet(d, b, at)) return PACKET_NONE;
    t.packet_offset = at;
    // Where the file was read before, the tables noted then come into force
    // again at the packets they came in (a table's packet carries no stream
    // data; a stream taken by its stream id is taken with its packet's);
    // beyond, the packets' tables are parsed and noted.
    t.replaying = at <= t.furthest;
    if (!t.replaying) t.furthest = at;
    while (t.next_epoch < t.epochs.size() && t.epochs[t.next_epoch].file_offset <= at)
      apply_epoch(d, t.epochs[t.next_epoch++].tables);
    const bool error = (b[1] & 0x80) != 0;
    const bool start = (b[1] & 0x40) != 0;
    const int pid = (b[1] & 0x1F) << 8 | b[2];
    const int scrambling = b[3] >> 6;
    const int control = (b[3] >> 4) & 3;
    const int cc = b[3] & 15;
    if (pid == TS_PID_NULL) continue;
    TsPid* p = find_pid(t, pid);
    if (error) {  // transport_error_indicator: the packet is damaged
      ++d.damage;
      if (p != nullptr) lose(*p);
      if (pid == t.now.video_pid) t.video_lost = true, t.header_need = 0;
      continue;
    }
    int pos = TS_HEADER_BYTES;
    bool discontinuity = false;
    if (control & 2) {  // adaptation field (2.4.3.4)
      const int length = b[4];
      pos = 5 + length;
      if (pos > TS_BODY_BYTES) {
        ++d.damage;
        if (p != nullptr) lose(*p);
        continue;
      }
      if (length > 0) {
        discontinuity = (b[5] & 0x80) != 0;
        if ((b[5] & 0x10) && length >= 7)
          t.pcr = static_cast<std::int64_t>(b[6]) << 25 | b[7] << 17 | b[8] << 9 | b[9] << 1 | b[10] >> 7;
      }
    }
    if ((control & 1) == 0 || pos >= TS_BODY_BYTES) continue;  // no payload
    const std::uint8_t* data = b + pos;
    const int size = TS_BODY_BYTES - pos;
    if (p == nullptr) {
      if (!start) continue;
      // Without an association table a programme map is known by its
      // table_id.
      if (t.now.pat_version < 0 && size >= 2 && data[0] + 1 < size && data[1 + data[0]] == TABLE_ID_PMT) {
        follow_pid(t, pid).lost = false;
        psi_payload(d, pid, start, data, size);
        continue;
      }
      adopt_by_stream_id(d, pid, data, size);
      p = find_pid(t, pid);
      if (p == nullptr) continue;
    }
    // Scrambled video (transport_scrambling_control) ends the video stream
    // here: the reader stays on the packet until it is moved elsewhere.
    if (scrambling != 0 && pid == t.now.video_pid && !whole) {
      d.scrambled = 1;
      d.next -= t.packet_size;
      return PACKET_NONE;
    }
    // Continuity (2.4.3.3): a repeated counter on an identical packet is a
    // duplicate, any other jump a loss, unless the discontinuity indicator
    // allows it.
    const std::uint32_t sum = mpeg_crc32(b, TS_BODY_BYTES);
    if (p->last_cc >= 0 && !discontinuity) {
      if (cc == p->last_cc && sum == p->last_sum) continue;
      if (cc != ((p->last_cc + 1) & 15)) {
        ++d.damage;
        lose(*p);
        if (pid == t.now.video_pid) t.video_lost = true, t.header_need = 0;
      }
    }
    p->last_cc = cc;
    p->last_sum = sum;
    if (scrambling != 0) {
      if (pid == t.now.video_pid) d.scrambled = 1;
      lose(*p);
      continue;
    }
    if (is_psi_pid(t, pid)) {
      psi_payload(d, pid, start, data, size);
      continue;
    }
    if (pid == t.now.video_pid && !whole) {
      if (video_payload(d, start, at, data, size) == PACKET_VIDEO) return PACKET_VIDEO;
      continue;
    }
    const bool wanted = whole || (d.packet_hook != nullptr && sound_stream(t, pid) != nullptr);
    if (!wanted) continue;
    if (pes_payload(d, *p, start, at, data, size, out)) return PACKET_PES;
  }
}

}  // namespace

std::uint32_t mpeg_crc32(const std::uint8_t* bytes, long size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (long i = 0; i < size; ++i) crc = (crc << 8) ^ CRC_TABLE[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

bool ts_detect(const std::uint8_t* bytes, long size, int& packet_size, long& first) {
  for (int n : {TS_PACKET_BYTES, TS_M2TS_PACKET_BYTES, TS_PARITY_PACKET_BYTES}) {
    const int so = n == TS_M2TS_PACKET_BYTES ? 4 : 0;
    // The first packet may start anywhere in the first packet's length.
    for (long start = 0; start < n && start + so < size; ++start) {
      int syncs = 0;
      long at = start + so;
      while (at < size && bytes[at] == TS_SYNC_BYTE && syncs < TS_DETECT_SYNCS) {
        ++syncs;
        at += n;
      }
      // Enough sync bytes, or all the input holds (a short file).
      if (syncs >= TS_DETECT_SYNCS || (syncs >= TS_MIN_SYNCS && at >= size)) {
        packet_size = n;
        first = start;
        return true;
      }
    }
  }
  return false;
}

void ts_reset_position(Demuxer& d, std::int64_t offset) {
  TransportState& t = *d.ts;
  // The tables in force before the packet at `offset`.
  t.now = TsTables{};
  t.next_epoch = 0;
  for (const TsEpoch& e : t.epochs)
    if (e.file_offset < offset) {
      t.now = e.tables;
      ++t.next_epoch;
    }
  publish_sounds(d);
  follow_tables(t);
  t.ready.clear();
  t.flush_index = 0;
  t.header_need = 0;
  t.header_have = 0;
  t.es_next = t.es_end = 0;
  t.video_lost = true;
}

int ts_next_packet(Demuxer& d, DemuxPacket& packet) {
  TransportState& t = *d.ts;
  if (next_result(d, true, packet) == PACKET_PES) return 1;
  // The end: the packets still in progress, one a call.
  while (t.flush_index < static_cast<int>(t.pids.size())) {
    TsPid& p = t.pids[static_cast<std::size_t>(t.flush_index++)];
    if (is_psi_pid(t, p.pid)) continue;
    if (finish_pes(d, p, packet)) return 1;
  }
  return 0;
}

long ts_read_video(Demuxer& d, std::uint8_t* dst, long count) {
  TransportState& t = *d.ts;
  long got = 0;
  while (got < count) {
    if (t.es_next < t.es_end) {
      const long k = std::min<long>(count - got, t.es_end - t.es_next);
      if (dst != nullptr) std::memcpy(dst + got, t.es + t.es_next, static_cast<std::size_t>(k));
      t.es_next += static_cast<int>(k);
      got += k;
      d.video_position += k;
      if (d.video_position > d.video_seen) d.video_seen = d.video_position;
      continue;
    }
    DemuxPacket p;
    const PacketResult r = next_result(d, false, p);
    if (r == PACKET_NONE) break;
    if (r == PACKET_PES && d.packet_hook != nullptr) d.packet_hook(d.hook_user, p);
  }
  if (got == 0 && d.source.failed) return -1;
  return got;
}
