/*
 * Runs an Exim of the test's own. The constructor opens the needed paths to an unprivileged user,
 * fills in the configuration template, starts the daemon on a loopback port and enters it in the
 * ini file as the outgoing mail command. Send then feeds it over SMTP, while Maildir, Queued and
 * Log read back what became of the mail. These share the configuration path, port and scratch
 * directory settled by the constructor. Ask Unavailable first, since construction changes file
 * owners and needs root.
 */
#include "gateway/e2e/local_mta.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "gateway/testing/e2e_support.h"

namespace gateway::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExim = "/usr/sbin/exim4";
constexpr const char* kUser = "nobody";

// The environment variable wins over the directory compiled in through the macro of the same name.
std::string BinDir() {
  const char* dir = std::getenv("KIVRA_BIN_DIR");
  return dir != nullptr ? dir : KIVRA_BIN_DIR;
}

// A loopback port nobody listens on right now.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays zero, so bind lets the kernel choose one and getsockname tells which. Returns 0
  // if either call fails.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// A completed connect is the whole test; no SMTP is spoken.
bool Listening(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

void Replace(std::string* text, const std::string& word, const std::string& value) {
  // The search goes on behind the inserted value, so a value that contains the word is not
  // replaced again. In "port = @PORT@" the word is found at 7; with "2525" put in, the search
  // resumes at 11.
  for (size_t at = 0; (at = text->find(word, at)) != std::string::npos; at += value.size())
    text->replace(at, word.size(), value);
}

void GiveTo(const fs::path& path, uid_t uid, gid_t gid) {
  if (chown(path.c_str(), uid, gid) != 0) throw std::runtime_error("cannot chown " + path.string());
}

}  // namespace

std::string LocalMta::Unavailable() {
  if (geteuid() != 0) return "a mail server of the test's own needs root";
  if (access(kExim, X_OK) != 0) return std::string(kExim) + " is not installed";
  if (getpwnam(kUser) == nullptr) return std::string("there is no user ") + kUser;
  return {};
}

LocalMta::LocalMta(const std::string& ini, const std::string& data) {
  const passwd* user = getpwnam(kUser);
  if (user == nullptr) throw std::runtime_error("no user nobody");
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  const group* grp = getgrgid(gid);
  // The delivering user reaches the data directory, writes the mailbox,
  // runs a copy of kivra and writes the spool, the log and the Maildir.
  const std::string scratch = fs::temp_directory_path().string() + "/";
  // Adds search permission for others to each parent below the temporary directory. With /tmp and
  // data in /tmp/a/b/data, that is /tmp/a/b and /tmp/a; /tmp itself lacks the prefix "/tmp/" and
  // ends the loop.
  for (fs::path p = fs::path(data).parent_path(); p.string().rfind(scratch, 0) == 0;
       p = p.parent_path())
    fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
  GiveTo(data, uid, gid);
  GiveTo(fs::path(data) / "mail.box", uid, gid);
  // Others may pass through the scratch directory but not list it.
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const char* sub : {"spool", "log", "Maildir"}) {
    fs::create_directory(dir_ / sub);
    GiveTo(dir_ / sub, uid, gid);
  }
  fs::copy_file(BinDir() + "/kivra", dir_ / "kivra");
  fs::permissions(dir_ / "kivra", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);

  const std::string source = os::ReadFile(KIVRA_SOURCE_DIR "/tools/testing/mta/exim.conf.in");
  if (source.empty()) throw std::runtime_error("no exim.conf.in");
  config_ = dir_ / "exim.conf";
  // Another process can take the port between FreePort's close and Exim's bind, so each of up to
  // three attempts picks a new port and writes the configuration again.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = FreePort();
    std::string text = source;
    Replace(&text, "@DIR@", dir_.path());
    Replace(&text, "@PORT@", std::to_string(port_));
    Replace(&text, "@USER@", kUser);
    // A group without a name entry is given by its number.
    Replace(&text, "@GROUP@", grp != nullptr ? grp->gr_name : std::to_string(gid));
    Replace(&text, "@KIVRA@", dir_ / "kivra");
    Replace(&text, "@INI@", ini);
    os::WriteFile(config_, text);
    fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    pid_t pid = fork();
    if (pid == 0) {
      int out = open((dir_ / "exim.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      // With -bdf Exim stays in the foreground, so the forked pid is the daemon's own and can be
      // signalled and waited for. -q1s runs the queue every second.
      execl(kExim, kExim, "-C", config_.c_str(), "-bdf", "-q1s", static_cast<char*>(nullptr));
      // Reached only when exec fails; _exit keeps the child from running the test process's exit
      // handlers.
      _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid gives 0 while the child runs, so an Exim that exits early ends the wait before the
    // ten seconds are over.
    while (!Listening(port_) && std::chrono::steady_clock::now() < end &&
           waitpid(pid, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (Listening(port_)) {
      pid_ = pid;
    } else {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // exim.out is opened for appending, so the message holds the output of all the attempts.
  if (pid_ < 0) throw std::runtime_error("exim did not start:\n" + os::ReadFile(dir_ / "exim.out"));
  // The server's mail for the outside goes through this Exim; the
  // delivering user reads the ini file (written afresh, so made readable
  // after the last change).
  if (RunTool({BinDir() + "/kivra", "ini", "set", "Sendmail", SendmailCommand()}).exitStatus != 0)
    throw std::runtime_error("kivra ini set Sendmail failed");
  fs::permissions(ini, fs::perms::others_read, fs::perm_options::add);
}

LocalMta::~LocalMta() {
  // A pid of 0 or -1 would make kill signal a whole group of processes instead of one.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  // Deliveries it had started end by themselves; give them a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::string LocalMta::SendmailCommand() const {
  // -t takes the recipients from the message's headers, and -i keeps a line with a lone dot from
  // ending it. The same -C puts the mail into this Exim's spool.
  return std::string(kExim) + " -C " + config_ + " -t -i";
}

bool LocalMta::Send(const std::string& from, const std::string& to, const std::string& subject,
                    const std::string& body) {
  static const char kScript[] =
      "import smtplib, sys\n"
      "from email.message import EmailMessage\n"
      "m = EmailMessage()\n"
      "m['From'], m['To'], m['Subject'] = sys.argv[2], sys.argv[3], sys.argv[4]\n"
      "m.set_content(sys.argv[5])\n"
      "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=30) as s:\n"
      "    s.send_message(m)\n";
  // The texts go as separate arguments, not into the script, so quotes and line breaks in them
  // need no escaping. A refusal raises an exception in Python, which makes the exit status
  // nonzero.
  return RunTool({"/usr/bin/python3", "-c", kScript, std::to_string(port_), from, to, subject,
                  body})
             .exitStatus == 0;
}

std::vector<std::string> LocalMta::Maildir() const {
  std::vector<std::string> messages;
  // Maildir's "tmp" is left out, as it holds messages still being written. Either folder may not
  // exist yet; the order of the messages within one is unspecified.
  for (const char* sub : {"new", "cur"}) {
    const fs::path dir = fs::path(dir_ / "Maildir") / sub;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      messages.push_back(os::ReadFile(entry.path()));
  }
  return messages;
}

int LocalMta::Queued() const {
  ToolResult r = RunTool({kExim, "-C", config_, "-bpc"});
  // -1 sets a failed query apart from an empty queue, which gives 0.
  return r.exitStatus == 0 ? std::atoi(r.output.c_str()) : -1;
}

std::string LocalMta::Log() const {
  return os::ReadFile(dir_ / "log/mainlog") + os::ReadFile(dir_ / "exim.out");
}

}  // namespace gateway::testing
