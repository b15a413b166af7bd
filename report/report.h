// seqpeek's one routine: prints the sequence-header report of one file, as
// found by probe_stream, on standard output. Owns nothing; seqpeek's main
// calls it and passes its result to exit.
#pragma once

#include "probe/probe.h"

// Exit statuses of seqpeek: -1 (255 to a shell) for a missing argument,
// 0 otherwise, whatever the probe found.
inline constexpr int SEQPEEK_USAGE_STATUS = -1;
inline constexpr int SEQPEEK_DONE_STATUS = 0;

// Prints the report for argv[1] (further arguments are ignored; there are no
// options, so "-x" is a file name) and returns the exit status.
int seqpeek_report(int argc, char** argv);

// The field lines of a probed stream, from "Horizontal frame size" to
// "Stream format", and for a container the "Container" line naming it,
// exactly as seqpeek prints them after its heading.
void print_stream_info(const StreamInfo& info);
