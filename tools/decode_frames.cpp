// decode_frames: the headless decoder. Drives check_stream_start and
// decode_step exactly as the player's controller does while playing
// (playing forward, the five-picture ring), and writes what the driver shows.
//
//   decode_frames [-o OUT] [-dither WORD] [-ppm DIR] [-raw FILE] [-n N]
//                 [-repeat K] [-threads N] [-approximate] STREAM
//
//   -o OUT        every shown picture, in the order shown, as YUV4MPEG2
//                 (C420jpeg, cropped to the sequence size; "-" = standard
//                 output). A picture shown twice in a row (the first reference
//                 picture after a reset) is written once. With more than one
//                 thread the pictures are written by a thread of their own
//                 beside the decoding (tools/output_writer.h)
//   -dither WORD  run that dither on every completed picture (default none)
//   -ppm DIR      also write the dithered output of the same pictures as
//                 DIR/000001.ppm, ... (rendered to RGB, uncropped)
//   -raw FILE     also write the display buffers of the same pictures, byte
//                 for byte as the dither left them, one after the other
//   -n N          stop after N written pictures
//   -repeat K     decode the stream K times in one process (for benchmarks)
//   -threads N    threads that decode and dither (N >= 1; default: the
//                 processors available, at most 8; 1: no worker thread).
//                 With more than one, the slices of a picture decode side by
//                 side (decoder/slice_workers.h) and a picture's dither runs
//                 beside the decoding of the next where it may
//                 (display/dither.h)
//   -approximate  as the player's -approximate: the approximate
//                 reconstruction arithmetic (decoder/arithmetic.h) instead of
//                 the standard one, and the full-range full colour
//                 (display/full_colour.h)
//   -split-min P  pictures of fewer than P pixels are decoded and dithered
//                 in one piece, every other picture is split (0: every
//                 picture, for tests). Without it the slices of a picture
//                 are split by what splitting has cost so far
//                 (decoder/split_cost.h), the dithers from 1280x720 pixels on
//   STREAM        a file, or "-" for standard input: a video elementary
//                 stream, or the first video stream of an MPEG-1 system
//                 stream, MPEG-2 program stream or Video CD file (recognised
//                 by content, container/demux.h), MPEG-1 or MPEG-2 video
//                 (frame pictures, 4:2:0). What is not decoded is refused
//                 with one line, status 1: "decode_frames: STREAM: 4:2:2
//                 video is not supported" (decoder/headers.h, mpeg2_refusal).
//
// Driving the position index (tools/index_script.h), instead of plain play:
//   -script TEXT  modes as the controller runs them, e.g.
//                 "play 100, ff 5, fr 3, rewind, play 10": play N pictures
//                 (no N: to the end), N fast-forward / fast-reverse jumps, each
//                 decoded, rewind to the first picture; "dither WORD" puts
//                 that dither in force as the player's chooser does: the
//                 picture shown last is written again, dithered in it
//   -loop K       at the sequence end restart K times through the index, as
//                 the player's -loop does (alone: play the stream K+1 times)
//
// A write that fails (-o, -raw, -ppm: a full disk) ends the
// run with "decode_frames: cannot write PATH: REASON", status 2.
//
// A read error of STREAM ends it with "decode_frames: STREAM: reason" (the
// system's words for the failing read's errno) and status 1; a STREAM whose
// first 512 KiB hold no start code (or, in a container, no video packet)
// with "decode_frames: STREAM: no MPEG video found" and status 1.
//
// One summary line on standard error:
//   pictures: N  size: WxH  seconds: S  pictures/s: R
// and where workers decoded slices side by side (decoder/slice_workers.h):
//   pictures of slices side by side: N  decoded again in order: M  in order by cost: C
//     dithered as decoded: D  in batches: B  dropped from batches: X
// (D: B pictures whose rows the workers dithered; B: pictures of one row
// of slices decoded side by side with the pictures after them, X: such
// pictures decoded in order after all)
//   picture time (us) in order / split: T / S
// (the medians decoder/split_cost.h chooses by, at the end; - where none:
// from one picture's first slice to the next picture's, decoded in order
// and split)
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "decoder/arithmetic.h"
#include "decoder/bit_buffer.h"
#include "decoder/decoder_run.h"
#include "decoder/input_source.h"
#include "decoder/slice_workers.h"
#include "decoder/split_cost.h"
#include "decoder/headers.h"
#include "tools/index_script.h"
#include "tools/output_writer.h"
#include "decoder/picture_driver.h"
#include "decoder/picture_sink.h"
#include "decoder/position_index.h"
#include "decoder/stream.h"
#include "decoder/vlc_tables.h"
#include "display/dither.h"
#include "display/dither_mode.h"
#include "display/full_colour.h"
#include "workers/worker_pool.h"

namespace {

const char* const USAGE =
    "usage: decode_frames [-o OUT] [-dither WORD] [-ppm DIR] [-raw FILE] [-n N]\n"
    "                     [-repeat K] [-threads N] [-split-min P] [-script TEXT]\n"
    "                     [-loop K] [-approximate] STREAM\n"
    "  -o OUT        write shown pictures as YUV4MPEG2 (- = standard output)\n"
    "  -dither WORD  run that dither on every completed picture\n"
    "  -ppm DIR      write the dithered pictures as DIR/000001.ppm ...\n"
    "  -raw FILE     write the display buffers of the dithered pictures\n"
    "  -n N          stop after N pictures\n"
    "  -repeat K     decode the stream K times\n"
    "  -threads N    threads that decode and dither (default: processors, at most 8)\n"
    "  -approximate  the approximate reconstruction and full-colour arithmetic\n"
    "  -split-min P  decode and dither pictures of fewer than P pixels in one piece\n"
    "  -script TEXT  drive the position index: \"play 100, ff 5, fr 3, rewind, play 10\"\n"
    "                (play N pictures, or to the end without N; N fast forward or\n"
    "                fast reverse jumps; rewind to the first picture; dither WORD:\n"
    "                change the dither, the last picture is written again in it)\n"
    "  -loop K       restart K times at the sequence end, as the player's -loop\n"
    "                (-n N also ends these runs after N pictures)\n"
    "  STREAM        MPEG-1 video: an elementary stream, system stream, program\n"
    "                stream or Video CD file, or - for standard input\n";

struct Options {
  const char* out_path = nullptr;
  const char* dither_word = nullptr;
  const char* ppm_dir = nullptr;
  const char* raw_path = nullptr;
  long threads = 0;  // 0: default_worker_count()
  long max_pictures = -1;  // -1 = all
  long repeat = 1;
  const char* stream_path = nullptr;
  const char* script = nullptr;  // -script
  long loops = 0;                // -loop
};

// The tool's state (one run).
struct Output {
  // Output files (tools/output_writer.h); -1: none.
  int y4m = -1;
  int raw = -1;
  bool header_written = false;
  bool dithering = false;
  bool redithering = false;  // a change of dither mode dithers old pictures again
  std::string ppm_dir;
  // Shown-twice detection: a serial per completion, the last picture shown.
  unsigned long completion_serial = 0;
  std::unordered_map<const unsigned char*, unsigned long> completed;  // luma -> serial
  const PictureBuffer* last_shown = nullptr;
  unsigned long last_shown_serial = 0;
  long written = 0;
  long max_pictures = -1;
};
Output out;

// Ends with status 2 (the writer writes what it was handed first).
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "decode_frames: %s\n", message.c_str());
  std::exit(2);
}

void fatal_from_decoder(const char* message) { fail(message); }

// A read error of the input: the player's line, "decode_frames: PATH: reason"
// with the errno of the failing read, and status 1.
const char* input_path = "-";
[[noreturn]] void read_failed(int error) {
  std::fprintf(stderr, "decode_frames: %s: %s\n", input_path, std::strerror(error != 0 ? error : EIO));
  std::exit(1);
}

long parse_count(const char* s, const char* option) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0) fail(std::string("bad count for ") + option + ": " + s);
  return v;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) fail("missing value for " + a);
      return argv[++i];
    };
    if (a == "-o") {
      o.out_path = value();
    } else if (a == "-dither") {
      o.dither_word = value();
    } else if (a == "-ppm") {
      o.ppm_dir = value();
    } else if (a == "-raw") {
      o.raw_path = value();
    } else if (a == "-threads") {
      o.threads = parse_count(value(), "-threads");
      if (o.threads < 1) fail("-threads needs at least 1");
    } else if (a == "-approximate") {
      decoder_arithmetic = ARITHMETIC_APPROXIMATE;
      full_colour_approximate = true;
    } else if (a == "-split-min") {
      split_min_pixels = parse_count(value(), "-split-min");
      slice_splitting.split_min_pixels = split_min_pixels;
    } else if (a == "-n") {
      o.max_pictures = parse_count(value(), "-n");
    } else if (a == "-repeat") {
      o.repeat = parse_count(value(), "-repeat");
      if (o.repeat < 1) fail("-repeat needs at least 1");
    } else if (a == "-script") {
      o.script = value();
    } else if (a == "-loop") {
      o.loops = parse_count(value(), "-loop");
    } else if (a == "-h" || a == "--help") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    } else if (a != "-" && a[0] == '-') {
      std::fputs(USAGE, stderr);
      fail("unknown option " + a);
    } else if (o.stream_path == nullptr) {
      o.stream_path = argv[i];
    } else {
      std::fputs(USAGE, stderr);
      fail("more than one stream");
    }
  }
  if (o.stream_path == nullptr) {
    std::fputs(USAGE, stderr);
    std::exit(2);
  }
  return o;
}

// Frame rate of picture_rate (ISO/IEC 11172-2, 2.4.3.2).
void frame_rate(int code, int& num, int& den) {
  static const int rates[9][2] = {{25, 1},    {24000, 1001}, {24, 1},
                                  {25, 1},    {30000, 1001}, {30, 1},
                                  {50, 1},    {60000, 1001}, {60, 1}};
  if (code < 1 || code > 8) code = 0;
  num = rates[code][0];
  den = rates[code][1];
}

// The YUV4MPEG2 frame of the shown picture, with the stream header before
// the first.
void add_y4m(const DecoderStream* s, ShownOutput& shown) {
  const PictureBuffer* p = s->shown;
  const int w = static_cast<int>(s->horizontal_size);
  const int h = static_cast<int>(s->vertical_size);
  if (!out.header_written) {
    int num, den;
    frame_rate(s->picture_rate, num, den);
    char header[96];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:%d Ip A0:0 C420jpeg\n", w, h, num, den);
    shown.header = header;
    out.header_written = true;
  }
  shown.y4m = out.y4m;
  shown.luma = p->luma;
  shown.cb = p->cb;
  shown.cr = p->cr;
  shown.width = p->width;
  shown.crop_width = w;
  shown.crop_height = h;
}

// ---- the display seam ----------------------------------------------------------

int sink_begin_rows(const FinishedPicture& picture) {
  return out.dithering ? begin_row_dither(picture) : -1;
}

void sink_dither(const FinishedPicture& picture) {
  if (!out.redithering) out.completed[picture.luma] = ++out.completion_serial;
  if (out.dithering) dither_finished_picture_in_background(picture);
}

// Hands the shown picture to the writer: the YUV4MPEG2 frame, the display
// buffer's bytes, the PPM file DIR/NNNNNN.ppm.
void write_shown(const DecoderStream* s) {
  ++out.written;
  const PictureBuffer* p = s->shown;
  ShownOutput shown;
  if (out.y4m >= 0) add_y4m(s, shown);
  if (out.raw >= 0 || !out.ppm_dir.empty()) {
    shown.display = p->display;
    shown.mode = dither_mode;
    shown.rows = p->height;
    shown.cols = p->width;
  }
  if (out.raw >= 0) {
    std::size_t bytes = display_bytes_per_pixel(dither_mode) * p->width * p->height;
    if (dither_mode_table[dither_mode].output == DO_BIT_PER_PIXEL) bytes /= 8;
    shown.raw = out.raw;
    shown.display_bytes = bytes;
  }
  if (!out.ppm_dir.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06ld.ppm", out.written);
    shown.ppm_path = out.ppm_dir + name;
  }
  if (!output_show(shown)) fail(output_error());
}

void sink_show(DecoderStream* s) {
  const PictureBuffer* p = s->shown;
  unsigned long serial = out.completed[p->luma];
  if (p == out.last_shown && serial == out.last_shown_serial) return;  // shown twice in a row
  out.last_shown = p;
  out.last_shown_serial = serial;
  write_shown(s);
}

// The script's "dither WORD", as the player's dither chooser: the new mode's
// set-up, the pictures still to be seen dithered again, and the picture on
// screen shown again in the new mode.
void change_dither(DecoderStream* s, int mode) {
  // The writer may still read the display buffers and the old mode's tables.
  if (!output_settle()) fail(output_error());
  dither_mode = mode;
  out.dithering = true;
  init_dither();
  fit_display_buffers(s);
  out.redithering = true;
  redither_pictures(s);
  out.redithering = false;
  if (s->shown != nullptr) write_shown(s);
}

// ---- decoding ------------------------------------------------------------------

// The -n limit, for the position index driving.
bool written_enough() { return out.max_pictures >= 0 && out.written >= out.max_pictures; }

// Decodes until the sequence end (or -n pictures), as the controller does
// while playing. Returns false when the -n limit was reached.
bool play_to_end(DecoderStream* stream) {
  for (;;) {
    const StepResult r = decode_step(0, stream, INDEX_FORWARD);
    if (out.max_pictures >= 0 && out.written >= out.max_pictures) return false;
    if (r == STEP_SEQUENCE_END) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse_options(argc, argv);
  decoder_setup.exits.fatal = fatal_from_decoder;
  decoder_setup.exits.read_error = read_failed;
  input_path = opt.stream_path;
  out.max_pictures = opt.max_pictures;

  bool from_stdin = std::strcmp(opt.stream_path, "-") == 0;
  if (from_stdin && opt.repeat > 1) fail("-repeat needs a file, not standard input");
  std::FILE* input_file = from_stdin ? stdin : std::fopen(opt.stream_path, "rb");
  if (input_file == nullptr) fail(std::string("cannot open ") + opt.stream_path);
  int kind = CONTAINER_ELEMENTARY;
  int read_error = 0;
  std::unique_ptr<InputSource> source = open_input_source(input_file, &kind, &read_error);
  if (!source) read_failed(read_error);
  InputSource& input = *source;

  if (opt.dither_word) {
    int mode = dither_mode_for_word(opt.dither_word);
    if (mode < 0) fail(std::string("unknown dither ") + opt.dither_word);
    dither_mode = mode;
    out.dithering = true;
  } else {
    dither_mode = DM_NONE;
  }
  if (opt.ppm_dir) {
    if (!opt.dither_word) fail("-ppm needs -dither");
    out.ppm_dir = opt.ppm_dir;
  }
  if (opt.raw_path) {
    if (!opt.dither_word) fail("-raw needs -dither");
    out.raw = output_open(opt.raw_path);
    if (out.raw < 0) fail(output_error());
  }
  set_worker_count(opt.threads > 0 ? static_cast<int>(opt.threads) : default_worker_count());
  if (opt.out_path) {
    out.y4m = output_open(opt.out_path);
    if (out.y4m < 0) fail(output_error());
  }
  // With workers, the pictures are written beside the decoding.
  output_start(worker_count() > 1);

  // The controller's start-up order: the decoder's records, stream, start
  // check, dither, the five pictures.
  DecoderStream* stream = open_decoder_run(&input, STREAM_BUFFER_BYTES);
  if (stream == nullptr) fail("cannot create the stream");
  const RunStart start = start_decoder_run(stream);
  switch (start) {
    case RUN_STARTED: break;
    case RUN_NOT_A_STREAM:
    case RUN_NO_VIDEO:
      if (const char* why = container_refusal(&input))
        std::fprintf(stderr, "decode_frames: %s: %s\n", opt.stream_path, why);
      else if (start == RUN_NO_VIDEO)
        std::fprintf(stderr, "decode_frames: %s: no MPEG video found\n", opt.stream_path);
      else
        std::fputs("This is not a valid MPEG stream.\n", stderr);
      return 1;
    case RUN_REFUSED:
      std::fprintf(stderr, "decode_frames: %s: %s\n", opt.stream_path, mpeg2_refusal(stream));
      return 1;
  }
  if (out.dithering) init_dither();
  decoder_setup.display_buffers.bytes_per_pixel = display_bytes_in_force;
  create_picture_ring(stream);
  decoder_setup.sink.dither = sink_dither;
  decoder_setup.sink.settle = settle_dithers;
  decoder_setup.sink.show = sink_show;
  decoder_setup.sink.begin_rows = sink_begin_rows;
  decoder_setup.sink.dither_rows = dither_finished_rows;

  auto t0 = std::chrono::steady_clock::now();
  if (opt.script != nullptr || opt.loops > 0) {
    // Position index driving (tools/index_script.h).
    if (opt.repeat > 1) fail("-repeat does not combine with -script or -loop");
    std::vector<ScriptCommand> commands;
    std::string error;
    if (!parse_index_script(opt.script ? opt.script : "play", commands, error)) fail(error);
    if (run_index_script(stream, commands, static_cast<int>(opt.loops), written_enough,
                         change_dither) != 0)
      fail("a seek or read of the position index failed");
    opt.repeat = 0;  // the plain play below is skipped
  }
  for (long k = 0; k < opt.repeat; ++k) {
    if (k > 0) {
      if (restart_stream(stream) == INDEX_FAILED) fail("cannot rewind the stream");
      out.last_shown = nullptr;
    }
    if (!play_to_end(stream)) break;
  }
  if (!output_finish()) fail(output_error());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::fprintf(stderr, "pictures: %ld  size: %ux%u  seconds: %.3f  pictures/s: %.1f\n",
               out.written, stream->horizontal_size, stream->vertical_size, seconds,
               seconds > 0 ? out.written / seconds : 0.0);
  const SliceWorkerCounts& c = slice_splitting.counts;
  if (c.split > 0 || c.in_order > 0 || c.batched > 0 || c.batch_dropped > 0) {
    std::fprintf(stderr,
                 "pictures of slices side by side: %ld  decoded again in order: %ld  in order by cost: %ld"
                 "  dithered as decoded: %ld  in batches: %ld  dropped from batches: %ld\n",
                 c.split, c.in_order, c.by_cost, c.rows_dithered, c.batched, c.batch_dropped);
    // The rule's figures at the end (decoder/split_cost.h): -1 where none.
    const auto us = [](const SplitSamples& way) {
      const double m = split_median(way);
      return m < 0 ? std::string("-") : std::to_string(static_cast<long>(m / 1000));
    };
    std::fprintf(stderr, "picture time (us) in order / split: %s / %s\n",
                 us(slice_splitting.costs.ways[0]).c_str(), us(slice_splitting.costs.ways[1]).c_str());
  }
  close_decoder_run(stream);
  if (!from_stdin) std::fclose(input_file);
  return 0;
}
