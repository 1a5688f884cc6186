#include "installer/files/gw_install.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "installer/files/expand_file.h"
#include "installer/files/gw_file.h"
#include "installer/files/gw_path.h"
#include "installer/files/install_state.h"
#include "installer/toolkit/error_text.h"
#include "installer/toolkit/memory.h"
#include "installer/toolkit/messages.h"
#include "installer/toolkit/text.h"
#include "os/files.h"

namespace installer {
namespace {

// GWRenameFile's path buffers.
constexpr size_t kRenameBufferSize = 262;

bool EndsInSeparator(const std::string& text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// dir, a separator when it does not end in one, then name.
std::string Join(const char* dir, const char* name) {
  std::string path = dir;
  if (!EndsInSeparator(path)) path += '/';
  return path + name;
}

// Looks for path; 0 with *exists set, or -1 with the search's error. found
// (kPathBufferSize bytes) gets the path as it exists when given.
int Exists(const char* path, bool* exists, char* found, uint16_t* error) {
  if (GWFindFile(path, kFindExists, found, error) != 0) return -1;
  *exists = *error == kSearchFound;
  *error = 0;
  return 0;
}

// Copies count bytes from source to destination through buffer in pieces
// of at most size bytes. Gives the first read error and write error.
void CopyBytes(GWFileHandle* source, GWFileHandle* destination, uint8_t* buffer, uint16_t size,
               uint32_t count, uint16_t* readError, uint16_t* writeError) {
  uint32_t pieces = count / size;
  uint16_t rest = static_cast<uint16_t>(count % size);
  auto copyPiece = [&](uint16_t want) {
    uint16_t got = 0, eof = 0, written = 0, error = 0;
    if (GWFileGetBlock(source, buffer, want, &got, &eof, &error) != 0) {
      *readError = error != 0 ? error : EIO;
      return false;
    }
    if (got < want) {
      // The source shrank while it was copied: the copy would be short.
      *readError = EIO;
      return false;
    }
    if (GWFileWriteBlock(destination, buffer, got, &written, &error) != 0) {
      *writeError = error != 0 ? error : EIO;
      return false;
    }
    return true;
  };
  for (uint32_t i = 0; i < pieces; ++i) {
    if (!copyPiece(size)) return;
  }
  if (rest != 0) copyPiece(rest);
}

// True when both paths name one existing file, however they are spelt (a
// directory reached through a link, a second hard link).
bool SameFile(const char* first, const char* second) {
  std::optional<std::string> a = os::ResolveExisting(first);
  std::optional<std::string> b = os::ResolveExisting(second);
  struct stat sa{}, sb{};
  return a && b && ::stat(a->c_str(), &sa) == 0 && ::stat(b->c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Gives the new file the source's modification time (as its access and
// modification time) and permission bits: a new file is created for its
// owner alone, which would leave a program without its execute bit and a
// data file unreadable to a server of another user. Both are set through
// the open descriptors, so that nothing put at the destination's name in
// the meantime is changed instead; what is buffered is written first so
// that no later write moves the time again.
void CopyAttributes(const GWFileHandle& source, GWFileHandle* destination) {
  uint16_t stored = 0, error = 0;
  if (GWFileWriteLine(destination, "", &stored, kLineFlush, &error) != 0) return;
  const timespec times[2] = {{static_cast<time_t>(source.time_stamp), 0},
                             {static_cast<time_t>(source.time_stamp), 0}};
  (void)::futimens(destination->handle, times);
  struct stat st{};
  if (::fstat(source.handle, &st) == 0) (void)::fchmod(destination->handle, st.st_mode & 0777);
}

}  // namespace

int GWCopyFileData(const char* source, const char* destination, uint16_t replace,
                   uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (source == nullptr || destination == nullptr) {
    *error = EINVAL;
    return -1;
  }
  bool exists = false;
  if (Exists(destination, &exists, nullptr, error) != 0) return -1;
  if (exists && replace == 0) {
    *error = EEXIST;
    return -1;
  }
  // Creating the destination would empty the source.
  if (exists && SameFile(source, destination)) {
    *error = EINVAL;
    return -1;
  }

  // The source is opened first: a source that cannot be read leaves no
  // empty destination behind.
  GWFileHandle in;
  if (GWFileOpen(source, kFileNameMax, kOpenExisting, &in, error) != 0) return -1;
  GWFileHandle out;
  uint16_t ignored = 0;
  if (GWFileOpen(destination, kFileNameMax, kOpenCreate, &out, error) != 0) {
    (void)GWFileClose(&in, &ignored);
    return -1;
  }

  uint16_t size = static_cast<uint16_t>(std::min<uint32_t>(MemAvailable(), kCopyBufferMax));
  uint16_t memError = 0;
  auto* buffer = size == 0 ? nullptr : static_cast<uint8_t*>(MemAlloc(size, &memError));
  if (buffer == nullptr) {
    (void)GWFileClose(&in, &ignored);
    (void)GWFileClose(&out, &ignored);
    (void)RemoveFile(destination, &ignored);
    *error = ENOMEM;
    return -1;
  }

  uint16_t readError = 0, writeError = 0;
  uint32_t count = in.size_at_open;
  if (GWFileSeek(&in, kSeekAbsolute, 0, &readError) != 0 && readError == 0) readError = EIO;
  if (readError == 0) CopyBytes(&in, &out, buffer, size, count, &readError, &writeError);
  (void)MemFree(buffer, &ignored);
  if (readError == 0 && writeError == 0) CopyAttributes(in, &out);

  (void)GWFileClose(&in, &ignored);
  uint16_t closeError = 0;
  if (GWFileClose(&out, &closeError) != 0) {
    if (closeError == ENOSPC) {
      out.buffered = 0;
      (void)GWFileClose(&out, &ignored);
    }
    if (writeError == 0) writeError = closeError != 0 ? closeError : EIO;
  }

  if (readError != 0 || writeError != 0) {
    (void)RemoveFile(destination, &ignored);
    *error = readError != 0 ? readError : writeError;
    return -1;
  }
  return *error != 0 ? -1 : 0;
}

int GWCopyFile(const char* source, const char* destination, uint16_t policy, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (source == nullptr || destination == nullptr || SameTextIgnoreCase(source, destination)) {
    *error = EINVAL;
    return -1;
  }
  // A missing source must not cost the installed file its name.
  bool exists = false;
  if (Exists(source, &exists, nullptr, error) != 0) return -1;
  if (!exists) {
    *error = ENOENT;
    return -1;
  }
  char found[kPathBufferSize] = {};
  if (Exists(destination, &exists, found, error) != 0) return -1;
  if (exists && SameFile(source, destination)) {
    *error = EINVAL;
    return -1;
  }
  char backup[kPathBufferSize] = {};
  if (exists) {
    if (policy == kReplaceRefuse) {
      *error = EEXIST;
      return -1;
    }
    if (policy == kReplaceBackup) {
      std::snprintf(backup, sizeof backup, "%s", found);
      if (GWMakeBackupName(backup, error) != 0) return -1;
      if (GWRenameFile(found, backup, error) != 0) return -1;
    }
  }
  if (GWCopyFileData(source, destination, 1, error) != 0) {
    // The failed copy has removed what it wrote; the old file takes its
    // name back, and the copy's error stays the one reported.
    uint16_t ignored = 0;
    if (backup[0] != '\0') (void)GWRenameFile(backup, found, &ignored);
    return -1;
  }
  return *error != 0 ? -1 : 0;
}

int GWBackupFile(const char* path, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (path == nullptr) {
    *error = EINVAL;
    return -1;
  }
  bool exists = false;
  char backup[kPathBufferSize] = {};
  if (Exists(path, &exists, backup, error) != 0) return -1;
  if (!exists) {
    *error = ENOENT;
    return -1;
  }
  if (GWMakeBackupName(backup, error) != 0) return -1;
  if (GWCopyFileData(path, backup, 0, error) != 0) return -1;
  return *error != 0 ? -1 : 0;
}

int GWMakeBackupName(char* path, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (path == nullptr) {
    *error = EINVAL;
    return -1;
  }
  char drive[kPathBufferSize], directory[kPathBufferSize], name[kPathBufferSize],
      extension[kPathBufferSize];
  if (GWSplitPath(path, drive, directory, name, extension) != 0) {
    *error = EINVAL;
    return -1;
  }
  char candidate[kPathBufferSize];
  for (;;) {
    if (GWNextBackupExtension(extension) != 0) {
      *error = EEXIST;
      return -1;
    }
    if (GWMakePath(candidate, kPathBufferSize, drive, directory, name, extension) != 0) {
      *error = EINVAL;
      return -1;
    }
    bool exists = false;
    if (Exists(candidate, &exists, nullptr, error) != 0) return -1;
    if (!exists) break;
  }
  std::memcpy(path, candidate, std::strlen(candidate) + 1);
  return 0;
}

int GWNextBackupExtension(char* extension) {
  if (extension == nullptr) return -1;
  size_t length = std::strlen(extension);
  if (length > 3) return -1;
  while (length < 3) extension[length++] = '0';
  extension[3] = '\0';
  char& third = extension[2];
  if (third >= '0' && third <= '9') {
    if (third == '9') {
      std::fputs("Too many backup files - maximum is 9.\n", stderr);
      return -1;
    }
    ++third;
  } else {
    third = '1';
  }
  return 0;
}

int GWRenameFile(const char* oldPath, const char* newPath, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (oldPath == nullptr || newPath == nullptr ||
      std::strlen(oldPath) >= kRenameBufferSize || std::strlen(newPath) >= kRenameBufferSize) {
    *error = EINVAL;
    return -1;
  }
  char from[kRenameBufferSize], to[kRenameBufferSize];
  std::snprintf(from, sizeof from, "%s", oldPath);
  std::snprintf(to, sizeof to, "%s", newPath);
  if (std::rename(from, to) != 0) {
    *error = static_cast<uint16_t>(LastSystemError());
    return -1;
  }
  return 0;
}

int32_t GWInstallFile(uint16_t length, const char* entry, uint16_t /*unused*/,
                      const char* compressed) {
  if (entry == nullptr || std::strlen(entry) != length || length < 2) return kMsgInternalError;
  const HostInstallInfo& info = TheHostInstallInfo();
  const char* name = entry + 2;
  const char* directory = nullptr;
  bool expand = false;
  switch (entry[0]) {
    case '0':
      return 0;
    case '1':
      directory = info.execDir;
      break;
    case '2':
      directory = info.dataDir;
      break;
    case '3':
      directory = info.iniDir;
      break;
    case '6':
      directory = info.dataDir;
      expand = true;
      if (compressed == nullptr) {
        std::fputs("GWInstallFile(). fDecompress and !pDataOut\n", stdout);
        return -1;
      }
      break;
    default:
      // No destination belongs to any other code.
      return kMsgInternalError;
  }
  // A bare directory is no file to install.
  if (*name == '\0') return kMsgInternalError;
  const char* sourceName = compressed != nullptr ? compressed : name;
  std::string destination = Join(directory, expand ? compressed : name);
  std::string source = Join(InstallSourceDirectory(), sourceName);
  if (destination.size() > kPathMax || source.size() > kPathMax) return kMsgInternalError;

  std::printf(GetMessage(kMsgCopyTo), source.c_str(), destination.c_str());
  std::fflush(stdout);
  uint16_t error = 0;
  if (GWCopyFile(source.c_str(), destination.c_str(), kReplaceBackup, &error) != 0) {
    return kMsgInstallFileError;
  }
  if (!expand) return 0;

  std::string expanded = Join(directory, name);
  if (expanded.size() > kPathMax) return kMsgInternalError;
  if (int32_t result = ExpandInstalledFile(destination, expanded); result != 0) return result;
  if (RemoveFile(destination.c_str(), &error) != 0) {
    std::fprintf(stderr, "Remove compressed file: %s\n", std::strerror(error));
    return kMsgInstallFileError;
  }
  return 0;
}

}  // namespace installer
