#include "comp/compapi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "comp/codec_status.h"
#include "comp/file_names.h"
#include "comp/lzw_decoder.h"
#include "comp/lzw_encoder.h"
#include "comp/stream_buffer.h"

namespace comp {
namespace {

namespace fs = std::filesystem;

// The engine's result when the output file cannot be opened; it ends the
// process with status 1 and deletes nothing.
constexpr int kOutputNotOpened = 10;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// What one call works on.
struct Call {
  bool compress = false;
  std::string in;
  std::string out;
};

// The messages of statuses 2 to 8.
void ReportFailure(std::FILE* errors, int status, const Call& call) {
  const char* in = call.in.c_str();
  switch (status) {
    case kStatusNoMemory:
      if (call.compress) {
        std::fprintf(errors, "%s: not enough memory to compress '%s'.\n", kProgramName, in);
      } else {
        std::fprintf(errors, "%s: not enough memory to decompress '%s'.\n", kProgramName, in);
      }
      break;
    case kStatusTokenTooLong:
      std::fprintf(errors, "%s: token too long in '%s'. Failed on realloc().\n", kProgramName, in);
      break;
    case kStatusReadError:
      std::fprintf(errors, "%s: read error on input '%s'.\n", kProgramName, in);
      break;
    case kStatusWriteError:
      std::fprintf(errors, "%s: write error on output '%s'.\n", kProgramName, call.out.c_str());
      break;
    case kStatusBadToken:
      std::fprintf(errors, "%s: file token bad in '%s'.\n", kProgramName, in);
      break;
    case kStatusTablesCorrupted:
      std::fprintf(errors, "%s: internal error -- tables corrupted.\n", kProgramName);
      break;
    default:
      break;
  }
}

// A failed call leaves no partial output behind. Only a plain file (or a
// link, which goes rather than its target) is deleted: an output name that
// is a device such as /dev/null must survive a failed call.
void DeleteOutput(const std::string& name) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(name, ec);
  if (ec) return;
  if (fs::is_regular_file(st) || fs::is_symlink(st)) fs::remove(name, ec);
}

// Decides the direction and the two names; 0, or 1 after a message.
int ParseCall(const char* in, const char* out, const char* direction, std::FILE* errors,
              Call* call) {
  const std::string dir = direction ? direction : "";
  if (dir == "COMPRESS") {
    call->compress = true;
  } else if (dir == "DECOMPRESS") {
    call->compress = false;
  } else {
    std::fputs("gwcomp() must specify COMPRESS or DECOMPRESS\n", errors);
    return kStatusRefused;
  }
  call->in = in ? in : "";
  call->out = out ? out : "";
  if (call->compress) {
    if (call->in.empty()) {
      std::fputs("gwcomp() must specify INfile for COMPRESSION\n", errors);
      return kStatusRefused;
    }
    if (call->out.empty()) call->out = CompressedFileName(call->in);
  } else {
    if (call->out.empty()) {
      std::fputs("gwcomp() must specify OUTfile for DECOMPRESSION\n", errors);
      return kStatusRefused;
    }
    if (call->in.empty()) {
      char last = call->out.back();
      call->in = last == 'z' || last == 'Z' ? call->out : CompressedFileName(call->out);
    }
  }
  return kStatusOk;
}

int NotRegular(std::FILE* errors, const std::string& in) {
  std::fprintf(errors, "%s -- not a regular file: unchanged\n", in.c_str());
  return kStatusRefused;
}

// The input must be a plain file with a single name, and not the output
// file itself (which opening the output would empty before it is read).
int CheckInput(std::FILE* errors, const Call& call) {
  const char* in = call.in.c_str();
  std::error_code ec;
  fs::file_status st = fs::status(call.in, ec);
  uintmax_t links = ec ? 0 : fs::hard_link_count(call.in, ec);
  if (ec) {
    std::fprintf(errors, "%s: %s\n", in, ec.message().c_str());
    return kStatusRefused;
  }
  if (!fs::is_regular_file(st)) return NotRegular(errors, call.in);
  if (links > 1) {
    std::fprintf(errors, "%s -- has %d other links: unchanged\n", in, static_cast<int>(links - 1));
    return kStatusRefused;
  }
  if (fs::equivalent(call.in, call.out, ec)) {
    std::fprintf(errors, "%s -- same file as the output: unchanged\n", in);
    return kStatusRefused;
  }
  return kStatusOk;
}

FilePtr OpenUnbuffered(const std::string& name, const char* mode) {
  FilePtr file(std::fopen(name.c_str(), mode));
  // The codec's own buffers are the only ones.
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

}  // namespace

int GwcompRun(const char* in, const char* out, const char* direction, std::FILE* console,
              std::FILE* errors) {
  Call call;
  if (ParseCall(in, out, direction, errors, &call) != kStatusOk) return kStatusRefused;
  const Direction dir = call.compress ? Direction::kCompress : Direction::kDecompress;

  // A pipe or a device could block the open or the reads for ever; such an
  // input is refused before it is opened.
  std::error_code ec;
  fs::file_status pre = fs::status(call.in, ec);
  if (!ec && fs::exists(pre) && !fs::is_regular_file(pre)) return NotRegular(errors, call.in);

  FilePtr inFile = OpenUnbuffered(call.in, "rb");
  if (!inFile) {
    std::fprintf(errors, "%s: %s\n", call.in.c_str(), std::strerror(errno));
    return kStatusRefused;
  }
  FileSource source(inFile.get());
  InputBuffer input(source, dir);

  StreamHeader header;
  if (!call.compress) {
    switch (ReadHeader(input, &header)) {
      case HeaderCheck::kOk:
        break;
      case HeaderCheck::kNotCompressed:
        std::fprintf(errors, "%s: not in compressed format\n", call.in.c_str());
        return kStatusRefused;
      case HeaderCheck::kTooWide:
        std::fprintf(errors, "%s: compressed with %d bits, can only handle %d bits\n",
                     call.in.c_str(), header.maxbits, MAXBITS);
        return kStatusRefused;
      case HeaderCheck::kTooNarrow:
        std::fprintf(errors, "%s: compressed with %d bits, needs at least %d bits\n",
                     call.in.c_str(), header.maxbits, INITBITS);
        return kStatusRefused;
    }
  }
  if (int status = CheckInput(errors, call); status != kStatusOk) return status;

  std::fprintf(console, call.compress ? "Compressing %s --> %s\n" : "Decompressing %s --> %s\n",
               call.in.c_str(), call.out.c_str());
  std::fflush(console);

  LzwEncoder encoder;
  LzwDecoder decoder(header);
  int status = call.compress ? encoder.Prepare() : decoder.Prepare();
  FilePtr outFile;
  if (status == kStatusOk) {
    outFile = OpenUnbuffered(call.out, "wb");
    if (!outFile) status = kOutputNotOpened;
  }
  if (status == kStatusOk) {
    FileSink sink(outFile.get());
    OutputBuffer output(sink, dir);
    status = call.compress ? encoder.Run(input, output) : decoder.Run(input, output);
    // A write that fails only when the file is closed is still a failure.
    if (std::fclose(outFile.release()) != 0 && status == kStatusOk) status = kStatusWriteError;
  }
  if (status == kOutputNotOpened) {
    std::fprintf(errors, "%s: could not open output file %s\n", kProgramName, call.out.c_str());
    return kStatusRefused;
  }
  if (status != kStatusOk) {
    ReportFailure(errors, status, call);
    std::fflush(errors);
    outFile.reset();
    DeleteOutput(call.out);
  }
  return status;
}

}  // namespace comp

void gwcomp(const char* in, const char* out, const char* direction) {
  int status = comp::GwcompRun(in, out, direction, stdout, stderr);
  if (status != comp::kStatusOk) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
  }
}
