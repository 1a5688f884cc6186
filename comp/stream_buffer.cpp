#include "comp/stream_buffer.h"

#include <algorithm>
#include <cstring>

namespace comp {
namespace {

// The two buffers of a call, 24,576 + 12,288 bytes. The few bytes past the
// end let the decoder load a code with one unaligned read at the last
// position of a buffer without running off the area.
constexpr size_t kAreaSize = kCompressedSideBuffer + kPlainSideBuffer;
constexpr size_t kReadSlack = 8;
alignas(8) uint8_t g_area[kAreaSize + kReadSlack];

// The input buffer sits at the front of the area, the output after it.
size_t InputCapacity(Direction d) {
  return d == Direction::kDecompress ? kCompressedSideBuffer : kPlainSideBuffer;
}

}  // namespace

size_t FileSource::Read(uint8_t* dst, size_t n) { return std::fread(dst, 1, n, file_); }

bool FileSource::Failed() const { return std::ferror(file_) != 0; }

bool FileSink::Write(const uint8_t* src, size_t n) {
  return std::fwrite(src, 1, n, file_) == n && std::ferror(file_) == 0;
}

size_t MemorySource::Read(uint8_t* dst, size_t n) {
  size_t k = std::min(n, size_ - pos_);
  if (k > 0) std::memcpy(dst, data_ + pos_, k);
  pos_ += k;
  return k;
}

bool MemorySink::Write(const uint8_t* src, size_t n) {
  data_.append(reinterpret_cast<const char*>(src), n);
  return true;
}

InputBuffer::InputBuffer(ByteSource& source, Direction direction)
    : source_(source), buf_(g_area), capacity_(InputCapacity(direction)) {}

size_t InputBuffer::Read(uint8_t* dst, size_t n) {
  if (failed_) return 0;
  size_t got = source_.Read(dst, n);
  failed_ = source_.Failed();
  return got;
}

bool InputBuffer::Load() {
  size_t kept = end_ - pos_;
  if (kept > 0 && pos_ > 0) std::memmove(buf_, buf_ + pos_, kept);
  pos_ = 0;
  end_ = kept;
  size_t n = Read(buf_ + end_, capacity_ - end_);
  end_ += n;
  return n > 0;
}

size_t InputBuffer::Refill() {
  pos_ = end_ = 0;
  return Read(buf_, capacity_);
}

OutputBuffer::OutputBuffer(ByteSink& sink, Direction direction)
    : sink_(sink),
      buf_(g_area + InputCapacity(direction)),
      capacity_(kAreaSize - InputCapacity(direction)) {}

void OutputBuffer::Flush() {
  if (pos_ > 0 && !failed_ && !sink_.Write(buf_, pos_)) failed_ = true;
  flushed_ += pos_;
  pos_ = 0;
}

void OutputBuffer::Put(const uint8_t* src, size_t n) {
  while (n > 0) {
    if (pos_ == capacity_) Flush();
    size_t k = std::min(n, capacity_ - pos_);
    std::memcpy(buf_ + pos_, src, k);
    pos_ += k;
    src += k;
    n -= k;
  }
}

}  // namespace comp
