// What the player's Info dialog says about the stream beyond the file
// facts: the picture rate in pictures per second, the length, the container
// and the sound stream. Pure file reading without X (the unit tests call it
// on fixtures); player/dialogs.cpp shows the rows.
//
// The length comes from the picture count when the player has seen the
// whole stream (its index is complete), else from the stream's time stamps:
// the first and the last video presentation time stamp of a system or
// program stream (ISO/IEC 11172-1 2.4.3.3), or the first and the last group
// of pictures' time_code of an elementary stream (ISO/IEC 11172-2 2.4.2.4)
// with the pictures after that group. The sound stream (the first one met
// of a coding the player plays) is told by the header of its first frame
// (MPEG audio: ISO/IEC 11172-3 2.4.2.3, the lower rates of ISO/IEC 13818-3;
// AC-3: ATSC A/52 5.3) or, for DVD LPCM, by its sub-stream header; DTS and
// DVD subpictures met near the start are named as passed over.
#pragma once

#include <cstdint>
#include <string>

struct StreamSummary {
  double picture_rate = 0;     // pictures per second; 0: no rate
  double length_seconds = -1;  // -1: not known
  std::string container;       // what the file is
  std::string video;           // MPEG-2 video: standard, profile and level,
                               // chroma format, scan (probe/probe.h); "" for MPEG-1
  std::string sound;           // the first sound stream; "" when there is none
  std::string passed_over;     // the streams passed over ("DTS, 2 subpictures");
                               // "" when there are none
};

// The summary of the file at `path`, whose sequence header has picture-rate
// code `rate_code`; `pictures_seen` is the number of pictures of the whole
// stream when it is known (the player has met its end), else -1.
StreamSummary summarise_stream(const char* path, int rate_code, long pictures_seen);

// "29.97/s", "25/s": two decimals at most, no trailing zeros.
std::string format_picture_rate(double pictures_per_second);
// "hh:mm:ss" (the seconds truncated).
std::string format_length(double seconds);

// An MPEG audio frame header (its first four bytes): "Layer II, 44100 Hz,
// stereo, 224 kbit/s"; "" when the bytes are no valid header.
std::string describe_audio_header(const std::uint8_t* bytes);
// An AC-3 frame's syncinfo and the start of its bsi (A/52 5.3.1, 5.3.2; the
// first eight bytes): "AC-3, 48000 Hz, 5.1 channels, 448 kbit/s"; "" when
// the bytes are no valid header.
std::string describe_ac3_header(const std::uint8_t* bytes);
