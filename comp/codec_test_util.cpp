/*
 * Runs the codec between strings in memory, builds and lists code streams without it, and makes
 * repeatable test data and scratch files. Encoding and decoding chain a memory source, an
 * InputBuffer, the engine and an OutputBuffer; Prepare comes before Run, and the decoder is built
 * from the header that ReadHeader has filled in. PackCodes and ListCodes share one layout: three
 * header bytes, then codes stored low bit first in groups of eight.
 */
#include "comp/codec_test_util.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "comp/lzw_decoder.h"
#include "comp/lzw_encoder.h"
#include "comp/stream_buffer.h"

namespace comp {

std::string EncodeBytes(const std::string& plain, int maxbits) {
  MemorySource source(plain);
  MemorySink sink;
  InputBuffer in(source, Direction::kCompress);
  OutputBuffer out(sink, Direction::kCompress);
  LzwEncoder encoder(maxbits);
  if (encoder.Prepare() != 0 || encoder.Run(in, out) != 0) throw std::runtime_error("encode");
  return sink.data();
}

// Header and codes go through the same InputBuffer, so decoding carries on where ReadHeader
// stopped. When Run fails, the bytes that reached the sink before that come back with the status.
DecodeResult DecodeBytes(const std::string& z) {
  MemorySource source(z);
  MemorySink sink;
  InputBuffer in(source, Direction::kDecompress);
  StreamHeader header;
  if (ReadHeader(in, &header) != HeaderCheck::kOk) return {1, ""};
  LzwDecoder decoder(header);
  int status = decoder.Prepare();
  if (status != 0) return {status, ""};
  OutputBuffer out(sink, Direction::kDecompress);
  status = decoder.Run(in, out);
  return {status, sink.data()};
}

std::string PackCodes(uint8_t flags, const std::vector<std::pair<uint32_t, int>>& codes) {
  std::string z = {'\x1f', '\x9d', static_cast<char>(flags)};
  std::vector<bool> bits;
  int width = 0;
  size_t inGroup = 0;
  for (auto [code, w] : codes) {
    // A group spans as many bytes as its codes have bits, so an unfinished one is filled before
    // the width changes: three 9-bit codes are followed by 5 * 9 = 45 zero bits, making 72 bits or
    // 9 bytes.
    if (w != width && inGroup > 0) {
      bits.resize(bits.size() + (8 - inGroup) * static_cast<size_t>(width), false);
      inGroup = 0;
    }
    width = w;
    // Low bit first: 97 then 300 at 9 bits become the bytes 0x61, 0x58, 0x02, with the last six
    // bits left zero.
    for (int i = 0; i < w; ++i) bits.push_back((code >> i) & 1);
    inGroup = (inGroup + 1) % 8;
  }
  for (size_t i = 0; i < bits.size(); i += 8) {
    unsigned byte = 0;
    for (size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= unsigned{bits[i + j]} << j;
    z += static_cast<char>(byte);
  }
  return z;
}

std::vector<ListedCode> ListCodes(const std::string& z) {
  const int maxbits = static_cast<uint8_t>(z.at(2)) & 0x1f;
  const uint32_t maxcode = (1u << maxbits) - 1;
  std::vector<ListedCode> list;
  // Length of the string behind each code, in bytes. The initial 1 is right for codes 0 to 255;
  // entries from 257 up are set as they are added.
  std::vector<uint64_t> length(maxcode + 1, 1);
  size_t groupStart = 3;  // byte where the group being read begins
  size_t bit = 0;          // bits taken from that group
  int width = 9;
  auto nextCode = [&](int w, uint32_t* code) {
    if (w != width || bit + static_cast<size_t>(w) > 8 * static_cast<size_t>(w)) {
      // Skips the rest of the old group, so it must use the old width: after three 9-bit codes
      // `bit` is 27 and the start moves from byte 3 to byte 12. If nothing was taken, the start
      // stays put.
      groupStart += (bit + 7) / 8 > 0 ? static_cast<size_t>(width) : 0;
      bit = 0;
      width = w;
    }
    size_t first = groupStart * 8 + bit;
    if (first + static_cast<size_t>(w) > z.size() * 8) return false;
    uint32_t c = 0;
    for (int i = 0; i < w; ++i) {
      size_t b = first + static_cast<size_t>(i);
      c |= static_cast<uint32_t>((static_cast<uint8_t>(z[b / 8]) >> (b % 8)) & 1) << i;
    }
    bit += static_cast<size_t>(w);
    *code = c;
    return true;
  };
  uint64_t plain = 0;
  uint32_t code = 256;
  uint32_t prev = 0;
  uint32_t next = 257;
  uint32_t limit = 511;
  bool full = false;
  int w = 9;
  for (;;) {
    // Starting with 256 sends the first code down the same path as a clear: it counts as one byte
    // and adds no entry, since nothing precedes it.
    if (code == 256) {
      w = 9;
      limit = 511;
      next = 257;
      full = false;
      if (!nextCode(w, &prev)) break;
      plain += 1;
      list.push_back({prev, w, plain});
    } else {
      // A code equal to `next` names the entry this very step adds, so its length comes from
      // `prev`: 97 then 257 restore 1 and 2 bytes.
      uint64_t len = code == next && !full ? length[prev] + 1 : length[code];
      plain += len;
      list.push_back({code, w, plain});
      if (!full) {
        length[next] = length[prev] + 1;
        // Adding entry 511 makes the following code 10 bits wide. At maxcode the table is full
        // instead and `next` stays there, so the length lookup above has to test `full` too.
        if (next == limit && limit < maxcode) {
          ++w;
          limit = (1u << w) - 1;
        } else if (next == limit) {
          full = true;
        }
        if (!full) ++next;
      }
      prev = code;
    }
    if (!nextCode(w, &code)) break;
    // A clear restores no text, so it is listed with the total unchanged.
    if (code == 256) list.push_back({code, w, plain});
  }
  return list;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

std::string WordText(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words(3000);
  for (auto& w : words) {
    size_t len = 1 + rng() % 9;
    for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 26);
  }
  std::string s;
  // The last pass adds at most nine letters and a separator, so 16 spare bytes are enough.
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % words.size()];
    s += rng() % 11 == 0 ? '\n' : ' ';
  }
  s.resize(n);
  return s;
}

std::string RecordBinary(size_t n, uint32_t seed) {
  // Fixed-layout records with small counters, flags and random fields, the
  // way data files and executables mix structure with noise.
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n + 32);
  for (uint32_t i = 0; s.size() < n; ++i) {
    uint32_t r = static_cast<uint32_t>(rng());
    // 24 bytes in the host's byte order; the third and last fields come from the same draw.
    uint32_t fields[6] = {i, i * 16 + 0x400000, r % 8, static_cast<uint32_t>(rng()), 0, r % 300};
    s.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  s.resize(n);
  return s;
}

std::string TablePages(size_t n, uint32_t seed) {
  constexpr size_t kPage = 4096;
  static const char* const kNames[] = {"alpha", "bravo", "charlie", "delta", "echo",
                                       "foxtrot", "golf", "hotel", "india", "juliet"};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n + kPage);
  uint32_t rowid = 1;
  while (s.size() < n) {
    std::string page(kPage, '\0');
    std::vector<uint16_t> offsets;
    size_t top = kPage;
    for (;;) {
      // One row: length, row number, field types, then an integer, a name
      // and a short counter text.
      std::string name = kNames[rng() % 10];
      std::string note = "item-" + std::to_string(rng() % 1000);
      uint32_t value = rng() % 100000;
      std::string row;
      row += static_cast<char>(4);
      row += static_cast<char>(4);
      row += static_cast<char>(13 + 2 * name.size());
      row += static_cast<char>(13 + 2 * note.size());
      for (int b = 3; b >= 0; --b) row += static_cast<char>(value >> (8 * b));
      row += name + note;
      std::string cell;
      cell += static_cast<char>(row.size());
      // Seven bits per byte, high part first and marked with 0x80: row 300 gives 0x82, 0x2c.
      cell += static_cast<char>(0x80 | ((rowid >> 7) & 0x7f));
      cell += static_cast<char>(rowid & 0x7f);
      cell += row;
      // Cells grow down from the page's end and offsets up from byte 8; the + 1 counts this cell's
      // own offset. A row that does not fit is dropped, and its number goes to the next page's
      // first row.
      if (top < 8 + 2 * (offsets.size() + 1) + cell.size()) break;
      top -= cell.size();
      page.replace(top, cell.size(), cell);
      offsets.push_back(static_cast<uint16_t>(top));
      ++rowid;
    }
    page[0] = 0x0d;
    page[3] = static_cast<char>(offsets.size() >> 8);
    page[4] = static_cast<char>(offsets.size());
    page[5] = static_cast<char>(top >> 8);
    page[6] = static_cast<char>(top);
    for (size_t i = 0; i < offsets.size(); ++i) {
      page[8 + 2 * i] = static_cast<char>(offsets[i] >> 8);
      page[9 + 2 * i] = static_cast<char>(offsets[i]);
    }
    s += page;
  }
  s.resize(n);
  return s;
}

TempDir::TempDir() {
  std::mt19937_64 rng(std::random_device{}());
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("comp_test_" + std::to_string(rng()));
    // False means the name is taken, so another is drawn; other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps file-system errors from throwing out of a destructor. Links are
  // removed, not followed.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as empty, so its existence needs a check of its own.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace comp
