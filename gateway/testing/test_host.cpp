/*
 * Gives a test a running host with a log, a router mailbox and a COM1 to work on, and reads the
 * results back as plain strings. The constructor builds the installation first and then points the
 * environment at its device and lock directories. Tests fill databases through CreateDatabase and
 * AddDocument, and look at the effects through Mailbox, ItemText and LogLines.
 */
#include "gateway/testing/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "gateway/messages.h"
#include "host/design_source.h"
#include "host/host.h"
#include "host/host_owner.h"

namespace gateway::testing {
namespace {

// Empty parts in the middle are kept, but a trailing separator adds none: "a;;b;" gives "a", ""
// and "b", and an empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace

TestHost::TestHost(std::string_view extraIni) : install_(extraIni) {
  std::filesystem::create_directories(dir() + "/lock");
  port_.LinkAs(dir() + "/dev");
  setenv("KIVRA_DEVICE_DIR", (dir() + "/dev").c_str(), 1);
  setenv("KIVRA_LOCK_DIR", (dir() + "/lock").c_str(), 1);
  setenv("KIVRA_UUCP_LOCK_DIR", (dir() + "/lock").c_str(), 1);
  // Every server has the router's mailbox.
  EXPECT_EQ(HostCreateDatabase("mail.box", kHostDatabaseClass, 0), kHostOk);
  RegisterGatewayStrings();
}

// The variables go first; after this body port_ is destroyed, then install_, in reverse order of
// declaration.
TestHost::~TestHost() {
  unsetenv("KIVRA_UUCP_LOCK_DIR");
  unsetenv("KIVRA_LOCK_DIR");
  unsetenv("KIVRA_DEVICE_DIR");
}

std::vector<std::string> TestHost::LogLines() const {
  return LogLinesOf(os::ReadFile(DataPath("kivra.log")));
}

std::vector<std::string> LogLinesOf(const std::string& logText) {
  std::vector<std::string> lines;
  // "YYYY-MM-DD HH:MM:SS  text"
  constexpr size_t kStampWidth = 21;
  for (const std::string& line : Split(logText, '\n')) {
    // The stamp is 10 characters of date, a space, 8 of time and two spaces, 21 in all. A shorter
    // line is kept whole, since substr would throw past its end.
    lines.push_back(line.size() >= kStampWidth ? line.substr(kStampWidth) : line);
  }
  return lines;
}

// The source is parsed before anything is created, so a faulty design leaves no database behind.
// The handle returned is open, and closing it is up to the caller.
HostHandle TestHost::CreateDatabase(std::string_view name, std::string_view source) {
  host::DesignSource design;
  std::string error;
  if (!host::ParseDesignSource(source, "test.design", &design, &error)) {
    ADD_FAILURE() << error;
    return 0;
  }
  HostHandle db = 0;
  if (HostCreateDatabase(name, kHostDatabaseClass, 0) != kHostOk ||
      HostOpenDatabase(name, &db) != kHostOk || host::WriteDesignSource(db, design) != kHostOk) {
    ADD_FAILURE() << "cannot create " << name;
    return 0;
  }
  return db;
}

std::vector<MailboxMessage> TestHost::Mailbox() const {
  std::vector<MailboxMessage> mails;
  HostMailFile file;
  // The mailbox is opened twice, as a mail file for the list of ids and as a database for reading
  // the items. A failure of either gives an empty list, just like an empty mailbox.
  if (HostMailOpenFile("mail.box", file.Receive()) != kHostOk) return mails;
  HostMemory list;
  DocumentId* ids = nullptr;
  uint16_t count = 0;
  HostDatabase db;
  if (HostMailGetMessageList(file.get(), list.Receive(), &ids, &count) != kHostOk ||
      HostOpenDatabase("mail.box", db.Receive()) != kHostOk) {
    return mails;
  }
  for (uint16_t i = 0; i < count; ++i) {
    MailboxMessage mail;
    mail.from = ItemText(db.get(), ids[i], "From");
    mail.sendTo = Split(ItemText(db.get(), ids[i], "SendTo"), ';');
    mail.recipients = Split(ItemText(db.get(), ids[i], "Recipients"), ';');
    mail.subject = ItemText(db.get(), ids[i], "Subject");
    HostDocument doc;
    if (HostOpenDocument(db.get(), ids[i], 0, doc.Receive()) == kHostOk) {
      // Asked separately because ItemText gives "" both for a missing and for an empty item.
      mail.hasBody = HostItemIsPresent(doc.get(), "Body") == kHostOk;
    }
    mail.bodyLines = Split(ItemText(db.get(), ids[i], "Body"), '\n');
    mails.push_back(mail);
  }
  return mails;
}

DocumentId AddDocument(HostHandle db, const std::vector<std::string>& items) {
  HostDocument owner;
  if (HostCreateDocument(db, owner.Receive()) != kHostOk) return 0;
  const HostHandle doc = owner.get();
  for (const std::string& item : items) {
    // Splits at the first equals sign, so a value may contain more of them: "Subject=a=b" sets
    // Subject to "a=b".
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    // The mark is cut from the name: "Baud#=9600" sets the number item Baud to 9600.
    if (!name.empty() && name.back() == '#') {
      name.pop_back();
      HostSetItemNumber(doc, name, std::strtod(value.c_str(), nullptr));
    } else {
      HostSetItemText(doc, name, value);
    }
  }
  return HostUpdateDocument(doc, 0) == kHostOk ? HostDocumentId(doc) : 0;
}

std::string ItemText(HostHandle db, DocumentId id, std::string_view item) {
  HostDocument doc;
  if (HostOpenDocument(db, id, 0, doc.Receive()) != kHostOk) return {};
  // 40000 fits the 16-bit length parameter, and resize then cuts the buffer to the length the host
  // reports.
  std::string text(40000, '\0');
  text.resize(HostGetItemText(doc.get(), item, text.data(), static_cast<uint16_t>(text.size())));
  return text;
}

}  // namespace gateway::testing
