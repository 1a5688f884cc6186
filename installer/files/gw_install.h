// Putting the gateway's files in place: the install-one-file step of the
// installer's file rows, the copy with its replace policy, numbered backups
// and the copy engine. Apart from GWInstallFile every operation takes a
// pointer to a 16-bit error word as its last argument, sets it to 0 first,
// and gives 0 on success or -1 with an errno value in the error word (2 no
// such file, 12 no memory, 17 the file exists, 22 invalid argument, 28 no
// space left, or what the system reports). A missing text or error word
// gives 22 (a missing error word -1 alone).
#pragma once

#include <cstdint>

namespace installer {

// Replace policies of GWCopyFile for an existing destination.
inline constexpr uint16_t kReplaceBackup = 0;   // rename it to its next backup name first
inline constexpr uint16_t kReplaceRefuse = 1;   // refuse with 17
inline constexpr uint16_t kReplaceOverwrite = 2;

// The largest buffer the copy engine takes.
inline constexpr uint16_t kCopyBufferMax = 8192;

// Installs one file entry ("C,Name": a code character, a comma, the file
// name) from the installation source directory into the directory its code
// names in the run's HostInstallInfo: '0' nothing, '1' executables, '2'
// data, '3' the ini file's directory, '6' data, copied under its stored
// name `compressed`, expanded to Name and the stored copy removed. A file
// that is replaced keeps a numbered backup. Writes "SOURCE\nTo     : DEST\n"
// first. Gives 0, 289 when the copy or the removal fails, 299 for an entry
// whose length differs from `length`, an unknown code or an empty name,
// and -1 for code '6' without a stored name. A failed expansion ends the
// process (the codec's rule).
int32_t GWInstallFile(uint16_t length, const char* entry, uint16_t unused,
                      const char* compressed);

// Copies source to destination (whose directory must exist). A missing
// source is refused with 2 before anything is touched; the same file under
// two names (the same path in two spellings of letter case, or the same
// device and inode) with 22. An existing destination is renamed to its
// next backup name first (kReplaceBackup), refused with 17 (kReplaceRefuse)
// or overwritten (any other policy); when the copy then fails, the backup
// takes the destination's name back.
[[nodiscard]] int GWCopyFile(const char* source, const char* destination, uint16_t policy,
                             uint16_t* error);

// Copies an existing file to its next free backup name; the file stays as
// it is. 2 when it does not exist.
[[nodiscard]] int GWBackupFile(const char* path, uint16_t* error);

// The copy engine: copies the whole source file into a new destination
// file, created exclusively (an entry of that name, a link included, is
// removed first, never written through), which gets the source's
// modification time (as its access and modification time) and the
// source's permission bits. With replace off an existing destination is
// refused with 17, and a destination that is the source itself with 22.
// The source is opened first, so a source that cannot be read leaves no
// destination; a failed read or write removes the partly written one.
[[nodiscard]] int GWCopyFileData(const char* source, const char* destination, uint16_t replace,
                                 uint16_t* error);

// Replaces path (kPathBufferSize bytes) in place with its next backup name
// that does not exist yet: FILE.EXE gives FILE.EX1, then FILE.EX2, up to
// FILE.EX9. 17 when the nine names are used up.
[[nodiscard]] int GWMakeBackupName(char* path, uint16_t* error);

// Advances an extension (a buffer of at least 4 bytes) to its next backup
// extension: padded with "0" to 3 characters, then a third character that
// is a digit goes up by one and any other becomes "1" ("1ST" gives "1S1",
// "" gives "001", "DB5" gives "DB6"). -1 for a null or over-long extension
// and after "9", which writes "Too many backup files - maximum is 9.\n" on
// standard error.
[[nodiscard]] int GWNextBackupExtension(char* extension);

// Renames a file; the error word gets the system's error number.
[[nodiscard]] int GWRenameFile(const char* oldPath, const char* newPath, uint16_t* error);

}  // namespace installer
