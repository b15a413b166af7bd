// The decoder of one sound stream by its coding (see audio/sound_decoder.h).
#include "audio/sound_decoder.h"

bool sound_decoder_open(SoundDecoder& dec) {
  dec.coding = SOUND_NONE;
  dec.mpeg_open = audio_decoder_open(dec.mpeg);
  return dec.mpeg_open;
}

void sound_decoder_close(SoundDecoder& dec) {
  if (dec.mpeg_open) audio_decoder_close(dec.mpeg);
  dec.mpeg_open = false;
  ac3_decoder_close(dec.ac3);
  dec.coding = SOUND_NONE;
}

void sound_decoder_reset(SoundDecoder& dec) {
  if (dec.mpeg_open) audio_decoder_reset(dec.mpeg);
  ac3_decoder_reset(dec.ac3);
  lpcm_decoder_reset(dec.lpcm);
}

void sound_decoder_feed(SoundDecoder& dec, int coding, const LpcmFormat& format, const std::uint8_t* data,
                        std::size_t size, bool has_pts, std::int64_t pts) {
  if (coding != dec.coding) {
    sound_decoder_reset(dec);
    dec.coding = coding;
    if (coding == SOUND_AC3 && dec.ac3.state == nullptr) ac3_decoder_open(dec.ac3);
  }
  switch (coding) {
    case SOUND_MPEG_AUDIO: audio_feed(dec.mpeg, data, size, has_pts, pts); break;
    case SOUND_AC3: ac3_feed(dec.ac3, data, size, has_pts, pts); break;
    case SOUND_LPCM: lpcm_feed(dec.lpcm, format, data, size, has_pts, pts); break;
    default: break;
  }
}

bool sound_decoder_next_block(SoundDecoder& dec, PcmBlock& out) {
  switch (dec.coding) {
    case SOUND_MPEG_AUDIO: return audio_next_block(dec.mpeg, out);
    case SOUND_AC3: return ac3_next_block(dec.ac3, out);
    case SOUND_LPCM: return lpcm_next_block(dec.lpcm, out);
    default: return false;
  }
}

int sound_decoder_errors(const SoundDecoder& dec) {
  switch (dec.coding) {
    case SOUND_MPEG_AUDIO: return dec.mpeg.errors;
    case SOUND_AC3: return dec.ac3.errors;
    case SOUND_LPCM: return dec.lpcm.errors;
    default: return 0;
  }
}
