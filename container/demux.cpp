// Container recognition and the demultiplexer (see container/demux.h).
#include "container/demux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "container/transport_stream.h"

namespace {

constexpr int PLAIN_BUFFER_BYTES = 64 * 1024;
constexpr int MAX_PAYLOAD = 65535;  // a 16-bit packet_length
constexpr std::uint8_t SECTOR_SYNC[SECTOR_SYNC_BYTES] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// RIFF header: "RIFF", size, "CDXA", then chunks ("fmt ", "data").
constexpr int RIFF_HEADER_BYTES = 12;
constexpr int CHUNK_HEADER_BYTES = 8;
// ISO/IEC 11172-1 2.4.3.3: at most 16 stuffing bytes; more is damage, but a
// longer run of 0xFF is still read as stuffing (the length bounds it).
constexpr int PES_STUFFING_BYTE = 0xFF;
// ISO/IEC 11172-2 2.4.2.3.
constexpr std::uint32_t SEQ_HEADER_CODE = 0x000001B3;
// Raw sectors are told by the sync pattern at the start of one of the first
// sectors (the first ones of a track may be damaged).
constexpr int SYNC_LOOK_SECTORS = 8;

bool is_system_code(std::uint32_t code) { return code >= PROGRAM_END_CODE && code <= 0x1FF; }

// Stream ids whose packets carry no header fields after packet_length
// (ISO/IEC 11172-1 2.4.3.3; ISO/IEC 13818-1 Table 2-22 and 2.4.3.7).
bool has_no_pes_header(int id) {
  switch (id) {
    case STREAM_ID_PROGRAM_MAP:
    case STREAM_ID_PADDING:
    case STREAM_ID_PRIVATE_2:
    case 0xF0:  // ECM
    case 0xF1:  // EMM
    case 0xF2:  // DSM-CC
    case 0xF8:  // ITU-T H.222.1 type E
    case 0xFF:  // program stream directory
      return true;
    default:
      return false;
  }
}

std::int64_t time_stamp(const std::uint8_t* b) {
  return (static_cast<std::int64_t>((b[0] >> 1) & 7) << 30) | (std::int64_t{b[1]} << 22) |
         (std::int64_t{b[2] >> 1} << 15) | (std::int64_t{b[3]} << 7) | (b[4] >> 1);
}

std::uint32_t read_le32(const std::uint8_t* b) {
  return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}

// ---- the system stream's bytes: plain, or the user data of CD sectors ----

// The user data of the sector at `sector` (raw 2352 bytes): offset and size.
void sector_user_data(const std::uint8_t* sector, int& offset, int& size) {
  const int mode = sector[SECTOR_SYNC_BYTES + 3];
  const int header = SECTOR_SYNC_BYTES + SECTOR_HEADER_BYTES;
  if (mode == 1) {
    offset = header;
    size = SECTOR_FORM1_DATA;
  } else if (mode == 2) {
    offset = header + SECTOR_SUBHEADER_BYTES;
    size = (sector[header + 2] & SUBMODE_FORM2) ? SECTOR_FORM2_DATA : SECTOR_FORM1_DATA;
  } else {  // mode 0 (empty) or damaged: no user data
    offset = header;
    size = 0;
  }
}

// Whether the video reader gives up at file offset `at`: as many bytes as
// its limit read without a video packet.
bool no_video_up_to(Demuxer& d, std::int64_t at) {
  if (d.video_search_limit <= 0 || d.video_id != 0 || at - d.data_start < d.video_search_limit)
    return false;
  d.no_video = 1;
  d.at_end = 1;
  d.next = d.end = 0;
  return true;
}

// Refills the buffer; false at the end of the source (at_end set).
bool fill(Demuxer& d) {
  if (d.at_end) return false;
  if (!d.sectors) {
    if (no_video_up_to(d, d.buffer_file_offset + d.end)) return false;
    d.buffer_file_offset += d.end;
    const long got = source_read(d.source, d.buffer, d.buffer_size);
    d.next = 0;
    d.end = got > 0 ? static_cast<int>(got) : 0;
    if (got <= 0) d.at_end = 1;
    return got > 0;
  }
  // One sector at a time; sectors without user data are passed over. A cut
  // sector at the end of the file gives what it holds.
  for (;;) {
    if (no_video_up_to(d, d.sector_file_offset)) return false;
    std::uint8_t raw[SECTOR_BYTES];
    const long got = source_read(d.source, raw, SECTOR_BYTES);
    if (got <= SECTOR_SYNC_BYTES + SECTOR_HEADER_BYTES + SECTOR_SUBHEADER_BYTES) {
      d.at_end = 1;
      d.next = d.end = 0;
      return false;
    }
    int offset, size;
    sector_user_data(raw, offset, size);
    if (offset + size > got) size = static_cast<int>(got) - offset;
    const std::int64_t here = d.sector_file_offset;
    d.sector_file_offset += got;
    if (size <= 0) continue;
    std::memcpy(d.buffer, raw + offset, static_cast<std::size_t>(size));
    d.previous_data_end = d.buffer_file_offset + d.end;
    d.buffer_file_offset = here + offset;
    d.next = 0;
    d.end = size;
    return true;
  }
}

// File offset of the next byte of the system stream.
std::int64_t tell(const Demuxer& d) { return d.buffer_file_offset + d.next; }

inline int next_byte(Demuxer& d) {
  if (d.next >= d.end && !fill(d)) return -1;
  return d.buffer[d.next++];
}

// Copies (dst) or skips (dst == nullptr) up to `count` bytes; the number done.
long take(Demuxer& d, std::uint8_t* dst, long count) {
  long done = 0;
  while (done < count) {
    if (d.next >= d.end && !fill(d)) break;
    long k = std::min<long>(count - done, d.end - d.next);
    if (dst != nullptr) std::memcpy(dst + done, d.buffer + d.next, static_cast<std::size_t>(k));
    d.next += static_cast<int>(k);
    done += k;
  }
  return done;
}

// Positions the byte reader on file offset `offset` of the system stream.
int reposition(Demuxer& d, std::int64_t offset) {
  d.at_end = 0;
  d.program_ended = 0;
  d.payload_left = 0;
  if (d.ts != nullptr) ts_reset_position(d, offset);
  if (!d.sectors) {
    if (source_seek(d.source, offset) != 0) return -1;
    d.buffer_file_offset = offset;
    d.next = d.end = 0;
    return 0;
  }
  // The sector holding the offset; the user data from the offset on.
  std::int64_t index = (offset - d.data_start) / SECTOR_BYTES;
  if (index < 0) index = 0;
  d.sector_file_offset = d.data_start + index * SECTOR_BYTES;
  if (source_seek(d.source, d.sector_file_offset) != 0) return -1;
  d.next = d.end = 0;
  if (!fill(d)) return 0;
  const std::int64_t skip = offset - d.buffer_file_offset;
  if (skip > 0 && skip <= d.end) d.next = static_cast<int>(skip);
  return 0;
}

// The next system start code (0x1B9..0x1FF) at or after the reader; bytes
// before it are passed over. 0 at the end. `at` = its file offset.
std::uint32_t next_system_code(Demuxer& d, std::int64_t& at) {
  std::uint32_t window = 0xFFFFFFFF;
  for (int got = 0;;) {
    const int b = next_byte(d);
    if (b < 0) return 0;
    window = window << 8 | static_cast<std::uint32_t>(b);
    if (++got >= 4 && (window >> 8) == 1 && is_system_code(window)) {
      at = tell(d) - 4;
      // A code that straddles two sectors begins in the one before.
      if (d.sectors && at < d.buffer_file_offset)
        at = d.previous_data_end - (d.buffer_file_offset - at);
      return window;
    }
  }
}

// A packet's header fields after packet_length (`length` bytes remain in the
// packet): fills pts/dts and returns the payload size, or -1 when the header
// does not parse (the rest of the packet is then skipped).
int read_pes_header(Demuxer& d, int id, int length, DemuxPacket& p) {
  p.pts = p.dts = NO_TIME_STAMP;
  if (has_no_pes_header(id)) return length;
  int left = length;
  auto byte = [&]() -> int {
    if (left <= 0) return -1;
    --left;
    return next_byte(d);
  };
  int c = byte();
  if (c < 0) return -1;
  if ((c >> 6) == 2) {
    // ISO/IEC 13818-1 2.4.3.6: flags, flags, PES_header_data_length.
    const int flags = byte();
    const int header_length = byte();
    if (flags < 0 || header_length < 0 || header_length > left) return -1;
    std::uint8_t fields[255];
    if (take(d, fields, header_length) != header_length) return -1;
    left -= header_length;
    const int pts_dts = flags >> 6;
    if (pts_dts >= 2 && header_length >= 5) p.pts = time_stamp(fields);
    if (pts_dts == 3 && header_length >= 10) p.dts = time_stamp(fields + 5);
    return left;
  }
  // ISO/IEC 11172-1 2.4.3.3: stuffing, STD buffer fields, time stamps.
  while (c == PES_STUFFING_BYTE) c = byte();
  if (c < 0) return -1;
  if ((c >> 6) == 1) {  // '01' STD_buffer_scale, STD_buffer_size
    if (byte() < 0) return -1;
    c = byte();
    if (c < 0) return -1;
  }
  std::uint8_t stamp[10];
  stamp[0] = static_cast<std::uint8_t>(c);
  if ((c >> 4) == 2 || (c >> 4) == 3) {  // '0010' PTS, '0011' PTS and DTS
    const int more = (c >> 4) == 2 ? 4 : 9;
    if (more > left || take(d, stamp + 1, more) != more) return -1;
    left -= more;
    p.pts = time_stamp(stamp);
    if (more == 9) p.dts = time_stamp(stamp + 5);
    return left;
  }
  if (c == 0x0F) return left;  // '0000 1111': no time stamps
  return -1;
}

enum NextResult { NEXT_PACKET, NEXT_END };

// Reads up to the next packet's payload: packs and system headers are passed
// over; the packet's header is parsed and its payload left unread
// (d.payload_left bytes).
NextResult next_packet_header(Demuxer& d, DemuxPacket& p) {
  for (;;) {
    if (d.program_ended) return NEXT_END;
    std::int64_t at = 0;
    const std::uint32_t code = next_system_code(d, at);
    if (code == 0) return NEXT_END;
    if (code == PROGRAM_END_CODE) {
      d.program_ended = 1;
      return NEXT_END;
    }
    if (code == PACK_START_CODE) {
      // ISO/IEC 11172-1 2.4.3.2: '0010' SCR, mux_rate: 8 bytes. ISO/IEC
      // 13818-1 2.5.3.3: '01' SCR, SCR extension, mux_rate, 5 reserved bits,
      // pack_stuffing_length: 10 bytes and the stuffing.
      const int b = next_byte(d);
      if (b < 0) return NEXT_END;
      if ((b >> 6) == 1) {
        std::uint8_t rest[9];
        if (take(d, rest, 9) != 9) return NEXT_END;
        take(d, nullptr, rest[8] & 7);
      } else if ((b >> 4) == 2) {
        take(d, nullptr, 7);
      }
      continue;  // anything else: damaged; search on from here
    }
    const int hi = next_byte(d);
    const int lo = next_byte(d);
    if (hi < 0 || lo < 0) return NEXT_END;
    const int length = hi << 8 | lo;
    if (code == SYSTEM_HEADER_CODE) {
      take(d, nullptr, length);
      continue;
    }
    const int id = static_cast<int>(code & 0xFF);
    const int payload = read_pes_header(d, id, length, p);
    if (payload < 0) continue;  // damaged: search on from where it stopped
    p.stream_id = id;
    p.file_offset = at;
    p.size = payload;
    p.data = nullptr;
    d.payload_left = payload;
    return NEXT_PACKET;
  }
}

// Reads the current packet's payload into the scratch buffer.
void read_payload(Demuxer& d, DemuxPacket& p) {
  if (d.scratch == nullptr) d.scratch = static_cast<std::uint8_t*>(std::malloc(MAX_PAYLOAD));
  if (d.scratch == nullptr) {
    take(d, nullptr, d.payload_left);
    d.payload_left = 0;
    p.size = 0;
    p.data = nullptr;
    return;
  }
  p.size = static_cast<int>(take(d, d.scratch, d.payload_left));
  p.data = d.scratch;
  d.payload_left = 0;
}

// The length of the pack header at bytes[at] when its fields have the
// marker layout of either standard, else 0 (also when it is cut off):
// ISO/IEC 11172-1 2.4.3.2, '0010', the SCR in three parts each closed by a
// marker bit, a marker, mux_rate, a marker (12 bytes); ISO/IEC 13818-1
// 2.5.3.3, '01', the SCR with three markers, its extension and a marker,
// mux_rate and two markers, reserved bits and pack_stuffing_length (14
// bytes and the stuffing).
long pack_header_length(const std::uint8_t* bytes, long size, long at) {
  const std::uint8_t* b = bytes + at + 4;
  const long left = size - at - 4;
  if (left >= 8 && (b[0] & 0xF1) == 0x21 && (b[2] & 1) && (b[4] & 1) && (b[5] & 0x80) && (b[7] & 1))
    return 12;
  if (left >= 10 && (b[0] & 0xC4) == 0x44 && (b[2] & 4) && (b[4] & 4) && (b[5] & 1) &&
      (b[8] & 3) == 3)
    return 14 + (b[9] & 7);
  return 0;
}

// What stands at bytes[at] after a header that ends there: 1 a system start
// code (a pack, system header, packet or program end, as the system layer
// has them back to back), 0 anything else, -1 not known (the bytes end
// first; `whole`: they are all the source has, and ending there fits).
int system_code_follows(const std::uint8_t* bytes, long size, long at, bool whole) {
  if (at + 4 > size) return whole && at == size ? 1 : -1;
  if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) return 0;
  return is_system_code(0x100u | bytes[at + 3]) ? 1 : 0;
}

// A video sequence header (ISO/IEC 11172-2 2.4.2.3) at bytes[at]: sizes
// other than zero and, where the bytes reach it, the marker bit after
// bit_rate.
bool is_sequence_header(const std::uint8_t* bytes, long size, long at) {
  const std::uint8_t* b = bytes + at + 4;
  const long left = size - at - 4;
  if (left < 3) return false;
  const int horizontal = b[0] << 4 | b[1] >> 4;
  const int vertical = (b[1] & 0x0F) << 8 | b[2];
  if (horizontal == 0 || vertical == 0) return false;
  return left < 7 || (b[6] & 0x20) != 0;
}

// The kind of the system stream whose start code `code` stands at
// bytes[at]: SYSTEM, PROGRAM, or ELEMENTARY (a video start code).
int stream_kind(std::uint32_t code, const std::uint8_t* bytes, long size, long at) {
  if (code == PACK_START_CODE) {
    if (at + 4 < size && (bytes[at + 4] >> 6) == 1) return CONTAINER_PROGRAM;
    return CONTAINER_SYSTEM;
  }
  if (code == PROGRAM_END_CODE || code == SYSTEM_HEADER_CODE) return CONTAINER_SYSTEM;
  const int id = static_cast<int>(code & 0xFF);
  if (code > SYSTEM_HEADER_CODE && id >= STREAM_ID_PROGRAM_MAP) {
    // A packet first (no pack header): its header's form decides.
    if (at + 6 < size && (bytes[at + 6] >> 6) == 2 && !has_no_pes_header(id))
      return CONTAINER_PROGRAM;
    return CONTAINER_SYSTEM;
  }
  return CONTAINER_ELEMENTARY;
}

// Whether the start code at bytes[at] settles what the stream is: a pack
// header of valid layout followed by the next system start code, a system
// header or packet whose length leads to one, or a video sequence header.
// A start code met by chance (one bit flipped in the zero bytes of empty
// sectors makes a picture start code) does none of that.
bool start_code_decides(std::uint32_t code, const std::uint8_t* bytes, long size, long at,
                        bool whole) {
  if (code == SEQ_HEADER_CODE) return is_sequence_header(bytes, size, at);
  if (code == PACK_START_CODE) {
    const long length = pack_header_length(bytes, size, at);
    return length > 0 && system_code_follows(bytes, size, at + length, whole) == 1;
  }
  if (code >= SYSTEM_HEADER_CODE && (code & 0xFF) >= STREAM_ID_PROGRAM_MAP) {
    if (at + 6 > size) return false;
    const long length = bytes[at + 4] << 8 | bytes[at + 5];
    return system_code_follows(bytes, size, at + 6 + length, whole) == 1;
  }
  return false;
}

// The kind of the stream in `bytes` (`whole`: all of the source): the first
// start code that decides (above) tells it. Without one, the first system
// start code or sequence header met, or for the user data of CD sectors a
// system stream (a Video CD track opens with empty sectors and holds one
// further on); then the first start code of any kind; else elementary.
int recognise_stream(const std::uint8_t* bytes, long size, bool whole, bool sectors) {
  long first_at = -1, telling_at = -1;
  std::uint32_t first = 0, telling = 0;
  for (long i = 0; i + 3 < size; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const std::uint32_t code = 0x100u | bytes[i + 3];
    if (start_code_decides(code, bytes, size, i, whole)) return stream_kind(code, bytes, size, i);
    if (first == 0) {
      first = code;
      first_at = i;
    }
    if (telling == 0 && (is_system_code(code) || code == SEQ_HEADER_CODE)) {
      telling = code;
      telling_at = i;
    }
  }
  if (telling != 0) return stream_kind(telling, bytes, size, telling_at);
  if (sectors) return CONTAINER_SYSTEM;
  if (first != 0) return stream_kind(first, bytes, size, first_at);
  return CONTAINER_ELEMENTARY;
}

// Where the sectors of a RIFF CDXA file start (the "data" chunk), or -1.
std::int64_t cdxa_data_start(const std::uint8_t* head, long size) {
  if (size < RIFF_HEADER_BYTES || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "CDXA", 4) != 0)
    return -1;
  long at = RIFF_HEADER_BYTES;
  while (at + CHUNK_HEADER_BYTES <= size) {
    const std::uint32_t chunk = read_le32(head + at + 4);
    if (std::memcmp(head + at, "data", 4) == 0) return at + CHUNK_HEADER_BYTES;
    const std::int64_t next = at + CHUNK_HEADER_BYTES + static_cast<std::int64_t>(chunk) + (chunk & 1);
    if (next > size) return -1;
    at = static_cast<long>(next);
  }
  return -1;
}

// Prepares `d` for a transport stream of `packet_size`-byte packets whose
// first one starts at `first`.
int open_transport(Demuxer& d, int packet_size, long first) {
  d.ts = new TransportState;
  d.ts->packet_size = packet_size;
  d.ts->sync_offset = packet_size == TS_M2TS_PACKET_BYTES ? 4 : 0;
  d.kind = packet_size == TS_M2TS_PACKET_BYTES ? CONTAINER_M2TS : CONTAINER_TRANSPORT;
  d.system_kind = d.kind;
  d.data_start = first;
  d.buffer_size = PLAIN_BUFFER_BYTES;
  d.buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(d.buffer_size)));
  if (d.buffer == nullptr) return -1;
  d.buffer_file_offset = 0;
  ts_reset_position(d, first);
  if (first > 0 && take(d, nullptr, first) != first) d.at_end = 1;
  return d.kind;
}

bool is_sound_coding(int coding) { return coding > SOUND_NONE && coding < SOUND_CODING_COUNT; }

}  // namespace


// The coding and number of private stream 1 sub-stream `sub`; SOUND_NONE for
// subpictures and anything else.
void sub_stream_sound(int sub, int& coding, int& number) {
  coding = SOUND_NONE;
  number = -1;
  if (sub >= SUBSTREAM_AC3_FIRST && sub < SUBSTREAM_AC3_FIRST + SUBSTREAM_COUNT) {
    coding = SOUND_AC3;
    number = sub - SUBSTREAM_AC3_FIRST;
  } else if (sub >= SUBSTREAM_DTS_FIRST && sub < SUBSTREAM_DTS_FIRST + SUBSTREAM_COUNT) {
    coding = SOUND_DTS;
    number = sub - SUBSTREAM_DTS_FIRST;
  } else if (sub >= SUBSTREAM_LPCM_FIRST && sub < SUBSTREAM_LPCM_FIRST + SUBSTREAM_COUNT) {
    coding = SOUND_LPCM;
    number = sub - SUBSTREAM_LPCM_FIRST;
  }
}

void classify_sound_packet(DemuxPacket& p) {
  p.coding = SOUND_NONE;
  p.number = -1;
  p.sub_id = -1;
  if (p.stream_id >= STREAM_ID_AUDIO_FIRST && p.stream_id <= STREAM_ID_AUDIO_LAST) {
    p.coding = SOUND_MPEG_AUDIO;
    p.number = p.stream_id - STREAM_ID_AUDIO_FIRST;
    return;
  }
  if (p.stream_id != STREAM_ID_PRIVATE_1 || p.size < 1 || p.data == nullptr) return;
  p.sub_id = p.data[0];
  int coding, number;
  sub_stream_sound(p.sub_id, coding, number);
  if (coding == SOUND_NONE) return;
  const int header = coding == SOUND_LPCM ? SUBSTREAM_LPCM_HEADER_BYTES : SUBSTREAM_HEADER_BYTES;
  if (p.size < header) return;
  if (coding == SOUND_LPCM) {
    // Quantisation (2 bits: 16, 20, 24), sampling frequency (2 bits: 48 or
    // 96 kHz), a reserved bit, channels - 1 (3 bits).
    const int format = p.data[5];
    static constexpr int BITS[4] = {16, 20, 24, 0};
    static constexpr int RATES[4] = {48000, 96000, 44100, 32000};
    p.lpcm_bits = BITS[format >> 6];
    p.lpcm_rate = RATES[(format >> 4) & 3];
    p.lpcm_channels = (format & 7) + 1;
    if (p.lpcm_bits == 0) return;
  }
  p.coding = coding;
  p.number = number;
  p.data += header;
  p.size -= header;
}

void note_sound_stream(Demuxer& d, const DemuxPacket& p) {
  if (!is_sound_coding(p.coding)) return;
  for (const SoundStreamFacts& s : d.sounds)
    if (s.coding == p.coding && s.number == p.number) return;
  d.sounds.push_back({p.coding, p.number, p.stream_id, p.sub_id});
}

const char* demux_refusal(const Demuxer& d) {
  if (d.scrambled) return "scrambled transport stream";
  if (d.video_id == 0 && !d.sounds.empty()) return "no video stream";
  return nullptr;
}

const char* container_name(int kind) {
  switch (kind) {
    case CONTAINER_SYSTEM: return "MPEG-1 system stream";
    case CONTAINER_PROGRAM: return "MPEG-2 program stream";
    case CONTAINER_CDXA: return "Video CD (RIFF CDXA)";
    case CONTAINER_SECTORS: return "Video CD (raw sectors)";
    case CONTAINER_TRANSPORT: return "MPEG-2 transport stream";
    case CONTAINER_M2TS: return "MPEG-2 transport stream (192-byte packets)";
    default: return "";
  }
}

int demux_open(Demuxer& d, ByteSource source) {
  d = Demuxer{};
  d.source = source;
  // A source of known, small size needs no larger buffers than itself.
  const long look = source.size >= 0 && source.size < DETECT_LIMIT ? static_cast<long>(source.size)
                                                                    : DETECT_LIMIT;
  auto* head = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(look) + 1));
  if (head == nullptr) return -1;
  const long size = source_look_ahead(d.source, head, look);
  if (size < 0) {
    std::free(head);
    return -1;
  }
  // A transport stream: sync bytes a packet apart from the first bytes on.
  int ts_packet = 0;
  long ts_first = 0;
  if (ts_detect(head, size, ts_packet, ts_first)) {
    std::free(head);
    return open_transport(d, ts_packet, ts_first);
  }
  // The outer layer: RIFF CDXA, raw sectors, or the stream itself.
  const std::int64_t riff_data = cdxa_data_start(head, size);
  int outer = CONTAINER_ELEMENTARY;
  if (riff_data >= 0) {
    outer = CONTAINER_CDXA;
    d.data_start = riff_data;
  } else {
    for (long k = 0; k < SYNC_LOOK_SECTORS && k * SECTOR_BYTES + SECTOR_SYNC_BYTES <= size; ++k)
      if (std::memcmp(head + k * SECTOR_BYTES, SECTOR_SYNC, SECTOR_SYNC_BYTES) == 0) {
        outer = CONTAINER_SECTORS;
        break;
      }
  }
  // The first bytes of the system stream: for sectors, their user data.
  std::uint8_t* stream = head;
  long stream_size = size;
  std::uint8_t* joined = nullptr;
  if (outer != CONTAINER_ELEMENTARY) {
    joined = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size) + 1));
    stream_size = 0;
    for (std::int64_t at = d.data_start; joined && at + SECTOR_SYNC_BYTES + 16 < size;
         at += SECTOR_BYTES) {
      int offset, count;
      sector_user_data(head + at, offset, count);
      count = static_cast<int>(std::min<std::int64_t>(count, size - at - offset));
      if (count > 0) {
        std::memcpy(joined + stream_size, head + at + offset, static_cast<std::size_t>(count));
        stream_size += count;
      }
    }
    stream = joined;
  }
  // All of the source was looked at when it ended before the look did.
  const bool whole = size < look || (source.size >= 0 && size >= source.size);
  const int inner = stream ? recognise_stream(stream, stream_size, whole,
                                              outer != CONTAINER_ELEMENTARY)
                           : CONTAINER_ELEMENTARY;
  std::free(joined);
  std::free(head);

  if (inner == CONTAINER_ELEMENTARY) {
    // No system layer (a Video CD file whose sectors hold no system stream
    // is no stream the decoder can read either; it reads the raw bytes).
    d.kind = CONTAINER_ELEMENTARY;
    return d.kind;
  }
  d.kind = outer == CONTAINER_ELEMENTARY ? inner : outer;
  d.system_kind = inner;
  d.sectors = outer != CONTAINER_ELEMENTARY;
  d.buffer_size = source.size >= 0 && source.size < PLAIN_BUFFER_BYTES
                      ? std::max(static_cast<int>(source.size), SECTOR_BYTES)
                      : PLAIN_BUFFER_BYTES;
  d.buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(d.buffer_size)));
  if (d.buffer == nullptr) return -1;
  // Reading starts at the first byte (the look-ahead left the source there);
  // a RIFF header is passed over.
  d.buffer_file_offset = 0;
  d.sector_file_offset = 0;
  if (d.sectors && d.data_start > 0) {
    std::uint8_t skip[64];
    std::int64_t left = d.data_start;
    while (left > 0) {
      const long got = source_read(d.source, skip, static_cast<long>(std::min<std::int64_t>(left, 64)));
      if (got <= 0) break;
      left -= got;
    }
    d.sector_file_offset = d.data_start;
  }
  return d.kind;
}

void demux_close(Demuxer& d) {
  delete d.ts;
  d.ts = nullptr;
  std::free(d.buffer);
  std::free(d.scratch);
  source_release(d.source);
  d.buffer = d.scratch = nullptr;
  d.spans.clear();
  d.spans.shrink_to_fit();
}

int demux_next_packet(Demuxer& d, DemuxPacket& packet) {
  if (d.buffer == nullptr) return 0;
  if (d.ts != nullptr) return ts_next_packet(d, packet);
  if (d.payload_left > 0) take(d, nullptr, d.payload_left);
  d.payload_left = 0;
  if (next_packet_header(d, packet) != NEXT_PACKET) return 0;
  read_payload(d, packet);
  classify_sound_packet(packet);
  note_sound_stream(d, packet);
  return 1;
}

int demux_rewind(Demuxer& d) {
  if (d.buffer == nullptr || reposition(d, d.data_start) != 0) return -1;
  return 0;
}

int demux_seek_file(Demuxer& d, std::int64_t offset) {
  if (offset < d.data_start) offset = d.data_start;
  // A transport stream is sought to a packet boundary.
  if (d.ts != nullptr) offset -= (offset - d.data_start) % d.ts->packet_size;
  if (d.buffer == nullptr || reposition(d, offset) != 0) return -1;
  return 0;
}

long demux_read_video(Demuxer& d, std::uint8_t* dst, long count) {
  if (d.buffer == nullptr) return 0;
  if (d.ts != nullptr) return ts_read_video(d, dst, count);
  long got = 0;
  while (got < count) {
    if (d.payload_left > 0) {
      const long k = take(d, dst ? dst + got : nullptr, std::min<long>(count - got, d.payload_left));
      if (k <= 0) {  // the file ends inside the packet
        d.payload_left = 0;
        continue;
      }
      d.payload_left -= static_cast<int>(k);
      got += k;
      d.video_position += k;
      if (d.video_position > d.video_seen) d.video_seen = d.video_position;
      continue;
    }
    if (d.file_limit > 0 && tell(d) > d.file_limit) break;
    DemuxPacket p;
    if (next_packet_header(d, p) != NEXT_PACKET) break;
    const bool video = p.stream_id >= STREAM_ID_VIDEO_FIRST && p.stream_id <= STREAM_ID_VIDEO_LAST;
    if (video && d.video_id == 0) d.video_id = p.stream_id;
    if (p.stream_id == d.video_id) {
      if (d.first_video_pts == NO_TIME_STAMP) d.first_video_pts = p.pts;
      if (p.size > 0 && (d.spans.empty() || d.video_position >= d.video_seen))
        if (d.spans.empty() || d.spans.back().stream_offset < d.video_position)
          d.spans.push_back({d.video_position, p.file_offset});
      continue;
    }
    if (d.packet_hook != nullptr && p.stream_id != STREAM_ID_PADDING) {
      read_payload(d, p);
      classify_sound_packet(p);
      note_sound_stream(d, p);
      d.packet_hook(d.hook_user, p);
    } else {
      if (p.stream_id >= STREAM_ID_AUDIO_FIRST && p.stream_id <= STREAM_ID_AUDIO_LAST) {
        p.data = nullptr;
        p.size = 0;
        classify_sound_packet(p);
        note_sound_stream(d, p);
      } else if (p.stream_id == STREAM_ID_PRIVATE_1 && d.payload_left > 0) {
        // The sub-stream id tells whether it is sound.
        std::uint8_t sub = 0;
        if (take(d, &sub, 1) == 1) {
          d.payload_left -= 1;
          p.sub_id = sub;
          sub_stream_sound(sub, p.coding, p.number);
          note_sound_stream(d, p);
        }
      }
      take(d, nullptr, d.payload_left);
      d.payload_left = 0;
    }
  }
  if (got == 0 && d.source.failed) return -1;
  return got;
}

int demux_seek_video(Demuxer& d, std::int64_t offset) {
  if (d.buffer == nullptr || offset < 0) return -1;
  if (offset == d.video_position) return 0;
  if (!d.source.seekable) return -1;
  // The last packet that starts at or before the offset.
  auto it = std::upper_bound(d.spans.begin(), d.spans.end(), offset,
                             [](std::int64_t v, const VideoSpan& s) { return v < s.stream_offset; });
  std::int64_t from_file = d.data_start;
  std::int64_t from_stream = 0;
  if (it != d.spans.begin()) {
    --it;
    from_file = it->file_offset;
    from_stream = it->stream_offset;
  }
  if (reposition(d, from_file) != 0) return -1;
  d.video_position = from_stream;
  // The packet's header is read again, then the bytes up to the offset.
  const std::int64_t skip = offset - from_stream;
  std::int64_t done = 0;
  while (done < skip) {
    const long k = demux_read_video(d, nullptr, static_cast<long>(std::min<std::int64_t>(skip - done, 1 << 30)));
    if (k <= 0) return -1;
    done += k;
  }
  return 0;
}

std::int64_t demux_video_file_offset(const Demuxer& d, std::int64_t offset) {
  auto it = std::upper_bound(d.spans.begin(), d.spans.end(), offset,
                             [](std::int64_t v, const VideoSpan& s) { return v < s.stream_offset; });
  if (it == d.spans.begin()) return -1;
  return (it - 1)->file_offset;
}
