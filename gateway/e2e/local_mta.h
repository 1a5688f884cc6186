// End-to-end test support: a real mail server (Debian's Exim) of the test's
// own, made from tools/testing/mta/exim.conf.in in a scratch directory and
// listening on a free loopback port. It pipes mail for pager.example into
// `kivra deliver` for a server and keeps mail for outside.example in a
// Maildir. Needs root (Exim delivers as an unprivileged user, "nobody",
// which then must reach the server's data directory) and /usr/sbin/exim4.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "os/test_support.h"

namespace gateway::testing {

class LocalMta {
 public:
  // Why a test cannot have one here ("" when it can).
  static std::string Unavailable();

  // Starts Exim for the server whose ini file and data directory are given,
  // names it as the server's Sendmail, and lets the delivering user read
  // the ini file (the last change to it) and own the data directory and
  // the mailbox. Throws when Exim does not start.
  LocalMta(const std::string& ini, const std::string& data);
  // Stops Exim and waits for it.
  ~LocalMta();
  LocalMta(const LocalMta&) = delete;
  LocalMta& operator=(const LocalMta&) = delete;

  // The router's mail command for this Exim.
  std::string SendmailCommand() const;
  // Sends a message over SMTP with Python's smtplib; false when refused.
  bool Send(const std::string& from, const std::string& to, const std::string& subject,
            const std::string& body);
  // The messages in the outside Maildir.
  std::vector<std::string> Maildir() const;
  // Messages still in Exim's queue.
  int Queued() const;
  std::string Log() const;

 private:
  os::TempDir dir_{"vorpex-mta"};
  std::string config_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace gateway::testing
