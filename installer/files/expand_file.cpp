#include "installer/files/expand_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "comp/compapi.h"
#include "installer/toolkit/messages.h"
#include "os/path.h"

namespace installer {
namespace {

// A stream that hands whole lines on to its target with every `from`
// turned into `to`: the codec names the file it writes, which is the
// staged name, and the user is to read the name the file is installed
// under.
class RenamingStream {
 public:
  RenamingStream(std::FILE* target, std::string from, std::string to)
      : target_(target), from_(std::move(from)), to_(std::move(to)) {
    cookie_io_functions_t io{nullptr, Write, nullptr, Close};
    file_ = ::fopencookie(this, "w", io);
  }
  ~RenamingStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  RenamingStream(const RenamingStream&) = delete;
  RenamingStream& operator=(const RenamingStream&) = delete;

  // Without a stream of its own the text goes to the target unchanged.
  std::FILE* get() const { return file_ != nullptr ? file_ : target_; }

 private:
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<RenamingStream*>(cookie);
    self->pending_.append(data, size);
    size_t end = self->pending_.rfind('\n');
    if (end != std::string::npos) {
      self->Emit(self->pending_.substr(0, end + 1));
      self->pending_.erase(0, end + 1);
    }
    return static_cast<ssize_t>(size);
  }
  static int Close(void* cookie) {
    auto* self = static_cast<RenamingStream*>(cookie);
    if (!self->pending_.empty()) self->Emit(self->pending_);
    self->pending_.clear();
    return 0;
  }
  void Emit(std::string text) const {
    for (size_t at = text.find(from_); at != std::string::npos;
         at = text.find(from_, at + to_.size())) {
      text.replace(at, from_.size(), to_);
    }
    std::fwrite(text.data(), 1, text.size(), target_);
    std::fflush(target_);
  }

  std::FILE* target_;
  std::string from_, to_, pending_;
  std::FILE* file_ = nullptr;
};

}  // namespace

int32_t ExpandInstalledFile(const std::string& compressed, const std::string& expanded) {
  const std::string_view name = os::BaseName(expanded);
  std::string_view directory = os::DirName(expanded);
  std::string pattern = os::JoinPath(directory.empty() ? "." : directory,
                                     "." + std::string(name) + ".XXXXXX");
  std::vector<char> staging(pattern.begin(), pattern.end());
  staging.push_back('\0');
  if (::mkdtemp(staging.data()) == nullptr) return kMsgInstallFileError;
  const std::string stagingDir = staging.data();
  const std::string staged = os::JoinPath(stagingDir, name);

  int status = 0;
  {
    RenamingStream console(stdout, staged, expanded);
    RenamingStream errors(stderr, staged, expanded);
    status = comp::GwcompRun(compressed.c_str(), staged.c_str(), "DECOMPRESS", console.get(),
                             errors.get());
  }
  std::error_code ignored;
  if (status != 0) {
    std::filesystem::remove_all(stagingDir, ignored);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
  }
  // rename(2) replaces whatever stands at the name, a link included, and
  // never writes through it.
  if (std::rename(staged.c_str(), expanded.c_str()) != 0) {
    std::filesystem::remove_all(stagingDir, ignored);
    return kMsgInstallFileError;
  }
  (void)::rmdir(stagingDir.c_str());
  return 0;
}

}  // namespace installer
