// One SNPP session (RFC 1861 level 1 and part of level 2): the commands a
// client sends, line by line, and the replies it gets. The session does no
// input or output itself: the server hands it each line and sends what it
// answers, so that the protocol is tested without sockets.
//
// A transaction is the pagers, the message and its extras given since the
// last SEND or RESEt. SEND turns it into one mail to the paging services
// (through Backend::Submit) and answers 250 only once the mail is stored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace snpp {

// One accepted transaction as the mail the router gets.
struct PageMail {
  std::string from;                 // the sender when mail reaches it, else empty
  std::vector<std::string> to;      // pager addresses "PIN[:password]@domain"
  std::string subject;
  std::vector<std::string> body;    // the message's lines
  std::string level;                // LEVEl, "" when not given
  std::string caller_id;            // CALLerid as given
  std::string user;                 // the login name, "" without login
};

// Whether a pager address has a paging service.
struct ServiceCheck {
  enum Result { kFound, kNoService, kFailed } result = kFound;
  std::string reason;  // for kNoService and kFailed: why (for the reply and the log)
};

// What a session needs from the server around it. Handed in, so that tests
// give a fake.
class Backend {
 public:
  virtual ~Backend() = default;
  // kFound when the address book routes `address` (PIN@DOMAIN) to a paging
  // service's mail file; kNoService when it has none; kFailed when the
  // address book cannot be read now.
  virtual ServiceCheck FindService(std::string_view address) = 0;
  // True when mail to `sender` reaches someone (a person or a domain of the
  // address book), so that reports may go there.
  virtual bool IsAddress(std::string_view sender) = 0;
  // True when the user file holds `user` with this password.
  virtual bool CheckLogin(std::string_view user, std::string_view password) = 0;
  // Stores the mail in the router's mailbox; 0 once it is there for good,
  // else the status, with *reason telling why.
  [[nodiscard]] virtual HostStatus Submit(const PageMail& mail, std::string* reason) = 0;
  // One line of the server log.
  virtual void Log(std::string_view line) = 0;
};

struct SessionLimits {
  size_t max_message = 2000;   // characters of a message (lines joined by "\n")
  size_t max_pagers = 32;      // pagers per transaction
  size_t max_line = 4096;      // characters of one line
  int max_errors = 5;          // unknown commands and over-long lines
  int max_login_failures = 3;
};

struct SessionOptions {
  SessionLimits limits;
  std::string default_domain;  // a bare PIN's service domain; empty: none
  bool login_required = false; // even from this machine
};

class Session {
 public:
  // `client` names the peer in the log ("127.0.0.1:4711"); a client that is
  // not on this machine (`loopback` false) must log in before PAGEr.
  Session(Backend& backend, const SessionOptions& options, std::string client, bool loopback);

  // The greeting, with its line end.
  std::string Greeting() const;

  // Handles one line from the client (without its line end) and appends the
  // replies (each ending "\r\n") to *out. False when the connection is to be
  // closed once *out has been sent.
  bool Line(std::string_view line, std::string* out);
  // Handles a line longer than the limit, of which `start` is the beginning
  // (the rest was dropped).
  bool LongLine(std::string_view start, std::string* out);

  // The user logged in ("" without login), for the server's log lines.
  const std::string& user() const { return user_; }
  // "user NAME" or "no login", as the log lines name the user.
  std::string UserForLog() const;

 private:
  void Reply(std::string* out, uint16_t message, std::initializer_list<std::string_view> args = {});
  bool Error(std::string* out, uint16_t message, std::initializer_list<std::string_view> args = {});
  bool Command(std::string_view line, std::string* out);
  void DataLine(std::string_view line, std::string* out);
  void Pager(std::string_view args, std::string* out);
  void Message(std::string_view text, std::string* out);
  bool Login(std::string_view args, std::string* out);
  void Send(std::string* out);
  void Help(std::string* out);
  void Reset();

  Backend& backend_;
  SessionOptions options_;
  std::string client_;
  bool login_required_;
  int errors_ = 0;
  int login_failures_ = 0;
  std::string user_;

  // The transaction.
  std::vector<std::string> pagers_;
  std::vector<std::string> pins_;  // as the log names them (without passwords)
  bool has_message_ = false;
  std::vector<std::string> message_;
  std::string subject_, level_, caller_id_;

  // DATA input under way: its lines so far, their size, and whether it
  // went over the limit (the rest is read and dropped up to ".").
  bool in_data_ = false;
  std::vector<std::string> data_;
  size_t data_size_ = 0;
  bool data_too_long_ = false;
};

// Splits "PIN[@DOMAIN]" and an optional pager password into the mail
// address "PIN[:PASSWORD]@DOMAIN" (the default domain for a bare PIN).
// False with *reason (a kMsg... reason text) when the text is no PIN.
bool PagerAddress(std::string_view pin, std::string_view password,
                  std::string_view default_domain, std::string* address, std::string* reason);

// The text with every control character replaced by "?" and cut to `max`
// characters (with "..."), so that client text cannot make or break log
// lines.
std::string ForLog(std::string_view text, size_t max = 80);

}  // namespace snpp
