/*
 * Runs an external mail program and reports how it ended. MailCommandLine yields the argument
 * vector, RunMailCommand starts it with one pipe for its input and one for its output and errors,
 * and Exchange moves data both ways under a deadline until the child is reaped. If the deadline
 * passes first, RunMailCommand kills and reaps the child itself, so a started child is waited for
 * on both paths. HoldSigpipe has to be alive while Exchange writes. The result goes into a
 * MailCommandRun, which Describe turns into text for the log.
 */
#include "host/mail_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/internal/ini.h"
#include "os/files.h"
#include "os/process.h"

extern char** environ;

namespace host {
namespace {

constexpr const char* kDefaultProgram = "/usr/sbin/sendmail";
// Output kept from the command, for the log line.
constexpr size_t kOutputMax = 512;

// While alive, SIGPIPE is held back from this thread: a command that stops
// reading its input must not end the router. A SIGPIPE raised meanwhile is
// taken away before the old mask comes back.
class HoldSigpipe {
 public:
  // The mask is per thread, and a SIGPIPE from a write goes to the writing thread, so blocking it
  // here is enough: the write then fails with EPIPE, which Exchange handles.
  HoldSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~HoldSigpipe() {
    sigset_t pending;
    // If the caller had SIGPIPE blocked already, a pending one may be the caller's own and stays.
    // Otherwise it is consumed here with a zero timeout, because restoring the mask would deliver
    // it at once.
    if (!sigismember(&old_, SIGPIPE) && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE)) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  // A copy would restore the saved mask a second time, at the wrong moment.
  HoldSigpipe(const HoldSigpipe&) = delete;
  HoldSigpipe& operator=(const HoldSigpipe&) = delete;

 private:
  sigset_t pipe_{}, old_{};
};

struct Pipe {
  os::UniqueFd read, write;
  bool Open() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of any program started by this process; the child
    // gets its ends through dup2, whose copies lack the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.Reset(fds[0]);
    write.Reset(fds[1]);
    return true;
  }
};

// Feeds the input and collects the output until the command has ended or
// the time is up (then false). The output is read only while the command
// runs: a process it leaves behind may hold the pipe open for long.
bool Exchange(pid_t pid, os::UniqueFd* in, os::UniqueFd* out, std::string_view input,
              std::chrono::steady_clock::time_point deadline, std::string* output, int* status) {
  // Neither side may block: a command waiting for its output to be read while this process waits
  // for it to take input would stop both for good.
  fcntl(in->get(), F_SETFL, O_NONBLOCK);
  fcntl(out->get(), F_SETFL, O_NONBLOCK);
  // Closing at once gives the command end of file; there would never be a write to trigger the
  // close below.
  if (input.empty()) in->Reset();
  while (true) {
    // The child is asked about only after its input is closed. If it ends early, the next write
    // fails with EPIPE, which closes the pipe and leads here.
    if (!in->valid()) {
      pid_t ended = waitpid(pid, status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) {
        // What it wrote before it ended is still in the pipe.
        char buffer[kOutputMax];
        ssize_t r = 0;
        // Bounded by kOutputMax and non-blocking, so a surviving grandchild that holds the pipe
        // open cannot delay the return.
        while (out->valid() && output->size() < kOutputMax &&
               (r = read(out->get(), buffer, kOutputMax - output->size())) > 0)
          output->append(buffer, static_cast<size_t>(r));
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2];
    // Only open pipes are polled. With both closed n is 0 and poll is a plain sleep of at most 20
    // ms before the next waitpid.
    nfds_t n = 0;
    if (in->valid()) fds[n++] = {in->get(), POLLOUT, 0};
    if (out->valid()) fds[n++] = {out->get(), POLLIN, 0};
    // Short waits once only the end is awaited: it comes without a sign on
    // any pipe.
    const int wait = in->valid() && out->valid() ? 1000 : 20;
    if (poll(fds, n, static_cast<int>(std::min<long long>(left.count(), wait))) < 0 &&
        errno != EINTR)
      continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (in->valid() && fds[i].fd == in->get()) {
        // A pipe may take only part: if 4,096 of 10,000 bytes go in, the remaining 5,904 wait for
        // the next round.
        ssize_t w = write(in->get(), input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<size_t>(w));
        // Done, or the command stopped reading (EPIPE): its exit tells.
        if (input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) in->Reset();
      } else {
        char buffer[4096];
        ssize_t r = read(out->get(), buffer, sizeof buffer);
        // Reading goes on after the limit and the surplus is dropped; otherwise a talkative
        // command would block on a full pipe and run into the deadline.
        if (r > 0 && output->size() < kOutputMax) output->append(buffer, static_cast<size_t>(r));
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) out->Reset();
      }
    }
  }
}

// Gives "queued" for "queued\r\nmore", and the whole text, cut to 200 bytes, when there is no
// newline.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.substr(0, 200);
}

}  // namespace

std::vector<std::string> MailCommandLine() {
  std::optional<std::string> value = IniValue("Sendmail");
  if (!value) {
    if (!os::IsExecutableFile(kDefaultProgram)) return {};
    return {kDefaultProgram, "-t", "-i"};
  }
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, so no extra step is needed after the loop. Runs of blanks
  // give no empty words: " mta  -t" becomes "mta" and "-t".
  for (char c : *value + " ") {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

std::string MailCommandRun::Describe() const {
  std::string text;
  if (!started) return "cannot be started: " + output;
  // Tested before the signal, because a run killed for its time has both flags set, with SIGKILL
  // as its code.
  if (timed_out) {
    text = "did not end in time and was stopped";
  } else if (signaled) {
    text = "ended by signal " + std::to_string(code);
  } else {
    text = "exit status " + std::to_string(code);
  }
  return output.empty() ? text : text + ": " + output;
}

MailCommandRun RunMailCommand(const std::vector<std::string>& command, std::string_view input,
                              int time_limit_ms) {
  MailCommandRun run;
  if (command.empty()) {
    run.output = "no command";
    return run;
  }
  // Named from the command's side: it reads from `in` and writes to `out`.
  Pipe in, out;
  if (!in.Open() || !out.Open()) {
    run.output = std::strerror(errno);
    return run;
  }
  // The argument vector needs writable, terminated strings, so it points into this copy, which
  // must outlive the spawn.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDERR_FILENO);
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask survive an exec, so the command would inherit this
  // process's settings without these attributes.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: a write end kept open would hide the end of the output,
  // and a read end kept open would prevent EPIPE.
  in.read.Reset();
  out.write.Reset();
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    run.output = command[0] + ": " + std::strerror(rc);
    return run;
  }
  run.started = true;
  int status = 0;
  {
    HoldSigpipe hold;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
    std::string output;
    if (!Exchange(pid, &in.write, &out.read, input, deadline, &output, &status)) {
      run.timed_out = true;
      // The child has not been reaped yet, so the pid still belongs to it. The wait is repeated
      // when a signal interrupts it, so that no zombie remains.
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    run.output = FirstLine(output);
  }
  if (WIFSIGNALED(status)) {
    run.signaled = true;
    run.code = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace host
