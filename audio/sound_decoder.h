// The decoder of one sound stream, chosen by its coding (container/demux.h
// SoundCoding): MPEG audio (audio/mpeg_audio.h, libmpg123), AC-3
// (audio/ac3_audio.h, liba52) or LPCM (audio/lpcm_audio.h). The audio track
// feeds it packets and takes PcmBlocks back, whatever the coding; the
// decoder of a coding is set up when its first packet arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/ac3_audio.h"
#include "audio/lpcm_audio.h"
#include "audio/mpeg_audio.h"
#include "container/demux_record.h"

struct SoundDecoder {
  // Per stream: its coding (SOUND_NONE until the first packet) and the
  // decoders; only the one of the coding is used.
  int coding = SOUND_NONE;
  MpegAudioDecoder mpeg;
  bool mpeg_open = false;
  Ac3Decoder ac3;
  LpcmDecoder lpcm;
};

// Sets up the MPEG audio decoder (the others wait for their first packet);
// false when libmpg123 cannot be set up.
bool sound_decoder_open(SoundDecoder& dec);
void sound_decoder_close(SoundDecoder& dec);
// After a seek: forgets everything fed.
void sound_decoder_reset(SoundDecoder& dec);
// One packet of `coding`; `format` for LPCM.
void sound_decoder_feed(SoundDecoder& dec, int coding, const LpcmFormat& format, const std::uint8_t* data,
                        std::size_t size, bool has_pts, std::int64_t pts);
bool sound_decoder_next_block(SoundDecoder& dec, PcmBlock& out);
// Damaged places met since the last reset.
int sound_decoder_errors(const SoundDecoder& dec);
