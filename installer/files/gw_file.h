// Buffered file access of the installer: a caller-owned handle with a
// 2048-byte buffer, and operations to open, read a line, read a block,
// write a block, flush, position and close. Every operation takes a pointer
// to a 16-bit error word as its last argument and sets it to 0 first; the
// result is 0 for success and -1 for failure with an errno value in the
// error word (2 no such file, 12 no memory, 13 access denied, 17 the file
// exists, 22 invalid argument, 28 no space left, or what the system
// reports). A missing pointer argument gives 22; a missing error word gives
// -1 alone.
//
// While open, a handle is either being read (its buffer holds data read
// ahead) or has written data pending (pending_write set); the read
// operations refuse to run while written data waits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace installer {

inline constexpr size_t kFileBufferSize = 2048;
// Longest file name, and the largest name capacity GWFileOpen takes.
inline constexpr uint16_t kFileNameMax = 260;

// Open modes.
inline constexpr uint16_t kOpenExisting = 3;  // an existing file, read and write
inline constexpr uint16_t kOpenCreate = 4;    // a new file; an existing one is deleted first

// GWFileGetLine option: drop an end-of-file character (Ctrl-Z).
inline constexpr uint16_t kLineDropEof = 0x10;
// GWFileWriteLine option: write the buffer to the file afterwards.
inline constexpr uint16_t kLineFlush = 0x4000;
// GWFileSeek mode: an absolute position.
inline constexpr uint16_t kSeekAbsolute = 1;

// The end-of-file character of text files.
inline constexpr uint8_t kCtrlZ = 26;

struct GWFileHandle {
  GWFileHandle() = default;
  // Closes a file still open, without writing what is pending.
  ~GWFileHandle();
  GWFileHandle(const GWFileHandle&) = delete;
  GWFileHandle& operator=(const GWFileHandle&) = delete;

  int handle = -1;             // the open file; -1 when closed
  uint16_t pending_write = 0;  // set by every write; cleared when a flush empties the buffer
  uint32_t byte_count = 0;     // reading: bytes not yet read from the file; writing: bytes written
  uint32_t size_at_open = 0;   // byte_count as it stood after the open
  uint32_t time_stamp = 0;     // seconds since 1970: the file's modification time, or the
                               // time of creation for a file the open created
  uint32_t position = 0;       // the file position after the last read, write or seek
  uint16_t buffered = 0;       // bytes in the buffer (unread, or unwritten)
  uint8_t* cursor = nullptr;   // the next byte of the buffer
  uint8_t buffer[kFileBufferSize] = {};
};

// Opens name (a text of at most capacity characters; capacity at most
// kFileNameMax) in mode kOpenExisting or kOpenCreate. An existing file is
// found ignoring case and opened for reading and writing (for reading only
// when the medium or its permissions refuse writing); byte_count and
// time_stamp are its size and modification time. kOpenCreate creates the
// file exclusively (owner read and write) under the name as given, in its
// directory found ignoring case; when it exists it is deleted
// (a failed delete fails the open with its error) and created again.
[[nodiscard]] int GWFileOpen(const char* name, uint16_t capacity, uint16_t mode,
                             GWFileHandle* file, uint16_t* error);

// Writes pending data and closes the file; the handle is closed afterwards
// (22 for a handle not open). When pending data cannot be written the result
// is -1 with the system's error and the handle stays open, so the caller may
// drop the buffered bytes (buffered = 0) and close again.
[[nodiscard]] int GWFileClose(GWFileHandle* file, uint16_t* error);

// Reads one line into line, which must hold max + 3 bytes: at most max + 2
// characters, the line feed and any carriage return included, and a NUL; a
// longer line comes in pieces. *length is the length of the text. An
// end-of-file character ends the line and sets *eof (with kLineDropEof it
// is left out of the line). *eof is also set when the file has nothing
// more and the call read nothing. -1 with error 0 while written data is
// pending; -1 with error 22 when a read failed before a line feed.
[[nodiscard]] int GWFileGetLine(GWFileHandle* file, char* line, uint16_t max, uint16_t* length,
                                uint16_t* eof, uint16_t options, uint16_t* error);

// Reads up to count bytes into dest, first from the buffer, then straight
// from the file. *got is the bytes read; *eof is set when the file gave
// nothing more. -1 with error 0 while written data is pending.
[[nodiscard]] int GWFileGetBlock(GWFileHandle* file, void* dest, uint16_t count, uint16_t* got,
                                 uint16_t* eof, uint16_t* error);

// Writes count bytes of data: bytes already buffered go first, then the
// block straight to the file. *written is the bytes of data written. A
// partial write keeps unwritten buffered bytes in the buffer and gives the
// system's error (28 when the disk is full).
[[nodiscard]] int GWFileWriteBlock(GWFileHandle* file, const void* data, uint16_t count,
                                   uint16_t* written, uint16_t* error);

// Stores text in the buffer (writing the buffer out first whenever it
// holds 2045 bytes or more) and reports the bytes stored; with kLineFlush
// the buffer is then written to the file. The system calls it with an
// empty text and kLineFlush to flush a handle.
[[nodiscard]] int GWFileWriteLine(GWFileHandle* file, const char* text, uint16_t* stored,
                                  uint16_t options, uint16_t* error);

// Flushes pending data, then moves to offset (mode kSeekAbsolute, the only
// mode; offset not negative) and empties the buffer. byte_count is left as
// it stands.
[[nodiscard]] int GWFileSeek(GWFileHandle* file, uint16_t mode, int32_t offset, uint16_t* error);

}  // namespace installer
