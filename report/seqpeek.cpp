// seqpeek FILE: prints the sequence-header fields of an MPEG-1 video stream.
#include <cstdlib>

#include "report/report.h"

int main(int argc, char** argv) { std::exit(seqpeek_report(argc, argv)); }
