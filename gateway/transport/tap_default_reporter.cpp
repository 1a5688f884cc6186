// The TAP layer's reports as the running gateway makes them.
#include "gateway/log/notify_mail.h"
#include "gateway/log/page_log.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

TapReporter DefaultTapReporter() {
  TapReporter reporter;
  reporter.logModemTrace = [] { return PageLogModemTrace(); };
  reporter.notify = [](std::string_view recipient, std::string_view sender,
                       std::string_view subject, std::string_view body) {
    return NotifyMail(recipient, sender, subject, body);
  };
  return reporter;
}

}  // namespace gateway
