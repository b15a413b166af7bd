// The dithers' routines, their initialisations and the preparations of
// striped pictures, one set per mode, as the dither mode table names them
// (display/dither_mode.h); the dispatch is display/dither.h.
//
// Each routine dithers planes into a display buffer (layouts in
// display/dither.h); each init_* builds its mode's tables from the levels in
// force.
#pragma once

using Plane = const unsigned char*;

// Ordered family.
void init_ordered();
void init_ordered2();
void init_mbordered();
void dither_ordered(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols);
void dither_ordered2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                     int rows, int cols);
void dither_mbordered(Plane luma, Plane cb, Plane cr, unsigned char* display,
                      int rows, int cols);

// Error diffusion.
void init_fs4();
void init_fs2();
void init_fs2fast();
void dither_fs4(Plane luma, Plane cb, Plane cr, unsigned char* display,
                int rows, int cols);
void dither_fs2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                int rows, int cols);
void dither_fs2fast(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols);

// Hybrid.
void init_hybrid();
void init_hybrid2();
void dither_hybrid(Plane luma, Plane cb, Plane cr, unsigned char* display,
                   int rows, int cols);
void dither_hybrid2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols);

// 2x2, grey, one-bit, full colour.
void init_2x2();
void finish_2x2();
void init_full_colour();
void dither_2x2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                int rows, int cols);
void dither_gray(Plane luma, Plane cb, Plane cr, unsigned char* display,
                 int rows, int cols);
void dither_full_colour(Plane luma, Plane cb, Plane cr, unsigned char* display,
                        int rows, int cols);
void dither_mono(Plane luma, Plane cb, Plane cr, unsigned char* display,
                 int rows, int cols);
void dither_threshold(Plane luma, Plane cb, Plane cr, unsigned char* display,
                      int rows, int cols);

// The tables a dither builds on its first call when init_dither did not
// build them (each dither calls its own). The striped dispatch calls them on
// the calling thread before the stripes start, which then only read them;
// prepare_mbordered also creates missing mbordered flags.
void prepare_ordered();
void prepare_ordered2();
void prepare_mbordered(int rows, int cols);
void prepare_hybrid();
void prepare_2x2();
void prepare_full_colour();
