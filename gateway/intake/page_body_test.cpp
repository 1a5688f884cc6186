/*
 * Runs the body reader on a real message of the test host and checks both the text it gives and
 * the files it leaves behind. OpenMail sends a mail, opens it again from the mail file and leaves
 * its handles in the fixture, where TearDown releases them. Body then calls the reader with a
 * buffer longer than the room it announces, and WorkFiles lists what remains in the working
 * directory. The fixture has place for one mail, so a test calls OpenMail at most once.
 */
#include "gateway/intake/page_body.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway/testing/test_host.h"
#include "host/host.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;

// A mail in the router's mailbox with the given body lines, opened as the
// mail scan opens the messages of a mail file. The test runs in a working
// directory of its own, where the body files are made.
class PageBodyTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    work_ = fs::path(host_.data()) / "work";
    fs::create_directory(work_);
    // The reader creates its file in the current directory, which belongs to the whole process, so
    // the former one is kept for TearDown to restore.
    fs::current_path(work_);
  }
  void TearDown() override {
    // Released in the reverse order of opening. A handle still 0 was never obtained, as in a test
    // that opens no mail.
    if (message_ != 0) HostMailCloseMessage(message_);
    if (list_ != 0) HostFreeMemory(list_);
    if (file_ != 0) HostMailCloseFile(file_);
    fs::current_path(previous_);
  }

  // The mail must be the only one in mail.box: the count is expected to be 1, and index 0 is then
  // this mail.
  HostHandle OpenMail(const std::vector<std::string>& lines) {
    HostHandle mail = 0;
    EXPECT_EQ(HostMailCreateMessage(0, &mail), kHostOk);
    EXPECT_EQ(HostMailSetHeaderItem(mail, kMailItemSendTo, "123@pager"), kHostOk);
    HostHandle body = 0;
    // The running size of the body: each append updates it, and HostMailAddBody needs the final
    // value.
    uint32_t size = 0;
    EXPECT_EQ(HostMailCreateBody(&body, &size), kHostOk);
    for (const std::string& line : lines) {
      EXPECT_EQ(HostMailAppendBodyLine(body, &size, line), kHostOk);
    }
    EXPECT_EQ(HostMailAddBody(mail, body, size, 0, 0), kHostOk);
    EXPECT_EQ(HostMailSendMessage(mail), kHostOk);

    DocumentId* ids = nullptr;
    uint16_t count = 0;
    EXPECT_EQ(HostMailOpenFile("mail.box", &file_), kHostOk);
    EXPECT_EQ(HostMailGetMessageList(file_, &list_, &ids, &count), kHostOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(HostMailOpenMessage(file_, list_, 0, &message_), kHostOk);
    return message_;
  }

  std::string Body(HostHandle message, size_t room) {
    // The four extra characters are a guard. With a room of 39 the buffer has 43, and positions 39
    // to 42 must still be "#" after the call.
    std::vector<char> where(room + 4, '#');
    uint16_t n = PageBodyText(message, std::span<char>(where.data(), room));
    EXPECT_LE(n, room);
    EXPECT_EQ(std::string(where.begin() + static_cast<long>(room), where.end()), "####");
    return std::string(where.data(), n);
  }

  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no particular order; sorting lets the list be
    // compared with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TestHost host_;
  fs::path previous_, work_;
  HostHandle file_ = 0, list_ = 0, message_ = 0;
};

TEST_F(PageBodyTextTest, CopiesTheBodyAsTheHostRendersItAndRemovesTheFile) {
  HostHandle message = OpenMail({"Call home", "\tnow please"});
  // The nine blanks are what the line end and the tab together turn into.
  EXPECT_EQ(Body(message, 200), "Call home         now please");
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(PageBodyTextTest, StopsWhenTheRoomIsUsed) {
  HostHandle message = OpenMail({std::string(100, 'a') + std::string(100, 'b')});
  // 39 is also the size of the pieces the reader takes from its file, so the room can end exactly
  // with a piece.
  EXPECT_EQ(Body(message, 39), std::string(39, 'a'));
  // The line of 200 is wrapped after 80: 80 + 1 blank + 20 + 49 makes the 150 characters of the
  // room.
  EXPECT_EQ(Body(message, 150), std::string(80, 'a') + " " + std::string(20, 'a') +
                                    std::string(49, 'b'));
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(PageBodyTextTest, LeavesZeroCharactersOut) {
  std::string line = "abc";
  line.push_back('\0');
  line += std::string(50, 'd');
  HostHandle message = OpenMail({line});
  EXPECT_EQ(Body(message, 200), "abc" + std::string(50, 'd'));
}

TEST_F(PageBodyTextTest, NeverTouchesFilesThatAreThere) {
  os::WriteFile((work_ / "0.TMP").string(), "someone else's");
  fs::path target = fs::path(host_.data()) / "target";
  os::WriteFile(target.string(), "keep");
  // Exclusive creation fails on a link's name as on a file's, so the reader passes over 0.TMP and
  // 1.TMP and uses 2.TMP, which must be gone afterwards.
  fs::create_symlink(target, work_ / "1.TMP");

  HostHandle message = OpenMail({"Call home"});
  EXPECT_EQ(Body(message, 200), "Call home");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"0.TMP", "1.TMP"}));
  EXPECT_EQ(os::ReadFile((work_ / "0.TMP").string()), "someone else's");
  EXPECT_EQ(os::ReadFile(target.string()), "keep");
}

TEST_F(PageBodyTextTest, FailuresGiveNoCharacters) {
  // The body file is created before the host is asked for the body, so this failure also has to
  // remove it.
  EXPECT_EQ(Body(0, 200), "");  // no such message
  EXPECT_TRUE(WorkFiles().empty());

  HostHandle message = OpenMail({"Call home"});
  // Without write permission no file can be created. That error is not a taken name, so the reader
  // gives up at the first number.
  fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
  bool writable = ::access(work_.c_str(), W_OK) == 0;  // root writes anyway
  if (!writable) {
    EXPECT_EQ(Body(message, 200), "");
  }
  fs::permissions(work_, fs::perms::owner_all);
}

}  // namespace
}  // namespace gateway
