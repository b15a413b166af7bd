#include "decoder/picture_sink.h"

PictureSink picture_sink = {nullptr, nullptr, nullptr, nullptr, nullptr};
