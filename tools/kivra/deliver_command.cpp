// kivra deliver --sender ADDR --recipient ADDR [--recipient ADDR...]: one
// RFC 5322 message on standard input, as the machine's mail server hands
// it to a pipe transport, submitted into mail.box as `kivra mail send`
// submits mail. The exit status is what mail servers expect (sysexits.h).
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "host/internal/mail.h"
#include "tools/kivra/commands.h"
#include "tools/kivra/mime_intake.h"

namespace kivra {
namespace {

constexpr std::string_view kDeliverUsage =
    "usage: kivra deliver --sender ADDR --recipient ADDR [--recipient ADDR...] < MESSAGE";
// A message beyond this size is refused rather than read into memory.
constexpr size_t kMessageMax = 64u << 20;

int Refuse(int status, const std::string& message) {
  std::cerr << "kivra deliver: " << message << "\n";
  return status;
}

// An envelope address as a mail server passes it: no control characters,
// and no "," (which would make two recipients of one).
bool UsableAddress(std::string_view address) {
  return std::none_of(address.begin(), address.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ',';
  });
}

// Reads standard input up to the limit; false on a read error.
bool ReadMessage(std::string* raw, bool* too_large) {
  char buffer[65536];
  while (true) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (raw->size() + static_cast<size_t>(n) > kMessageMax) {
      *too_large = true;
      return true;
    }
    raw->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

int DeliverCommand(Args args) {
  std::string sender;
  bool hasSender = false;
  std::vector<std::string> recipients;
  // Taken strictly in order: a value is never read as an option, whatever
  // it looks like.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Refuse(EX_USAGE, std::string(kDeliverUsage));
    if (args[i] == "--sender" && !hasSender) {
      sender = args[i + 1];
      hasSender = true;
    } else if (args[i] == "--recipient") {
      recipients.push_back(args[i + 1]);
    } else {
      return Refuse(EX_USAGE, std::string(kDeliverUsage));
    }
  }
  if (!hasSender || recipients.empty()) return Refuse(EX_USAGE, std::string(kDeliverUsage));
  if (!UsableAddress(sender)) return Refuse(EX_USAGE, "the sender is not a usable address");
  for (const std::string& r : recipients) {
    if (r.empty() || !UsableAddress(r))
      return Refuse(EX_USAGE, "the recipient \"" + r + "\" is not a usable address");
  }

  std::string raw;
  bool tooLarge = false;
  if (!ReadMessage(&raw, &tooLarge)) return Refuse(EX_TEMPFAIL, "cannot read the message");
  if (tooLarge) return Refuse(EX_DATAERR, "the message is larger than 64 MiB");
  IncomingMail mail;
  std::string error;
  if (!ParseIncomingMail(raw, &mail, &error)) return Refuse(EX_DATAERR, error);

  host::Note note;
  std::string from = !mail.from_name.empty() ? mail.from_name : mail.from_address;
  if (from.empty()) from = sender;
  if (!from.empty()) note.Set(host::Item::Text(host::kMailItemFromName, from));
  note.Set(host::Item::TextList(host::kMailItemSendToName, recipients));
  if (!mail.subject.empty()) note.Set(host::Item::Text(host::kMailItemSubjectName, mail.subject));
  if (!mail.body.empty()) note.Set(host::Item::Text(host::kMailItemBody, mail.body));
  // Reports go to the envelope sender; none to a bounce ("<>") or to mail
  // that says it was sent automatically, so that no mail loop can start.
  const bool noReports = sender.empty() || sender == host::kNoReturnPath || mail.auto_submitted;
  note.Set(host::Item::Text(host::kMailItemReturnPath,
                            noReports ? std::string(host::kNoReturnPath) : sender));
  // One transaction: the message is in mail.box, on disk, or not at all.
  HostStatus s = host::SubmitToMailbox(std::move(note));
  if (s != kHostOk) return Refuse(EX_TEMPFAIL, "cannot submit the message: " + StatusText(s));
  return EX_OK;
}

}  // namespace kivra
