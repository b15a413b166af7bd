// What a file is, and the demultiplexer that takes one video stream (and,
// for whoever plays the sound, the packets of one audio stream) out of it.
//
// Recognised by content, never by name:
// - a video elementary stream (ISO/IEC 11172-2): no system layer at all; the
//   decoder reads the file itself;
// - an MPEG-1 system stream (ISO/IEC 11172-1): packs (0x000001BA with the
//   '0010' marker), system headers, packets;
// - an MPEG-2 program stream (ISO/IEC 13818-1): packs with the '01' marker,
//   PES packets with the MPEG-2 header (either header form is accepted in
//   either stream, packet by packet); its private stream 1 carries DVD sound
//   in sub-streams (0x80..0x87 AC-3, 0x88..0x8F DTS, 0xA0..0xA7 LPCM) and
//   subpictures (0x20..0x3F), told apart by the payload's first byte;
// - an MPEG-2 transport stream (ISO/IEC 13818-1 2.4.3): 188-byte packets,
//   192-byte ones (M2TS) or 204-byte ones, recognised by their sync bytes
//   (container/transport_stream.h);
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
#include "container/demux_record.h"

// "MPEG-1 system stream", "MPEG-2 program stream", "Video CD (RIFF CDXA)",
// "Video CD (raw sectors)", "MPEG-2 transport stream", "MPEG-2 transport
// stream (192-byte packets)"; "" for an elementary stream.
const char* container_name(int kind);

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
// The file offset of the start code (in a transport stream: of the transport
// packet) of the packet that holds video-stream offset `offset` (among the
// packets read so far), or -1.
std::int64_t demux_video_file_offset(const Demuxer& d, std::int64_t offset);

// Why a container that gave no video stream has none, once the video reader
// has come to its end: "scrambled transport stream" (scrambled video
// packets), "no video stream" (sound but no video), or nullptr (none of
// these: the bytes are no stream at all).
const char* demux_refusal(const Demuxer& d);

// Sets coding, number, sub_id and the LPCM fields of a packet of a system
// or program stream from its stream id and, for private stream 1, from the
// sub-stream's header, which it takes off the payload.
void classify_sound_packet(DemuxPacket& packet);
// Notes a sound packet's stream in d.sounds when it is new.
void note_sound_stream(Demuxer& d, const DemuxPacket& packet);

