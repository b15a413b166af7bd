/*
 * Looks rates up in a table indexed by the code. An entry of 0 marks a code without a rate, which
 * pacing_rate replaces with the fallback, so its result is above zero and can be divided by.
 */
#include "clock/picture_rate.h"

namespace {

constexpr int RATE_CODES = 16;
// Index: picture_rate code.
constexpr double rates[RATE_CODES] = {
    0,                 // 0000 forbidden
    24000.0 / 1001,    // 0001 23.976
    24,                // 0010
    25,                // 0011
    30000.0 / 1001,    // 0100 29.97
    30,                // 0101
    50,                // 0110
    60000.0 / 1001,    // 0111 59.94
    60,                // 1000
    15, 5, 10, 12, 15, // 1001 .. 1101 reserved, read as these
    0, 0,              // 1110, 1111 reserved
};
constexpr double FALLBACK_RATE = 25;

}  // namespace

double picture_rate(int rate_code) {
  return rate_code < 0 || rate_code >= RATE_CODES ? 0 : rates[rate_code];
}

double pacing_rate(int rate_code) {
  double r = picture_rate(rate_code);
  return r > 0 ? r : FALLBACK_RATE;
}
