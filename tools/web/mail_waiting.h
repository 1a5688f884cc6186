// Pages that wait: the recipients of the messages still in the services'
// mail files whose outcome the router has not been told yet (the gateway
// takes a message out of its mail file once every recipient is reported).
// Each mail file is opened read-only for one call and closed again. The
// gateway's scan journal, when given, tells what waits for what: a page
// tried again later (its attempts, last reason and next attempt), or a
// page sent whose outcome the router has not been told yet.
#pragma once

#include <string>
#include <vector>

#include "gateway/task/scan_journal.h"
#include "host/internal/store.h"
#include "tools/web/page_rows.h"

namespace web {

// At most this many messages of a mail file are looked at, the newest.
inline constexpr size_t kWaitingMessagesRead = 1000;

struct ServiceMailFile {
  std::string domain;   // the service's pager domain
  std::string path;     // the mail file's path
  std::string setting;  // PagerMailFile as written, the journal's name of the file
};

class WaitingMail : public PageSource {
 public:
  // `journal` (not owned) may be null: no journal to read.
  explicit WaitingMail(std::vector<ServiceMailFile> files,
                       const gateway::ScanJournal* journal = nullptr)
      : files_(std::move(files)), journal_(journal) {}

  HostStatus Collect(const PageFilter& filter, size_t limit, std::vector<PageRow>* rows,
                     size_t* total) override;
  std::string Name() const override { return "the services' mail files"; }

  // Message `id` of the service's mail file; 259 when the service has none.
  [[nodiscard]] HostStatus ReadMessage(const std::string& domain, DocumentId id, host::Note* note);

  // The rows of one message of the service's mail file: a row per
  // recipient the router has not been told about, with the journal's step.
  std::vector<PageRow> RowsOf(const host::Note& message, const std::string& domain) const;

 private:
  std::vector<ServiceMailFile> files_;
  const gateway::ScanJournal* journal_;
};

// The user part of an address: the pager's PIN of "5550001@sky.pager".
std::string UserPart(std::string_view address);

}  // namespace web
