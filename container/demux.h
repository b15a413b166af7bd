// What a file is, and the demultiplexer that takes one video stream (and,
// for whoever plays the sound, the packets of one audio stream) out of it.
//
// Recognised by content, never by name:
// - a video elementary stream (ISO/IEC 11172-2): no system layer at all; the
//   decoder reads the file itself, exactly as before;
// - an MPEG-1 system stream (ISO/IEC 11172-1): packs (0x000001BA with the
//   '0010' marker), system headers, packets;
// - an MPEG-2 program stream (ISO/IEC 13818-1): packs with the '01' marker,
//   PES packets with the MPEG-2 header (either header form is accepted in
//   either stream, packet by packet);
// - a Video CD file: RIFF "CDXA" (the form of AVSEQnn.DAT), or the same raw
//   2352-byte CD sectors without the RIFF header: sync, header, and for mode
//   2 a subheader, then 2324 bytes of user data (Form 2) or 2048 (Form 1);
//   mode 1 sectors carry 2048 bytes. The user data of the sectors, joined,
//   is a system or program stream.
// Bytes before the first start code are passed over, as the elementary
// stream's own search passes them over. The first start code that bears
// itself out decides: a pack header with the marker layout of either
// standard followed by the next system start code, a system header or
// packet whose length leads to the next one (a system layer), or a video
// sequence header with sizes and its marker bit (an elementary stream). A
// start code met by chance (one flipped bit in the zero bytes of a Video
// CD's empty lead-in sectors makes 00 00 01 00) decides nothing. Without a
// deciding code within DETECT_LIMIT bytes: the first system start code or
// sequence header; in CD sectors a system stream (empty or junk sectors
// before the first pack are passed over); then the first start code of any
// kind; nothing found: elementary. Raw sectors are told by the sync pattern
// of one of their first sectors.
//
// The demultiplexer is a plain record (Demuxer) over a ByteSource; several
// may be open at once, each on its own source (each reader of one file —
// the decoder, the sound — opens its own). It owns a read buffer and, for
// the video reader, the map of video packets seen so far.
//
// Two ways to read it:
// 1. demux_next_packet: every packet in file order, any stream id, with its
//    payload, PTS and DTS. The sound reads the audio packets (0xC0..0xDF)
//    this way on a demultiplexer of its own.
// 2. demux_read_video / demux_seek_video / demux_video_position: the payload
//    bytes of one video stream (the first id 0xE0..0xEF met) as one
//    continuous elementary stream, addressed by offsets in that stream. This
//    is what the decoder's input seam is given. Every other packet is passed
//    over, or handed to `packet_hook` when one is set.
//
// Positions: every video packet read is remembered as (offset of its first
// payload byte in the video stream, file offset of its start code). A seek
// to a video-stream offset already read goes to the packet holding it (its
// pack or packet start code in the file), parses the packet header again and
// skips to the byte inside the payload; an offset beyond what was read is
// reached by reading on. So the decoder's position index, which records
// offsets in the video stream, can resume any picture it has seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/byte_source.h"

// What a file is (the outer layer; a Video CD file's inner stream is
// Demuxer::system_kind).
enum ContainerKind : int {
  CONTAINER_ELEMENTARY = 0,  // no system layer: the bytes are the video stream
  CONTAINER_SYSTEM = 1,      // MPEG-1 system stream, ISO/IEC 11172-1
  CONTAINER_PROGRAM = 2,     // MPEG-2 program stream, ISO/IEC 13818-1
  CONTAINER_CDXA = 3,        // Video CD file: RIFF CDXA of raw CD sectors
  CONTAINER_SECTORS = 4,     // raw CD sectors without the RIFF header
  CONTAINER_KIND_COUNT
};

// "MPEG-1 system stream", "MPEG-2 program stream", "Video CD (RIFF CDXA)",
// "Video CD (raw sectors)"; "" for an elementary stream.
const char* container_name(int kind);

// System start codes (ISO/IEC 11172-1 2.4.3; ISO/IEC 13818-1 Table 2-18).
constexpr std::uint32_t PROGRAM_END_CODE = 0x000001B9;
constexpr std::uint32_t PACK_START_CODE = 0x000001BA;
constexpr std::uint32_t SYSTEM_HEADER_CODE = 0x000001BB;
constexpr int STREAM_ID_PROGRAM_MAP = 0xBC;
constexpr int STREAM_ID_PRIVATE_1 = 0xBD;
constexpr int STREAM_ID_PADDING = 0xBE;
constexpr int STREAM_ID_PRIVATE_2 = 0xBF;
constexpr int STREAM_ID_AUDIO_FIRST = 0xC0;
constexpr int STREAM_ID_AUDIO_LAST = 0xDF;
constexpr int STREAM_ID_VIDEO_FIRST = 0xE0;
constexpr int STREAM_ID_VIDEO_LAST = 0xEF;

// CD sectors (ISO/IEC 10149, CD-ROM XA, Video CD): 12 bytes sync, 4 bytes
// header (minute, second, frame in BCD, mode), for mode 2 an 8-byte
// subheader (file, channel, submode, coding, twice); Form 2 is submode bit 5.
constexpr int SECTOR_BYTES = 2352;
constexpr int SECTOR_SYNC_BYTES = 12;
constexpr int SECTOR_HEADER_BYTES = 4;
constexpr int SECTOR_SUBHEADER_BYTES = 8;
constexpr int SECTOR_FORM1_DATA = 2048;
constexpr int SECTOR_FORM2_DATA = 2324;
constexpr int SUBMODE_FORM2 = 0x20;

// How far recognition looks for the first start code.
constexpr int DETECT_LIMIT = 64 * 1024;

constexpr std::int64_t NO_TIME_STAMP = -1;

// One packet as demux_next_packet hands it out.
struct DemuxPacket {
  int stream_id;              // 0xBC..0xFF
  std::int64_t pts;           // 33-bit 90 kHz presentation time stamp, or NO_TIME_STAMP
  std::int64_t dts;           // decoding time stamp, or NO_TIME_STAMP
  std::int64_t file_offset;   // file offset of the packet's start code
  const std::uint8_t* data;   // the payload; valid until the next call on the demuxer
  int size;                   // payload bytes (0 for an empty packet)
};

// A video packet seen by the video reader: where its payload starts in the
// video stream and where its start code is in the file.
struct VideoSpan {
  std::int64_t stream_offset;
  std::int64_t file_offset;
};

struct Demuxer {
  // Per open: what the file is and where its system stream is.
  ByteSource source;
  int kind = CONTAINER_ELEMENTARY;         // ContainerKind of the file
  int system_kind = CONTAINER_ELEMENTARY;  // of the stream inside (SYSTEM or PROGRAM)
  std::int64_t data_start = 0;             // first byte of the sectors or the stream
  int sectors = 0;                         // the stream is the user data of CD sectors
  // Per read buffer: the system stream's bytes at buffer[next..end) start at
  // file offset buffer_file_offset + next (for sectors: the user data of one
  // sector, whose first byte is at buffer_file_offset).
  std::uint8_t* buffer = nullptr;
  int buffer_size = 0;
  int next = 0;
  int end = 0;
  std::int64_t buffer_file_offset = 0;
  std::int64_t sector_file_offset = 0;     // the next sector to read
  std::int64_t previous_data_end = 0;      // just past the previous sector's user data
  int at_end = 0;                          // the source is exhausted (or failed)
  int program_ended = 0;                   // a program end code was met
  // Per packet in progress (the video reader's): payload bytes not yet read.
  int payload_left = 0;
  std::uint8_t* scratch = nullptr;         // one payload for demux_next_packet
  // Per run of the video reader.
  int video_id = 0;                        // 0 until the first video packet
  std::int64_t video_position = 0;         // video-stream offset of the next byte
  std::int64_t video_seen = 0;             // bytes of the video stream read so far
  std::vector<VideoSpan> spans;            // every video packet read, in order
  std::int64_t file_limit = 0;             // > 0: the video reader stops at packets
                                           // beyond this file offset (a bounded look)
  // Called with each packet the video reader passes over (audio, private,
  // other video ids; not padding); the payload is valid during the call.
  void (*packet_hook)(void* user, const DemuxPacket& packet) = nullptr;
  void* hook_user = nullptr;
};

// Recognises what `source` holds and prepares `d` to read it (the source is
// taken over; demux_close releases it). Returns the ContainerKind, or -1 on
// a read error. For CONTAINER_ELEMENTARY nothing else of `d` is to be used
// but `d.source`: the first bytes looked at are still to be read from it.
int demux_open(Demuxer& d, ByteSource source);
void demux_close(Demuxer& d);

// The next packet of any stream, in file order: 1 and `packet` filled, or 0
// at the end (end of the data, a program end code, a read error). Damaged
// data between packets is passed over up to the next system start code; a
// packet whose header cannot be parsed is dropped.
int demux_next_packet(Demuxer& d, DemuxPacket& packet);
// Back to the first byte of the system stream (forgets the program end);
// 0, or -1 when the source cannot be sought.
int demux_rewind(Demuxer& d);
// Continues at the first pack or packet at or after file offset `offset`
// (the sound following a seek of the video); 0, or -1.
int demux_seek_file(Demuxer& d, std::int64_t offset);

// Up to `count` bytes of the video stream into `dst`; fewer only at its end
// (0 then), -1 on a read error.
long demux_read_video(Demuxer& d, std::uint8_t* dst, long count);
// Moves the video reader to video-stream offset `offset`; 0, or -1 when the
// source cannot be sought (a pipe) or the stream is shorter.
int demux_seek_video(Demuxer& d, std::int64_t offset);
// The file offset of the start code of the packet that holds video-stream
// offset `offset` (among the packets read so far), or -1.
std::int64_t demux_video_file_offset(const Demuxer& d, std::int64_t offset);
