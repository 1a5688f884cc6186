// Helpers shared by the codec's tests and its fuzz target.
#ifndef COMP_CODEC_TEST_UTIL_H_
#define COMP_CODEC_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace comp {

struct DecodeResult {
  int status;  // 0, an engine status, or 1 for a refused header
  std::string out;
};

// Compresses `plain` in memory (header included).
std::string EncodeBytes(const std::string& plain, int maxbits = 16);
// Reads the header and decodes the rest of `z` in memory.
DecodeResult DecodeBytes(const std::string& z);

// Builds a code stream by hand: the header byte 2, then each code with its
// width, groups of eight codes padded whole when the width changes.
std::string PackCodes(uint8_t flags, const std::vector<std::pair<uint32_t, int>>& codes);

// One code of a block-mode stream as a reader sees it.
struct ListedCode {
  uint32_t code;
  int width;
  uint64_t plain_end;  // bytes of plain text restored after this code
};
// Lists the codes of a block-mode stream by the width rules alone, without
// restoring the text: an oracle independent of the decoder.
std::vector<ListedCode> ListCodes(const std::string& z);

// Seeded test data.
std::string RandomBytes(size_t n, uint32_t seed);
std::string WordText(size_t n, uint32_t seed);
std::string RecordBinary(size_t n, uint32_t seed);
// Database-like pages: 4 KiB pages, each with a small header, an array of
// cell offsets and rows of a few short fields packed at the page's end,
// zeros between; many small structures that repeat with small changes.
std::string TablePages(size_t n, uint32_t seed);

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

}  // namespace comp

#endif  // COMP_CODEC_TEST_UTIL_H_
