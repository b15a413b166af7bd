#include "container/byte_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "container/input_reader.h"

ByteSource source_from_file(std::FILE* file) {
  ByteSource s;
  s.file = file;
  struct stat st;
  // Standard input is read like a pipe even when it is a redirected file,
  // as the decoder reads it.
  if (file != nullptr && file != stdin && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) &&
      fseeko(file, 0, SEEK_SET) == 0) {
    s.seekable = 1;
    s.size = st.st_size;
  }
  return s;
}

ByteSource source_from_reader(InputReader* reader) {
  ByteSource s;
  s.reader = reader;
  return s;
}

ByteSource source_from_memory(const std::uint8_t* bytes, std::size_t size) {
  ByteSource s;
  s.memory = bytes;
  s.size = static_cast<std::int64_t>(size);
  s.seekable = 1;
  return s;
}

void source_release(ByteSource& source) {
  std::free(source.prefix);
  source.prefix = nullptr;
  source.prefix_size = source.prefix_used = 0;
}

long source_read(ByteSource& s, std::uint8_t* dst, long count) {
  if (count <= 0) return 0;
  long got = 0;
  if (s.prefix_used < s.prefix_size) {
    std::size_t k = s.prefix_size - s.prefix_used;
    if (k > static_cast<std::size_t>(count)) k = static_cast<std::size_t>(count);
    std::memcpy(dst, s.prefix + s.prefix_used, k);
    s.prefix_used += k;
    got = static_cast<long>(k);
    if (s.prefix_used == s.prefix_size) source_release(s);
  }
  if (got < count) {
    if (s.file != nullptr) {
      const std::size_t n = std::fread(dst + got, 1, static_cast<std::size_t>(count - got), s.file);
      got += static_cast<long>(n);
      // A read that fails after some bytes hands them out; the next answers -1.
      if (got < count && std::ferror(s.file)) {
        s.error = errno;
        s.failed = 1;
        if (got == 0) return -1;
      }
    } else if (s.reader != nullptr) {
      const long n = input_reader_take(s.reader, dst + got, count - got);
      if (n > 0) got += n;
      if (got < count && input_reader_error(s.reader) != 0) {
        s.error = input_reader_error(s.reader);
        s.failed = 1;
        if (got == 0) return -1;
      }
    } else if (s.memory != nullptr) {
      std::int64_t k = s.size - s.position - got;
      if (k > count - got) k = count - got;
      if (k > 0) {
        std::memcpy(dst + got, s.memory + s.position + got, static_cast<std::size_t>(k));
        got += static_cast<long>(k);
      }
    }
  }
  s.position += got;
  return got;
}

std::int64_t source_available(const ByteSource& s) {
  const std::int64_t held = s.reader != nullptr ? input_reader_available(s.reader) : -1;
  if (held < 0) return -1;
  return static_cast<std::int64_t>(s.prefix_size - s.prefix_used) + held;
}

int source_seek(ByteSource& s, std::int64_t offset) {
  if (!s.seekable || offset < 0) return -1;
  if (s.file != nullptr && fseeko(s.file, offset, SEEK_SET) != 0) return -1;
  // The prefix is dropped only after the file has moved, so a failed seek leaves the prefix and
  // position as they were.
  source_release(s);
  s.position = offset;
  return 0;
}

long source_look_ahead(ByteSource& s, std::uint8_t* dst, long count) {
  const std::int64_t start = s.position;
  const long got = source_read(s, dst, count);
  if (got < 0) return -1;
  if (s.seekable) {
    if (source_seek(s, start) != 0) return -1;
    return got;
  }
  // A pipe: what was read, and what is left of an older prefix behind it,
  // becomes the prefix.
  const std::size_t rest = s.prefix_size - s.prefix_used;
  // The extra byte keeps the request above zero, as malloc(0) may return null and look like a
  // failure.
  auto* kept = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(got) + rest + 1));
  if (kept == nullptr) return -1;
  std::memcpy(kept, dst, static_cast<std::size_t>(got));
  // The unread rest must be copied before source_release frees it. Looking at 4 bytes of a 10-byte
  // prefix leaves 6 here, and the new prefix holds all 10 again.
  if (rest > 0) std::memcpy(kept + got, s.prefix + s.prefix_used, rest);
  source_release(s);
  s.prefix = kept;
  s.prefix_size = static_cast<std::size_t>(got) + rest;
  s.position = start;
  return got;
}
