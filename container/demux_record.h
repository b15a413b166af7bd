// The records and constants of the demultiplexer (container/demux.h): what
// a file is, the packets handed out, the Demuxer itself. Apart from its
// operations so that the transport stream reader
// (container/transport_stream.h) can work on the record without the
// operations that call it.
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
  CONTAINER_TRANSPORT = 5,   // MPEG-2 transport stream, 188 (or 204) bytes a packet
  CONTAINER_M2TS = 6,        // the same with 192-byte packets
  CONTAINER_KIND_COUNT
};

// How a sound stream is coded (what decodes it: audio/).
enum SoundCoding : int {
  SOUND_NONE = 0,        // not sound (video, padding, subpictures, ...)
  SOUND_MPEG_AUDIO = 1,  // ISO/IEC 11172-3, 13818-3
  SOUND_AC3 = 2,         // ATSC A/52
  SOUND_LPCM = 3,        // DVD linear PCM (big-endian, 16/20/24 bits)
  SOUND_DTS = 4,         // passed over
  SOUND_CODING_COUNT
};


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
// Private stream 1 sub-streams of the DVD layout (the payload's first byte).
constexpr int SUBSTREAM_SUBPICTURE_FIRST = 0x20;
constexpr int SUBSTREAM_SUBPICTURE_LAST = 0x3F;
constexpr int SUBSTREAM_AC3_FIRST = 0x80;
constexpr int SUBSTREAM_DTS_FIRST = 0x88;
constexpr int SUBSTREAM_LPCM_FIRST = 0xA0;
constexpr int SUBSTREAM_COUNT = 8;  // of each sound kind
// Bytes in front of the sound in a sub-stream's payload: the sub-stream id,
// number of frame headers, first access unit pointer; LPCM adds emphasis and
// frame number, quantisation / rate / channels, and dynamic range.
constexpr int SUBSTREAM_HEADER_BYTES = 4;
constexpr int SUBSTREAM_LPCM_HEADER_BYTES = 7;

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
// How many bytes of an input without video (an endless one: /dev/zero, or a
// container of nothing but padding) are read before it is given up on: as
// far as the probe reads a container (probe/probe.h).
constexpr std::int64_t NO_VIDEO_LIMIT = 512 * 1024;

constexpr std::int64_t NO_TIME_STAMP = -1;

// One packet as demux_next_packet hands it out.
struct DemuxPacket {
  int stream_id;              // 0xBC..0xFF
  std::int64_t pts;           // 33-bit 90 kHz presentation time stamp, or NO_TIME_STAMP
  std::int64_t dts;           // decoding time stamp, or NO_TIME_STAMP
  std::int64_t file_offset;   // file offset of the packet's start code
  const std::uint8_t* data;   // the payload; valid until the next call on the demuxer
  int size;                   // payload bytes (0 for an empty packet)
  // Sound: the coding and the stream's number (what -audio N names: 0xC0+N,
  // the sub-streams 0x80+N, 0xA0+N, 0x88+N, in a transport stream the N-th
  // sound stream of the programme map); data then holds the coded sound
  // alone (a sub-stream's header taken off). sub_id: the private stream 1
  // sub-stream, or -1.
  int coding = SOUND_NONE;
  int number = -1;
  int sub_id = -1;
  // LPCM only: bits per sample (16, 20, 24), samples per second, channels.
  int lpcm_bits = 0;
  int lpcm_rate = 0;
  int lpcm_channels = 0;
};

// A sound stream met (or, in a transport stream, named by the programme
// map), for the Info lines and the choice of -audio.
struct SoundStreamFacts {
  int coding;
  int number;
  int stream_id;  // 0xC0.., 0xBD; in a transport stream its PID
  int sub_id;     // or -1
};

struct TransportState;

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
  std::int64_t first_video_pts = NO_TIME_STAMP;  // of the first video packet with one
  std::int64_t video_position = 0;         // video-stream offset of the next byte
  std::int64_t video_seen = 0;             // bytes of the video stream read so far
  std::vector<VideoSpan> spans;            // every video packet read, in order
  std::int64_t file_limit = 0;             // > 0: the video reader stops at packets
                                           // beyond this file offset (a bounded look)
  std::int64_t video_search_limit = 0;     // > 0: the video reader gives up when this
                                           // many bytes of the stream hold no video packet
  int no_video = 0;                        // it gave up (the stream then ends there)
  // Called with each packet the video reader passes over (audio, private,
  // other video ids; not padding); the payload is valid during the call.
  void (*packet_hook)(void* user, const DemuxPacket& packet) = nullptr;
  void* hook_user = nullptr;
  // A transport stream's tables and PIDs (null for every other container).
  TransportState* ts = nullptr;
  // Per file: what was met on the way (for the Info lines and refusals).
  std::vector<SoundStreamFacts> sounds;  // in the order first met
  int damage = 0;      // damaged places passed over (lost transport packets,
                       // continuity gaps, bad sections)
  int scrambled = 0;   // the video stream is scrambled
};

