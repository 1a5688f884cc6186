/*
 * Reads and writes files by line or by block through a handle with a single buffer that serves
 * both directions. While reading, the buffer holds bytes fetched ahead of the caller; while
 * writing, it holds text not yet in the file, and pending_write tells the two apart. Going from
 * reading to writing gives the unread bytes back, whereas going from writing to reading takes a
 * flush or a seek first. byte_count starts as the file's size, falls as bytes are fetched and
 * grows as they are written. Calls give 0 or -1 and put the system's error number in *error.
 */
#include "installer/files/gw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "installer/toolkit/error_text.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/path.h"

namespace installer {
namespace {

// Text is stored in the buffer up to this fill; then the buffer is written.
constexpr uint16_t kLineFill = kFileBufferSize - 3;

// Has to be called before any other system call can overwrite errno.
uint16_t ErrnoWord() { return static_cast<uint16_t>(errno); }

// Leaves pending_write, byte_count and position alone; callers settle those themselves.
void EmptyBuffer(GWFileHandle* file) {
  std::memset(file->buffer, 0, sizeof file->buffer);
  file->cursor = file->buffer;
  file->buffered = 0;
}

// Refreshes the position from the system; 0 or the system's error.
uint16_t RefreshPosition(GWFileHandle* file) {
  // The system's offset includes bytes read ahead, so during line reads the position lies beyond
  // the caller's place by whatever is still buffered.
  off_t at = ::lseek(file->handle, 0, SEEK_CUR);
  if (at < 0) return ErrnoWord();
  file->position = static_cast<uint32_t>(at);
  return 0;
}

// Retries only when a signal interrupted the read. A short read is passed on as it is, so callers
// must not take it for the end of the file.
ssize_t ReadSome(int fd, void* dest, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd, dest, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Writes all of data unless the system refuses; *done gets the bytes
// written. 0, or the error of the write that stopped (28 for a full disk).
uint16_t WriteAll(int fd, const uint8_t* data, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    ssize_t n = ::write(fd, data + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoWord();
    }
    // A write that takes nothing without an error would loop forever, so it counts as a full disk.
    if (n == 0) return ENOSPC;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

// Writes the buffered bytes. On a partial write the rest moves to the start
// of the buffer. Gives 0 or the system's error.
uint16_t WriteBuffer(GWFileHandle* file) {
  // With 10 bytes buffered and 6 written before an error, the last 4 move to the front and the
  // cursor stands behind them, so a later attempt continues without loss or repetition.
  size_t done = 0;
  uint16_t error = WriteAll(file->handle, file->buffer, file->buffered, &done);
  file->byte_count += static_cast<uint32_t>(done);
  if (done > 0) {
    size_t rest = file->buffered - done;
    std::memmove(file->buffer, file->buffer + done, rest);
    file->buffered = static_cast<uint16_t>(rest);
    file->cursor = file->buffer + rest;
  }
  return error;
}

// A handle that was being read and is now written: the data read ahead is
// dropped and the file moved back to where the reader stood, so that the
// write lands there instead of writing read-ahead data into the file.
uint16_t LeaveReading(GWFileHandle* file) {
  // Bytes buffered under pending_write are output and must stay. With an empty buffer the system's
  // offset already is the reader's place.
  if (file->pending_write != 0 || file->buffered == 0) return 0;
  // If 100 bytes were fetched and 30 consumed, this steps back 70, and the same 70 return to
  // byte_count as not yet fetched.
  if (::lseek(file->handle, -static_cast<off_t>(file->buffered), SEEK_CUR) < 0) return ErrnoWord();
  file->byte_count += file->buffered;
  EmptyBuffer(file);
  return 0;
}

// Fills the buffer from the file; false when nothing more came.
bool Refill(GWFileHandle* file, uint16_t* error) {
  // Reading stops at the count taken when the file was opened, so a line read does not follow a
  // file that grows meanwhile.
  if (file->byte_count == 0) return false;
  size_t want = std::min<size_t>(file->byte_count, kFileBufferSize);
  ssize_t n = ReadSome(file->handle, file->buffer, want);
  if (n < 0) {
    *error = ErrnoWord();
    // False covers failure and end alike; the caller tells them apart by *error.
    return false;
  }
  if (n == 0) return false;
  file->byte_count -= static_cast<uint32_t>(n);
  file->buffered = static_cast<uint16_t>(n);
  file->cursor = file->buffer;
  return true;
}

// A handle of -1 is what the other functions and the destructor take as closed. time_stamp keeps
// its last value.
void ResetClosed(GWFileHandle* file) {
  file->handle = -1;
  file->pending_write = 0;
  file->byte_count = 0;
  file->size_at_open = 0;
  file->position = 0;
  file->buffered = 0;
  file->cursor = nullptr;
  file->buffer[0] = 0;
}

}  // namespace

GWFileHandle::~GWFileHandle() {
  // Releases the descriptor only. Buffered text is written by GWFileClose, which can also report a
  // failure.
  if (handle >= 0) ::close(handle);
}

// The arguments are checked before the handle is touched, so a refused call leaves a file that is
// already open as it was. Once past the checks, the handle is closed and reset, and a failure from
// there on leaves it closed.
int GWFileOpen(const char* name, uint16_t capacity, uint16_t mode, GWFileHandle* file,
               uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (name == nullptr || file == nullptr || capacity > kFileNameMax ||
      (mode != kOpenExisting && mode != kOpenCreate)) {
    *error = EINVAL;
    return -1;
  }
  // Looks at most one byte past capacity, so a name without a terminator is not read further. With
  // a capacity of 8, eight characters pass and a ninth gives length 9 and is refused.
  size_t length = ::strnlen(name, size_t{capacity} + 1);
  if (length == 0 || length > capacity) {
    *error = EINVAL;
    return -1;
  }
  if (file->handle >= 0) ::close(file->handle);
  ResetClosed(file);
  EmptyBuffer(file);

  std::string path = os::NativePath(std::string_view(name, length));
  int fd = -1;
  bool created = false;
  if (mode == kOpenExisting) {
    std::optional<std::string> existing = os::ResolveExisting(path);
    if (existing) path = *existing;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // An installation medium may be read-only; reading it must still work.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    // The new file takes its name as given; the directory it goes into is
    // an existing one and is found ignoring case.
    std::string_view dir = os::DirName(path);
    // A bare name has no directory to look up and is created in the current one.
    if (!dir.empty()) {
      std::optional<std::string> existing = os::ResolveExisting(dir);
      if (existing) path = os::JoinPath(*existing, os::BaseName(path));
    }
    // O_EXCL makes the open fail if anything stands at the name, a symbolic link included, so
    // nothing existing is opened or truncated. The new file is readable and writable by its owner
    // only.
    constexpr int kCreate = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    fd = ::open(path.c_str(), kCreate, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
      // The old file is removed and the creation tried once more. If another file takes the name
      // in between, the second attempt fails with EEXIST instead of using it.
      if (RemoveFile(path.c_str(), error) != 0) return -1;
      fd = ::open(path.c_str(), kCreate, S_IRUSR | S_IWUSR);
    }
    created = fd >= 0;
  }
  if (fd < 0) {
    *error = ErrnoWord();
    return -1;
  }
  file->handle = fd;
  if (created) {
    file->byte_count = 0;
    file->time_stamp = static_cast<uint32_t>(os::CurrentClock().CalendarMillis() / 1000);
  } else {
    struct stat st;
    // The error is kept in a variable because the close below may change errno.
    uint16_t statusError = ::fstat(fd, &st) != 0 ? ErrnoWord() : 0;
    // The handle counts bytes in 32 bits.
    if (statusError == 0 && st.st_size > static_cast<off_t>(UINT32_MAX)) statusError = EFBIG;
    if (statusError != 0) {
      *error = statusError;
      ::close(fd);
      ResetClosed(file);
      return -1;
    }
    file->byte_count = static_cast<uint32_t>(st.st_size);
    file->time_stamp = static_cast<uint32_t>(st.st_mtime);
  }
  file->size_at_open = file->byte_count;
  return 0;
}

int GWFileClose(GWFileHandle* file, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || file->handle < 0) {
    *error = EINVAL;
    return -1;
  }
  if (file->pending_write != 0 && file->buffered > 0) {
    uint16_t stored = 0;
    // An empty line with kLineFlush adds nothing and only writes the buffer. If that fails the
    // handle stays open with the unwritten text, so the caller can try again.
    if (GWFileWriteLine(file, "", &stored, kLineFlush, error) != 0) return -1;
    file->pending_write = 0;
    file->buffered = 0;
  }
  // The descriptor is gone after close(2) whatever it answers, so the
  // handle is closed either way.
  int rc = ::close(file->handle);
  uint16_t closeError = rc != 0 ? ErrnoWord() : 0;
  ResetClosed(file);
  if (closeError != 0) {
    *error = closeError;
    return -1;
  }
  return 0;
}

// Gives the next line with its line feed kept. A line too long for the limit comes in pieces, one
// per call. Reading is refused while pending_write is set; a seek or a flushed line clears it.
int GWFileGetLine(GWFileHandle* file, char* line, uint16_t max, uint16_t* length, uint16_t* eof,
                  uint16_t options, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || line == nullptr || length == nullptr || eof == nullptr) {
    *error = EINVAL;
    return -1;
  }
  *length = 0;
  *eof = 0;
  line[0] = '\0';
  if (file->pending_write != 0) return -1;

  // The caller's buffer needs max + 3 bytes: with max 80, up to 82 characters are stored and the
  // terminator goes to index 82.
  const size_t limit = size_t{max} + 2;
  size_t stored = 0;
  bool lineFeed = false;
  while (stored < limit) {
    if (file->buffered == 0 && !Refill(file, error)) break;
    uint8_t c = *file->cursor++;
    --file->buffered;
    // Ctrl-Z ends the text even when more bytes follow. It is handed to the caller unless
    // kLineDropEof is set.
    if (c == kCtrlZ) {
      *eof = 1;
      if ((options & kLineDropEof) == 0) line[stored++] = static_cast<char>(c);
      break;
    }
    line[stored++] = static_cast<char>(c);
    if (c == '\n') {
      lineFeed = true;
      break;
    }
  }
  // The end is reported only by a call that stored nothing. For "a" with a line feed followed by a
  // bare "b", the second call gives "b" with *eof 0 and the third gives an empty line with *eof 1.
  if (*eof == 0 && file->byte_count == 0 && file->buffered == 0 && stored == 0) *eof = 1;
  // The length stops at the first zero byte: for a, b, zero, c, line feed it is 2, though all five
  // bytes are stored.
  line[stored] = '\0';
  *length = static_cast<uint16_t>(::strnlen(line, stored));
  if (uint16_t e = RefreshPosition(file); e != 0 && *error == 0) *error = e;
  if (*error == 0) return 0;
  // A failure before the line feed is reported as EINVAL; after a complete line the system's own
  // error stands.
  if (!lineFeed) *error = EINVAL;
  return -1;
}

// Takes what is buffered first, then makes a single read straight into dest for the rest. With 10
// bytes buffered and 50 wanted, that read asks for 40. It may bring fewer, so callers have to go
// by *got.
int GWFileGetBlock(GWFileHandle* file, void* dest, uint16_t count, uint16_t* got, uint16_t* eof,
                   uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || dest == nullptr || got == nullptr || eof == nullptr) {
    *error = EINVAL;
    return -1;
  }
  *got = 0;
  *eof = 0;
  if (file->pending_write != 0) return -1;

  uint8_t* out = static_cast<uint8_t*>(dest);
  size_t fromBuffer = std::min<size_t>(file->buffered, count);
  if (fromBuffer > 0) {
    std::memcpy(out, file->cursor, fromBuffer);
    file->cursor += fromBuffer;
    file->buffered = static_cast<uint16_t>(file->buffered - fromBuffer);
  }
  size_t total = fromBuffer;
  if (total < count) {
    ssize_t n = ReadSome(file->handle, out + total, count - total);
    if (n < 0) {
      *error = ErrnoWord();
    } else if (n == 0) {
      *eof = 1;
    } else {
      total += static_cast<size_t>(n);
      // This read is not bounded by byte_count, so in a file that has grown it can bring more than
      // was counted; the minimum keeps the unsigned count from wrapping.
      file->byte_count -= std::min<uint32_t>(file->byte_count, static_cast<uint32_t>(n));
    }
  }
  *got = static_cast<uint16_t>(total);
  if (uint16_t e = RefreshPosition(file); e != 0 && *error == 0) *error = e;
  // A first read of 100 bytes from a 100-byte file gives *got 100 and *eof 1 together, so the data
  // must be used before the end is acted on.
  if (*eof == 0 && file->byte_count == 0 && file->buffered == 0 && fromBuffer == 0) *eof = 1;
  return *error != 0 ? -1 : 0;
}

// Buffered text goes out first to keep the order of the calls, then the block is written directly
// without passing through the buffer.
int GWFileWriteBlock(GWFileHandle* file, const void* data, uint16_t count, uint16_t* written,
                     uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || data == nullptr || written == nullptr) {
    *error = EINVAL;
    return -1;
  }
  *written = 0;
  if ((*error = LeaveReading(file)) != 0) return -1;
  file->pending_write = 1;

  bool blockDue = true;
  if (file->buffered > 0) {
    size_t before = file->buffered;
    *error = WriteBuffer(file);
    if (*error != 0 && file->buffered == before) return -1;
    // A partial write leaves the rest buffered; the block waits.
    blockDue = *error == 0;
  }
  if (blockDue) {
    size_t done = 0;
    *error = WriteAll(file->handle, static_cast<const uint8_t*>(data), count, &done);
    file->byte_count += static_cast<uint32_t>(done);
    *written = static_cast<uint16_t>(done);
    // If part of the block went out, control continues so that the position is refreshed; *written
    // then tells how much arrived.
    if (*error != 0 && done == 0) return -1;
  }
  if (uint16_t e = RefreshPosition(file); e != 0 && *error == 0) *error = e;
  return *error != 0 ? -1 : 0;
}

// Stores the text as given and adds no line ending. *stored counts characters taken into the
// buffer, which without kLineFlush may not be in the file yet.
int GWFileWriteLine(GWFileHandle* file, const char* text, uint16_t* stored, uint16_t options,
                    uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || text == nullptr || stored == nullptr) {
    *error = EINVAL;
    return -1;
  }
  *stored = 0;
  if ((*error = LeaveReading(file)) != 0) return -1;
  file->pending_write = 1;
  if (file->cursor == nullptr) file->cursor = file->buffer + file->buffered;

  for (const char* p = text; *p != '\0'; ++p) {
    // The buffer is written only when another character needs the room, so text that just reaches
    // the fill stays buffered.
    if (file->buffered >= kLineFill) {
      if ((*error = WriteBuffer(file)) != 0) return -1;
    }
    file->buffer[file->buffered++] = static_cast<uint8_t>(*p);
    file->cursor = file->buffer + file->buffered;
    ++*stored;
  }
  if ((options & kLineFlush) != 0 && file->buffered > 0) {
    if ((*error = WriteBuffer(file)) != 0) return -1;
    EmptyBuffer(file);
    *error = RefreshPosition(file);
  }
  // With nothing left to write, the handle may be read again.
  if (file->buffered == 0) file->pending_write = 0;
  return *error != 0 ? -1 : 0;
}

int GWFileSeek(GWFileHandle* file, uint16_t mode, int32_t offset, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || mode != kSeekAbsolute) {
    *error = EINVAL;
    return -1;
  }
  // Waiting text belongs at the old place, so it must be written before the offset moves. This
  // comes ahead of the offset check, so even a call with a negative offset writes it.
  if (file->pending_write != 0) {
    uint16_t stored = 0;
    if (GWFileWriteLine(file, "", &stored, kLineFlush, error) != 0) return -1;
    file->pending_write = 0;
  }
  if (offset < 0) {
    *error = EINVAL;
    return -1;
  }
  if (::lseek(file->handle, offset, SEEK_SET) < 0) {
    *error = ErrnoWord();
    return -1;
  }
  // Bytes read ahead come from the old place; if they were kept, the next read would return them
  // instead of the data at the new offset.
  EmptyBuffer(file);
  file->position = static_cast<uint32_t>(offset);
  return 0;
}

}  // namespace installer
