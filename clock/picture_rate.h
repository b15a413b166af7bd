// Pictures per second for the 4-bit picture_rate code of the sequence header
// (ISO/IEC 11172-2, 2.4.3.2, Table 2-D.4 of the video part).
#pragma once

// Codes 1..8 as the standard defines them (23.976 ... 60). Codes 9..13 are
// reserved there; they are read as 15, 5, 10, 12 and 15 pictures per second.
// 0 for the codes without a rate: 0 (forbidden), 14 and 15 (reserved) and
// anything outside 0..15.
double picture_rate(int rate_code);

// The rate pictures are paced at: picture_rate, or 25 pictures per second
// for the codes without one.
double pacing_rate(int rate_code);
