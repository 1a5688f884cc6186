// pagesim's WCTP carrier: answers each wctp-SubmitRequest (the body of an
// HTTP POST) with a wctp-Confirmation, and hands every page it accepted to
// a sink, as the TAP paging company does. What it refuses and how it fails
// are options. No HTTP here: wctp_server.h carries it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "tools/pagesim/paging_company.h"

namespace pagesim {

// The options of the WCTP side of its own.
struct WctpOptions {
  int httpStatus = 0;         // answer every request with this HTTP status (0: no)
  int errorCode = 0;          // answer pages with wctp-Failure errorCode (0: no) ...
  uint32_t errorCount = 0;    // ... only the first n pages of the run (0: every page)
  uint64_t replyDelayMs = 0;  // wait this long before every answer
};

// What to answer one request with.
struct WctpAnswer {
  int httpStatus = 200;
  std::string body;
  bool silent = false;  // no answer at all (the connection is held)
};

class WctpCompany {
 public:
  // Of the company's options it heeds password (the securityCode),
  // rejectPins (wctp-Failure 403), silent and garbageSeed.
  WctpCompany(CompanyOptions company, WctpOptions wctp, PagingCompany::Sink sink);

  // The answer to one POST body that came in on the given call (the
  // connections of the run, counted from 1). Not thread-safe.
  WctpAnswer Answer(std::string_view body, uint32_t call, uint64_t now);

  uint32_t pages() const { return pages_; }

 private:
  WctpAnswer Failure(int code, std::string_view text);
  CompanyOptions company_;
  WctpOptions wctp_;
  PagingCompany::Sink sink_;
  uint32_t pages_ = 0;  // SubmitRequests read, whatever their answer
  std::mt19937 garbage_;
};

// A wctp-Confirmation as the carrier sends it.
std::string WctpConfirmation(bool success, int code, std::string_view text);

}  // namespace pagesim
