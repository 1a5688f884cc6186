// The machine's mail command (the ini's "Sendmail", by default
// "/usr/sbin/sendmail -t -i"): the router hands it mail for addresses
// outside this server as a complete RFC 5322 message on standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The command line in force: the ini's "Sendmail" split at blanks and tabs
// into the program and its arguments (no shell reads it, so nothing in it
// is expanded or quoted); without the variable, "/usr/sbin/sendmail -t -i"
// when that program exists. Empty (no mail goes out) for an empty value or
// neither.
std::vector<std::string> MailCommandLine();

// How a run of the command ended.
struct MailCommandRun {
  bool started = false;   // false: it could not be started (see `output`)
  bool timed_out = false; // it was killed after the time limit
  bool signaled = false;  // it ended by a signal (`code`)
  int code = -1;          // exit status, or the signal
  std::string output;     // the first line it wrote, or why it did not start
  bool ok() const { return started && !timed_out && !signaled && code == 0; }
  // "exit status 75: <output>" and the like, for a log line.
  std::string Describe() const;
};

// Runs the command (found on PATH when it names no directory) with `input`
// as its standard input and waits for it, at most `time_limit_ms`. Its
// output is read (the first line kept); its environment is this process's.
MailCommandRun RunMailCommand(const std::vector<std::string>& command, std::string_view input,
                              int time_limit_ms);

}  // namespace host
