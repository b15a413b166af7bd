// The transport stream demultiplexer (ISO/IEC 13818-1 2.4.3): what
// container/demux.h's functions do when demux_open has recognised 188-byte
// transport packets (DVB and IPTV recordings), 192-byte ones (M2TS: a 4-byte
// arrival time stamp in front of each packet, camera and Blu-ray files) or
// 204-byte ones (16 parity bytes behind each packet). Callers use demux.h
// only; this header is its private half.
//
// What it keeps (TransportState, owned by the Demuxer): the packet layout;
// the programme association and programme map tables (sections collected
// across packets, CRC-32 checked, a new version replaces the old); the
// programme chosen (the first in the association table whose map names a
// video stream) with its video PID and its sound streams in map order; and
// per PID the continuity counter and the PES packet being reassembled.
//
// Damage never stops it: a packet without its sync byte starts a search for
// the next two sync bytes a packet apart; a continuity gap (a packet lost,
// no discontinuity_indicator) or a packet flagged with transport_error
// drops the PES packet in progress on that PID until the next one starts;
// a section with a wrong CRC is ignored. Each counts in Demuxer::damage.
// Scrambled packets (transport_scrambling_control) on the video PID stop
// the video stream (demux_refusal says why). The PCR of the adaptation
// field is read and kept; the clock the player follows stays the sound's.
#pragma once

#include <cstdint>
#include <vector>

struct Demuxer;
struct DemuxPacket;

constexpr int TS_PACKET_BYTES = 188;
constexpr int TS_M2TS_PACKET_BYTES = 192;  // TP_extra_header (4 bytes) + 188
constexpr int TS_PARITY_PACKET_BYTES = 204;  // 188 + 16 Reed-Solomon parity bytes
constexpr int TS_SYNC_BYTE = 0x47;
// Recognition wants this many sync bytes a packet apart (fewer when the
// whole input is shorter, but at least TS_MIN_SYNCS).
constexpr int TS_DETECT_SYNCS = 8;
constexpr int TS_MIN_SYNCS = 3;
constexpr int TS_PID_PAT = 0x0000;
constexpr int TS_PID_NULL = 0x1FFF;

// Stream types of the programme map (ISO/IEC 13818-1 Table 2-34; ATSC
// A/53 and A/52 for 0x81; Blu-ray for 0x80).
constexpr int TS_TYPE_MPEG1_VIDEO = 0x01;
constexpr int TS_TYPE_MPEG2_VIDEO = 0x02;
constexpr int TS_TYPE_MPEG1_AUDIO = 0x03;
constexpr int TS_TYPE_MPEG2_AUDIO = 0x04;
constexpr int TS_TYPE_PRIVATE_PES = 0x06;
constexpr int TS_TYPE_LPCM = 0x80;
constexpr int TS_TYPE_AC3 = 0x81;
constexpr int TS_TYPE_DTS = 0x82;
constexpr int TS_TYPE_LPCM_ALT = 0x83;
// Descriptors (ISO/IEC 13818-1 2.6; ETSI EN 300 468 Annex D).
constexpr int TS_DESCRIPTOR_REGISTRATION = 0x05;
constexpr int TS_DESCRIPTOR_AC3 = 0x6A;
constexpr int TS_DESCRIPTOR_DTS = 0x7B;

// Largest PES packet reassembled for demux_next_packet (an unbounded video
// PES packet holds one picture); the rest of a longer one is dropped.
constexpr int TS_MAX_PES_BYTES = 4 * 1024 * 1024;
constexpr int TS_MAX_PROGRAMS = 64;
constexpr int TS_MAX_STREAMS = 32;

// One elementary stream of a programme map.
struct TsStream {
  int pid = 0;
  int type = 0;    // stream_type
  int coding = 0;  // SoundCoding (container/demux.h) for sound, 0 for anything else
  bool video = false;
  // Private PES data (stream type 0x06) without a descriptor that says what
  // it is (as M2TS writers label MPEG-1 video and audio): its PES stream id
  // decides.
  bool undetermined = false;
};

// What one programme's map says.
struct TsProgram {
  int number = 0;        // program_number
  int pmt_pid = 0;
  int version = -1;      // of the map received; -1 until one arrives
  int pcr_pid = TS_PID_NULL;
  std::vector<TsStream> streams;
};

// A PID the demultiplexer follows: its continuity and what it is collecting
// (a section of a table, or a PES packet).
struct TsPid {
  int pid = 0;
  int last_cc = -1;     // continuity_counter of the last packet with payload
  std::uint32_t last_sum = 0;  // and a checksum of that packet (duplicates are identical)
  bool lost = true;     // waiting for the next payload_unit_start
  // A PES packet in progress (or a table section).
  std::vector<std::uint8_t> bytes;
  std::int64_t file_offset = 0;  // of the transport packet that began it
  long expected = 0;    // PES: 6 + PES_packet_length, 0 when unbounded
};

// The tables in force at a point of the file, and what they choose.
struct TsTables {
  int pat_version = -1;
  std::vector<TsProgram> programs;  // in the order of the association table
  bool map_seen = false;            // any programme map received
  // The chosen programme: its video PID (or 0x1FFF) and sound streams.
  int video_pid = TS_PID_NULL;
  int video_type = 0;
  std::vector<TsStream> sounds;
  std::vector<int> undetermined;  // PIDs of the programme whose stream ids decide
};

// Tables that came into force with the transport packet at file_offset.
struct TsEpoch {
  std::int64_t file_offset;
  TsTables tables;
};

struct TransportState {
  // Per open: the packet layout.
  int packet_size = TS_PACKET_BYTES;
  int sync_offset = 0;  // bytes in front of the sync byte (4 for M2TS)
  // Per file: the tables in force, and every change of them met, in file
  // order (a reposition restores those in force there, so that the same
  // bytes read again give the same video stream).
  TsTables now;
  std::vector<TsEpoch> epochs;
  std::int64_t furthest = -1;      // the furthest packet read: the epochs cover
                                   // the file up to it, and there they are
                                   // replayed rather than the tables parsed
  std::size_t next_epoch = 0;      // the first epoch not yet in force here
  bool replaying = false;          // the packet being handled lies before `furthest`
  std::int64_t packet_offset = 0;  // of the transport packet being handled
  std::int64_t pcr = -1;  // last program_clock_reference base (90 kHz)
  // Per read position: the PIDs followed, a finished PES packet handed out
  // by demux_next_packet, and the video reader's packet in progress.
  std::vector<TsPid> pids;
  std::vector<std::uint8_t> ready;
  int flush_index = 0;             // at the end: the next PID to flush
  std::uint8_t header[512];        // the video PES header being collected
  int header_have = 0;
  int header_need = 0;             // 0: not inside a PES header
  std::uint8_t es[TS_PARITY_PACKET_BYTES];  // video bytes of the last packet
  int es_next = 0;
  int es_end = 0;
  bool video_lost = true;          // the video PID waits for a PES start
  std::int64_t video_file_offset = 0;  // of the packet that began the PES
  long video_left = -1;            // bytes left in a bounded video PES, or -1
};

// The packet size and the offset of the first packet (of its first byte,
// the arrival stamp for M2TS) in `bytes`, when they hold a transport
// stream; false otherwise.
bool ts_detect(const std::uint8_t* bytes, long size, int& packet_size, long& first);

// The demux.h operations on a transport stream (d.ts is set).
int ts_next_packet(Demuxer& d, DemuxPacket& packet);
long ts_read_video(Demuxer& d, std::uint8_t* dst, long count);
// Forgets the read position's state and puts the tables in force before
// file offset `offset` back (the reader is repositioned there; those that
// came with the packets from there on come into force again as they are
// read).
void ts_reset_position(Demuxer& d, std::int64_t offset);

// CRC-32 of ISO/IEC 13818-1 Annex A (polynomial 0x04C11DB7, initial value
// all ones, no reflection); 0 over a whole section with its CRC_32 field.
std::uint32_t mpeg_crc32(const std::uint8_t* bytes, long size);
