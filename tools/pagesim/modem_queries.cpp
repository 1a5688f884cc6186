#include "tools/pagesim/modem_queries.h"


#ifndef PAGESIM_VERSION
#error "PAGESIM_VERSION is set by the build"
#endif

namespace pagesim {
namespace {

constexpr std::string_view kProduct = "pagesim";
constexpr std::string_view kModel = "pagesim data modem";
constexpr std::string_view kRevision = PAGESIM_VERSION;

// Hayes' meanings: I0 product code, I1 ROM checksum, I2 ROM test (only a
// result), I3 firmware, I4 capabilities; I5-I9 differ from maker to maker,
// and a data modem without them just says OK.
std::string Identification(int n) {
  switch (n) {
    case 0: return std::string(kProduct);
    case 1: return "000";
    case 3: return std::string(kProduct) + " " + std::string(kRevision);
    case 4: return std::string(kModel) + ", class 0 only (no fax)";
    default: return "";
  }
}

// The V.250 identification commands: the action gives the text, the test
// form ("=?") only OK.
std::optional<std::string> GeneralInformation(std::string_view name, std::string_view suffix) {
  std::string text;
  if (name == "GMI") text = kProduct;
  else if (name == "GMM") text = kModel;
  else if (name == "GMR") text = kRevision;
  else if (name == "GSN") text = "0";
  else return std::nullopt;
  if (suffix.empty()) return text;
  if (suffix == "=?") return std::string();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> IdentificationText(int n) {
  if (n < 0 || n > 9) return std::nullopt;
  return Identification(n);
}

std::optional<std::string> ExtendedCommand(std::string_view name, std::string_view suffix) {
  if (name == "FCLASS") {
    // Class 0 (data) is the only service class: it can be read, listed and
    // chosen; any other class is refused.
    if (suffix == "?" || suffix == "=?") return std::string("0");
    if (suffix == "=0") return std::string();
    return std::nullopt;
  }
  return GeneralInformation(name, suffix);
}

}  // namespace pagesim
