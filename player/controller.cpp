#include "player/controller.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "clock/picture_rate.h"
#include "clock/schedule.h"
#include "container/input_reader.h"
#include "decoder/bit_buffer.h"
#include "decoder/decoder_run.h"
#include "decoder/input_source.h"
#include "decoder/headers.h"
#include "decoder/picture_driver.h"
#include "decoder/picture_sink.h"
#include "player/play_mode.h"
#include "decoder/position_index.h"
#include "display/dither.h"
#include "display/display_state.h"
#include "display/x_display.h"
#include "player/control_window.h"
#include "player/dialogs.h"
#include "player/failure.h"
#include "player/layout.h"
#include "player/settings.h"
#include "player/sound.h"
#include "toolkit/desktop.h"
#include "toolkit/event_wait.h"
#include "toolkit/top_window.h"
#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"
#include "workers/worker_pool.h"

namespace {

// The unpaced mode's busy waits (-nopace): per turn, and after each
// picture in slow motion.
constexpr int POLL_WAIT = 15;
constexpr int SLOW_MOTION_WAIT = 1000;

// How far a seek by time has come: the jump to the recorded intra picture
// at or before the target (or none, when the target lies ahead of the
// decoding and of everything recorded), a scan forward from intra picture to
// intra picture where nothing is recorded, then decoding without showing up
// to the target's picture.
enum SeekPhase { SEEK_JUMP, SEEK_SCAN, SEEK_DECODE };

// An input that may block (anything but a regular file) is read by a
// reader thread (container/input_reader.h). The player decodes only while
// the reader holds more than a refill of the stream's buffer takes (or the
// input has ended), or the buffer itself holds enough for the next step
// not to read: a stalled input leaves the loop waiting on the X connection
// and the reader, and every control answers. A step that reads all the same
// (a picture larger than the margin) waits inside, where the window still
// answers Quit, the close button and redraws.
constexpr std::size_t READY_BYTES = 128 * 1024;
constexpr int MARGIN_WORDS = 8192;
// At start-up: this much held within START_WAIT_MS (the headers are near),
// the window is made at the stream's size; else it appears at once, before
// the first headers, and takes the stream's size when they come.
constexpr std::size_t START_BYTES = 64 * 1024;
constexpr int START_WAIT_MS = 200;

// Forward seeks scan (headers only) rather than decode when the target lies
// more than this many seconds of pictures ahead of the decoding.
constexpr double SEEK_SCAN_SECONDS = 2.0;

struct SeekState {
  int target = -1;  // display position sought; -1: no seek under way
  PlayMode then = MODE_PAUSED;  // the mode once the target is shown
  SeekPhase phase = SEEK_JUMP;
  bool to_end = false;       // the target lies beyond the last picture
  bool restarting = false;   // from the start: its first picture indexed as a restart's
  bool landed = false;       // the target's picture (or the first after it) is complete
  int landing = 0;           // its display position
  int last_seen = 0;         // display position of the last picture passed
  int last_intra = -1;       // display position of the last intra picture scanned
  int jumped_to = -1;        // the index entry jumped to, -1: none
  bool overshot = false;     // a scan has passed the target: decoding from the jump
};

// What the controller remembers; all of it lives for the whole run.
struct ControllerState {
  // Input.
  std::FILE* input = nullptr;
  std::unique_ptr<InputSource> source;  // the decoder reads `input` through it
  InputReader* reader = nullptr;  // reads `input` when it may block; else nullptr
  // The window made before the stream's first headers: until they come (and
  // the window takes the stream's size, its buttons moving), a button
  // clicked is kept here for the loop (-1: none).
  bool awaiting_start = false;
  int early_press = -1;
  long long input_size = -1;  // from stat; -1 for standard input
  DecoderStream* stream = nullptr;
  // Mode bookkeeping across turns.
  PlayMode previous_mode = MODE_RESTART;
  bool changed = false;
  bool picture_done = false;
  bool after_end = false;
  bool restart_after_end = false;  // the loop's restart is still to be done
  bool window_drawn = false;
  int saved_dither = 0;
  bool skip_first = true;
  // Pacing (the paced mode): the schedule, and the picture decode_step
  // completed that waits for its due time (stream->current) with its
  // display position.
  PictureSchedule schedule;
  bool picture_pending = false;
  int pending_position = 0;
  // When the decoding of the next paced picture began (monotonic; -1: not
  // measured), for the workers' count (workers/worker_pacing.h).
  Microseconds unit_start = -1;
  // The display position of the picture on screen: the play time.
  int shown_position = 0;
  // VISTREL_PACE_LOG: one line per paced put, "position due put" in
  // microseconds of the monotonic clock, and the sound clock's put time
  // after them while the sound times the pictures (bench/pace reads it).
  std::FILE* pace_log = nullptr;
  // The sound: what the input is, and the mode the sound last followed.
  int container_kind = CONTAINER_ELEMENTARY;
  int sound_mode = MODE_PAUSED;
  // -loop after a play to the end: the seam to the next turn under way (its
  // first picture paced one period after the last; with the sound going on
  // into it when `seam_sound`).
  bool loop_seam = false;
  bool seam_sound = false;
  // A seek by time (MODE_SEEK), from its key until its picture is shown.
  SeekState seek;
  // The stream's pictures, once its end has been met with the index
  // complete (the Info's length); -1 until then.
  long pictures_seen = -1;
};
ControllerState ctl;

// The modes whose pictures are shown at their time when pacing: play, slow
// motion and fast motion while playing (blind fast motion shows nothing).
bool paced_mode(PlayMode mode) {
  switch (mode) {
    case MODE_RESTART: return ctl.loop_seam && dither_mode != DM_NONE;  // the next turn's first picture
    case MODE_PLAYING:
    case MODE_SLOW_MOTION:
    case MODE_FAST_FORWARD:
    case MODE_FAST_REVERSE: return player_settings.pace && dither_mode != DM_NONE;
    default: return false;
  }
}

void set_schedule_speed(PlayMode mode) {
  switch (mode) {
    case MODE_SLOW_MOTION: schedule_set_speed(&ctl.schedule, SLOW_MOTION_SLOWDOWN, SCHEDULE_STREAM); break;
    case MODE_FAST_FORWARD:
    case MODE_FAST_REVERSE: schedule_set_speed(&ctl.schedule, 1, SCHEDULE_INTERVAL); break;
    default: schedule_set_speed(&ctl.schedule, 1, SCHEDULE_STREAM); break;
  }
}

// The display position of the picture the decoder is about to show, from
// picture_number (pictures counted as their headers are read): a reference
// picture shown as soon as it is complete (the first after a start or a
// seek) or at the sequence end is the last one counted; every other shown
// picture (a B picture, or the reference before the newest) is the one
// before it.
int display_position(const DecoderStream* stream) {
  int n = position_index.picture_number - (stream->current == stream->future ? 1 : 2);
  return n < 0 ? 0 : n;
}

// Puts the stream's current picture with its play time. The waiting one, if
// there is one, is put (its time has come, or something else asks for the
// picture on screen) and its put time goes to the schedule, and to the pace
// log when VISTREL_PACE_LOG names one.
void show_current() {
  const bool was_pending = ctl.picture_pending;
  Microseconds due = 0;
  if (was_pending) {
    due = schedule_due(&ctl.schedule, ctl.pending_position);
    ctl.picture_pending = false;
    ctl.shown_position = ctl.pending_position;
  }
  set_shown_position(ctl.shown_position);
  put_picture(ctl.stream);
  XFlush(ui.display);
  if (!was_pending) return;
  const Microseconds put = clock_now(ctl.schedule.clock);
  schedule_shown(&ctl.schedule, ctl.shown_position, put);
  ctl.unit_start = monotonic_now();
  if (ctl.pace_log) {
    // The monotonic clock always; the schedule's own (the sound's) beside it
    // while the sound times the pictures.
    const Microseconds mono_put = monotonic_now();
    const Microseconds mono_due = mono_put - (put - due);
    std::fprintf(ctl.pace_log, "%d %lld %lld", ctl.shown_position, static_cast<long long>(mono_due),
                 static_cast<long long>(mono_put));
    if (ctl.schedule.clock.now != monotonic_clock().now)
      std::fprintf(ctl.pace_log, " %lld", static_cast<long long>(put));
    std::fputc('\n', ctl.pace_log);
  }
}

// Puts the waiting picture now, if there is one.
void show_pending_now() {
  if (ctl.picture_pending) show_current();
}

// The decoder's show: in a paced mode the picture waits for its time
// (poll_events puts it), else it is put at once.
void show_decoded(DecoderStream* stream) {
  int position = display_position(stream);
  if (ctl.seek.target >= 0) {  // decoding toward a seek's target: nothing is shown
    ctl.seek.last_seen = position;
    // A reference shown as soon as it is complete (the intra picture landed
    // on) has no place in display order yet: pictures that lead it (B
    // pictures of an open group) may follow.
    if (stream->current == stream->future) return;
    if (position >= ctl.seek.target && !ctl.seek.landed) {
      ctl.seek.landed = true;
      ctl.seek.landing = position;
    }
    return;
  }
  if (paced_mode(play_state.play_mode)) {
    ctl.picture_pending = true;
    ctl.pending_position = position;
    return;
  }
  // A picture shown at once leaves any schedule behind it, and the workers
  // decode at full strength.
  schedule_restart(&ctl.schedule);
  unpace_workers();
  ctl.unit_start = -1;
  ctl.picture_pending = false;
  ctl.shown_position = position;
  show_current();
}

// Nothing to do until an event arrives: paused (at the start, after a step,
// at the end of the stream), with no restored display and no replay due.
bool idle() {
  return play_state.play_mode == MODE_PAUSED && dither_mode != DM_NONE && !ctl.picture_pending &&
         !(player_settings.loop && ctl.after_end);
}

void grey(int button) { set_button_sensitive(&control_buttons[button], 0); }

// Blind seeks switch the display off: nothing is converted or shown until
// Pause, and the video area shows the plane colour.
void blank_video() {
  ctl.saved_dither = dither_mode;
  dither_mode = DM_NONE;
  blank_video_area(ctl.saved_dither);
}

// The end of a blind seek: the saved dither mode returns, and the pictures
// decoded with the display off are dithered in it before any is shown. The
// first Step shows the next picture: when the picture landed on is not yet
// complete, it is shown at once when it is and again with the next
// reference, so that Step goes on to the second.
void end_blind_seek() {
  dither_mode = ctl.saved_dither;
  redither_pictures(ctl.stream);
  ctl.skip_first = ctl.stream->future == nullptr;
}

// One decoding step in the direction of the mode in force; the sequence end
// it meets becomes MODE_END_OF_SEQUENCE. True when it showed a picture or
// met the end.
int step_decoder() {
  const StepResult r = decode_step(0, ctl.stream, index_direction(play_state.play_mode));
  if (r == STEP_SEQUENCE_END) play_state.play_mode = MODE_END_OF_SEQUENCE;
  return r != STEP_GOES_ON;
}

// The input file is shorter now than it was at the start.
bool input_became_shorter() {
  struct stat st;
  return ctl.input_size >= 0 && ctl.input && fstat(fileno(ctl.input), &st) == 0 &&
         st.st_size < ctl.input_size;
}

[[noreturn]] void fail_input_shorter() {
  player_fail(1, path_reason(player_settings.input_path, "the file became shorter while playing"));
}

// The result of a jump of the position index: its positions were recorded
// in the file as it was, and a file cut short since (a seek beyond its new
// end reads nothing, or fails) ends the player with the reason.
PlayMode after_jump(PlayMode mode) {
  if (input_became_shorter()) fail_input_shorter();
  return mode;
}

void open_input() {
  ctl.input = stdin;
  const char* path = player_settings.input_path;
  int open_error = 0;
  if (std::strcmp(path, STDIN_PATH) != 0) {
    struct stat st;
    if (stat(path, &st) != 0) {
      const int error = errno;
      player_fail(-1, "Cannot stat file", path_reason(path, std::strerror(error)).c_str());
    }
    ctl.input_size = st.st_size;
    ctl.input = std::fopen(path, "rb");
    open_error = errno;
  }
  if (!ctl.input)
    player_fail(-1, std::string("Could not open file ") + path,
                path_reason(path, std::strerror(open_error)).c_str(), write_usage);
  struct stat st;
  // Without the thread (none could be started) the input is read on this
  // one, as a regular file is.
  if (fstat(fileno(ctl.input), &st) == 0 && !S_ISREG(st.st_mode)) {
    ctl.input_size = -1;  // a FIFO or a device named by its path: nothing to seek in
    ctl.reader = input_reader_start(fileno(ctl.input));
  }
}

// While the decoder waits for the reader inside a step, the window answers
// Quit (its button and keys), the window manager's close button, the
// window's destruction and redraws; every other event waits for the loop.
Bool answers_while_waiting(Display*, XEvent* event, XPointer) {
  switch (event->type) {
    case Expose:
    case DestroyNotify: return True;
    case ClientMessage: return closing_event(*event, ui.main_window) == CLOSING_DELETE_REQUEST;
    case ButtonPress: {
      const PBUTT& b = control_buttons[BUTTON_QUIT];
      const XButtonEvent& e = event->xbutton;
      if (e.window != ui.main_window || e.button != Button1) return False;
      return ctl.awaiting_start || (b.x <= e.x && e.x <= b.x + b.width && b.y <= e.y && e.y <= b.y + b.height);
    }
    case KeyPress: {
      const KeyCommand command = control_command_for_key(&event->xkey);
      return command.kind == KEY_BUTTON && command.button == BUTTON_QUIT;
    }
    default: return False;
  }
}

void answer_while_waiting(XEvent& event) {
  switch (event.type) {
    case Expose: handle_expose(&event); break;
    case DestroyNotify: end_if_destroyed(event); break;
    case ButtonPress: {
      const int k = press_control_button(event.xbutton.x, event.xbutton.y);
      if (k != BUTTON_QUIT) {
        if (k >= 0) ctl.early_press = k;  // only while awaiting the start
        break;
      }
      [[fallthrough]];
    }
    default:  // Quit, the close button
      // No dither may still write into the pictures the exit frees.
      settle_dithers(nullptr);
      player_exit(0);
  }
}

void wait_for_reader(void*, int ready_fd) {
  wait_for_ready_answering(ready_fd, answers_while_waiting, answer_while_waiting);
}

// Whether the reader holds `bytes` (or the input ended) within `ms`.
bool reader_holds_within(std::size_t bytes, int ms) {
  const Microseconds deadline = monotonic_now() + static_cast<Microseconds>(ms) * 1000;
  for (;;) {
    input_reader_clear(ctl.reader);
    if (input_reader_holds(ctl.reader, bytes)) return true;
    const int wait = poll_timeout_ms(deadline - monotonic_now());
    if (wait == 0) return false;
    pollfd p{input_reader_ready_fd(ctl.reader), POLLIN, 0};
    poll(&p, 1, wait);
  }
}

// The decoder would wait for its input now.
bool input_waits() {
  return ctl.reader && !(ctl.stream && ctl.stream->words_left >= MARGIN_WORDS) &&
         !input_reader_holds(ctl.reader, READY_BYTES);
}

// The modes whose next step reads the input.
bool decodes_next() {
  switch (play_state.play_mode) {
    case MODE_PLAYING:
    case MODE_STEPPING:
    case MODE_SLOW_MOTION:
    case MODE_FAST_FORWARD:
    case MODE_FAST_REVERSE:
    case MODE_SEEK:
    case MODE_RESTART:
    case MODE_BACK_AT_START: return true;
    default: return false;
  }
}

void recognise_input() {
  // What the input is (an elementary stream, a system or program stream, a
  // Video CD file) is told by its content; the decoder reads its video
  // stream through the source made for it.
  int& kind = ctl.container_kind;
  int read_error = 0;
  ctl.source = open_input_source(ctl.input, &kind, &read_error, ctl.reader);
  if (!ctl.source) {  // the input cannot be read (a directory, an I/O error)
    decoder_setup.exits.read_error(read_error);
    std::exit(1);
  }
}

void set_up() {
  open_input();
  // An input that gives nothing at once (a stalled pipe): the window first,
  // at the size of no video, answering while the input is awaited.
  const bool window_first = ctl.reader && !reader_holds_within(START_BYTES, START_WAIT_MS);
  if (window_first) {
    create_control_window(player_settings.geometry, nullptr, {MIN_CONTROL_WIDTH, MIN_CONTROL_HEIGHT});
    XFlush(ui.display);
    input_reader_set_wait(ctl.reader, {wait_for_reader, nullptr});
    ctl.awaiting_start = true;
  }
  recognise_input();
  // An input read only once gives the sound its audio packets as the
  // decoder's reader passes over them, from the first read on.
  InputSource* decoder_input = player_sound_share_reader(player_settings.input_path, ctl.source.get());
  display_state.lum_level_count = 8;
  display_state.cr_level_count = 4;
  display_state.cb_level_count = 4;
  // A table that cannot be allocated ends the player inside the index
  // ("Cannot allocate the picture position index.", through decoder_setup.exits.fatal);
  // should the index ever return instead, no seek could work: end too.
  ctl.stream = open_decoder_run(decoder_input, STREAM_BUFFER_BYTES);
  reset_play_state();
  if (!ctl.stream) player_exit(-1);
  const RunStart start = start_decoder_run(ctl.stream);
  if (start == RUN_NOT_A_STREAM || start == RUN_NO_VIDEO) {
    // A container with sound (or scrambled video) but no video stream: one
    // line.
    if (const char* why = container_refusal(ctl.source.get()))
      player_fail(1, path_reason(player_settings.input_path, why));
    if (start == RUN_NO_VIDEO)
      player_fail(-1, path_reason(player_settings.input_path, "no MPEG video found"));
    const char* reason =
        ctl.input_size == 0 ? "the file is empty" : "no MPEG video sequence header at its start";
    player_fail(-1, "This is not a valid MPEG stream.",
                path_reason(player_settings.input_path, reason).c_str());
  }
  if (start == RUN_REFUSED)
    player_fail(-1, path_reason(player_settings.input_path, mpeg2_refusal(ctl.stream)));
  ctl.awaiting_start = false;
  open_control_window(player_settings.geometry, ctl.stream);
  if (ctl.reader) input_reader_set_wait(ctl.reader, {wait_for_reader, nullptr});
  install_x_display_hooks();
  // The dither of a picture runs on the workers beside the decoding of the
  // next; the driver settles it before the picture is shown.
  decoder_setup.sink.dither = x_dither_picture;
  decoder_setup.sink.settle = settle_dithers;
  decoder_setup.sink.show = show_decoded;
  decoder_setup.sink.begin_rows = x_begin_row_dither;
  decoder_setup.sink.dither_rows = dither_finished_rows;
  decoder_setup.display_buffers = {display_bytes_in_force, x_allocate_display_buffer,
                              x_release_display_buffer};
  init_dither();
  // There the chooser may pass from a palette mode to full colour.
  display_buffers_for_every_mode = !video_window_changes_with_mode();
  create_picture_ring(ctl.stream);
  ctl.previous_mode = play_state.play_mode;
  ctl.picture_done = false;
  schedule_init(&ctl.schedule, monotonic_clock(), ctl.stream->picture_rate);
  if (const char* log = std::getenv("VISTREL_PACE_LOG")) {
    ctl.pace_log = std::fopen(log, "w");
    if (ctl.pace_log) std::setvbuf(ctl.pace_log, nullptr, _IOLBF, 0);
  }
  // Unpaced, there is no sound.
  if (player_settings.pace)
    player_sound_open(player_settings.input_path, ctl.container_kind,
                      pacing_rate(ctl.stream->picture_rate));
  ctl.sound_mode = play_state.play_mode;
}

// The file offset the decoder reads at (a seek of the sound starts shortly
// before it); -1 when unknown.
int64_t video_file_offset() {
  auto* container = dynamic_cast<ContainerInput*>(ctl.source.get());
  if (!container) return -1;
  return demux_video_file_offset(container->demuxer(), container->tell());
}

// The sound follows the mode: it plays (timing the pictures) in play only,
// from where it stood when the pictures did not move in between, else from
// the next picture's time; every other mode holds it at once, and all but
// Pause move the pictures away from it.
void follow_with_sound() {
  if (ctl.loop_seam) return;  // the sound goes on into the next turn
  if (!player_sound_active() || ctl.sound_mode == play_state.play_mode) return;
  ctl.sound_mode = play_state.play_mode;
  if (play_state.play_mode == MODE_PLAYING) {
    player_sound_play(ctl.shown_position + 1, video_file_offset());
    schedule_set_clock(&ctl.schedule, player_sound_clock());
  } else {
    if (play_state.play_mode == MODE_PAUSED)
      player_sound_pause_at(ctl.shown_position, video_file_offset());
    else
      player_sound_hold(true);
    schedule_set_clock(&ctl.schedule, monotonic_clock());
  }
}

void act_restart() {
  if (ctl.changed || ctl.after_end) {
    set_buttons_for_playing();
    grey(BUTTON_REWIND);
    grey(BUTTON_FAST_REVERSE);
    grey(BUTTON_PAUSE);
  }
  // After the end the stream is restarted once: restarting on every turn
  // would never let a picture of more than one step's macroblocks complete.
  if (ctl.changed || position_index.picture_number == -1 || ctl.restart_after_end) {
    ctl.restart_after_end = false;
    play_state.play_mode = after_jump(mode_after_index(restart_stream(ctl.stream), play_state.play_mode));
  }
  ctl.picture_done = step_decoder();
  if (ctl.picture_done) {
    play_state.play_mode = MODE_PAUSED;
    if (!ctl.window_drawn) {
      ctl.window_drawn = true;
      redraw_control_window();
    }
    ctl.skip_first = true;
  }
}

// The mode a seek goes on in once its picture is shown: play goes on
// playing (fast motion while playing too), slow motion in slow motion,
// everything else pauses there.
PlayMode mode_after_seek(PlayMode mode) {
  switch (mode) {
    case MODE_SEEK: return ctl.seek.then;
    case MODE_PLAYING: return MODE_PLAYING;
    case MODE_SLOW_MOTION: return MODE_SLOW_MOTION;
    case MODE_FAST_FORWARD:
    case MODE_FAST_REVERSE: return dither_mode == DM_NONE ? MODE_PAUSED : MODE_PLAYING;
    default: return MODE_PAUSED;
  }
}

// One decode_step toward a seek's target. After a jump to the start the
// first picture is indexed as a restart indexes it (entry 0).
int step_seek_decoder() {
  if (!ctl.seek.restarting) return step_decoder();
  play_state.play_mode = MODE_RESTART;
  const int done = step_decoder();
  if (play_state.play_mode == MODE_RESTART) play_state.play_mode = MODE_SEEK;
  if (position_index.picture_number >= 1) ctl.seek.restarting = false;
  return done;
}

// The buttons of the mode a seek goes on in once its picture is shown.
void set_buttons_for_seek_end(PlayMode then) {
  set_buttons_for_playing();
  if (then == MODE_PLAYING) grey(BUTTON_PLAY);
  if (then == MODE_PAUSED) grey(BUTTON_PAUSE);
}

// The target's picture is complete: the display comes back, the picture is
// shown with its time, and the mode the seek was asked from goes on.
void finish_seek() {
  SeekState& k = ctl.seek;
  k.target = -1;
  end_blind_seek();
  ctl.shown_position = k.landing;
  show_current();
  play_state.play_mode = k.then;
  set_buttons_for_seek_end(k.then);
  ctl.picture_done = false;
  schedule_restart(&ctl.schedule);
}

void jump_to_entry(int e) {
  SeekState& k = ctl.seek;
  k.restarting = e == 0;
  k.jumped_to = e;
  k.landed = false;
  play_state.play_mode = after_jump(mode_after_index(
      e == 0 ? restart_stream(ctl.stream) : seek_to_recorded_entry(ctl.stream, e), play_state.play_mode));
  k.phase = SEEK_DECODE;
}

// The jump of a seek: back to the recorded intra picture at or before the
// target (the start when none is), or ahead to one when the target lies
// beyond the decoding; else the decoding goes on from where it stands.
void seek_jump() {
  SeekState& k = ctl.seek;
  const int decoding = position_index.picture_number - 1;
  const int e = entry_at_or_before(k.to_end ? INT32_MAX - 1 : k.target + 1);
  const int landing = e == 0 ? 0 : position_index.index_table[e].picture - 1;
  const bool back = k.target < decoding;
  const double rate = pacing_rate(ctl.stream->picture_rate);
  if ((back || k.to_end || landing > decoding) && ctl.input_size >= 0) {
    jump_to_entry(e);
    // Far ahead of the entry (nothing recorded nearer): on by scanning,
    // unless a scan has passed the target already, or the stream's end is
    // sought, or the jump went to the start (its first picture is decoded
    // as a restart's).
    if (e != 0 && !k.to_end && !k.overshot && (k.target - landing) / rate > SEEK_SCAN_SECONDS)
      k.phase = SEEK_SCAN;
  } else {
    const double ahead = (k.target - decoding) / rate;
    // Standard input cannot come back to a picture a scan has passed over:
    // there every picture up to the target is decoded.
    k.phase = ahead > SEEK_SCAN_SECONDS && ctl.input_size >= 0 ? SEEK_SCAN : SEEK_DECODE;
  }
  k.last_intra = -1;
}

// One scan forward to the next intra picture (its header read, its slices
// next): past the target, the jump is done again (the scan has recorded
// what it passed); near it, the decoding takes over.
void seek_scan() {
  SeekState& k = ctl.seek;
  const IndexResult result = scan_forward_to_intra(0, ctl.stream);
  if (result == INDEX_FAILED) {
    play_state.play_mode = MODE_QUIT;
    return;
  }
  if (result == INDEX_AT_END) {  // beyond the last picture: land on it
    k.to_end = true;
    k.phase = SEEK_JUMP;
    return;
  }
  const int intra = position_index.picture_number - 1;
  const int gap = k.last_intra >= 0 ? intra - k.last_intra : 0;
  k.last_intra = intra;
  if (intra > k.target) {
    k.overshot = true;
    k.phase = SEEK_JUMP;
  }
  else if (gap > 0 && intra + gap > k.target)
    k.phase = SEEK_DECODE;
}

// MODE_SEEK: one bounded piece of the seek per turn.
void act_seek() {
  SeekState& k = ctl.seek;
  // The display is off until the target: no picture on the way is
  // converted (a blind seek has switched it off already).
  if (dither_mode != DM_NONE) {
    ctl.saved_dither = dither_mode;
    dither_mode = DM_NONE;
  }
  switch (k.phase) {
    case SEEK_JUMP: seek_jump(); break;
    case SEEK_SCAN: seek_scan(); break;
    case SEEK_DECODE:
      ctl.picture_done = step_seek_decoder();
      if (!k.landed || play_state.play_mode != MODE_SEEK) break;
      // The first picture shown lies beyond the target: the target is one
      // of the pictures that lead the intra picture jumped to (they cannot
      // be decoded from it). The entry before it serves.
      if (k.landing > k.target && k.jumped_to > 0 && !k.to_end) {
        jump_to_entry(entry_at_or_before(position_index.index_table[k.jumped_to].picture - 1));
        break;
      }
      finish_seek();
      break;
  }
}

// -loop, at the end of a turn played to its end: the next turn follows
// without a gap. Its first picture is due one period after the last one
// of this turn (by the sound's clock when the sound goes on into the next
// turn, else by the schedule's); the sound is not held meanwhile.
void begin_loop_seam() {
  ctl.seam_sound = false;
  if (!ctl.loop_seam) return;
  if (player_sound_active() && ctl.sound_mode == MODE_PLAYING) {
    ctl.seam_sound = player_sound_next_turn();
    ctl.loop_seam = ctl.seam_sound;  // else held and restarted as after a rewind
    return;
  }
  // Picture 0 of the next turn one period after the last one shown.
  schedule_anchor(&ctl.schedule, -1, schedule_due(&ctl.schedule, ctl.shown_position));
}

// One step of the current mode.
void act() {
  switch (play_state.play_mode) {
    case MODE_PAUSED:
      if (dither_mode == DM_NONE) {
        end_blind_seek();
        set_buttons_for_playing();
        grey(BUTTON_PAUSE);
      } else if (ctl.changed) {
        set_buttons_for_playing();
        grey(BUTTON_PAUSE);
        show_current();
      }
      if (player_settings.loop && ctl.after_end) {
        ctl.loop_seam = ctl.seam_sound = false;  // the turn plays
        play_state.play_mode = MODE_PLAYING;
        set_buttons_for_playing();
        grey(BUTTON_PLAY);
      }
      break;
    case MODE_PLAYING:
      if (ctl.picture_pending) break;  // shown at its time first
      ctl.picture_done = step_decoder();
      // Played to the end with -loop: the seam to the next turn begins (the
      // sound is not held for the last picture).
      if (play_state.play_mode == MODE_END_OF_SEQUENCE && player_settings.loop)
        ctl.loop_seam = player_settings.pace && dither_mode != DM_NONE;
      if (ctl.changed) {
        set_buttons_for_playing();
        grey(BUTTON_PLAY);
      }
      ctl.skip_first = false;
      break;
    case MODE_STEPPING:
      if (ctl.changed) {
        set_buttons_for_playing();
        grey(BUTTON_PAUSE);
      }
      if (ctl.previous_mode == MODE_PLAYING) {
        // Step pressed during play: slow motion.
        ctl.previous_mode = MODE_STEPPING;
        play_state.play_mode = MODE_SLOW_MOTION;
        set_buttons_for_playing();
      } else {
        show_pending_now();  // a Step shows at once
        ctl.picture_done = step_decoder();
        if (ctl.picture_done) {
          if (ctl.skip_first)
            ctl.skip_first = false;
          else
            play_state.play_mode = MODE_PAUSED;
        }
      }
      break;
    case MODE_FAST_FORWARD:
      if (ctl.changed) {
        set_buttons_for_playing();
        grey(BUTTON_FAST_FORWARD);
        XFlush(ui.display);
      }
      if (ctl.picture_pending) break;
      if (ctl.picture_done) {
        play_state.play_mode = after_jump(mode_after_index(step_forward(0, ctl.stream), play_state.play_mode));
        ctl.picture_done = false;
      } else {
        ctl.picture_done = step_decoder();
        ctl.skip_first = false;
      }
      break;
    case MODE_FAST_REVERSE:
      if (ctl.changed) {
        set_buttons_for_playing();
        grey(BUTTON_FAST_REVERSE);
      }
      if (ctl.picture_pending) break;
      if (ctl.picture_done) {
        play_state.play_mode = after_jump(
            mode_after_index(step_backward(0, ctl.stream, ctl.changed), play_state.play_mode));
        ctl.picture_done = false;
      } else {
        ctl.picture_done = step_decoder();
      }
      break;
    case MODE_RESTART:
      act_restart();
      break;
    case MODE_QUIT:  // the position index: a seek or a read failed
      // Where the file lost its end while it played (the seek landed
      // beyond the new end), that is what is said.
      if (input_became_shorter()) fail_input_shorter();
      player_exit(-1);
    case MODE_FAST_FORWARD_BLIND:
      if (ctl.changed) set_buttons_for_blind_seek();
      ctl.previous_mode = play_state.play_mode = MODE_FAST_FORWARD;
      blank_video();
      break;
    case MODE_SLOW_MOTION:
      if (ctl.picture_pending) break;
      ctl.picture_done = step_decoder();
      if (ctl.picture_done && !player_settings.pace) busy_wait(SLOW_MOTION_WAIT);
      ctl.skip_first = false;
      break;
    case MODE_FAST_REVERSE_BLIND:
      if (ctl.changed) set_buttons_for_blind_seek();
      ctl.previous_mode = play_state.play_mode = MODE_FAST_REVERSE;
      blank_video();
      break;
    case MODE_END_OF_SEQUENCE:
      if (ctl.picture_pending) break;  // the last picture is shown at its time first
      // A seek beyond the last picture lands on it.
      if (ctl.seek.target >= 0) {
        ctl.seek.target = -1;
        ctl.shown_position = ctl.seek.last_seen;
      }
      // A blind seek that reaches the end ends there: the last picture it
      // decoded is shown, and the end greys the buttons as any end does.
      if (dither_mode == DM_NONE) {
        end_blind_seek();
        show_current();
      }
      play_state.play_mode = player_settings.loop ? MODE_RESTART : MODE_PAUSED;
      set_buttons_for_playing();
      grey(BUTTON_PAUSE);
      grey(BUTTON_PLAY);
      grey(BUTTON_STEP);
      grey(BUTTON_FAST_FORWARD);
      // The end read (the index complete): picture_number has counted every
      // picture header of the stream (a jump to the last entry counts less).
      if (position_index.index_complete && position_index.picture_number > ctl.pictures_seen)
        ctl.pictures_seen = position_index.picture_number;
      ctl.after_end = true;
      ctl.restart_after_end = player_settings.loop;
      // Nothing is left to decode: a fast reverse from here (blind, from the
      // pause at the end) starts with its jump back, as from anywhere else;
      // a decode_step would only meet the end again.
      ctl.picture_done = true;
      if (player_settings.loop) begin_loop_seam();
      break;
    case MODE_BACK_AT_START:
      play_state.play_mode = MODE_RESTART;
      ctl.changed = true;
      act_restart();
      break;
    case MODE_SEEK:
      act_seek();
      break;
    default:
      player_exit(-1);
  }
}

PlayMode request_for_button(int k) {
  bool paused = play_state.play_mode == MODE_PAUSED;
  switch (k) {
    case BUTTON_QUIT: player_exit(0);  // the normal end
    case BUTTON_ABOUT: run_about(); return play_state.play_mode;
    case BUTTON_REWIND: return MODE_RESTART;
    case BUTTON_FAST_REVERSE: return paused ? MODE_FAST_REVERSE_BLIND : MODE_FAST_REVERSE;
    case BUTTON_PAUSE: return MODE_PAUSED;
    case BUTTON_PLAY: return MODE_PLAYING;
    case BUTTON_STEP: return MODE_STEPPING;
    case BUTTON_FAST_FORWARD: return paused ? MODE_FAST_FORWARD_BLIND : MODE_FAST_FORWARD;
    case BUTTON_INFO:
      show_file_info(ctl.stream->picture_rate, ctl.pictures_seen);
      return play_state.play_mode;
    default: return play_state.play_mode;
  }
}

// A seek key: `seconds` from the picture on screen (or from the target of a
// seek under way), the target shown in the play time at once. Back is
// refused with the bell on standard input (nothing to seek in), and so is
// any seek of a stream without a picture rate.
PlayMode request_seek(int seconds) {
  const double rate = picture_rate(ctl.stream->picture_rate);
  const int from = ctl.seek.target >= 0 ? ctl.seek.target : ctl.shown_position;
  int target = from + static_cast<int>(std::lround(seconds * rate));
  if (target < 0) target = 0;
  if (rate <= 0 || (seconds < 0 && ctl.input_size < 0)) {
    XBell(ui.display, 0);
    return play_state.play_mode;
  }
  ctl.seek.then = mode_after_seek(play_state.play_mode);
  ctl.seek.target = target;
  ctl.seek.phase = SEEK_JUMP;
  ctl.seek.to_end = false;
  ctl.seek.landed = false;
  ctl.seek.jumped_to = -1;
  ctl.seek.overshot = false;
  ctl.seek.last_seen = ctl.shown_position;
  set_shown_position(target);
  draw_play_time(ctl.stream);
  XFlush(ui.display);
  return MODE_SEEK;
}

}  // namespace

void set_buttons_for_playing() {
  for (int i = 1; i < CONTROL_BUTTONS; ++i) {
    bool seekable_only = (i == BUTTON_REWIND || i == BUTTON_FAST_REVERSE);
    set_button_sensitive(&control_buttons[i], (!seekable_only || ctl.input_size >= 0) ? 1 : 0);
  }
}

void set_buttons_for_blind_seek() {
  set_button_sensitive(&control_buttons[BUTTON_PAUSE], 1);
  for (int i = 1; i < CONTROL_BUTTONS; ++i)
    if (i != BUTTON_PAUSE) set_button_sensitive(&control_buttons[i], 0);
}

PlayMode poll_events() {
  strip_tick();
  // A button clicked while the window awaited the stream's start.
  if (ctl.early_press >= 0) {
    const int k = ctl.early_press;
    ctl.early_press = -1;
    if (control_buttons[k].sensitive) return request_for_button(k);
  }
  if (idle()) {
    wait_for_event(strip_timeout_ms());
  } else if (!ctl.picture_pending && decodes_next() && input_waits()) {
    // The step would wait for the input: the loop waits for it, or for an
    // event (or the strips' time), instead.
    for (;;) {
      input_reader_clear(ctl.reader);
      if (!input_waits() ||
          wait_for_event_or_ready(input_reader_ready_fd(ctl.reader), strip_timeout_ms()) != WAIT_READY)
        break;
    }
  } else if (ctl.picture_pending) {
    schedule_set_rate(&ctl.schedule, ctl.stream->picture_rate);
    if (paced_mode(play_state.play_mode)) set_schedule_speed(play_state.play_mode);
    // While sound plays each picture is due at its own time on the sound's
    // clock (never carried along by an earlier late one).
    if (player_sound_active() && (play_state.play_mode == MODE_PLAYING || ctl.seam_sound))
      schedule_anchor(&ctl.schedule, ctl.pending_position,
                      player_sound_picture_time(ctl.pending_position));
    Microseconds left = schedule_wait(&ctl.schedule, ctl.pending_position);
    // The picture's decoding against the time it had: the workers it needs.
    if (ctl.unit_start >= 0) {
      const Microseconds busy = monotonic_now() - ctl.unit_start;
      pace_workers(busy, busy + left);
      ctl.unit_start = -1;
    }
    if (left > 0 && wait_for_event(poll_timeout_ms(left))) {
      // An event first; the picture waits on.
    } else if (schedule_wait(&ctl.schedule, ctl.pending_position) <= 0) {
      show_current();
    }
  } else if (!player_settings.pace) {
    busy_wait(POLL_WAIT);
  }
  if (XPending(ui.display) <= 0) return play_state.play_mode;
  XEvent ev;
  XNextEvent(ui.display, &ev);
  switch (ev.type) {
    case ButtonPress:
      if (ev.xbutton.button != Button1) break;
      if (ev.xbutton.window == ui.main_window) {
        int k = press_control_button(ev.xbutton.x, ev.xbutton.y);
        if (k >= 0) return request_for_button(k);
      } else if (ev.xbutton.window == x_display.video_window) {
        change_dither();
      }
      break;
    case KeyPress: {  // a seek, or as a click on the button the key names
      const KeyCommand command = control_command_for_key(&ev.xkey);
      switch (command.kind) {
        case KEY_CHOOSER: change_dither(); break;
        case KEY_MUTE: player_sound_toggle_mute(); break;
        case KEY_VOLUME_DOWN: player_sound_step_volume(-1); break;
        case KEY_VOLUME_UP: player_sound_step_volume(1); break;
        case KEY_ZOOM: set_view_zoom(command.zoom); break;
        case KEY_FULLSCREEN: toggle_fullscreen(); break;
        case KEY_SEEK: return request_seek(command.seconds);
        case KEY_BUTTON:
          if (control_buttons[command.button].sensitive) return request_for_button(command.button);
          XBell(ui.display, 0);
          break;
        case KEY_NONE: break;
      }
      break;
    }
    case Expose:
      handle_expose(&ev);
      break;
    case ConfigureNotify:
      handle_configure(ev.xconfigure);
      break;
    case MotionNotify:
      handle_motion();
      break;
    case ClientMessage:  // the window manager's close button: as Quit
      if (closing_event(ev, ui.main_window) == CLOSING_DELETE_REQUEST)
        return request_for_button(BUTTON_QUIT);
      break;
    case DestroyNotify:
      end_if_destroyed(ev);
      break;
    default:
      break;
  }
  return play_state.play_mode;
}

namespace {

// A newly requested mode and the paced play: play and slow motion go on
// with the waiting picture (at the new speed); a seek or a restart drops it;
// anything else shows it now. Entering a paced mode from elsewhere starts
// the schedule afresh, so its first picture comes at once.
void settle_pacing(PlayMode requested) {
  bool continues = requested == MODE_PLAYING || requested == MODE_SLOW_MOTION ||
                   (requested == MODE_STEPPING && ctl.previous_mode == MODE_PLAYING);
  bool seeks = requested == MODE_FAST_FORWARD || requested == MODE_FAST_REVERSE ||
               requested == MODE_FAST_FORWARD_BLIND || requested == MODE_FAST_REVERSE_BLIND ||
               requested == MODE_RESTART || requested == MODE_SEEK;
  if (!continues) {
    if (seeks)
      ctl.picture_pending = false;
    else
      show_pending_now();
  }
  if (!paced_mode(ctl.previous_mode)) schedule_restart(&ctl.schedule);
  ctl.unit_start = -1;
}

// Pause or Play pressed while a seek by time is under way: the seek goes on
// to its target (the play time shows it already) and then pauses or plays
// there, the buttons at once as they will be; anything else leaves the
// request as it is.
PlayMode settle_seek_request(PlayMode requested) {
  if (play_state.play_mode != MODE_SEEK || (requested != MODE_PAUSED && requested != MODE_PLAYING))
    return requested;
  ctl.seek.then = requested;
  set_buttons_for_seek_end(requested);
  return MODE_SEEK;
}

}  // namespace

void run_controller() {
  set_up();
  for (;;) {
    const PlayMode requested = settle_seek_request(poll_events());
    if (requested != play_state.play_mode) {
      ctl.previous_mode = play_state.play_mode;
      play_state.play_mode = requested;
      ctl.changed = true;
      ctl.after_end = false;
      ctl.restart_after_end = false;
      ctl.loop_seam = ctl.seam_sound = false;
      if (requested == MODE_FAST_FORWARD || requested == MODE_FAST_REVERSE)
        ctl.picture_done = true;
      settle_pacing(requested);
      follow_with_sound();
    } else {
      ctl.changed = false;
    }
    act();
    follow_with_sound();
  }
}

void player_exit(int status) {
  player_sound_close();
  close_decoder_run(ctl.stream);
  ctl.stream = nullptr;
  if (ui.display) {
    if (ui.main_window) XDestroyWindow(ui.display, ui.main_window);
    XFlush(ui.display);
  }
  std::exit(status);
}

std::string added_options_line() {
  std::string line = "  ";
  for (const char* option : added_options) line += std::string(" ") + option;
  return line + "\n";
}

void write_usage() {
  std::fprintf(stderr, "usage: %s\n", player_settings.program_name);
  std::fputs("   [-bg background] [-bw width] [-display disp] [-fg foreground]\n", stderr);
  std::fputs("   [-geometry geom] [-hi highlight] [-icongeom geom] [-iconic]\n", stderr);
  std::fputs("   [-lo lowlight] [-loop] [-pl plane]\n", stderr);
  std::fputs("   [-dither {ordered|ordered2|mbordered|fs2|fs4|fs2fast|hybrid|hybrid2|\n", stderr);
  std::fputs("             2x2|gray|color|mono|threshold}]\n", stderr);
  std::fputs(added_options_line().c_str(), stderr);
}

void print_usage() {
  write_usage();
  player_exit(-1);
}
