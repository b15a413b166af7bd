// The picture schedule and the picture rates, with a clock stepped by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "clock/picture_rate.h"
#include "clock/repeat.h"
#include "clock/schedule.h"

namespace {

// Checks when pictures are due, what rate a code gives, how a held arrow repeats and how waits are
// rounded. Each schedule case is a small script: a rate code and steps that one parameterised test
// carries out in order on a fresh PictureSchedule, so an expectation depends on the steps before
// it. Time there comes from a variable that this function reads through the context pointer, so
// nothing sleeps. Only the last test uses the real monotonic clock.
Microseconds fake_now(void* context) { return *static_cast<Microseconds*>(context); }

// RESTART and NEW_CLOCK read neither operand, and AT and RATE ignore b, so those rows carry zeros
// as fillers.
enum Op { AT, SHOWN, DUE, WAIT, SPEED, RATE, RESTART, NEW_CLOCK };
struct Step {
  Op op;
  long a;          // AT: time; SHOWN, DUE, WAIT: picture; SPEED: slowdown; RATE: code
  Microseconds b;  // SHOWN: put time; DUE, WAIT: expected; SPEED: timing
};
struct Case {
  const char* name;
  int rate_code;
  std::vector<Step> steps;
};

// 25 pictures a second: 40000 us a picture.
const Case cases[] = {
    {"the first picture is due at once and anchors",
     3, {{AT, 1000, 0}, {DUE, 0, 1000}, {WAIT, 7, 0}, {SHOWN, 0, 1000}, {DUE, 1, 41000},
         {DUE, 5, 201000}, {AT, 11000, 0}, {WAIT, 1, 30000}}},
    {"a picture shown twice is due the second time at once",
     3, {{SHOWN, 0, 0}, {AT, 5000, 0}, {DUE, 0, 0}, {WAIT, 0, -5000}, {SHOWN, 0, 5000},
         {DUE, 1, 40000}}},
    {"a late picture keeps the grid: the next ones catch up",
     3, {{SHOWN, 0, 0}, {SHOWN, 1, 100000}, {DUE, 2, 80000}, {SHOWN, 2, 100500},
         {DUE, 3, 120000}}},
    {"250 ms late is still on the grid",
     3, {{SHOWN, 0, 0}, {SHOWN, 1, 40000 + 250000}, {DUE, 2, 80000}}},
    {"more than 250 ms behind starts again from that picture",
     3, {{SHOWN, 0, 0}, {SHOWN, 1, 40000 + 250001}, {DUE, 2, 290001 + 40000},
         {DUE, 4, 290001 + 120000}}},
    {"slow motion: a quarter of the rate from the last picture on",
     3, {{SHOWN, 0, 0}, {SHOWN, 1, 40000}, {SPEED, SLOW_MOTION_SLOWDOWN, SCHEDULE_STREAM},
         {DUE, 2, 200000}, {SHOWN, 2, 200000}, {DUE, 3, 360000}, {SPEED, 1, SCHEDULE_STREAM},
         {DUE, 3, 240000}, {DUE, 4, 280000}}},
    {"slow motion before the first picture: at once, then every 160 ms",
     3, {{SPEED, SLOW_MOTION_SLOWDOWN, SCHEDULE_STREAM}, {AT, 500, 0}, {DUE, 9, 500},
         {SHOWN, 9, 500}, {DUE, 10, 160500}, {DUE, 12, 480500}}},
    {"fast motion: each picture one period after the previous put",
     3, {{SHOWN, 0, 0}, {SPEED, 1, SCHEDULE_INTERVAL}, {DUE, 12, 40000}, {SHOWN, 12, 55000},
         {DUE, 24, 95000}, {DUE, 0, 95000}, {SHOWN, 24, 95000}, {SPEED, 1, SCHEDULE_STREAM},
         {DUE, 25, 135000}}},
    {"a restart makes the next picture due at once",
     3, {{SHOWN, 0, 0}, {SHOWN, 1, 40000}, {RESTART, 0, 0}, {AT, 777, 0}, {DUE, 5, 777},
         {WAIT, 5, 0}, {SHOWN, 5, 777}, {DUE, 6, 40777}}},
    {"another clock restarts the schedule in its time base",
     3, {{SHOWN, 0, 0}, {NEW_CLOCK, 0, 0}, {DUE, 1, 123456}, {SHOWN, 1, 123456},
         {DUE, 2, 163456}}},
    {"a new rate keeps the last picture's due time",
     3, {{SHOWN, 0, 0}, {SHOWN, 1, 40000}, {RATE, 6, 0}, {DUE, 2, 60000}, {DUE, 3, 80000}}},
    {"23.976 pictures a second: no drift over 1000 pictures",
     1, {{SHOWN, 0, 0}, {DUE, 1, 41708}, {DUE, 1000, 41708333}, {DUE, 24000, 1001000000}}},
    {"59.94 pictures a second",
     7, {{SHOWN, 0, 0}, {DUE, 3, 50050}, {DUE, 60000, 1001000000}}},
    {"codes without a rate pace at 25",
     0, {{SHOWN, 0, 0}, {DUE, 1, 40000}, {RATE, 15, 0}, {DUE, 2, 80000}}},
    {"reserved code 10 reads as 5 pictures a second",
     10, {{SHOWN, 0, 0}, {DUE, 1, 200000}}},
};

class ScheduleCases : public testing::TestWithParam<Case> {};

TEST_P(ScheduleCases, DueTimes) {
  const Case& c = GetParam();
  // The second clock stands still at 123456. The case with another clock expects that number as
  // the due time, then 123456 + 40000 = 163456 for the picture after.
  Microseconds now = 0, other_now = 123456;
  PictureSchedule s;
  schedule_init(&s, Clock{fake_now, &now}, c.rate_code);
  int i = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    switch (step.op) {
      case AT: now = step.a; break;
      // The put time is passed in and does not come from the clock. It decides whether the grid
      // holds: picture 1, due at 40000 and put at 290000, is exactly 250 ms late and leaves
      // picture 2 at 80000; one microsecond more restarts the grid and moves picture 2 to 330001.
      case SHOWN: schedule_shown(&s, step.a, step.b); break;
      case DUE: EXPECT_EQ(schedule_due(&s, step.a), step.b); break;
      // The wait is the due time minus now and may be negative: picture 0, due at 0 and asked for
      // at 5000, gives -5000.
      case WAIT: EXPECT_EQ(schedule_wait(&s, step.a), step.b); break;
      case SPEED: schedule_set_speed(&s, static_cast<int>(step.a), static_cast<ScheduleTiming>(step.b)); break;
      case RATE: schedule_set_rate(&s, static_cast<int>(step.a)); break;
      case RESTART: schedule_restart(&s); break;
      case NEW_CLOCK: schedule_set_clock(&s, Clock{fake_now, &other_now}); break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schedule, ScheduleCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Test names allow only letters, digits and underscores and must be
                           // unique, so two case names may not differ in punctuation alone.
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(PictureRate, EveryCode) {
  const double want[16] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001,
                           60, 15, 5,  10, 12, 15, 0, 0};
  for (int code = 0; code < 16; ++code) {
    EXPECT_DOUBLE_EQ(picture_rate(code), want[code]) << code;
    EXPECT_DOUBLE_EQ(pacing_rate(code), want[code] > 0 ? want[code] : 25) << code;
  }
  // Codes just outside the table on either side have no rate either.
  EXPECT_EQ(picture_rate(-1), 0);
  EXPECT_EQ(picture_rate(16), 0);
}

// The scroll arrows' timing: a press at 0 acts at once (the caller), then at
// 300 ms, then every 50 ms; looks at the pointer every 5 ms or in bursts.
TEST(AutoRepeat, FirstDelayThenEveryInterval) {
  struct Case {
    const char* name;
    std::vector<Microseconds> looks;  // times the pointer is looked at
    std::vector<Microseconds> repeats;  // the looks at which a repeat is due
  } cases[] = {
      {"a click released before the first delay repeats nothing", {5000, 100000, 299999}, {}},
      {"held: 300 ms, then every 50 ms",
       {290000, 300000, 305000, 349999, 350000, 400000, 450000},
       {300000, 350000, 400000, 450000}},
      {"a late look repeats once, not in a burst",
       {300000, 520000, 530000, 570000},
       {300000, 520000, 570000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoRepeat r{300000, 50000, 0};
    repeat_start(&r, 0);
    std::vector<Microseconds> got;
    // The next repeat counts from the look that fired, not from the missed time: after 300000, a
    // look at 520000 fires once, 530000 is too early and 570000 fires again.
    for (Microseconds t : c.looks)
      if (repeat_due(&r, t)) got.push_back(t);
    EXPECT_EQ(got, c.repeats);
  }
  // Back onto the arrow at 1 s: the next repeat an interval later.
  AutoRepeat r{300000, 50000, 0};
  repeat_start(&r, 0);
  // Resuming skips the 300 ms first delay and waits a single 50 ms interval, so one microsecond
  // before 1050000 is still too early.
  repeat_resume(&r, 1000000);
  EXPECT_FALSE(repeat_due(&r, 1049999));
  EXPECT_TRUE(repeat_due(&r, 1050000));
}

TEST(Clock, PollTimeoutRoundsUpAndTheMonotonicClockAdvances) {
  // poll takes a negative timeout as endless, so an overdue wait has to become 0. 1001 rounds up
  // to 2 because 1 would end the wait too soon.
  EXPECT_EQ(poll_timeout_ms(-5), 0);
  EXPECT_EQ(poll_timeout_ms(0), 0);
  EXPECT_EQ(poll_timeout_ms(1), 1);
  EXPECT_EQ(poll_timeout_ms(1000), 1);
  EXPECT_EQ(poll_timeout_ms(1001), 2);
  // This reading and the one after the pause must share a time base, or their difference would
  // mean nothing.
  Microseconds a = monotonic_now();
  pause_milliseconds(20);
  Microseconds b = clock_now(monotonic_clock());
  EXPECT_GE(b - a, 20000);  // never shorter; any longer is the machine's load
}

}  // namespace
