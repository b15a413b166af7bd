// Golden checksums of our own outputs that must never change: the shown
// pictures (decode_frames -o) of every fixture, and the display buffers of
// five 8-bit dithers and of full colour (decode_frames -raw) on one stream,
// with and without -approximate (decoder/arithmetic.h,
// display/full_colour.h). The -approximate ones are the bytes of the
// original player's arithmetic, which stored references rely on; the
// others are those of the standard arithmetic. A change that moves any of
// them changes what users see: a new value is written here only with the
// reason in the commit message. FNV-1a (64 bits) over the whole output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string decode_frames = std::string(BIN_DIR) + "/decode_frames";

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Standard output of a command (standard error dropped), or "" on failure.
std::string output_of(const std::string& command) {
  std::string out;
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "";
  return out;
}

std::string stream_path(const std::string& name) {
  return name == "sample" ? std::string(SOURCE_DIR) + "/samples/sample.m1v"
                          : std::string(TEST_DATA_DIR) + "/" + name + ".m1v";
}

// The bytes a case stands for: "name" the shown pictures of that stream,
// "ipb/WORD" the display buffers of that dither on ipb.m1v.
std::string output(const std::string& name, const std::string& arithmetic) {
  const std::string slash = name.substr(0, name.find('/'));
  if (slash == name)
    return output_of("'" + decode_frames + "' " + arithmetic + " -o - '" + stream_path(name) + "'");
  const std::string raw = "/tmp/golden_" + std::to_string(::getpid()) + ".raw";
  const std::string word = name.substr(name.find('/') + 1);
  std::string got;
  if (output_of("'" + decode_frames + "' " + arithmetic + " -dither " + word + " -raw " + raw +
                " '" + stream_path(slash) + "'") == "") {
    std::ifstream f(raw, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::remove(raw.c_str());
  return got;
}

struct Golden {
  const char* name;
  std::uint64_t standard, approximate;
};
const Golden goldens[] = {
    {"closedgop", 0xdbf036c1e4e0e7edull, 0x1dbdf35b8c94b394ull},
    {"container-clip", 0xa48515e0600fbb94ull, 0x59e6076b67dfb5afull},
    {"drift-over-long-group", 0x71abc0c187b12e62ull, 0x8c6723c965133bceull},
    {"intra", 0xee6c40463f2c3715ull, 0x992716774a796eccull},
    {"ipb", 0x8efefa4d51d22d93ull, 0xebd6568eb4070eb9ull},
    {"matrices", 0x29173ad5e482f7b3ull, 0x24a5056e4ad769aaull},
    {"oddsize", 0x48a289cfaa08b0f2ull, 0x4d47f6bf69ddd96cull},
    {"opengop", 0xe87702cbe6ccb911ull, 0x3e0ef213fc49f4deull},
    {"ponly", 0x828e287f9c9cbe39ull, 0xd432b89b25209e60ull},
    {"slice-row-below-picture", 0x9cf0ad82ad8b931bull, 0x52a3ba92e0c10efcull},
    {"step-ends-at-picture-end", 0x2de11d146d08214cull, 0xa183e4ad43b58ca9ull},
    {"sample", 0xb33e1a4b6885b5e9ull, 0x7f54ab14c0e50877ull},
    {"ipb/ordered2", 0xd9eb536abdf595e2ull, 0x2cdaf1ddcc0c7572ull},
    {"ipb/fs4", 0xe10554181f3c86f3ull, 0xbb321267a986b42cull},
    {"ipb/mbordered", 0x7d15f21346fce3f0ull, 0x1e04645afcfe8212ull},
    {"ipb/hybrid", 0x6f676eaee38e49daull, 0x32bdc3a9b04ba035ull},
    {"ipb/color", 0x76e0de30fd8c6ce5ull, 0xb709c26d18a30014ull},
    {"ipb/mono", 0xb5c1eb20c55fb2bfull, 0x40db4ccf434e8289ull},
};

TEST(Golden, OutputsKeepTheirChecksums) {
  for (const Golden& g : goldens) {
    const std::string standard = output(g.name, "");
    const std::string approximate = output(g.name, "-approximate");
    ASSERT_FALSE(standard.empty()) << g.name;
    ASSERT_FALSE(approximate.empty()) << g.name;
    EXPECT_EQ(fnv1a(standard), g.standard) << g.name << " (standard)";
    EXPECT_EQ(fnv1a(approximate), g.approximate) << g.name << " (-approximate)";
  }
}

}  // namespace
