/*
 * Builds a small mail system in a temporary installation and drives it through the host's own
 * functions, using Store only to read the results back. The constructor makes the three databases
 * that mail needs; people and domains then have to be added before Route, which resolves
 * recipients from them. Send only leaves a message waiting, Route moves it and Messages shows
 * where it ended, so tests call them in that order.
 */
#include "host/mail_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/host.h"
#include "host/internal/mail.h"

namespace host {

MailInstallation::MailInstallation(std::string_view extra_ini_lines)
    : TempInstallation(extra_ini_lines) {
  // EXPECT rather than ASSERT: a fatal assertion returns from its function, which a constructor
  // does not allow.
  EXPECT_EQ(HostCreateDatabase("names", kHostDatabaseClass, 0), 0);
  EXPECT_EQ(HostCreateDatabase(kMailTemplateName, kHostDatabaseClass, 0), 0);
  EXPECT_EQ(HostCreateDatabase(kMailboxName, kHostDatabaseClass, 0), 0);
}

namespace {

void AddDocument(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  HostHandle db = 0, doc = 0;
  // A fatal failure leaves only AddDocument; the calling test goes on.
  ASSERT_EQ(HostOpenDatabase("names", &db), 0);
  ASSERT_EQ(HostCreateDocument(db, &doc), 0);
  for (auto& [name, value] : items) EXPECT_EQ(HostSetItemText(doc, name, value), 0);
  EXPECT_EQ(HostUpdateDocument(doc, 0), 0);
  EXPECT_EQ(HostCloseDocument(doc), 0);
  EXPECT_EQ(HostCloseDatabase(db), 0);
}

}  // namespace

void MailInstallation::AddPerson(std::string_view full_name, std::string_view mail_file) {
  AddDocument({{"Form", "Person"}, {"FullName", full_name}, {"MailFile", mail_file}});
}

void MailInstallation::AddDomain(std::string_view domain, std::string_view mail_file) {
  AddDocument({{"Form", "Domain"}, {"DomainName", domain}, {"MailFile", mail_file}});
}

void MailInstallation::Send(std::string_view from, std::string_view to, std::string_view subject,
                            std::string_view body, bool receipt) {
  HostHandle message = 0;
  ASSERT_EQ(HostMailCreateMessage(0, &message), 0);
  EXPECT_EQ(HostMailSetHeaderItem(message, kMailItemFrom, from), 0);
  EXPECT_EQ(HostMailSetHeaderItem(message, kMailItemSendTo, to), 0);
  EXPECT_EQ(HostMailSetHeaderItem(message, kMailItemSubject, subject), 0);
  if (receipt) {
    EXPECT_EQ(HostMailSetHeaderItem(message, kMailItemReturnReceipt, "1"), 0);
  }
  if (!body.empty()) {
    HostHandle buffer = 0;
    // The size is handed on from call to call: HostMailCreateBody sets it, HostMailAppendBodyLine
    // updates it and HostMailAddBody takes the final value.
    uint32_t size = 0;
    ASSERT_EQ(HostMailCreateBody(&buffer, &size), 0);
    EXPECT_EQ(HostMailAppendBodyLine(buffer, &size, body), 0);
    EXPECT_EQ(HostMailAddBody(message, buffer, size, 0, 0), 0);
  }
  EXPECT_EQ(HostMailSendMessage(message), 0);
}

RouteOutcome MailInstallation::Route(HostStatus expected) {
  // A fresh outcome on each call, so the counts cover this run alone; RouteMail adds to what it is
  // given.
  RouteOutcome outcome;
  EXPECT_EQ(RouteMail(RouteOptions{}, &outcome), expected);
  return outcome;
}

std::vector<StoredMessage> MailInstallation::Messages(std::string_view mail_file) const {
  std::vector<StoredMessage> out;
  std::unique_ptr<Store> store;
  if (Store::Open(MailFilePath(mail_file), &store) != kHostOk) return out;
  std::vector<DocumentId> ids;
  EXPECT_EQ(store->List(kNoteClassDocument, &ids), 0);
  // The order must not depend on how List returns the ids.
  std::sort(ids.begin(), ids.end());
  for (DocumentId id : ids) {
    Note note;
    EXPECT_EQ(store->Read(id, &note), 0);
    StoredMessage m;
    m.id = id;
    m.form = ItemText(note, kMailItemForm);
    m.from = ItemText(note, kMailItemFromName);
    m.subject = ItemText(note, kMailItemSubjectName);
    m.body = ItemText(note, kMailItemBody);
    m.route_key = ItemText(note, kMailItemRouteKey);
    m.recipients = ItemValues(note, kMailItemRecipientsName);
    m.states = ItemValues(note, kMailItemState);
    m.reasons = ItemValues(note, kMailItemReason);
    m.intended = ItemValues(note, kMailItemIntended);
    m.failures = ItemValues(note, kMailItemFailure);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace host
