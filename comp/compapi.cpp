#include "comp/compapi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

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
    case 2:
      if (call.compress) {
        std::fprintf(errors, "%s: not enough memory to compress '%s'.\n", kProgramName, in);
      } else {
        std::fprintf(errors, "%s: not enough memory to decompress '%s'.\n", kProgramName, in);
      }
      break;
    case 3:
      std::fprintf(errors, "%s: token too long in '%s'. Failed on realloc().\n", kProgramName, in);
      break;
    case 4:
      std::fprintf(errors, "%s: read error on input '%s'.\n", kProgramName, in);
      break;
    case 5:
      std::fprintf(errors, "%s: write error on output '%s'.\n", kProgramName, call.out.c_str());
      break;
    case 7:
      std::fprintf(errors, "%s: file token bad in '%s'.\n", kProgramName, in);
      break;
    case 8:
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
    return 1;
  }
  call->in = in ? in : "";
  call->out = out ? out : "";
  if (call->compress) {
    if (call->in.empty()) {
      std::fputs("gwcomp() must specify INfile for COMPRESSION\n", errors);
      return 1;
    }
    if (call->out.empty()) call->out = CompressedFileName(call->in);
  } else {
    if (call->out.empty()) {
      std::fputs("gwcomp() must specify OUTfile for DECOMPRESSION\n", errors);
      return 1;
    }
    if (call->in.empty()) {
      char last = call->out.back();
      call->in = last == 'z' || last == 'Z' ? call->out : CompressedFileName(call->out);
    }
  }
  return 0;
}

int NotRegular(std::FILE* errors, const std::string& in) {
  std::fprintf(errors, "%s -- not a regular file: unchanged\n", in.c_str());
  return 1;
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
    return 1;
  }
  if (!fs::is_regular_file(st)) return NotRegular(errors, call.in);
  if (links > 1) {
    std::fprintf(errors, "%s -- has %d other links: unchanged\n", in, static_cast<int>(links - 1));
    return 1;
  }
  if (fs::equivalent(call.in, call.out, ec)) {
    std::fprintf(errors, "%s -- same file as the output: unchanged\n", in);
    return 1;
  }
  return 0;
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
  if (ParseCall(in, out, direction, errors, &call) != 0) return 1;
  const Direction dir = call.compress ? Direction::kCompress : Direction::kDecompress;

  // A pipe or a device could block the open or the reads for ever; such an
  // input is refused before it is opened.
  std::error_code ec;
  fs::file_status pre = fs::status(call.in, ec);
  if (!ec && fs::exists(pre) && !fs::is_regular_file(pre)) return NotRegular(errors, call.in);

  FilePtr in_file = OpenUnbuffered(call.in, "rb");
  if (!in_file) {
    std::fprintf(errors, "%s: %s\n", call.in.c_str(), std::strerror(errno));
    return 1;
  }
  FileSource source(in_file.get());
  InputBuffer input(source, dir);

  StreamHeader header;
  if (!call.compress) {
    switch (ReadHeader(input, &header)) {
      case HeaderCheck::kOk:
        break;
      case HeaderCheck::kNotCompressed:
        std::fprintf(errors, "%s: not in compressed format\n", call.in.c_str());
        return 1;
      case HeaderCheck::kTooWide:
        std::fprintf(errors, "%s: compressed with %d bits, can only handle %d bits\n",
                     call.in.c_str(), header.maxbits, MAXBITS);
        return 1;
      case HeaderCheck::kTooNarrow:
        std::fprintf(errors, "%s: compressed with %d bits, needs at least %d bits\n",
                     call.in.c_str(), header.maxbits, INITBITS);
        return 1;
    }
  }
  if (int status = CheckInput(errors, call); status != 0) return status;

  std::fprintf(console, call.compress ? "Compressing %s --> %s\n" : "Decompressing %s --> %s\n",
               call.in.c_str(), call.out.c_str());
  std::fflush(console);

  LzwEncoder encoder;
  LzwDecoder decoder(header);
  int status = call.compress ? encoder.Prepare() : decoder.Prepare();
  FilePtr out_file;
  if (status == 0) {
    out_file = OpenUnbuffered(call.out, "wb");
    if (!out_file) status = kOutputNotOpened;
  }
  if (status == 0) {
    FileSink sink(out_file.get());
    OutputBuffer output(sink, dir);
    status = call.compress ? encoder.Run(input, output) : decoder.Run(input, output);
    // A write that fails only when the file is closed is still a failure.
    if (std::fclose(out_file.release()) != 0 && status == 0) status = 5;
  }
  if (status == kOutputNotOpened) {
    std::fprintf(errors, "%s: could not open output file %s\n", kProgramName, call.out.c_str());
    return 1;
  }
  if (status != 0) {
    ReportFailure(errors, status, call);
    std::fflush(errors);
    out_file.reset();
    DeleteOutput(call.out);
  }
  return status;
}

}  // namespace comp

void gwcomp(const char* in, const char* out, const char* direction) {
  int status = comp::GwcompRun(in, out, direction, stdout, stderr);
  if (status != 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
  }
}
