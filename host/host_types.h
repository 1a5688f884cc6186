// The shared types, status words and constants of the Kivra host.
//
// Status words: 0 is success. Bit 0x8000 marks an error that was already
// shown to the user; status & 0x3FFF is the error itself, and
// HostLoadString(0, error, ...) gives its text (module 0 is the host's own
// string table).
#pragma once

#include <cstdint>
#include <string_view>

using HostStatus = uint16_t;
using HostHandle = uint16_t;  // 0 is never a valid handle
using DocumentId = uint32_t;  // 0 is never a valid id

// A point in time: hundredths of a second since local midnight (0 to
// 8,639,999) and the Julian day number of the local date.
struct HostTimeDate {
  uint32_t ticks;
  uint32_t day;
};

// The level of a log line, numbered as syslog numbers them.
enum HostLogLevel : uint8_t {
  kHostLogError = 3,
  kHostLogWarning = 4,
  kHostLogNotice = 5,
  kHostLogInfo = 6,
};

// One numbered text of a program's string table, and the level of a log
// line made from it.
struct HostString {
  uint16_t number;
  std::string_view text;
  HostLogLevel level = kHostLogInfo;
};

// The module number of the host's own texts.
inline constexpr uint16_t kHostModule = 0;

inline constexpr HostStatus kHostOk = 0;
inline constexpr HostStatus kHostShownBit = 0x8000;
inline constexpr HostStatus kHostErrorMask = 0x3FFF;

// The host's errors (texts in module 0, see host_strings.cpp).
inline constexpr HostStatus kHostErrBadHandle = 257;        // "Invalid handle"
inline constexpr HostStatus kHostErrNotDatabase = 258;      // not a database, or damaged
inline constexpr HostStatus kHostErrNoSuchFile = 259;       // database or mail file missing
inline constexpr HostStatus kHostErrFileExists = 260;
inline constexpr HostStatus kHostErrNoIni = 261;            // no ini file was found
inline constexpr HostStatus kHostErrIo = 262;               // a file could not be read or written
inline constexpr HostStatus kHostErrBusy = 263;             // the database stayed locked
inline constexpr HostStatus kHostErrNoSuchDocument = 264;
inline constexpr HostStatus kHostErrBadArgument = 265;
inline constexpr HostStatus kHostErrNoMemory = 266;
inline constexpr HostStatus kHostErrNotView = 267;          // the design element is no view
inline constexpr HostStatus kHostErrNoServerName = 268;     // ServerName is not set
inline constexpr HostStatus kHostErrNoDirectory = 269;      // Directory is not set
inline constexpr HostStatus kHostErrNotInitialized = 270;   // HostInit was not called
inline constexpr HostStatus kHostErrTooManyHandles = 271;
inline constexpr HostStatus kHostErrNoTask = 272;           // no task was begun
inline constexpr HostStatus kHostErrNoSuchMessage = 273;    // mail: no such message
inline constexpr HostStatus kHostErrNoSuchRecipient = 274;  // mail: no such recipient
inline constexpr HostStatus kHostErrBadAddress = 275;       // mail: address cannot be parsed
inline constexpr HostStatus kHostErrTooManyRecipients = 276;  // mail: more than a 16-bit count
inline constexpr HostStatus kHostErrItemNotFound = 546;     // also: no design element
inline constexpr HostStatus kHostErrNotFound = 1028;        // no entry / design element of that name

// Database class given to new databases.
inline constexpr uint16_t kHostDatabaseClass = 0xFF01;

// Note classes, as bits, for HostCopyDatabaseContents' class mask.
inline constexpr uint16_t kNoteClassDocument = 0x0001;
inline constexpr uint16_t kNoteClassForm = 0x0002;
inline constexpr uint16_t kNoteClassView = 0x0004;
inline constexpr uint16_t kNoteClassOtherDesign = 0x0008;
inline constexpr uint16_t kNoteClassAllDesign = 0x7FFE;

// Sizes of the fixed records the installer's design copy reads.
inline constexpr int kHostIdentitySize = 20;
inline constexpr int kHostStampSize = 8;
inline constexpr int kHostHeaderSize = 130;

// The 20-byte identity record of a database (its replica identity: random,
// fixed when the database is created, copied from a template by nobody).
struct HostDatabaseIdentity {
  uint8_t bytes[kHostIdentitySize];
};

// The 8-byte stamp of a database: the calendar milliseconds of its creation.
struct HostDatabaseStamp {
  uint8_t bytes[kHostStampSize];
};

// View navigation modes of HostReadViewEntries.
inline constexpr uint16_t kNavNext = 1;           // next entry in view order
inline constexpr uint16_t kNavFirstChild = 4;     // first child of the current entry
inline constexpr uint16_t kNavCurrentMain = 11;   // the current main-level entry
inline constexpr uint16_t kNavNextMain = 12;      // the next main-level entry

// What HostReadViewEntries returns per entry.
inline constexpr uint32_t kReadIds = 0x0001;      // a DocumentId per entry
inline constexpr uint32_t kReadLevels = 0x0002;   // with kReadIds: HostViewEntry records

// HostFindViewKey options.
inline constexpr uint16_t kFindCaseInsensitive = 2;

// A position in an open view: entry numbers count from 1 in view order,
// 0 is "before the first entry" (where a walk starts).
struct HostViewPosition {
  uint32_t entry = 0;
};

// One returned entry when kReadLevels is asked for; level 0 is the main
// level, 1 a response to a main document, and so on.
struct HostViewEntry {
  DocumentId id;
  uint16_t level;
};
