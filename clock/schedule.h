// The picture schedule: when each picture of a paced play is due.
//
// Pure arithmetic over a picture number, the stream's picture rate and a
// clock. The player asks `schedule_due` for the picture it has decoded, waits
// (on its X connection) until then, puts the picture and reports the put
// time with `schedule_shown`. The schedule owns nothing but this record;
// the player keeps one for the run (player/controller.cpp).
//
// Timing:
// - SCHEDULE_STREAM (play, slow motion): picture n is due at
//   anchor_time + (n - anchor_picture) * period * slowdown, the period being
//   1 / pacing_rate of the stream's picture_rate code (clock/picture_rate.h).
//   Picture numbers are display positions, so a picture shown twice (the
//   first reference picture of a stream) is due the second time at once.
// - SCHEDULE_INTERVAL (fast motion while playing, whose pictures are intra
//   pictures many positions apart): each picture is due one period (times
//   the slowdown) after the put of the one before: no faster than the rate.
// - A late picture is shown at once. One put more than SCHEDULE_LATE_LIMIT
//   after its due time starts the schedule again from that picture (it
//   becomes the anchor at its put time) instead of racing to catch up.
// - Before the first picture after schedule_init / schedule_restart, and
//   after a change of clock, the next picture is due at once and anchors.
// - A change of speed or rate keeps the last shown picture's due time as the
//   anchor, so the next picture follows it by one new period.
//
// The clock seam: the schedule reads time only through `clock`, a Clock of
// clock/clock.h, in whatever microseconds that clock counts. Today it is the
// monotonic clock. To time pictures by another source, such as the sound
// device's playback position, hand schedule_set_clock a Clock whose `now`
// returns that position in microseconds (any origin, advancing at about real
// speed while the sound plays); the schedule restarts from the next picture
// in the new time base. The player's wait turns due - now into a poll
// timeout and reads the clock again when it wakes, so a clock that runs a
// little fast or slow, or stalls, moves the pictures with it. A player that
// knows where a picture belongs on that clock (a presentation time) can place
// the anchor itself with schedule_anchor.
#pragma once

#include "clock/clock.h"

// A put this late (microseconds) restarts the schedule from its picture.
constexpr Microseconds SCHEDULE_LATE_LIMIT = 250000;
// Slow motion: a quarter of the picture rate.
constexpr int SLOW_MOTION_SLOWDOWN = 4;

enum ScheduleTiming : int {
  SCHEDULE_STREAM = 0,    // by picture number from the anchor
  SCHEDULE_INTERVAL = 1,  // one period after the previous put
};

struct PictureSchedule {
  // The time source.
  Clock clock;
  // Per stream: the picture period at normal speed, microseconds.
  double period;
  // Per speed: the period multiplier and the timing.
  int slowdown;
  int timing;  // ScheduleTiming
  // Per run (since the last restart): picture anchor_picture was due (or
  // put) at anchor_time; last_picture is the last one shown.
  bool anchored;
  long anchor_picture;
  Microseconds anchor_time;
  long last_picture;
};

// The whole record: the clock, the rate of `rate_code`, normal speed with
// SCHEDULE_STREAM timing, not anchored.
void schedule_init(PictureSchedule* s, Clock clock, int rate_code);
// The stream's picture_rate code (a new sequence header may change it).
void schedule_set_rate(PictureSchedule* s, int rate_code);
// 1 for normal speed, SLOW_MOTION_SLOWDOWN for slow motion; the timing.
void schedule_set_speed(PictureSchedule* s, int slowdown, ScheduleTiming timing);
// Another time source; the next picture is due at once in its time base.
void schedule_set_clock(PictureSchedule* s, Clock clock);
// The next picture is due at once and anchors (after a pause, a seek, a
// restart of the stream).
void schedule_restart(PictureSchedule* s);
// Picture `picture` is due at `time` on the schedule's clock.
void schedule_anchor(PictureSchedule* s, long picture, Microseconds time);

// When picture `picture` is due; the clock's present time when the schedule
// is not anchored.
Microseconds schedule_due(const PictureSchedule* s, long picture);
// Microseconds from now until `picture` is due; <= 0 when it is due.
Microseconds schedule_wait(const PictureSchedule* s, long picture);
// Picture `picture` was put at `put_time` (anchoring, or re-anchoring when
// it was more than SCHEDULE_LATE_LIMIT late).
void schedule_shown(PictureSchedule* s, long picture, Microseconds put_time);
