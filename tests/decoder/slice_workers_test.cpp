// decode_frames -threads 4 with every picture split into its slices (and
// with the pictures chosen by what splitting costs) gives the bytes and
// messages of -threads 1: on damaged streams (slices cut
// short, lost, repeated, out of order, garbage between and inside slices,
// a start code inside a slice, a stream cut inside a picture), on seeded bit
// flips and on the fuzz seeds; in plain decoding and in the mbordered dither,
// whose copies follow the macroblock notes a picture decoded again in order
// writes anew. The damage
// lies after the first refill of the buffer, so that the offsets the error
// lines print show where the refills came.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Offsets of every start code prefix.
std::vector<std::size_t> start_codes(const Bytes& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) at.push_back(i);
  return at;
}

struct Decode {
  bool ran = false;
  std::string pictures;  // y4m
  std::string display;   // -raw, with a dither
  std::string messages;  // standard error without the timing and worker lines
  long split = 0;        // pictures the workers decoded
  long in_order = 0;     // pictures decoded again in order
  long rows_dithered = 0;  // pictures the workers dithered as they decoded them
  long batched = 0;        // pictures of one slice row decoded side by side
  long batch_dropped = 0;  // such pictures decoded in order after all
};

// `split`: how pictures are chosen for the workers (every picture, or by
// cost with "").
Decode decode(const std::string& stream, int threads, const std::string& dither,
              const std::string& dir, const std::string& split = "-split-min 0") {
  Decode d;
  const std::string y4m = dir + "/out.y4m", raw = dir + "/out.raw", err = dir + "/err.txt";
  std::string cmd = std::string(BIN_DIR) + "/decode_frames " + split + " -threads " +
                    std::to_string(threads) + " -o " + y4m;
  if (!dither.empty()) cmd += " -dither " + dither + " -raw " + raw;
  cmd += " " + stream + " 2>" + err;
  const int status = std::system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return d;
  d.ran = true;
  d.pictures = read_text(y4m);
  if (!dither.empty()) d.display = read_text(raw);
  std::istringstream lines(read_text(err));
  const std::regex workers(
      "pictures of slices side by side: ([0-9]+)  decoded again in order: ([0-9]+) .*"
      "dithered as decoded: ([0-9]+)  in batches: ([0-9]+)  dropped from batches: ([0-9]+)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, workers)) {
      d.split = std::stol(m[1]);
      d.in_order = std::stol(m[2]);
      d.rows_dithered = std::stol(m[3]);
      d.batched = std::stol(m[4]);
      d.batch_dropped = std::stol(m[5]);
    } else if (line.rfind("pictures: ", 0) != 0 && line.rfind("picture time ", 0) != 0) {
      d.messages += line + "\n";
    }
  }
  return d;
}

// Decodes `bytes` at one and four threads; the outputs must be equal. The
// four-thread decode's counts are returned.
Decode compare_threads(const Bytes& bytes, const std::string& dither, const std::string& what,
                       const std::string& split = "-split-min 0") {
  ScratchDir dir;
  const std::string stream = dir.path() + "/in.m1v";
  write_bytes(stream, bytes);
  const Decode one = decode(stream, 1, dither, dir.path(), split);
  const Decode four = decode(stream, 4, dither, dir.path(), split);
  EXPECT_TRUE(one.ran && four.ran) << what;
  EXPECT_TRUE(one.pictures == four.pictures) << what << ": pictures differ";
  EXPECT_TRUE(one.display == four.display) << what << ": display buffers differ";
  EXPECT_EQ(one.messages, four.messages) << what;
  EXPECT_EQ(one.split + one.in_order + one.batched, 0) << what << ": one thread used workers";
  return four;
}

// The fixture with slices of one picture after the first refill (84000
// bytes) changed.
struct Damage {
  const char* name;
  // The workers' result must be thrown away (else it is kept, or the
  // picture is not split: slices of one row decode in order on one worker,
  // rows going back are not split).
  bool decoded_again;
  void (*apply)(Bytes& b, const std::vector<std::size_t>& slices, std::size_t next_picture);
};

// Bytes [from, to) removed.
void erase(Bytes& b, std::size_t from, std::size_t to) {
  b.erase(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

const Damage damages[] = {
    {"slice cut short", true,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       erase(b, (s[2] + s[3]) / 2, s[3]);
     }},
    {"slice lost", true,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) { erase(b, s[5], s[6]); }},
    {"last slice lost", true,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t next) { erase(b, s.back(), next); }},
    {"slice repeated", false,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       const Bytes copy(b.begin() + static_cast<long>(s[5]), b.begin() + static_cast<long>(s[6]));
       b.insert(b.begin() + static_cast<long>(s[6]), copy.begin(), copy.end());
     }},
    {"slices out of order", false,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       const auto at = [&b](std::size_t i) { return b.begin() + static_cast<long>(i); };
       Bytes order(at(s[5]), at(s[6]));  // slice 5, then slice 4
       order.insert(order.end(), at(s[4]), at(s[5]));
       std::copy(order.begin(), order.end(), at(s[4]));
     }},
    {"zeros and garbage between slices", false,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       const Bytes junk = {0x00, 0x00, 0x00, 0xA5, 0x5A, 0xA5, 0x17};
       b.insert(b.begin() + static_cast<long>(s[6]), junk.begin(), junk.end());
     }},
    {"garbage inside a slice", true,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       for (std::size_t i = 0; i < 8; ++i) b[(s[7] + s[8]) / 2 + i] = 0xFF;
     }},
    {"start code of its own row inside a slice", true,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       const std::size_t at = (s[3] + s[4]) / 2;
       b[at] = 0x00, b[at + 1] = 0x00, b[at + 2] = 0x01, b[at + 3] = b[s[3] + 3];
     }},
    {"start code of a later row inside a slice", false,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       const std::size_t at = (s[3] + s[4]) / 2;
       b[at] = 0x00, b[at + 1] = 0x00, b[at + 2] = 0x01, b[at + 3] = 0x0A;
     }},
    {"stream cut inside a picture", true,
     [](Bytes& b, const std::vector<std::size_t>& s, std::size_t) {
       b.resize((s[8] + s[9]) / 2);
     }},
};

// The slice start codes of the first picture that begins after `after`, and
// the offset of the start code after its last slice.
bool picture_slices(const Bytes& b, std::size_t after, std::vector<std::size_t>& slices,
                    std::size_t& next) {
  const std::vector<std::size_t> codes = start_codes(b);
  slices.clear();
  bool in_picture = false;
  for (std::size_t at : codes) {
    const unsigned code = b[at + 3];
    if (!in_picture) {
      in_picture = code == 0x00 && at > after;
      continue;
    }
    if (code >= 0x01 && code <= 0xAF) {
      slices.push_back(at);
    } else {
      next = at;
      return slices.size() >= 10;
    }
  }
  return false;
}

TEST(SliceWorkers, DamagedSlicesDecodeAsInOrder) {
  const Bytes fixture = read_bytes(std::string(TEST_DATA_DIR) + "/ipb.m1v");
  ASSERT_GT(fixture.size(), 120000u);
  std::vector<std::size_t> slices;
  std::size_t next = 0;
  ASSERT_TRUE(picture_slices(fixture, 100000, slices, next));
  // Every picture is split, the last one too (the end of the input ends it).
  long pictures = 0;
  for (std::size_t at : start_codes(fixture)) pictures += fixture[at + 3] == 0x00;
  EXPECT_EQ(compare_threads(fixture, "", "undamaged").split, pictures);
  for (const Damage& d : damages) {
    Bytes b = fixture;
    d.apply(b, slices, next);
    // The mbordered dither where the workers' notes are thrown away (its
    // kept pictures are those of the undamaged fixtures' comparisons).
    for (const char* dither : {"", "mbordered"}) {
      if (*dither != '\0' && !d.decoded_again) continue;
      const Decode four = compare_threads(b, dither, std::string(d.name) + " " + dither);
      if (d.decoded_again)
        EXPECT_GE(four.in_order, 1) << d.name << ": the workers' result was kept";
      else
        EXPECT_EQ(four.in_order, 0) << d.name;
    }
  }
}

// B pictures whose rows the workers dither as they decode them (every
// striped dither but mbordered), and pictures where that dither is thrown
// away with the workers' planes: the display buffers of one thread.
TEST(SliceWorkers, RowsDitheredAsDecodedGiveTheBytesOfOneThread) {
  const Bytes fixture = read_bytes(std::string(TEST_DATA_DIR) + "/ipb.m1v");
  std::vector<std::size_t> slices;
  std::size_t next = 0;
  ASSERT_TRUE(picture_slices(fixture, 100000, slices, next));
  long b_pictures = 0;
  for (std::size_t at : start_codes(fixture))
    b_pictures += fixture[at + 3] == 0x00 && ((fixture[at + 5] >> 3) & 7) == 3;
  ASSERT_GT(b_pictures, 0);
  struct Case {
    const char* dither;
    bool in_rows;  // the B pictures are dithered as they are decoded
  };
  const Case cases[] = {{"ordered2", true}, {"color", true},     {"ordered", true},
                        {"2x2", true},      {"hybrid", true},    {"gray", true},
                        {"threshold", true}, {"mbordered", false}, {"fs4", false}};
  for (const Case& c : cases) {
    const Decode four = compare_threads(fixture, c.dither, std::string("undamaged ") + c.dither);
    EXPECT_EQ(four.rows_dithered, c.in_rows ? b_pictures : 0) << c.dither;
  }
  for (const Damage& d : damages) {
    if (!d.decoded_again) continue;
    Bytes b = fixture;
    d.apply(b, slices, next);
    for (const char* dither : {"ordered2", "color"})
      compare_threads(b, dither, std::string(d.name) + " " + dither);
  }
  // The default full colour's edge rows read the neighbouring macroblock
  // rows: the approximate conversion repeats chrominance and has none.
  compare_threads(fixture, "color -approximate", "color -approximate");
}

// Seeded bit flips after the first picture: every outcome the damage leads
// to (damaged blocks, slices running on into the next, gaps) decodes as in
// order, and some of them make the workers' result be thrown away.
TEST(SliceWorkers, PicturesChosenByCostDecodeAsInOrder) {
  // Which pictures the workers take depends on the times measured: the
  // bytes and messages may not. The fixture repeated, whole and damaged
  // (phases of both ways over the repeats).
  const Bytes one = read_bytes(std::string(TEST_DATA_DIR) + "/ipb.m1v");
  Bytes fixture;
  for (int k = 0; k < 4; ++k) fixture.insert(fixture.end(), one.begin(), one.end());
  std::vector<std::size_t> slices;
  std::size_t next = 0;
  ASSERT_TRUE(picture_slices(fixture, 100000, slices, next));
  const Decode whole = compare_threads(fixture, "", "by cost, undamaged", "");
  EXPECT_GT(whole.split, 0) << "no picture was split by cost";
  for (const Damage& d : damages) {
    Bytes b = fixture;
    d.apply(b, slices, next);
    compare_threads(b, d.decoded_again ? "mbordered" : "", std::string("by cost, ") + d.name, "");
  }
}

TEST(SliceWorkers, SeededBitFlipsDecodeAsInOrder) {
  const Bytes fixture = read_bytes(std::string(TEST_DATA_DIR) + "/ipb.m1v");
  const std::vector<std::size_t> codes = start_codes(fixture);
  ASSERT_GT(codes.size(), 20u);
  const std::size_t from = codes[4];
  long decoded_again = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> where(from, fixture.size() - 1);
    Bytes b = fixture;
    for (int flip = 0; flip < 6; ++flip) b[where(random)] ^= static_cast<unsigned char>(1u << (random() % 8));
    decoded_again += compare_threads(b, seed % 3 == 0 ? "mbordered" : "", "seed " + std::to_string(seed)).in_order;
  }
  EXPECT_GT(decoded_again, 0);
}

// ISO/IEC 13818-2 pictures, progressive, interlaced (field prediction and
// field DCT) and with dual prime: their slices never span rows and reset
// their predictors, so every undamaged picture is decoded side by side,
// and bit-flipped ones give what decoding in order gives.
TEST(SliceWorkers, Mpeg2PicturesDecodeAsInOrder) {
  for (const char* name : {"mpeg2-ipb.m2v", "mpeg2-interlaced.m2v", "mpeg2enc-dualprime.m2v"}) {
    SCOPED_TRACE(name);
    const Bytes fixture = read_bytes(std::string(TEST_DATA_DIR) + "/" + name);
    const std::vector<std::size_t> codes = start_codes(fixture);
    long pictures = 0;
    for (std::size_t at : codes) pictures += fixture[at + 3] == 0x00;
    EXPECT_EQ(compare_threads(fixture, "mbordered", "undamaged").split, pictures);
    for (unsigned seed = 1; seed <= 6; ++seed) {
      std::mt19937 random(seed);
      std::uniform_int_distribution<std::size_t> where(codes[4], fixture.size() - 1);
      Bytes b = fixture;
      for (int flip = 0; flip < 4; ++flip) b[where(random)] ^= static_cast<unsigned char>(1u << (random() % 8));
      compare_threads(b, seed % 2 == 0 ? "mbordered" : "", "seed " + std::to_string(seed));
    }
  }
}

// Picture start codes after byte `after`, with their types.
struct PictureAt {
  std::size_t at;
  int type;  // 1 I, 2 P, 3 B
};
std::vector<PictureAt> pictures_after(const Bytes& b, std::size_t after) {
  std::vector<PictureAt> pictures;
  for (std::size_t at : start_codes(b))
    if (b[at + 3] == 0x00 && at > after) pictures.push_back({at, (b[at + 5] >> 3) & 7});
  return pictures;
}

// The offset of the first start code after `at` (a picture's first slice).
std::size_t next_start_code(const Bytes& b, std::size_t at) {
  for (std::size_t code : start_codes(b))
    if (code > at) return code;
  return b.size();
}

// Damage to a batch of one-slice pictures: members 0, 1 (B pictures) and 2
// (the reference after them), after the first refill.
struct BatchDamage {
  const char* name;
  // The workers' result of some picture is thrown away (decoded again in
  // order, or dropped from its batch).
  bool thrown_away;
  void (*apply)(Bytes& b, const PictureAt* member);
};

const BatchDamage batch_damages[] = {
    {"first picture damaged", true,
     [](Bytes& b, const PictureAt* m) {
       for (std::size_t i = 0; i < 40; ++i) b[(m[0].at + m[1].at) / 2 + i] = 0xFF;
     }},
    {"second picture cut short", true,
     [](Bytes& b, const PictureAt* m) { erase(b, (m[1].at + m[2].at) / 2, m[2].at); }},
    {"reference after the B pictures damaged", true,
     [](Bytes& b, const PictureAt* m) {
       for (std::size_t i = 0; i < 40; ++i) b[m[2].at + 600 + i] ^= 0x5A;
     }},
    {"user data before the second picture's slice", false,
     [](Bytes& b, const PictureAt* m) {
       const unsigned char user[] = {0, 0, 1, 0xB2, 'u', 's', 'e', 'r'};
       const std::size_t slice = next_start_code(b, m[1].at);
       b.insert(b.begin() + static_cast<long>(slice), user, user + sizeof user);
     }},
    {"second picture's forward f_code 0 (skipped)", false,
     [](Bytes& b, const PictureAt* m) {
       b[m[1].at + 7] &= 0xFC;
       b[m[1].at + 8] &= 0x7F;
     }},
    {"stream cut inside the reference", false,
     [](Bytes& b, const PictureAt* m) { b.resize(m[2].at + 2000); }},
};

// Pictures of one slice each (a stream encoded on one thread): a B picture
// is decoded beside the B pictures after it and the next reference, whose
// references are all complete. The bytes and messages of one thread, whole,
// damaged (a damaged picture is decoded again in order), and where the
// bytes between pictures are not those a batch takes (user data, a header
// the driver skips): in plain decoding, ordered2 and mbordered (whose copies
// follow the notes that trade places with the workers').
TEST(SliceWorkers, OneSlicePicturesInBatchesDecodeAsInOrder) {
  const Bytes fixture = read_bytes(std::string(TEST_DATA_DIR) + "/oneslice.m1v");
  std::vector<PictureAt> pictures = pictures_after(fixture, 100000);
  std::size_t first = 1;  // a B picture after a reference, a B and a reference after it
  while (first + 2 < pictures.size() &&
         !(pictures[first - 1].type != 3 && pictures[first].type == 3 &&
           pictures[first + 1].type == 3 && pictures[first + 2].type != 3))
    ++first;
  ASSERT_LT(first + 2, pictures.size());
  for (const char* dither : {"", "ordered2", "mbordered"}) {
    const Decode whole = compare_threads(fixture, dither, std::string("undamaged ") + dither);
    EXPECT_GT(whole.batched, 0) << dither;
    EXPECT_EQ(whole.in_order + whole.batch_dropped, 0) << dither;
    EXPECT_EQ(whole.split, 0) << dither;
  }
  for (const BatchDamage& d : batch_damages) {
    Bytes b = fixture;
    d.apply(b, &pictures[first]);
    for (const char* dither : {"", "mbordered"}) {
      const Decode four = compare_threads(b, dither, std::string(d.name) + " " + dither);
      if (d.thrown_away) {
        EXPECT_GE(four.in_order + four.batch_dropped, 1) << d.name << ": the workers' result was kept";
      }
      EXPECT_GT(four.batched, 0) << d.name;
    }
  }
  // Seeded bit flips after the first pictures.
  const std::vector<std::size_t> codes = start_codes(fixture);
  long thrown_away = 0;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> where(codes[6], fixture.size() - 1);
    Bytes b = fixture;
    for (int flip = 0; flip < 4; ++flip) b[where(random)] ^= static_cast<unsigned char>(1u << (random() % 8));
    const Decode four = compare_threads(b, seed % 2 == 0 ? "mbordered" : "", "one slice, seed " + std::to_string(seed));
    thrown_away += four.in_order + four.batch_dropped;
  }
  EXPECT_GT(thrown_away, 0);
}

TEST(SliceWorkers, FuzzSeedsDecodeAsInOrder) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/fuzz/seeds")) {
    if (entry.path().extension() != ".m1v") continue;
    ++seeds;
    compare_threads(read_bytes(entry.path().string()), "", entry.path().filename().string());
  }
  EXPECT_GT(seeds, 0);
}

// A fuzzer's find (48x16 pictures, damaged slices, a slice start code of a
// row far below the picture): the run of slices before it may reach the end
// of the picture and no further (it wrote past the planes; the sanitizer
// build's decode fails on that).
TEST(SliceWorkers, RowBelowThePictureEndsTheRunBeforeIt) {
  const Bytes b = read_bytes(std::string(TEST_DATA_DIR) + "/slice-row-below-picture.m1v");
  ASSERT_FALSE(b.empty());
  compare_threads(b, "", "slice-row-below-picture");
  compare_threads(b, "mbordered", "slice-row-below-picture mbordered");
}

}  // namespace
