/*
 * Works out due times from an anchor, a picture number paired with a time, plus a number of
 * picture periods. Showing a picture either records its number or makes it the new anchor. Changes
 * of rate or speed first move the anchor to the last shown picture, while a restart or a new clock
 * drops it.
 */
#include "clock/schedule.h"

#include <cmath>

#include "clock/picture_rate.h"

namespace {

double period_of(int rate_code) { return 1e6 / pacing_rate(rate_code); }

Microseconds steps(const PictureSchedule* s, long pictures) {
  // Rounding happens once on the whole distance from the anchor, so fractions of a period don't
  // add up from picture to picture.
  return static_cast<Microseconds>(std::llround(static_cast<double>(pictures) * s->period *
                                                s->slowdown));
}

// Keeps the last shown picture's due time as the anchor before the period
// or the speed changes.
void anchor_at_last(PictureSchedule* s) {
  // Under SCHEDULE_INTERVAL the anchor is always the last put already.
  if (!s->anchored || s->timing != SCHEDULE_STREAM) return;
  // This must run before period or slowdown changes, since steps reads both. With a 40000 us
  // period and an anchor of picture 0 at 0, last picture 10 moves the anchor to 400000; at
  // slowdown 4, picture 11 is then due at 560000.
  s->anchor_time += steps(s, s->last_picture - s->anchor_picture);
  s->anchor_picture = s->last_picture;
}

}  // namespace

void schedule_init(PictureSchedule* s, Clock clock, int rate_code) {
  *s = PictureSchedule{};
  s->clock = clock;
  s->period = period_of(rate_code);
  s->slowdown = 1;
  s->timing = SCHEDULE_STREAM;
}

void schedule_set_rate(PictureSchedule* s, int rate_code) {
  double p = period_of(rate_code);
  if (p == s->period) return;
  anchor_at_last(s);
  s->period = p;
}

void schedule_set_speed(PictureSchedule* s, int slowdown, ScheduleTiming timing) {
  if (slowdown < 1) slowdown = 1;
  if (slowdown == s->slowdown && timing == s->timing) return;
  anchor_at_last(s);
  s->slowdown = slowdown;
  s->timing = timing;
}

void schedule_set_clock(PictureSchedule* s, Clock clock) {
  s->clock = clock;
  // The old anchor time means nothing in the new clock's time base.
  schedule_restart(s);
}

void schedule_restart(PictureSchedule* s) { s->anchored = false; }

void schedule_anchor(PictureSchedule* s, long picture, Microseconds time) {
  s->anchored = true;
  s->anchor_picture = s->last_picture = picture;
  s->anchor_time = time;
}

Microseconds schedule_due(const PictureSchedule* s, long picture) {
  if (!s->anchored) return clock_now(s->clock);
  if (s->timing == SCHEDULE_INTERVAL) return s->anchor_time + steps(s, 1);
  return s->anchor_time + steps(s, picture - s->anchor_picture);
}

Microseconds schedule_wait(const PictureSchedule* s, long picture) {
  if (!s->anchored) return 0;
  return schedule_due(s, picture) - clock_now(s->clock);
}

void schedule_shown(PictureSchedule* s, long picture, Microseconds put_time) {
  // The test for an anchor comes first because schedule_due would otherwise return the present
  // time instead of a planned one.
  bool restart = !s->anchored || s->timing == SCHEDULE_INTERVAL ||
                 put_time - schedule_due(s, picture) > SCHEDULE_LATE_LIMIT;
  if (restart) {
    schedule_anchor(s, picture, put_time);
    return;
  }
  s->last_picture = picture;
}
