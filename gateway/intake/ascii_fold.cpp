/*
 * Spells UTF-8 text in ASCII with one ICU transliterator, built from kRules on first need and
 * shared by the process under a lock. Both entry points test for plain ASCII first, so such text
 * neither builds it nor waits. The in-place form folds into a new string and copies back what
 * fits.
 */
#include "gateway/intake/ascii_fold.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace gateway {
namespace {

// Latin-ASCII leaves currency signs as they are; a page says "EUR".
constexpr const char kRules[] =
    ":: Any-Latin; :: Latin-ASCII;"
    "€ > EUR; £ > GBP; ¥ > JPY; ¢ > c; ₽ > RUB; ₩ > KRW; ₪ > ILS; ₺ > TRY; ₴ > UAH;"
    "™ > TM;";

// One transliterator for the process; ICU's transliterators are not made
// for use from two threads at once.
struct Folder {
  Folder() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    transliterator.reset(icu::Transliterator::createFromRules(
        "KivraPageText", icu::UnicodeString::fromUTF8(kRules), UTRANS_FORWARD, where, status));
    // The failure lasts for the process: the folder is built once, and AsciiFold then returns its
    // text unchanged.
    if (U_FAILURE(status)) transliterator.reset();
  }
  std::mutex lock;
  std::unique_ptr<icu::Transliterator> transliterator;  // null when ICU cannot make it
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

bool IsAscii(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string AsciiFold(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  Folder& folder = TheFolder();
  if (folder.transliterator == nullptr) return std::string(text);
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
  {
    std::lock_guard<std::mutex> hold(folder.lock);
    folder.transliterator->transliterate(unicode);
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

size_t AsciiFoldInPlace(std::span<char> room, size_t length) {
  length = std::min(length, room.size());
  std::string_view text(room.data(), length);
  if (IsAscii(text)) return length;
  std::string folded = AsciiFold(text);
  // Folding can lengthen text: "½" is 2 bytes but becomes " 1/2", so a room of 3 keeps " 1/".
  const size_t n = std::min(folded.size(), room.size());
  std::copy_n(folded.begin(), n, room.begin());
  return n;
}

}  // namespace gateway
