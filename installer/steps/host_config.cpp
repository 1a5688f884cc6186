/*
 * Finds the host's ini file, data directory and program directory, reads the build through a
 * throwaway database, and lets the user correct the paths. StepHostConfig ties this together with
 * one shared record: while its three paths are empty it runs DiscoverHost and compares the result
 * with the requirements that the record brought in, and once a path is filled it asks through
 * AskDirectory instead. Discovery goes in a fixed order, because the data directory comes from the
 * ini file and the build is read inside the data directory. A fact found before a later failure
 * stays in the record.
 */
#include "installer/steps/host_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/host.h"
#include "installer/files/gw_path.h"
#include "installer/steps/step_machine.h"
#include "installer/steps/step_text.h"
#include "installer/toolkit/console.h"
#include "installer/toolkit/error_text.h"
#include "installer/toolkit/messages.h"
#include "os/files.h"

namespace installer {
namespace {

// Length of the host's texts for a status, and of the ini value read.
constexpr uint16_t kHostTextMax = 255;
constexpr uint16_t kDirectoryValueMax = 149;
constexpr uint16_t kErrorTextSize = 256;

constexpr const char* kIniName = "kivra.ini";
constexpr const char* kIniVariable = "KIVRA_INI";
constexpr const char* kKivraProgram = "kivra.exe";
constexpr const char* kServerProgram = "?server.exe";
constexpr const char* kDirectoryVariable = "Directory";
constexpr const char* kBuildDatabaseName = "names.kvd";

// The target must hold kPathBufferSize bytes; longer text is cut and still ends in NUL, so callers
// for which a cut path would matter check the length first.
void Copy(char* out, const std::string& text) {
  std::snprintf(out, kPathBufferSize, "%s", text.c_str());
}

// Prints one line of the form "names.kvd: text [1028]".
void ShowFailure(const char* what, const char* text, unsigned code) {
  std::printf("%s: %s %s%u%s\n", what, text, "[", code, "]");
}

void ShowSearchError(const char* name, uint16_t error) {
  char text[kErrorTextSize];
  if (GWErrorFormatText(error, kErrTypeSystem, 0, 0, "", text, sizeof text) != 0) {
    std::snprintf(text, sizeof text, "%s", GetMessage(kMsgNoErrorText));
  }
  ShowFailure(name, text, error);
}

// The host's text for a status, message 282 when it has none.
std::string HostText(HostStatus status) {
  // The lookup uses the status reduced to its error bits, while callers print the full status as
  // the number.
  char text[kHostTextMax + 1];
  if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) == 0) {
    return GetMessage(kMsgNoErrorText);
  }
  return text;
}

// kError means that a line has already been printed; kNotFound is silent, and the caller decides
// whether it matters.
enum class Search { kFound, kNotFound, kError };

// Looks for name in the current directory and along PATH; out gets the
// current directory or the full path found.
Search SearchPath(const char* name, char* out) {
  uint16_t error = 0;
  // A nonzero return is a failed search. After a return of 0 the error value is the answer,
  // telling found from not found.
  if (GWSearchPath(name, out, &error) != 0) {
    ShowSearchError(name, error);
    return Search::kError;
  }
  return error == kSearchFound ? Search::kFound : Search::kNotFound;
}

// The directory of a path found by SearchPath: the path without the
// searched name and the separator before it (the current directory itself
// stays as it is).
std::string DirectoryOf(const char* found, const char* name) {
  std::string path = found;
  size_t at = FindLastIgnoringCase(path, name);
  // The name is cut off only when it ends the path, in whatever case it is spelled:
  // "/opt/bin/kivra.exe" gives "/opt/bin", while "/work" has no such ending and stays "/work".
  if (at != std::string::npos && at + std::strlen(name) == path.size()) {
    if (at > 0 && (path[at - 1] == '/' || path[at - 1] == '\\')) --at;
    path.resize(at);
  }
  return path;
}

// The directory of the ini file the host reads, into iniDir: the file that
// KIVRA_INI names when it is set (relative to the current directory), else
// the first kivra.ini in the current directory or along PATH. Discovery
// must not show one file and let the host change another.
Search FindIni(char* iniDir) {
  const char* variable = std::getenv(kIniVariable);
  if (variable == nullptr || *variable == '\0') {
    char found[kPathBufferSize] = {};
    Search result = SearchPath(kIniName, found);
    if (result == Search::kFound) Copy(iniDir, DirectoryOf(found, kIniName));
    return result;
  }
  std::error_code ec;
  // The path is made absolute without being simplified, so "../other/kivra.ini" seen from /work
  // gives the directory "/work/../other".
  std::filesystem::path path = std::filesystem::absolute(variable, ec);
  // A variable that names no regular file ends the search here, without falling back to PATH.
  if (ec || !std::filesystem::is_regular_file(path, ec)) return Search::kNotFound;
  std::string directory = path.parent_path().string();
  // Checked before Copy, which would otherwise shorten the directory to a different one.
  if (directory.size() > kPathMax) {
    ShowSearchError(kIniName, EINVAL);
    return Search::kError;
  }
  Copy(iniDir, directory);
  return Search::kFound;
}

// Exact matches, not ranges: 93 gives 2 and 107 gives 3, while 94 or 166 gives 1. The step passes
// the required build here, not the one found.
int VersionOf(uint16_t build) {
  if (build == kBuildVersion3) return 3;
  if (build == kBuildVersion2) return 2;
  return 1;
}

void ShowPaths(const HostInstallInfo& info) {
  std::printf(GetMessage(kMsgIniFile), info.iniDir);
  std::printf(GetMessage(kMsgDataDirectory), info.dataDir);
  std::printf(GetMessage(kMsgExecDirectory), info.execDir);
}

// The comparison is case-sensitive, so "os2" is refused.
bool IsPlatform(const char* name) {
  return std::strcmp(name, "OS2") == 0 || std::strcmp(name, "WIN") == 0;
}

}  // namespace

// The outputs are cleared first, so after a failure a filled path is one that this run found. A
// missing ini file or kivra.exe fails without printing anything.
int DiscoverHost(char* iniDir, char* dataDir, char* execDir, uint16_t* isServer,
                 uint16_t* build) {
  iniDir[0] = dataDir[0] = execDir[0] = '\0';
  *isServer = 0;
  *build = 0;
  char found[kPathBufferSize] = {};

  switch (FindIni(iniDir)) {
    case Search::kError:
      return 0;
    case Search::kNotFound:
      return 0;
    case Search::kFound:
      break;
  }

  char value[kDirectoryValueMax + 1];
  // A length of 0 covers both a missing variable and an empty value.
  if (HostGetIniString(kDirectoryVariable, value, sizeof value) == 0) {
    std::printf("%s: %s %s%u%s\n", GetMessage(kMsgNoIniVariable), kDirectoryVariable, "[", 0u,
                "]");
    return 0;
  }
  Copy(dataDir, value);

  switch (SearchPath(kKivraProgram, found)) {
    case Search::kError:
      return 0;
    case Search::kNotFound:
      return 0;
    case Search::kFound:
      Copy(execDir, DirectoryOf(found, kKivraProgram));
      break;
  }

  // The server program may be any one character before "server.exe".
  uint16_t error = 0;
  // A missing server program does not fail discovery; it becomes isServer 0, and StepHostConfig
  // decides whether a server was required.
  if (GWSearchPath(kServerProgram, found, &error) != 0) {
    ShowSearchError(kServerProgram, error);
    return 0;
  }
  *isServer = error == kSearchFound ? 1 : 0;

  // The build is cleared again on failure because ReadHostBuild can have filled it before closing
  // or deleting the database failed.
  HostStatus status = ReadHostBuild(dataDir, build);
  if (status != kHostOk) {
    ShowFailure(kBuildDatabaseName, HostText(status).c_str(), status);
    *build = 0;
    return 0;
  }
  return 1;
}

// Picks a free name, creates and opens a database there, asks it for the build, then closes and
// deletes it. The close comes before the delete, and both run even when the build could not be
// read.
HostStatus ReadHostBuild(const char* dataDir, uint16_t* build) {
  *build = 0;
  std::string path;
  for (unsigned n = 1;; ++n) {
    path = JoinPath(dataDir, "GWTMP" + std::to_string(n) + ".KVD");
    uint16_t error = 0;
    if (path.size() > kPathMax || GWFindFile(path.c_str(), kFindExists, nullptr, &error) != 0) {
      return kHostOk;
    }
    // A name is free only when nothing stands there: a link to nothing is
    // no file, but the database would be created through it.
    if (error != kSearchFound && os::TestExists(path) != 0) break;
  }

  HostStatus status = HostCreateDatabase(path, kHostDatabaseClass, 0);
  if (status != kHostOk) return status;
  HostHandle db = 0;
  status = HostOpenDatabase(path, &db);
  if (status != kHostOk) {
    // The database was made only for this; it does not stay behind.
    (void)HostDeleteDatabase(path);
    return status;
  }
  HostStatus result;
  HostStatus buildStatus = HostGetBuildNumber(db, build);
  HostStatus closeStatus = HostCloseDatabase(db);
  // One status can be returned, so when both operations fail the build's failure is printed here
  // and the close's is returned for the caller to print. A build failure alone is returned without
  // printing, which keeps it from appearing twice.
  if (buildStatus != kHostOk) {
    if (closeStatus != kHostOk) {
      ShowFailure(kBuildDatabaseName, HostText(buildStatus).c_str(), buildStatus);
      result = closeStatus;
    } else {
      result = buildStatus;
    }
  } else {
    result = closeStatus;
  }
  status = HostDeleteDatabase(path);
  // A failed delete takes precedence over the earlier result.
  if (status != kHostOk) return status;
  return result;
}

// max counts characters without the NUL, so out needs max + 1 bytes. out may be the same buffer as
// defaultDir, as in StepHostConfig: the default is copied first, and out is written only on
// success.
int32_t AskDirectory(uint16_t /*defaultLength*/, const char* defaultDir, uint16_t max,
                     char* out) {
  if (out == nullptr || max > kPathMax) return kMsgInternalError;
  std::string fallback = defaultDir != nullptr ? defaultDir : "";
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::fputs(GetMessage(kMsgNewPath), stdout);
    if (defaultDir != nullptr) std::printf(" [Default: %s] ", fallback.c_str());
    char line[kLineBufferSize];
    // Without input there is nobody to ask again.
    if (!ReadLine(line, sizeof line)) return kMsgPathFromUserError;
    // An empty line without a default leaves an empty answer, which counts as one of the three
    // misses.
    std::string answer = line[0] == '\0' ? fallback : std::string(line);
    uint16_t isDirectory = 0, error = 0;
    if (!answer.empty() && answer.size() <= max &&
        GWDirExists(answer.c_str(), &isDirectory, &error) == 0 && isDirectory != 0) {
      std::memcpy(out, answer.c_str(), answer.size() + 1);
      return 0;
    }
    std::printf(GetMessage(kMsgDirectoryNotFound), answer.c_str());
  }
  return kMsgPathFromUserError;
}

// When status is given, it receives the search's error value, whether or not the library was
// found.
int CheckPlatformFiles(const char* platform, const HostInstallInfo& info, uint16_t* status) {
  if (platform == nullptr || !IsPlatform(platform)) return kStepBadPlatform;
  bool os2 = std::strcmp(platform, "OS2") == 0;
  std::string path = JoinPath(info.execDir, os2 ? "$DBKIVRA.DLL" : "_DBKIVRA.DLL");
  uint16_t error = 0;
  if (path.size() > kPathMax || GWFindFile(path.c_str(), kFindExists, nullptr, &error) != 0) {
    if (status != nullptr) *status = error;
    return 0;
  }
  if (status != nullptr) *status = error;
  if (error == kSearchFound) return 1;
  std::fputs("\nNote: The Kivra EXECUTABLES directory found does not contain the \n", stdout);
  std::fputs(os2 ? "      OS/2 executable files.\n\n" : "      WINDOWS executable files.\n", stdout);
  return 0;
}

int32_t StepHostConfig(uint16_t platformLength, const char* platform, uint16_t size,
                       HostInstallInfo* info) {
  bool platformGiven = false;
  // A platform counts only when its length matches: 3 with "WIN" is used, while 0 with "WIN" is
  // treated as no platform given.
  if (platform != nullptr && std::strlen(platform) == platformLength) {
    if (!IsPlatform(platform)) return kStepBadPlatform;
    platformGiven = true;
  }
  if (info == nullptr || size < sizeof(HostInstallInfo)) return kMsgInternalError;
  // Both requirements must be saved before DiscoverHost, which overwrites these same fields with
  // what it finds.
  const bool serverRequired = info->isServer != 0;
  const uint16_t lowestBuild = info->build;

  if (info->iniDir[0] != '\0' || info->dataDir[0] != '\0' || info->execDir[0] != '\0') {
    struct {
      uint16_t heading;
      char* path;
    } const paths[] = {{kMsgIniFile, info->iniDir},
                       {kMsgDataDirectory, info->dataDir},
                       {kMsgExecDirectory, info->execDir}};
    for (const auto& p : paths) {
      std::printf(GetMessage(p.heading), p.path);
      // The path is both the default and the output, so an empty answer keeps it if that directory
      // exists.
      if (AskDirectory(static_cast<uint16_t>(std::strlen(p.path)), p.path, kPathMax, p.path) ==
          kMsgPathFromUserError) {
        return kMsgConfigurationError;
      }
    }
    if (info->iniDir[0] != '\0' && info->dataDir[0] != '\0' && info->execDir[0] != '\0') return 0;
    // Emptying all three paths sends the next run back to discovery.
    info->iniDir[0] = info->dataDir[0] = info->execDir[0] = '\0';
    return kStepFinish;
  }

  if (DiscoverHost(info->iniDir, info->dataDir, info->execDir, &info->isServer, &info->build) ==
      0) {
    return kMsgConfigurationError;
  }
  // Both requirements are evaluated before returning, so a configuration that misses both gets
  // both messages, and the paths are shown either way.
  const bool noServer = serverRequired && info->isServer == 0;
  const bool tooOld = info->build < lowestBuild;
  if (noServer) std::printf(GetMessage(kMsgThisServer), GetMessage(kMsgIsNot));
  if (tooOld) {
    std::printf(GetMessage(kMsgThisConfiguration), GetMessage(kMsgIsNot), VersionOf(lowestBuild));
  }
  ShowPaths(*info);
  if (platformGiven) {
    // The check's result does not affect the step; a missing library leads to a printed note at
    // most.
    HostInstallInfo copy = *info;
    uint16_t status = 0;
    (void)CheckPlatformFiles(platform, copy, &status);
  }
  return noServer || tooOld ? kMsgConfigurationError : 0;
}

}  // namespace installer
