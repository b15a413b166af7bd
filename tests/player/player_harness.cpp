#include "player_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoder/bit_buffer.h"
#include "decoder/decoder_run.h"
#include "decoder/input_source.h"
#include "decoder/headers.h"
#include "decoder/picture_driver.h"
#include "decoder/picture_sink.h"
#include "decoder/position_index.h"
#include "decoder/stream.h"
#include "display/display_state.h"
#include "player/icons.h"
#include "player/layout.h"

namespace player_test {

namespace {
// An X error in the test's own requests (a window that went away while it
// was being read) fails the test instead of ending the process.
int record_x_error(Display* d, XErrorEvent* e) {
  char text[128];
  XGetErrorText(d, e->error_code, text, sizeof text);
  ADD_FAILURE() << "X error in the test's request " << int(e->request_code) << " on 0x" << std::hex
                << e->resourceid << std::dec << ": " << text;
  // Xlib ignores this value; returning at all is what lets the test process carry on.
  return 0;
}
}  // namespace

PrivateServer::PrivateServer(const std::vector<std::string>& options)
    : x11::PrivateServer(options) {
  // Xlib keeps one error handler per process, so this covers every display connection the test
  // opens, not just those to this server.
  XSetErrorHandler(record_x_error);
}

namespace {
// Set only while shown_pictures runs its decode loop. The display callback receives just the
// stream, so the destination and the render size reach it through these variables.
std::vector<RgbImage>* recorded = nullptr;
int recorded_rows = 0, recorded_cols = 0;
void record_shown(DecoderStream* stream) {
  recorded->push_back(
      render_display_rgb(dither_mode, stream->current->display, recorded_rows, recorded_cols));
}
}  // namespace

std::vector<RgbImage> shown_pictures(const std::string& path, const char* dither_word) {
  std::vector<RgbImage> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  FileInput input(f);
  use_headless_display();
  dither_mode = dither_mode_for_word(dither_word);
  DecoderStream* s = open_decoder_run(&input, STREAM_BUFFER_BYTES);
  if (s == nullptr || start_decoder_run(s) != RUN_STARTED) {
    ADD_FAILURE() << path << " does not start as a stream";
    close_decoder_run(s);
    std::fclose(f);
    return out;
  }
  init_dither();
  decoder_setup.display_buffers.bytes_per_pixel = display_bytes_in_force;
  create_picture_ring(s);
  recorded = &out;
  recorded_rows = s->mb_height * 16;
  recorded_cols = s->mb_width * 16;
  decoder_setup.sink.dither = dither_finished_picture;
  decoder_setup.sink.show = record_shown;
  for (int steps = 0; steps < 1000000; ++steps)
    if (decode_step(0, s, INDEX_FORWARD) == STEP_SEQUENCE_END) break;
  decoder_setup.sink = PictureSink{};
  recorded = nullptr;
  close_decoder_run(s);
  std::fclose(f);
  return out;
}

std::string fixture(const char* name) { return std::string(TEST_DATA_DIR) + "/" + name; }

std::string make_stream(int width, int height, int pictures) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/vistrel-stream-XXXXXX";
  if (!mkdtemp(dir)) return "";
  std::string out = std::string(dir) + "/clip.m1v";
  // Standard input comes from /dev/null so that ffmpeg cannot consume the test's own input.
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) +
                    "x" + std::to_string(height) + ":rate=25 -frames:v " +
                    std::to_string(pictures) + " -c:v mpeg1video -f mpeg1video " + out +
                    " </dev/null";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

int PlayerWindow::button_x(int i) const { return control_button_x(i, button_width()); }

int PlayerWindow::icon_x(int i) const {
  // Centres the icon, counting it one pixel narrower than ICON_WIDTH. If a button were 40 wide and
  // ICON_WIDTH 17, the icon would start (40 - 16) / 2 = 12 pixels in.
  return button_x(i) + (button_width() - (ICON_WIDTH - 1)) / 2;
}

int PlayerWindow::icon_y() const { return button_y() + (24 - (ICON_HEIGHT - 1)) / 2; }

namespace {
// A button's icon is drawn whole (sensitive) in `pixels`, a row of the
// window `row_width` wide whose column 0 is the icon's left edge: every
// pixel the icon sets shows the ink, and only those (greying covers part
// of the icon with the face).
bool icon_whole(const std::vector<x11::Rgb>& pixels, int row_width, int left, int i,
                const x11::Rgb& ink) {
  // A failed or short read counts as not whole, and the indexing below stays within the vector.
  if (pixels.size() != size_t(row_width * ICON_HEIGHT)) return false;
  for (int y = 0; y < ICON_HEIGHT; ++y)
    for (int x = 0; x < ICON_WIDTH; ++x)
      if (icon_pixel(control_icon(i), x, y) != (pixels[y * row_width + left + x] == ink))
        return false;
  return true;
}
}  // namespace

bool PlayerWindow::sensitive(int i) const {
  auto pixels = x11::image_rgb(d, window, icon_x(i), icon_y(), ICON_WIDTH, ICON_HEIGHT);
  return icon_whole(pixels, ICON_WIDTH, 0, i, x11::rgb_of(d, "black"));
}

std::string PlayerWindow::sensitivity() const {
  // The nine icons read in one request: the player redraws the buttons it
  // changes one after another, and nine separate reads of a player that
  // changes its state meanwhile could mix two states.
  const int left = icon_x(0), row_width = icon_x(8) + ICON_WIDTH - left;
  auto pixels = x11::image_rgb(d, window, left, icon_y(), row_width, ICON_HEIGHT);
  const x11::Rgb ink = x11::rgb_of(d, "black");
  std::string s;
  // If the read fails the result is nine zeros, which matches none of the strings in `states`, so
  // a waiting caller simply looks again.
  for (int i = 0; i < 9; ++i) s += icon_whole(pixels, row_width, icon_x(i) - left, i, ink) ? '1' : '0';
  return s;
}

void PlayerWindow::click_button(int i) const {
  x11::click(d, window, button_x(i) + button_width() / 2, button_y() + 12);
}

// On timeout `window` is 0 and the size stays 0 x 0, so check `window` before using the button
// positions. The size is read once and does not follow a later resize.
PlayerWindow find_player(Display* d, std::chrono::milliseconds timeout) {
  PlayerWindow p;
  p.d = d;
  p.window = x11::wait_for_window(d, "vistrel", timeout);
  if (p.window) {
    x11::Geometry g = x11::geometry_of(d, p.window);
    p.width = g.width;
    p.height = g.height;
  }
  return p;
}

Window wait_for_video(Display* d, Window control, int width, int height, Window replaced) {
  // The old and new video windows can have the same size, so a search by size alone could return
  // the one about to be destroyed.
  if (replaced && !x11::wait_until([&] {
        const std::vector<Window> children = x11::children_of(d, control);
        return std::find(children.begin(), children.end(), replaced) == children.end();
      }))
    return 0;
  return x11::wait_for_child(d, control, width, height);
}

bool shows_picture(Display* d, Window video, const RgbImage& expected, int width, int height,
                   std::string* why) {
  auto got = x11::image_rgb(d, video, 0, 0, width, height);
  if (got.size() != size_t(width * height)) {
    if (why) *why = "cannot read the video window";
    return false;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The row stride is the expected image's own width, which may exceed the compared width.
      // With an image 48 wide, pixel (5,2) starts at byte (2 * 48 + 5) * 3 = 303. The image must
      // cover at least width x height.
      const std::uint8_t* e = &expected.rgb[(size_t(y) * expected.width + x) * 3];
      x11::Rgb want{e[0], e[1], e[2]};
      if (!(got[y * width + x] == want)) {
        if (why)
          *why = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") shows " +
                 x11::to_string(got[y * width + x]) + ", expected " + x11::to_string(want);
        return false;
      }
    }
  return true;
}

bool shows_truecolor_picture(Display* d, Window video, const RgbImage& expected, int width,
                             int height, std::string* why) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, video, &a) || a.visual->c_class != TrueColor) {
    if (why) *why = "the video window has no TrueColor visual";
    return false;
  }
  auto got = x11::image_pixels(d, video, 0, 0, width, height);
  if (got.size() != size_t(width * height)) {
    if (why) *why = "cannot read the video window";
    return false;
  }
  // Each channel's mask: its lowest bit and its width.
  const unsigned long masks[3] = {a.visual->red_mask, a.visual->green_mask, a.visual->blue_mask};
  int low[3], bits[3];
  for (int c = 0; c < 3; ++c) {
    // For a 16-bit screen's red mask 0xF800 this gives low = 11 and bits = 5.
    low[c] = __builtin_ctzl(masks[c]);
    bits[c] = __builtin_popcountl(masks[c]);
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* e = &expected.rgb[(size_t(y) * expected.width + x) * 3];
      const unsigned long p = got[size_t(y) * width + x];
      for (int c = 0; c < 3; ++c) {
        const unsigned long shown = (p & masks[c]) >> low[c];
        // Keeps the top bits the channel can hold: 200 becomes 200 >> 3 = 25 in 5 bits and 200 >>
        // 2 = 50 in 6. The min stops the shift count from going negative for masks wider than 8
        // bits.
        const unsigned long want = static_cast<unsigned long>(e[c]) >> (8 - std::min(bits[c], 8));
        if (shown != want) {
          if (why)
            *why = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") channel " +
                   std::to_string(c) + " is " + std::to_string(shown) + ", expected " +
                   std::to_string(want) + " (of " + std::to_string(e[c]) + ")";
          return false;
        }
      }
    }
  return true;
}

bool shows_only(Display* d, Window video, const x11::Rgb& colour, int width, int height) {
  auto got = x11::image_rgb(d, video, 0, 0, width, height);
  // Without this check an empty read would pass the loop below and count as one colour.
  if (got.size() != size_t(width * height)) return false;
  for (const auto& c : got)
    if (!(c == colour)) return false;
  return true;
}

}  // namespace player_test
