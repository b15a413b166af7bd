// The report layout: every label padded with blanks to 21 characters and
// followed by " : ", so that the colons line up.
#include "report/report.h"

#include <cstdio>
#include <string>

#include "container/demux.h"

namespace {

// Invocation name used when the program was started with an empty argument
// vector (argc 0), where argv[0] is a null pointer.
constexpr const char* FALLBACK_NAME = "seqpeek";

// The lines of an ISO/IEC 13818-2 stream after "Stream format".
void print_mpeg2_lines(const StreamInfo& info) {
  std::printf("Video                 : MPEG-2\n");
  std::printf("Profile and level     : %s\n", mpeg2_profile_and_level_name(info.profile_and_level).c_str());
  std::printf("Chroma format         : %s\n", mpeg2_chroma_format_name(info.chroma_format));
  std::printf("Scan                  : %s\n", info.progressive_sequence ? "progressive" : "interlaced");
  std::printf("Frame rate extension  : %d/%d\n", info.frame_rate_extension_n + 1,
              info.frame_rate_extension_d + 1);
  if (info.display_horizontal_size > 0)
    std::printf("Display size          : %dx%d\n", info.display_horizontal_size,
                info.display_vertical_size);
  std::printf("\n");
}

}  // namespace

void print_stream_info(const StreamInfo& info) {
  std::printf("Horizontal frame size : %d\n", info.horizontal_size);
  std::printf("Vertical frame size   : %d\n", info.vertical_size);
  std::printf("Marcoblock width      : %d\n", info.mb_width);
  std::printf("Marcoblock height     : %d\n\n", info.mb_height);
  std::printf("Aspect ratio          : %d\n", info.aspect_ratio);
  std::printf("Picture rate          : %d\n", info.picture_rate);
  std::printf("Bit rate              : %d\n", info.bit_rate);
  std::printf("VBV buffer size       : %d\n", info.vbv_buffer_size);
  std::printf("Stream length         : %d\n\n", info.stream_length);
  const char* constrained = info.constrained ? "constrained parameter" : "no constrained parameter";
  if (info.xing == 1)
    std::printf("Stream format         : XING %s\n\n", constrained);
  else
    std::printf("Stream format         : IPB %s\n\n", constrained);
  if (info.mpeg2) print_mpeg2_lines(info);
  // The video stream of a container: which container held it.
  if (info.container != CONTAINER_ELEMENTARY)
    std::printf("Container             : %s\n\n", container_name(info.container));
}

int seqpeek_report(int argc, char** argv) {
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : FALLBACK_NAME;
  if (argc < 2 || argv[1] == nullptr) {
    std::printf("usage: %s filename\n", name);
    return SEQPEEK_USAGE_STATUS;
  }
  std::printf("\n%s reports for %s:\n\n", name, argv[1]);
  StreamInfo info;
  if (probe_stream(&info, argv[1]) != PROBE_OK) {
    std::printf("No MPEG-I-video-file.\n\n");
    return SEQPEEK_DONE_STATUS;
  }
  print_stream_info(info);
  return SEQPEEK_DONE_STATUS;
}
