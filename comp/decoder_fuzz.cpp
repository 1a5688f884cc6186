// libFuzzer target: any bytes given to the decoder end in a status, never
// in a crash, a hang or a failed internal check; and any bytes given to the
// encoder come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comp/codec_status.h"
#include "comp/codec_test_util.h"
#include "comp/lzw_decoder.h"
#include "comp/stream_buffer.h"

namespace {

// Decoded bytes are only counted: a short stream may expand a great deal.
class CountingSink final : public comp::ByteSink {
 public:
  bool Write(const uint8_t*, size_t n) override {
    count += n;
    return true;
  }
  size_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    comp::MemorySource source(data, size);
    comp::InputBuffer in(source, comp::Direction::kDecompress);
    comp::StreamHeader header;
    if (comp::ReadHeader(in, &header) == comp::HeaderCheck::kOk) {
      comp::LzwDecoder decoder(header);
      if (decoder.Prepare() == 0) {
        CountingSink sink;
        comp::OutputBuffer out(sink, comp::Direction::kDecompress);
        int status = decoder.Run(in, out);
        if (status != comp::kStatusOk && status != comp::kStatusBadToken &&
            status != comp::kStatusTablesCorrupted) {
          std::abort();
        }
      }
    }
  }
  const std::string plain(reinterpret_cast<const char*>(data), size);
  if (comp::DecodeBytes(comp::EncodeBytes(plain)).out != plain) std::abort();
  return 0;
}
