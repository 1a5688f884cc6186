// Buffered byte streams of the codec. A call uses one pair at a time: the
// compressed side has 24,576 bytes and the plain side 12,288 bytes, and the
// two share one static area of 36,864 bytes. The engine takes bytes from
// and puts bytes into these buffers directly; the source or sink behind a
// buffer is called once per buffer load, never per byte.
#ifndef COMP_STREAM_BUFFER_H_
#define COMP_STREAM_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace comp {

inline constexpr size_t kCompressedSideBuffer = 24576;
inline constexpr size_t kPlainSideBuffer = 12288;

// Where the bytes of an input buffer come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes into dst; fewer only at the end of the data or on
  // an error, which Failed() then reports.
  virtual size_t Read(uint8_t* dst, size_t n) = 0;
  virtual bool Failed() const = 0;
};

// Where the bytes of an output buffer go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes; false on an error.
  [[nodiscard]] virtual bool Write(const uint8_t* src, size_t n) = 0;
};

// An open stdio file without a buffer of its own (the codec's buffers are
// the only ones). Does not own the file.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  size_t Read(uint8_t* dst, size_t n) override;
  bool Failed() const override;

 private:
  std::FILE* file_;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool Write(const uint8_t* src, size_t n) override;

 private:
  std::FILE* file_;
};

// Memory streams, for the fuzzer and the tests.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MemorySource(const std::string& s)
      : MemorySource(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}
  size_t Read(uint8_t* dst, size_t n) override;
  bool Failed() const override { return false; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  bool Write(const uint8_t* src, size_t n) override;
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// Which way a call goes decides which side gets which buffer.
enum class Direction { kCompress, kDecompress };

// The input buffer of a call over the static area. Bytes [pos, end) of
// buf() are loaded and not yet taken.
class InputBuffer {
 public:
  InputBuffer(ByteSource& source, Direction direction);

  // The next byte, or -1 at the end of the data or on an error.
  int GetByte() {
    if (pos_ == end_ && !Load()) return -1;
    return buf_[pos_++];
  }
  // Moves the bytes not yet taken to the front and fills the rest of the
  // buffer. False when no byte was added (end of data or error).
  bool Load();
  // Whether the source reported an error; asked of the source once per
  // read, not per code.
  bool Failed() const { return failed_; }

  const uint8_t* buf() const { return buf_; }
  size_t pos() const { return pos_; }
  size_t end() const { return end_; }
  void Take(size_t n) { pos_ += n; }
  // Drops the loaded bytes and hands the whole buffer to the caller, which
  // takes bytes [0, Refill()) of buf(); 0 at the end of the data.
  size_t Refill();

 private:
  size_t Read(uint8_t* dst, size_t n);

  ByteSource& source_;
  uint8_t* buf_;
  size_t capacity_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

// The output buffer of a call over the static area. The engine may put
// bytes at buf()[pos] up to capacity() and then Advance().
class OutputBuffer {
 public:
  OutputBuffer(ByteSink& sink, Direction direction);

  uint8_t* buf() { return buf_; }
  size_t pos() const { return pos_; }
  size_t capacity() const { return capacity_; }
  size_t room() const { return capacity_ - pos_; }
  void Advance(size_t n) { pos_ += n; }

  // Writes out the bytes held. After an error the buffer is emptied and
  // Failed() stays true; later bytes are dropped.
  void Flush();
  // Puts n bytes, flushing as often as needed.
  void Put(const uint8_t* src, size_t n);
  bool Failed() const { return failed_; }
  // Bytes handed to the sink so far plus those held.
  uint64_t total() const { return flushed_ + pos_; }

 private:
  ByteSink& sink_;
  uint8_t* buf_;
  size_t capacity_;
  size_t pos_ = 0;
  uint64_t flushed_ = 0;
  bool failed_ = false;
};

}  // namespace comp

#endif  // COMP_STREAM_BUFFER_H_
