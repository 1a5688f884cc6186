/*
 * Fills a temporary installation with databases and log lines for tests of the status site. The
 * document builders each assemble a list of items and hand it to Write, which opens or creates the
 * named database in the data directory and gives back the new document's id, or 0 on failure.
 * Times travel as integer keys, which At computes from a day and a clock time. Write releases its
 * store before returning, so calls share nothing but the files on disk.
 */
#include "tools/web/web_fixture.h"

#include <fstream>

#include "host/host.h"
#include "host/internal/time_convert.h"
#include "tools/web/time_text.h"

namespace web::testing {

using host::Item;

int64_t At(const std::string& day, int hour, int minute) {
  // The key counts hundredths of a second: 01:30 is 5400 seconds and adds 540000 to the start of
  // the day. The day must be one that ParseDay accepts, because its result is dereferenced at
  // once.
  return *ParseDay(day) * kTicksPerDay + (hour * 3600 + minute * 60) * 100;
}

WebFixture::WebFixture() = default;
WebFixture::~WebFixture() = default;

DocumentId WebFixture::Write(const std::string& database, std::vector<Item> items,
                             DocumentId parent) {
  const std::string path = inst_.DataPath(database);
  std::unique_ptr<host::Store> store;
  // Any failed open leads to an attempt to create the database. Create is given only the path, so
  // a second open is needed to get the store.
  if (host::Store::Open(path, &store) != kHostOk) {
    if (host::Store::Create(path, kHostDatabaseClass) != kHostOk ||
        host::Store::Open(path, &store) != kHostOk)
      return 0;
  }
  host::Note note;
  note.parent = parent;
  note.items = std::move(items);
  // The id is taken only after the store accepts the note.
  return store->Write(&note) == kHostOk ? note.id : 0;
}

DocumentId WebFixture::AddGateway(std::vector<Item> extra) {
  std::vector<Item> items = {Item::Text("Type", "PagerV1M"), Item::Text("PagerServer", "Hub"),
                             Item::Text("PagerPort", "COM1"), Item::Text("PagerModem", "Generic"),
                             Item::Number("PagerPoll", 60), Item::Text("PagerMDMDebug", "YES"),
                             Item::Text("PagerLogFile", "PageLog.kvd"),
                             Item::Text("PagerOnOff", "No")};
  // Extras go after the defaults and replace none of them: an extra "PagerPoll" leaves two items
  // of that name in the list.
  for (Item& i : extra) items.push_back(std::move(i));
  return Write("names.kvd", std::move(items));
}

DocumentId WebFixture::AddService(DocumentId gateway, const std::string& domain,
                                  const std::string& mail_file, std::vector<Item> extra) {
  std::vector<Item> items = {
      Item::Text("Type", "PagerV1S"),       Item::Text("PagerDomain", domain),
      Item::Text("PagerMailFile", mail_file), Item::Text("PagerPhone", "5551234"),
      Item::Number("PagerBaudVal", 9600),   Item::Number("PagerBitsVal", 7),
      Item::Text("PagerParity", "EVEN"),    Item::Number("PagerStopBitsVal", 1),
      Item::Text("PagerProtocol", "TAP"),   Item::Text("PagerTAPPassword", "SECRET77")};
  for (Item& i : extra) items.push_back(std::move(i));
  // The gateway's id becomes the parent of the service document, so AddGateway has to run first.
  return Write("names.kvd", std::move(items), gateway);
}

DocumentId WebFixture::Page(int64_t when, const std::string& domain, const std::string& pin,
                            const std::string& origin, const std::string& subject, double length) {
  return Write("PageLog.kvd",
               {Item::Text("Form", "Pager Message Log"), Item::Text("PageMessageDomain", domain),
                Item::Time("PageMessageDate", host::TimeFromKey(when)),
                Item::Text("PageMessageOrigin", origin), Item::Text("PageMessagePIN", pin),
                Item::Text("PageMessageSubject", subject),
                Item::Number("PageMessageLength", length)});
}

DocumentId WebFixture::Trace(int64_t when, const std::string& text) {
  return Write("PageLog.kvd", {Item::Text("Form", "Pager Modem Log"),
                               Item::Time("PageModemDate", host::TimeFromKey(when)),
                               Item::Text("PageModemText", text)});
}

DocumentId WebFixture::Summary(int64_t when, const std::string& domain, double successes,
                               double failures, double bytes) {
  // Messages and recipients are both derived as successes plus failures: 3 and 1 give 4 of each,
  // always in a single call.
  return Write("PageLog.kvd",
               {Item::Text("Form", "Pager Summary Log"),
                Item::Time("PageSummaryDate", host::TimeFromKey(when)),
                Item::Text("PageSummaryDomain", domain), Item::Number("PageSummaryCalls", 1),
                Item::Number("PageSummaryMessages", successes + failures),
                Item::Number("PageSummaryRecipients", successes + failures),
                Item::Number("PageSummarySuccesses", successes),
                Item::Number("PageSummaryBytes", bytes), Item::Number("PageSummaryFailures", failures)});
}

DocumentId WebFixture::Waiting(const std::string& mail_file, int64_t posted, const std::string& from,
                               const std::string& subject, std::vector<std::string> recipients,
                               std::vector<std::string> states) {
  std::vector<Item> items = {Item::Text("Form", "Memo"), Item::Text("From", from),
                             Item::Text("Subject", subject),
                             Item::TextList("Recipients", recipients),
                             Item::Time("PostedDate", host::TimeFromKey(posted)),
                             Item::Text("Body", "the body")};
  // Without states the item is left out altogether, not written as an empty list.
  if (!states.empty()) items.push_back(Item::TextList("$DeliveryState", states));
  return Write(mail_file, std::move(items));
}

void WebFixture::Log(int64_t when, const std::string& text) {
  // The stream is a temporary, so the line is flushed and the file closed before Log returns.
  std::ofstream(inst_.DataPath("kivra.log"), std::ios::app) << TimeText(when) << "  " << text << "\n";
}

std::unique_ptr<host::Store> WebFixture::PageLog() {
  std::unique_ptr<host::Store> store;
  (void)host::Store::OpenReadOnly(inst_.DataPath("PageLog.kvd"), 1000, &store);
  return store;
}

}  // namespace web::testing
