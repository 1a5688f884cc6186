// End to end: kivra deliver as a mail server's pipe transport runs it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "os/test_support.h"
#include "tools/testing/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;

class DeliverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = tmp_ + "/srv/kivra.ini";
    ASSERT_EQ(Kivra({"setup", tmp_ + "/srv"}).status, 0);
  }
  ProgramResult Kivra(const std::vector<std::string>& args) {
    return testing_support::RunProgram(KIVRA_BIN_DIR, "kivra", args, ini_, tmp_);
  }

  // Runs kivra deliver with the message on standard input, as a pipe
  // transport does; `file_limit` (bytes, 0: none) stands for a full disk.
  ProgramResult Deliver(const std::vector<std::string>& args, const std::string& message,
                        rlim_t file_limit = 0) {
    const std::string in = tmp_ + "/message.eml";
    std::ofstream(in, std::ios::binary) << message;
    std::string path = std::string(KIVRA_BIN_DIR) + "/kivra";
    std::vector<std::string> copies = {path, "deliver"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = tmp_ + "/deliver.err";
    pid_t pid = fork();
    if (pid == 0) {
      int i = open(in.c_str(), O_RDONLY);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (i < 0 || e < 0 || dup2(i, 0) < 0 || dup2(e, 2) < 0) _exit(126);
      if (file_limit != 0) {
        rlimit limit{file_limit, file_limit};
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails as on a full disk
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      setenv("KIVRA_INI", ini_.c_str(), 1);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.err = os::ReadFile(err);
    return result;
  }

  std::string Mailbox() { return Kivra({"mail", "list", "mail.box", "--json"}).out; }

  os::TempDir temp_{"kivra-deliver"};
  std::string tmp_ = temp_.path(), ini_;
};

TEST_F(DeliverTest, MessageIsSubmittedOnceForItsEnvelopeRecipients) {
  ProgramResult r = Deliver({"--sender", "bounces@outside.example", "--recipient",
                             "5551234@pager.example", "--recipient", "5559876@pager.example"},
                            "From: =?UTF-8?Q?J=C3=BCrgen?= <jm@outside.example>\n"
                            "To: list@outside.example\nSubject: Call home\n\nNow, please.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string box = Mailbox();
  EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 1) << box;
  EXPECT_NE(box.find("\"form\":\"Memo\",\"from\":\"Jürgen\",\"subject\":\"Call home\""),
            std::string::npos)
      << box;
  EXPECT_NE(box.find("\"recipients\":[{\"address\":\"5551234@pager.example\""), std::string::npos);
  EXPECT_NE(box.find("{\"address\":\"5559876@pager.example\""), std::string::npos);
  EXPECT_NE(box.find("\"body\":\"Now, please.\""), std::string::npos);
  // Reports on it go to the envelope sender.
  EXPECT_NE(Kivra({"doc", "list", "mail.box", "--json"}).out.find(
                "\"$ReturnPath\":\"bounces@outside.example\""),
            std::string::npos);
}

TEST_F(DeliverTest, BouncesAndAutomaticMailGetNoReports) {
  const struct {
    std::string sender, header;
  } cases[] = {
      {"", ""},
      {"<>", ""},
      {"robot@outside.example", "Auto-Submitted: auto-replied\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Deliver({"--sender", c.sender, "--recipient", "5551234@pager.example"},
                      "From: robot@outside.example\n" + c.header + "Subject: x\n\nx\n")
                  .status,
              0);
  }
  std::string docs = Kivra({"doc", "list", "mail.box", "--json"}).out;
  size_t reportsNowhere = 0;
  for (size_t at = 0; (at = docs.find("\"$ReturnPath\":\"<>\"", at)) != std::string::npos; ++at)
    ++reportsNowhere;
  EXPECT_EQ(reportsNowhere, 3u) << docs;
}

TEST_F(DeliverTest, StatusesTellTheMailServerWhatToDo) {
  const std::string ok = "Subject: x\n\nbody\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string message;
    int status;
    std::string err;
  } cases[] = {
      {"no recipient", {"--sender", "a@b"}, ok, 64,
       "kivra deliver: usage: kivra deliver --sender ADDR --recipient ADDR [--recipient "
       "ADDR...] < MESSAGE\n"},
      {"no sender", {"--recipient", "1@pager"}, ok, 64, ""},
      {"unknown option", {"--sender", "a@b", "--recipient", "1@pager", "--route", "x"}, ok, 64, ""},
      {"value taken for an option", {"--sender", "--recipient", "1@pager"}, ok, 64, ""},
      {"two recipients in one", {"--sender", "a@b", "--recipient", "1@pager,2@pager"}, ok, 64,
       "kivra deliver: the recipient \"1@pager,2@pager\" is not a usable address\n"},
      {"line break in the sender", {"--sender", "a@b\nX: y", "--recipient", "1@pager"}, ok, 64,
       "kivra deliver: the sender is not a usable address\n"},
      {"empty message", {"--sender", "a@b", "--recipient", "1@pager"}, "", 65,
       "kivra deliver: the message is empty\n"},
      {"no header", {"--sender", "a@b", "--recipient", "1@pager"}, "just text\n", 65,
       "kivra deliver: the message has no header\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult r = Deliver(c.args, c.message);
    EXPECT_EQ(r.status, c.status);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(Mailbox(), "");
}

TEST_F(DeliverTest, MailboxThatCannotTakeTheMessageIsATemporaryFailure) {
  const std::vector<std::string> args = {"--sender", "a@b", "--recipient", "1@pager"};
  const std::string mailbox = tmp_ + "/srv/data/mail.box";
  // The disk fills up while the message is written: nothing of it stays.
  const auto size = fs::file_size(mailbox);
  ProgramResult full =
      Deliver(args, "Subject: big\n\n" + std::string(400000, 'x') + "\n", size + 8192);
  EXPECT_EQ(full.status, 75) << full.err;
  EXPECT_NE(full.err.find("kivra deliver: cannot submit the message: "), std::string::npos);
  EXPECT_EQ(Mailbox(), "");
  // A damaged mailbox is kept as it is.
  fs::rename(mailbox, mailbox + ".saved");
  std::ofstream(mailbox) << "damaged";
  EXPECT_EQ(Deliver(args, "Subject: x\n\nx\n").status, 75);
  EXPECT_EQ(os::ReadFile(mailbox), "damaged");
  // No installation at all.
  ini_ = tmp_ + "/none/kivra.ini";
  EXPECT_EQ(Deliver(args, "Subject: x\n\nx\n").status, 75);
}

}  // namespace
