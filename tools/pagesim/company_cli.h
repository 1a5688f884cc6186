// The paging company's command-line options and its record of accepted
// pages (JSON lines: pin, text, time).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tools/pagesim/paging_company.h"

namespace pagesim {

struct CompanyCli {
  bool enabled = false;   // --company, or any option below
  CompanyOptions options;
  std::string pagesFile;  // --pages FILE
};

// Takes one option of the paging company; value() gives the next argument
// (nullptr when there is none). False when arg is not a company option;
// *ok is false when its value is missing or wrong.
bool ParseCompanyOption(std::string_view arg, const std::function<const char*()>& value,
                        CompanyCli* cli, bool* ok);

// The usage lines of the company options.
const char* CompanyUsage();

// One line of the pages file: {"pin":...,"text":...,"time":"YYYY-MM-DDTHH:MM:SS.mmmZ",
// "call":N} with the calendar time in milliseconds since 1970 (UTC) and the
// number of the call that carried the page; a WCTP page adds
// "senderID":...,"messageID":... after the call.
std::string PageJsonLine(const AcceptedPage& page, int64_t calendarMillis);

}  // namespace pagesim
