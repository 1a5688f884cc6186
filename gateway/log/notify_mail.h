// Notices and confirmations mailed through the Kivra mail router.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "host/host_mail.h"
#include "host/host_types.h"

namespace gateway {

// The sender name of every mail the gateway sends.
inline constexpr std::string_view kNoticeSender = "Pager Gateway Daemon";

// Subjects of the notices.
inline constexpr std::string_view kSubjectStarted = "Gateway started";
inline constexpr std::string_view kSubjectTerminated = "Gateway terminated";
inline constexpr std::string_view kSubjectSummaryPosted = "Daily Summary Posted";
// Subject of a confirmation; "%s" takes the page's PIN.
inline constexpr std::string_view kSubjectTransmitted = "Message Transmitted Successfully for %s";

// Builds a mail and hands it to the router. Each text may be empty, which
// leaves its part out: the sender (header item 2), the recipient (items 0,
// 7 and 9), the subject (item 3) and the body, cut into lines by
// NotifyLineLength. Gives the host's status when the message cannot be
// created, else 0 whatever happened to the single items and the submission.
HostStatus NotifyMail(std::string_view recipient, std::string_view sender,
                      std::string_view subject, std::string_view body);

// The host's mail operations NotifyMail calls, in one place so that a test
// can watch or refuse them.
struct NotifyMailHost {
  std::function<HostStatus(uint16_t, HostHandle*)> createMessage = HostMailCreateMessage;
  std::function<HostStatus(HostHandle, uint16_t, std::string_view)> setHeaderItem =
      HostMailSetHeaderItem;
  std::function<HostStatus(HostHandle*, uint32_t*)> createBody = HostMailCreateBody;
  std::function<HostStatus(HostHandle, uint32_t*, std::string_view)> appendBodyLine =
      HostMailAppendBodyLine;
  std::function<HostStatus(HostHandle, HostHandle, uint32_t, uint16_t, uint16_t)> addBody =
      HostMailAddBody;
  std::function<HostStatus(HostHandle)> sendMessage = HostMailSendMessage;
};

// NotifyMail through these operations.
HostStatus NotifyMailThrough(const NotifyMailHost& host, std::string_view recipient,
                             std::string_view sender, std::string_view subject,
                             std::string_view body);

// The length of the next body line of a text of which `remaining`
// characters are left: all of them when at most 80; otherwise up to and
// including the last blank among the first 81 characters, or 81 when there
// is no blank among them.
[[nodiscard]] uint16_t NotifyLineLength(uint16_t remaining, std::string_view text);

}  // namespace gateway
