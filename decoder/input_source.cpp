// Input sources (see decoder/input_source.h).
#include "decoder/input_source.h"

#include <cerrno>
#include <cstring>

long FileInput::read(unsigned char* into, std::size_t size) {
  const std::size_t got = std::fread(into, 1, size, file_);
  // A read that fails after some bytes hands them out; the next answers -1.
  if (got < size && std::ferror(file_)) {
    error_ = errno;
    if (got == 0) return -1;
  }
  return static_cast<long>(got);
}

std::int64_t FileInput::tell() { return ftello(file_); }

bool FileInput::seek(std::int64_t offset) {
  if (file_ == stdin || offset < 0) return false;
  return fseeko(file_, offset, SEEK_SET) == 0;
}

std::int64_t FileInput::length() {
  if (file_ == stdin) return -1;
  const std::int64_t here = ftello(file_);
  if (fseeko(file_, 0, SEEK_END) != 0) return -1;
  const std::int64_t end = ftello(file_);
  // Measuring moves the shared file position to the end, so it is put back for the next read; if
  // it could not be told, the stream stays at its end.
  if (here >= 0) fseeko(file_, here, SEEK_SET);
  return end;
}

long MemoryInput::read(unsigned char* into, std::size_t size) {
  // Cannot wrap: read and seek both keep position_ at or below size_. With size_ 10 and position_
  // 8, a request for 4 copies 2, and the next returns 0.
  const std::size_t left = size_ - position_;
  const std::size_t n = size < left ? size : left;
  if (n > 0) std::memcpy(into, bytes_ + position_, n);
  position_ += n;
  return static_cast<long>(n);
}

bool MemoryInput::seek(std::int64_t offset) {
  // An offset equal to size_ is accepted; the next read then returns 0.
  if (offset < 0 || static_cast<std::uint64_t>(offset) > size_) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

InputSource* standard_input_source() {
  static FileInput standard_input(stdin);
  return &standard_input;
}

long ContainerInput::read(unsigned char* into, std::size_t size) {
  if (demux_.kind == CONTAINER_ELEMENTARY) return source_read(demux_.source, into, static_cast<long>(size));
  return demux_read_video(demux_, into, static_cast<long>(size));
}

std::int64_t ContainerInput::tell() {
  return demux_.kind == CONTAINER_ELEMENTARY ? demux_.source.position : demux_.video_position;
}

bool ContainerInput::seek(std::int64_t offset) {
  if (demux_.kind == CONTAINER_ELEMENTARY) return source_seek(demux_.source, offset) == 0;
  return demux_seek_video(demux_, offset) == 0;
}

std::int64_t ContainerInput::available() {
  const std::int64_t source = source_available(demux_.source);
  if (source < 0 || demux_.kind == CONTAINER_ELEMENTARY) return source;
  return source + (demux_.end - demux_.next);
}

std::int64_t ContainerInput::length() {
  return demux_.kind == CONTAINER_ELEMENTARY ? demux_.source.size : -1;
}

std::unique_ptr<InputSource> open_input_source(std::FILE* file, int* kind, int* error, InputReader* reader) {
  auto input = std::make_unique<ContainerInput>();
  *kind = demux_open(input->demuxer(), reader != nullptr ? source_from_reader(reader) : source_from_file(file));
  if (*kind < 0) {
    if (error) *error = input->read_error();
    return nullptr;
  }
  if (*kind == CONTAINER_ELEMENTARY && input->demuxer().source.seekable) {
    // The recognition has put the file back at its start.
    return std::make_unique<FileInput>(file);
  }
  input->demuxer().video_search_limit = NO_VIDEO_LIMIT;
  return input;
}

const char* container_refusal(InputSource* source) {
  auto* container = dynamic_cast<ContainerInput*>(source);
  if (container == nullptr || container->demuxer().kind == CONTAINER_ELEMENTARY) return nullptr;
  return demux_refusal(container->demuxer());
}
