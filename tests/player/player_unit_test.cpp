// The player's pure pieces: the option pass, the dither word, the play time,
// the control window's geometry and the icons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/options.h"
#include "display/x_display.h"
#include "player/layout.h"
#include "player/icons.h"
#include "player/settings.h"
#include "player/stream_summary.h"
#include "tests/container/container_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

// Calls the player's functions directly with rows of literal input and compares each result with
// the value in the same row. The option tests go through Args, which owns the words and builds an
// argv whose pointers lead into them. An Args must therefore outlive the use of its argv, and must
// not be copied: the copy's pointers would still lead to the source's strings. Every test builds
// its own data, so the tests can run in any order.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    argv.push_back(const_cast<char*>("vistrel"));
    for (auto& s : words) argv.push_back(s.data());
  }
  // Counts the program word too, so an empty list gives 1. No null pointer closes argv, so readers
  // must stop at this count.
  int argc() const { return static_cast<int>(argv.size()); }
};

TEST(OptionPass, PrefixesOrderAndValues) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string field;  // which setting to look at
    std::string expect;
  } cases[] = {
      {{"-loop"}, true, "loop", "1"},
      {{"-loopy"}, true, "loop", "1"},
      {{"-lo", "red"}, true, "lowlight", "red"},
      {{"-lowlight", "red"}, true, "lowlight", "red"},
      {{"-lo"}, true, "lowlight", "gray30"},  // value missing: ignored
      {{"-bg", "a", "-bg", "b"}, true, "background", "b"},
      {{"-iconic"}, true, "iconic", "1"},
      {{"-icongeom", "+5+6"}, true, "icon_geometry", "+5+6"},
      {{"-geometry", "-0-0"}, true, "geometry", "-0-0"},
      {{"-bw", "7"}, true, "border_width", "7"},
      {{"-fg", "red", "-pl", "blue", "-hi", "white"}, true, "plane", "blue"},
      {{"-display", ":5", "x.m1v"}, true, "display_name", ":5"},
      {{"-dither", "fs4"}, true, "dither_name", "fs4"},
      {{"a.m1v", "b.m1v"}, true, "input_path", "b.m1v"},
      {{}, true, "input_path", "<stdin>"},
      {{"-h"}, false, "", ""},
      {{"-help"}, false, "", ""},
      {{"-x"}, false, "", ""},
      {{"clip.m1v", "-"}, false, "", ""},
      {{}, true, "pace", "1"},
      {{"-nopace"}, true, "pace", "0"},
      {{"-nop"}, true, "pace", "0"},
      {{"-no"}, false, "", ""},
      {{}, true, "approximate", "0"},
      {{"-approximate"}, true, "approximate", "1"},
      {{"-ap"}, true, "approximate", "1"},
      {{}, true, "deinterlace", "blend"},
      {{"-deinterlace", "bob"}, true, "deinterlace", "bob"},
      {{"-dei", "off"}, true, "deinterlace", "off"},
      {{"-deinterlace", "weave"}, false, "", ""},
      {{"-deinterlace"}, true, "deinterlace", "blend"},  // value missing: ignored
      {{"-a"}, false, "", ""},
      {{"-n"}, false, "", ""},
  };
  for (const Case& c : cases) {
    PlayerSettings s;
    Args a(c.args);
    std::string where = ::testing::PrintToString(c.args);
    ASSERT_EQ(apply_options(s, a.argc(), a.argv.data()), c.ok) << where;
    if (!c.ok) continue;
    std::string got;
    if (c.field == "loop") got = s.loop ? "1" : "0";
    if (c.field == "iconic") got = s.iconic ? "1" : "0";
    if (c.field == "pace") got = s.pace ? "1" : "0";
    if (c.field == "approximate") got = s.approximate ? "1" : "0";
    if (c.field == "deinterlace") got = deinterlace_mode_word(s.deinterlace);
    if (c.field == "lowlight") got = s.lowlight;
    if (c.field == "background") got = s.background;
    if (c.field == "icon_geometry") got = s.icon_geometry ? s.icon_geometry : "";
    if (c.field == "geometry") got = s.geometry;
    if (c.field == "border_width") got = std::to_string(s.border_width);
    if (c.field == "plane") got = s.plane;
    if (c.field == "display_name") got = s.display_name ? s.display_name : "";
    if (c.field == "dither_name") got = s.dither_name;
    if (c.field == "input_path") got = s.input_path;
    EXPECT_EQ(got, c.expect) << where;
  }
}

TEST(OptionPass, DisplayPrescanNeedsAValue) {
  Args with({"-dis", ":7", "clip.m1v"});
  EXPECT_STREQ(prescan_display(with.argc(), with.argv.data()), ":7");
  // The option is the last word here, so the scan has to report no value instead of reading past
  // argc.
  Args last({"clip.m1v", "-display"});
  EXPECT_EQ(prescan_display(last.argc(), last.argv.data()), nullptr);
  EXPECT_STREQ(program_base_name("/usr/local/bin/vistrel", PLAYER_WORD), "vistrel");
  EXPECT_STREQ(program_base_name("vistrel", PLAYER_WORD), "vistrel");
}

TEST(OptionPass, DitherWordIsCaseSensitiveAnd2x2Doubles) {
  PlayerSettings s;
  s.dither_name = "fs4";
  ASSERT_TRUE(resolve_dither(s));
  EXPECT_EQ(s.dither, 2);
  EXPECT_FALSE(s.double_size);
  // The same settings object goes on to "2x2" afterwards, so a refused word must not prevent a
  // later one from resolving.
  s.dither_name = "FS4";
  EXPECT_FALSE(resolve_dither(s));
  s.dither_name = "2x2";
  ASSERT_TRUE(resolve_dither(s));
  EXPECT_TRUE(s.double_size);
}

// For example, 1572 pictures at 24 a second last 65.5 s, shown as 01:05.50. At code 4 (30000/1001
// a second) 3896 pictures last 129.997 s, which rounds to 130.00 before the split and gives
// 02:10.00.
TEST(PlayTime, FormatsMinutesSecondsAndHundredths) {
  struct Case {
    int pictures, code;
    const char* text;  // nullptr: nothing drawn
  } cases[] = {
      {0, 5, "00:00.00"},    {750, 3, "00:30.00"},  {1572, 2, "01:05.50"},
      {9, 3, "00:00.36"},    {1500, 3, "01:00.00"}, {299, 4, "00:09.98"},
      {50, 10, "00:10.00"},  {45, 9, "00:03.00"},   {36, 12, "00:03.00"},
      {30, 13, "00:02.00"},  {10, 0, nullptr},      {10, 14, nullptr},
      {10, 15, nullptr},
      // Seconds just below 10 that show as 10.00: minutes and seconds come
      // from the time rounded to hundredths, never "02:010.00".
      {3896, 4, "02:10.00"}, {5994, 1, "04:10.00"},
  };
  for (const Case& c : cases) {
    char text[32] = "";
    bool drawn = format_play_time(c.pictures, c.code, text, sizeof text);
    ASSERT_EQ(drawn, c.text != nullptr) << c.pictures << " at code " << c.code;
    if (c.text) {
      EXPECT_STREQ(text, c.text) << c.pictures << " at code " << c.code;
    }
  }
}

// In these rows the window is the video plus 20 by 82, but at least 300x220. A 160x120 video would
// need only 180x202, so it gets the minimum and sits centred in the spare room.
TEST(ControlWindow, SizeButtonsAndVideoPosition) {
  struct Case {
    int vw, vh, w, h, video_x, video_y;
  } cases[] = {
      {352, 240, 372, 322, 9, 32},
      {160, 120, 300, 220, 69, 41},
      {352, 288, 372, 370, 9, 32},  // 176x144 in 2x2
      {159, 120, 300, 220, 69, 41},
  };
  for (const Case& c : cases) {
    ControlSize s = control_window_size(c.vw, c.vh);
    EXPECT_EQ(s.width, c.w) << c.vw << "x" << c.vh;
    EXPECT_EQ(s.height, c.h) << c.vw << "x" << c.vh;
    const VideoPlace place = video_window_place(s.width, s.height, c.vw, c.vh);
    EXPECT_EQ(place.x, c.video_x) << c.vw;
    EXPECT_EQ(place.y, c.video_y) << c.vh;
  }
  // Integer division gives 35. Neighbouring buttons are 37 apart, with 10 more before buttons 2
  // and 8: 47 to 94, and 279 to 326.
  int bw = (372 - 50) / 9;
  const int xs[9] = {10, 47, 94, 131, 168, 205, 242, 279, 326};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(control_button_x(i, bw), xs[i]) << i;
}

// Each icon stays inside the columns and rows that describe it.
TEST(Icons, ShapesKeepTheirBounds) {
  // Inclusive limits, in button order.
  struct Box {
    int x0, x1, y0, y1;
  } boxes[CONTROL_BUTTON_COUNT] = {
      {5, 14, 3, 12},  {8, 12, 1, 14}, {5, 15, 2, 13}, {3, 15, 2, 13}, {6, 14, 2, 13},
      {8, 13, 2, 13},  {6, 16, 2, 13}, {4, 16, 2, 13}, {7, 13, 1, 14},
  };
  for (int i = 0; i < CONTROL_BUTTON_COUNT; ++i) {
    // Starts inside out, so that any set pixel moves all four limits; an icon with no pixels keeps
    // -1 as its maximum and fails.
    int x0 = ICON_WIDTH, x1 = -1, y0 = ICON_HEIGHT, y1 = -1;
    for (int y = 0; y < ICON_HEIGHT; ++y)
      for (int x = 0; x < ICON_WIDTH; ++x)
        if (icon_pixel(control_icon(i), x, y)) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    EXPECT_EQ(x0, boxes[i].x0) << "icon " << i;
    EXPECT_EQ(x1, boxes[i].x1) << "icon " << i;
    EXPECT_EQ(y0, boxes[i].y0) << "icon " << i;
    EXPECT_EQ(y1, boxes[i].y1) << "icon " << i;
  }
  // The play triangle's middle rows reach the tip, its edge rows only the base.
  EXPECT_TRUE(icon_pixel(control_icon(5), 13, 7));
  // The box alone would also fit a solid rectangle; these pixels show that the right side slopes.
  EXPECT_FALSE(icon_pixel(control_icon(5), 9, 2));
  EXPECT_TRUE(icon_pixel(control_icon(5), 8, 2));
}

// The Info's sound row from an audio frame header (ISO/IEC 11172-3
// 2.4.2.3, the lower rates of ISO/IEC 13818-3), the bytes derived by hand.
TEST(StreamSummary, AudioHeaders) {
  struct Case {
    std::uint8_t bytes[4];
    const char* text;
  } cases[] = {
      {{0xFF, 0xFD, 0x80, 0x00}, "Layer II, 44100 Hz, stereo, 128 kbit/s"},
      {{0xFF, 0xFB, 0xE4, 0x40}, "Layer III, 48000 Hz, joint stereo, 320 kbit/s"},
      {{0xFF, 0xF3, 0x80, 0xC0}, "Layer III, 22050 Hz, mono, 64 kbit/s"},
      {{0xFF, 0xFF, 0xE8, 0x80}, "Layer I, 32000 Hz, dual channel, 448 kbit/s"},
      {{0xFF, 0xE3, 0x10, 0xC0}, "Layer III, 11025 Hz, mono, 8 kbit/s"},
      {{0xFF, 0xFD, 0x00, 0x00}, "Layer II, 44100 Hz, stereo, free format"},
      {{0xFF, 0xED, 0x80, 0x00}, ""},  // reserved version
      {{0xFF, 0xF9, 0x80, 0x00}, ""},  // reserved layer
      {{0xFF, 0xFD, 0xF0, 0x00}, ""},  // bitrate index 15
      {{0xFF, 0xFD, 0x8C, 0x00}, ""},  // reserved sampling frequency
      {{0xFF, 0x7D, 0x80, 0x00}, ""},  // no sync
  };
  for (const Case& c : cases) EXPECT_EQ(describe_audio_header(c.bytes), c.text) << c.text;
}

// The sound row of AC-3 from a frame's syncinfo and bsi (A/52 5.3.1, 5.3.2:
// fscod, frmsizecod, bsid, acmod, the mixing levels acmod calls for, then
// lfeon), the bytes derived by hand.
TEST(StreamSummary, Ac3Headers) {
  struct Case {
    std::uint8_t bytes[8];
    const char* text;
  } cases[] = {
      // acmod 7 (3/2): cmixlev, surmixlev, lfeon 1; frmsizecod 30.
      {{0x0B, 0x77, 0, 0, 0x1E, 0x40, 0xE1, 0x00}, "AC-3, 48000 Hz, 5.1 channels, 448 kbit/s"},
      {{0x0B, 0x77, 0, 0, 0x1E, 0x40, 0xE0, 0x00}, "AC-3, 48000 Hz, 5 channels, 448 kbit/s"},
      // acmod 2: dsurmod, lfeon 1; 44.1 kHz, frmsizecod 12.
      {{0x0B, 0x77, 0, 0, 0x4C, 0x40, 0x44, 0x00}, "AC-3, 44100 Hz, 2.1 channels, 96 kbit/s"},
      {{0x0B, 0x77, 0, 0, 0x4C, 0x40, 0x40, 0x00}, "AC-3, 44100 Hz, stereo, 96 kbit/s"},
      // acmod 1: no mixing levels; 32 kHz, frmsizecod 0.
      {{0x0B, 0x77, 0, 0, 0x80, 0x40, 0x20, 0x00}, "AC-3, 32000 Hz, mono, 32 kbit/s"},
      // acmod 4 (2/1): surmixlev alone, lfeon 1.
      {{0x0B, 0x77, 0, 0, 0x25, 0x40, 0x84, 0x00}, "AC-3, 48000 Hz, 3.1 channels, 640 kbit/s"},
      {{0x0B, 0x77, 0, 0, 0x00, 0x40, 0x00, 0x00}, "AC-3, 48000 Hz, dual mono, 32 kbit/s"},
      {{0x0B, 0x77, 0, 0, 0xC0, 0x40, 0x40, 0x00}, ""},  // reserved fscod
      {{0x0B, 0x77, 0, 0, 0x26, 0x40, 0x40, 0x00}, ""},  // frmsizecod 38
      {{0x0B, 0x77, 0, 0, 0x1E, 0x80, 0x40, 0x00}, ""},  // bsid 16 (E-AC-3)
      {{0x0B, 0x76, 0, 0, 0x1E, 0x40, 0x40, 0x00}, ""},  // no sync
  };
  for (const Case& c : cases) EXPECT_EQ(describe_ac3_header(c.bytes), c.text) << c.text;
}

TEST(StreamSummary, RateAndLengthTexts) {
  EXPECT_EQ(format_picture_rate(30000.0 / 1001), "29.97/s");
  EXPECT_EQ(format_picture_rate(24000.0 / 1001), "23.98/s");
  EXPECT_EQ(format_picture_rate(25), "25/s");
  EXPECT_EQ(format_picture_rate(12.5), "12.5/s");
  EXPECT_EQ(format_length(0), "00:00:00");
  EXPECT_EQ(format_length(4.004), "00:00:04");
  EXPECT_EQ(format_length(3599.99), "00:59:59");
  EXPECT_EQ(format_length(3 * 3600 + 25 * 60 + 7.5), "03:25:07");
}

// The summary of the samples (120 pictures at 29.97 a second, ffprobe's
// count): the length from the group time codes of the elementary stream and
// from the video time stamps of the system stream, or from the pictures
// seen; the container; the sound of its first frame (ffprobe: Layer II,
// 44100 Hz, two channels, 128 kbit/s; the fixture: mono, 64 kbit/s).
TEST(StreamSummary, SamplesAndFixtures) {
  const std::string sample = SOURCE_DIR "/samples/sample";
  const double sample_length = 120 / (30000.0 / 1001);
  struct Case {
    std::string path;
    int rate_code;
    long pictures_seen;
    double length;
    const char* container;
    const char* sound_start;  // "" for none
    const char* sound_end;
  } cases[] = {
      {sample + ".m1v", 4, -1, sample_length, "MPEG-1 video elementary stream", "", ""},
      {sample + ".mpg", 4, -1, sample_length, "MPEG-1 system stream", "Layer II, 44100 Hz, ",
       "stereo, 128 kbit/s"},
      {sample + ".mpg", 4, 240, 240 / (30000.0 / 1001), "MPEG-1 system stream",
       "Layer II, 44100 Hz, ", "stereo, 128 kbit/s"},
      {TEST_DATA_DIR "/system-ffmpeg.mpg", 3, -1, 24 / 25.0, "MPEG-1 system stream",
       "Layer II, 44100 Hz, mono, 64 kbit/s", "Layer II, 44100 Hz, mono, 64 kbit/s"},
      // ffprobe: AC-3, 48000 Hz, stereo, 96 kb/s; pcm_dvd, 48000 Hz, mono or
      // stereo, s16.
      {TEST_DATA_DIR "/clip-ac3.vob", 3, -1, 24 / 25.0, "MPEG-2 program stream",
       "AC-3, 48000 Hz, stereo, 96 kbit/s", ""},
      {TEST_DATA_DIR "/clip-ac3.ts", 3, -1, 24 / 25.0, "MPEG-2 transport stream",
       "AC-3, 48000 Hz, stereo, 96 kbit/s", ""},
      {TEST_DATA_DIR "/clip-lpcm.vob", 3, -1, 24 / 25.0, "MPEG-2 program stream",
       "LPCM, 48000 Hz, mono, 16 bits", ""},
      {TEST_DATA_DIR "/clip-lpcm-mplex.vob", 3, 24, 24 / 25.0, "MPEG-2 program stream",
       "LPCM, 48000 Hz, stereo, 16 bits", ""},
      {TEST_DATA_DIR "/clip-ffmpeg.m2ts", 3, -1, 24 / 25.0, "MPEG-2 transport stream (192-byte packets)",
       "Layer II, 44100 Hz, mono, 64 kbit/s", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.pictures_seen));
    const StreamSummary s = summarise_stream(c.path.c_str(), c.rate_code, c.pictures_seen);
    EXPECT_NEAR(s.length_seconds, c.length, 0.05);
    EXPECT_EQ(s.container, c.container);
    EXPECT_EQ(s.passed_over, "");
    if (*c.sound_start == 0) {
      EXPECT_EQ(s.sound, "");
    } else {
      EXPECT_EQ(s.sound.rfind(c.sound_start, 0), 0u) << s.sound;
      EXPECT_TRUE(s.sound.size() >= std::strlen(c.sound_end) &&
                  s.sound.compare(s.sound.size() - std::strlen(c.sound_end), std::string::npos,
                                  c.sound_end) == 0)
          << s.sound;
    }
  }
  // A DVD program stream whose private stream 1 holds DTS (0x88), two
  // subpicture streams (0x20, 0x21) and 5.1 AC-3 (0x81) behind them: the
  // sound row names the AC-3, the Other row those passed over.
  {
    const Bytes sequence = {0x00, 0x00, 0x01, 0xB3, 0x0B, 0x00, 0x78, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    Bytes ac3 = {0x81, 0x01, 0x00, 0x01, 0x0B, 0x77, 0x00, 0x00, 0x1E, 0x40, 0xE1, 0x00};
    append(ac3, payload_bytes(100, 3));
    Bytes dts = {0x88, 0x01, 0x00, 0x01};
    append(dts, payload_bytes(100, 4));
    Bytes stream;
    for (const Bytes& packet :
         {mpeg2_packet(0xE0, sequence, 90000), mpeg2_packet(0xBD, dts, 90000),
          mpeg2_packet(0xBD, Bytes{0x20, 1, 2, 3}), mpeg2_packet(0xBD, Bytes{0x21, 1, 2, 3}),
          mpeg2_packet(0xBD, Bytes{0x20, 4, 5, 6}), mpeg2_packet(0xBD, ac3, 90000)}) {
      append(stream, mpeg2_pack());
      append(stream, packet);
    }
    ScratchDir dir;
    const std::string path = dir.file("dts-subpictures.vob", stream);
    const StreamSummary s = summarise_stream(path.c_str(), 3, -1);
    EXPECT_EQ(s.container, "MPEG-2 program stream");
    EXPECT_EQ(s.sound, "AC-3, 48000 Hz, 5.1 channels, 448 kbit/s");
    EXPECT_EQ(s.passed_over, "DTS, 2 subpictures");
  }
  // MPEG-2 video: the Video row's text, and an elementary stream named as
  // MPEG-2; none for MPEG-1.
  for (const char* name : {"mpeg2enc-dvd.m2v", "mpeg2-interlaced.vob"}) {
    SCOPED_TRACE(name);
    const StreamSummary m = summarise_stream((std::string(TEST_DATA_DIR) + "/" + name).c_str(), 3, -1);
    EXPECT_EQ(m.video, "MPEG-2, Main Profile at Main Level, 4:2:0, interlaced");
    EXPECT_EQ(m.container, name[std::strlen(name) - 1] == 'v' ? "MPEG-2 video elementary stream"
                                                             : "MPEG-2 program stream");
  }
  EXPECT_EQ(summarise_stream(TEST_DATA_DIR "/mpeg2-ipb.m2v", 3, -1).video,
            "MPEG-2, Main Profile at Main Level, 4:2:0, progressive");
  EXPECT_EQ(summarise_stream(TEST_DATA_DIR "/ipb.m1v", 3, -1).video, "");
  // Standard input and a missing file: the rate alone.
  const StreamSummary none = summarise_stream("/nonexistent.m1v", 3, -1);
  EXPECT_EQ(none.picture_rate, 25);
  EXPECT_EQ(none.length_seconds, -1);
  EXPECT_EQ(none.container, "");
}

}  // namespace
