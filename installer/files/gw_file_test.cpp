/*
 * Runs the buffered file operations on real files in a temporary directory made for each test, and
 * checks results, error words, handle fields and the bytes on disk. Files are prepared with plain
 * streams and then worked on through the fixture's handle. Where written content is compared, the
 * handle is closed first, because text may still wait in its buffer. Failure cases check the error
 * word as well as the result, since a refused read gives -1 with error 0.
 */
#include "installer/files/gw_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace installer {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture for each test, so the directory and the handle start fresh.
// TearDown runs before file_ is destroyed: a file left open by a failed assertion is unlinked
// first, then closed by the handle's destructor, which drops pending text.
class GWFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/gw_file_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may stop while the directory has no write permission, and remove_all could not delete
    // its entries then.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Open(const std::string& name, uint16_t mode) {
    // Starting from 99, a 0 afterwards proves that the open itself stored the error word.
    uint16_t error = 99;
    ASSERT_EQ(GWFileOpen(Path(name).c_str(), kFileNameMax, mode, &file_, &error), 0) << error;
    ASSERT_EQ(error, 0);
  }
  void Close() {
    uint16_t error = 99;
    ASSERT_EQ(GWFileClose(&file_, &error), 0) << error;
  }

  struct Line {
    int result;
    std::string text;
    uint16_t length;
    uint16_t eof;
    uint16_t error;
  };
  // max may be at most 1021, because the call can fill max + 3 bytes of buf. The default of 79
  // allows 81 characters and the NUL.
  Line GetLine(uint16_t max = 79, uint16_t options = kLineDropEof) {
    char buf[1024];
    Line line{};
    line.result = GWFileGetLine(&file_, buf, max, &line.length, &line.eof, options, &line.error);
    line.text = buf;
    return line;
  }

  std::string dir_;
  GWFileHandle file_;
};

TEST_F(GWFileTest, EmptyFileGivesOneEmptyLineAtTheEnd) {
  Write("empty.txt", "");
  Open("empty.txt", kOpenExisting);
  Line line = GetLine();
  EXPECT_EQ(line.result, 0);
  EXPECT_EQ(line.text, "");
  EXPECT_EQ(line.length, 0);
  EXPECT_EQ(line.eof, 1);
  Close();
}

TEST_F(GWFileTest, LinesKeepTheirEndsAndTheLastNeedsNoLineFeed) {
  Write("ReadMe.1ST", "one\r\n\ntwo");
  Open("readme.1st", kOpenExisting);  // found ignoring case
  Line line = GetLine();
  EXPECT_EQ(line.text, "one\r\n");
  EXPECT_EQ(line.length, 5);
  EXPECT_EQ(line.eof, 0);
  EXPECT_EQ(GetLine().text, "\n");
  line = GetLine();
  EXPECT_EQ(line.result, 0);
  EXPECT_EQ(line.text, "two");
  // Text that stops without a line feed comes back with eof still 0; the end shows on the next
  // call, which reads nothing.
  EXPECT_EQ(line.eof, 0);
  line = GetLine();
  EXPECT_EQ(line.result, 0);
  EXPECT_EQ(line.text, "");
  EXPECT_EQ(line.eof, 1);
  Close();
}

TEST_F(GWFileTest, CtrlZEndsTheFile) {
  Write("ending.txt", "last\x1a");
  Open("ending.txt", kOpenExisting);
  Line line = GetLine();
  EXPECT_EQ(line.result, 0);
  EXPECT_EQ(line.text, "last");
  // Unlike a plain end of file, Ctrl-Z sets eof in the same call that returns text, so a reading
  // loop must use the text before it stops.
  EXPECT_EQ(line.eof, 1);
  Close();
  Open("ending.txt", kOpenExisting);
  EXPECT_EQ(GetLine(79, 0).text, "last\x1a");
  Close();
}

TEST_F(GWFileTest, LineLengthLimits) {
  // 79 is GetLine's default maximum, so one call returns up to 81 characters: 79 and CR LF fill it
  // exactly.
  std::string full(79, 'm');
  Write("wide.txt", full + "\r\n" + full + "xy\r\n");
  Open("wide.txt", kOpenExisting);
  // The maximum and CR LF fit in one call.
  EXPECT_EQ(GetLine().text, full + "\r\n");
  // Two more characters do not: the line comes in pieces of maximum + 2.
  EXPECT_EQ(GetLine().text, full + "xy");
  // This is the tail of the 83-character line, not an empty line of the file.
  EXPECT_EQ(GetLine().text, "\r\n");
  EXPECT_EQ(GetLine().eof, 1);
  Close();
}

TEST_F(GWFileTest, LongFilesAreReadAcrossBufferRefills) {
  std::string text;
  for (int i = 0; i < 800; ++i) text += "line " + std::to_string(i) + "\n";
  // The text has 7090 bytes (10 lines of 7, 90 of 8, 700 of 9), so lines also straddle the
  // buffer's edges.
  ASSERT_GT(text.size(), 2 * kFileBufferSize);
  Write("long.txt", text);
  Open("long.txt", kOpenExisting);
  std::string back;
  // Text returned together with eof is dropped here, which loses nothing because the last line
  // ends in a line feed.
  for (Line line = GetLine(); line.eof == 0; line = GetLine()) back += line.text;
  EXPECT_EQ(back, text);
  EXPECT_EQ(file_.position, text.size());
  Close();
}

TEST_F(GWFileTest, OpenFailures) {
  uint16_t error = 0;
  EXPECT_EQ(GWFileOpen(Path("missing").c_str(), kFileNameMax, kOpenExisting, &file_, &error), -1);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(file_.handle, -1);
  // Create mode keeps a missing file from being the cause of failure, so 22 must come from the
  // argument check.
  EXPECT_EQ(GWFileOpen(Path("x").c_str(), kFileNameMax + 1, kOpenCreate, &file_, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileOpen("", kFileNameMax, kOpenCreate, &file_, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileOpen("abcdef", 5, kOpenCreate, &file_, &error), -1);  // longer than stated
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileOpen(Path("x").c_str(), kFileNameMax, 2, &file_, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileOpen(Path("x").c_str(), kFileNameMax, kOpenCreate, nullptr, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileOpen(Path("x").c_str(), kFileNameMax, kOpenCreate, &file_, nullptr), -1);
}

TEST_F(GWFileTest, CreateReplacesAnExistingFile) {
  Write("old.kvd", "old content");
  ::chmod(Path("old.kvd").c_str(), 0444);
  // Deleting needs write permission on the directory, not on the file, so mode 0444 does not stop
  // the replacement.
  Open("old.kvd", kOpenCreate);
  EXPECT_EQ(file_.byte_count, 0u);
  EXPECT_EQ(file_.size_at_open, 0u);
  EXPECT_NEAR(file_.time_stamp, ::time(nullptr), 5);
  Close();
  EXPECT_EQ(Read("old.kvd"), "");
  // Emptying the old file in place would have kept 0444; owner read and write shows that a new one
  // was made.
  EXPECT_EQ(fs::status(Path("old.kvd")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(GWFileTest, CreateFindsItsDirectoryIgnoringCase) {
  fs::create_directory(Path("Data"));
  Open("DATA/PageForm.KVT", kOpenCreate);
  Close();
  EXPECT_TRUE(fs::is_regular_file(Path("Data/PageForm.KVT")));
}

TEST_F(GWFileTest, CreateFailsWhenTheExistingEntryCannotBeDeleted) {
  fs::create_directory(Path("taken"));
  uint16_t error = 0;
  EXPECT_EQ(GWFileOpen(Path("taken").c_str(), kFileNameMax, kOpenCreate, &file_, &error), -1);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(file_.handle, -1);
  // Root passes permission checks, so the delete would succeed and the case would prove nothing.
  if (::geteuid() != 0) {  // a directory without write permission keeps its files
    Write("kept.txt", "kept");
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(GWFileOpen(Path("kept.txt").c_str(), kFileNameMax, kOpenCreate, &file_, &error), -1);
    EXPECT_EQ(error, EACCES);
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(Read("kept.txt"), "kept");
  }
}

TEST_F(GWFileTest, ExistingFileRecordsSizeAndTime) {
  Write("src.bin", std::string(5000, 's'));
  struct stat st;
  ASSERT_EQ(::stat(Path("src.bin").c_str(), &st), 0);
  Open("src.bin", kOpenExisting);
  // A count of 5000 right after the open shows that nothing has been read ahead yet.
  EXPECT_EQ(file_.byte_count, 5000u);
  EXPECT_EQ(file_.size_at_open, 5000u);
  EXPECT_EQ(file_.time_stamp, static_cast<uint32_t>(st.st_mtime));
  Close();
}

TEST_F(GWFileTest, BlocksCopyAFile) {
  std::string data;
  // 7 is odd, so the values run through all 256 bytes, including NUL, line feed and Ctrl-Z, which
  // a block copy must not treat specially.
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7);
  Write("src.bin", data);
  GWFileHandle src;
  uint16_t error = 0;
  ASSERT_EQ(GWFileOpen(Path("src.bin").c_str(), kFileNameMax, kOpenExisting, &src, &error), 0);
  Open("dst.bin", kOpenCreate);
  ASSERT_EQ(GWFileSeek(&src, kSeekAbsolute, 0, &error), 0);
  char buf[4096];
  uint16_t got = 0, eof = 0, written = 0;
  for (;;) {
    ASSERT_EQ(GWFileGetBlock(&src, buf, sizeof buf, &got, &eof, &error), 0);
    // 10000 bytes come as 4096, 4096 and 1808. The end may be reported with data or by a call that
    // gets 0 bytes, so data is written before eof is tested.
    if (got > 0) {
      ASSERT_EQ(GWFileWriteBlock(&file_, buf, got, &written, &error), 0);
      ASSERT_EQ(written, got);
    }
    if (eof) break;
  }
  EXPECT_EQ(file_.byte_count, data.size());
  EXPECT_EQ(file_.position, data.size());
  Close();
  ASSERT_EQ(GWFileClose(&src, &error), 0);
  EXPECT_EQ(Read("dst.bin"), data);
}

TEST_F(GWFileTest, ReadingAfterAnUnflushedWriteIsRefused) {
  Open("data.bin", kOpenCreate);
  uint16_t stored = 0, error = 0, got = 0, eof = 0;
  ASSERT_EQ(GWFileWriteLine(&file_, "buffered", &stored, 0, &error), 0);
  EXPECT_EQ(stored, 8);
  EXPECT_EQ(file_.pending_write, 1);
  char buf[16];
  EXPECT_EQ(GWFileGetBlock(&file_, buf, sizeof buf, &got, &eof, &error), -1);
  // Error 0 marks a refusal rather than a system failure, so callers must test the result, not the
  // error word.
  EXPECT_EQ(error, 0);
  Line line = GetLine();
  EXPECT_EQ(line.result, -1);
  EXPECT_EQ(line.error, 0);
  // Positioning flushes the buffer; then the data reads back.
  ASSERT_EQ(GWFileSeek(&file_, kSeekAbsolute, 0, &error), 0);
  EXPECT_EQ(file_.pending_write, 0);
  ASSERT_EQ(GWFileGetBlock(&file_, buf, 8, &got, &eof, &error), 0);
  EXPECT_EQ(std::string(buf, got), "buffered");
  Close();
  EXPECT_EQ(Read("data.bin"), "buffered");
}

TEST_F(GWFileTest, CloseWritesPendingTextAndRefusesAClosedHandle) {
  Open("out.txt", kOpenCreate);
  uint16_t stored = 0, error = 0;
  std::string text(3000, 't');  // more than one buffer
  ASSERT_EQ(GWFileWriteLine(&file_, text.c_str(), &stored, 0, &error), 0);
  // The count covers the whole text, although at least 952 bytes had to leave the 2048-byte buffer
  // during the call; the rest waits for the close.
  EXPECT_EQ(stored, 3000);
  Close();
  EXPECT_EQ(Read("out.txt"), text);
  EXPECT_EQ(file_.handle, -1);
  EXPECT_EQ(GWFileClose(&file_, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileClose(nullptr, &error), -1);
  EXPECT_EQ(error, 22);
}

TEST_F(GWFileTest, WritingAfterReadingDoesNotWriteTheReadAhead) {
  Write("mixed.txt", "first\nsecond\n");
  Open("mixed.txt", kOpenExisting);
  EXPECT_EQ(GetLine().text, "first\n");
  uint16_t written = 0, error = 0;
  // The first line ends at offset 6, but the 13-byte file has been read ahead. The write must land
  // at 6 and replace "second"; at the read-ahead position it would be appended instead.
  ASSERT_EQ(GWFileWriteBlock(&file_, "SECOND", 6, &written, &error), 0);
  Close();
  EXPECT_EQ(Read("mixed.txt"), "first\nSECOND\n");
}

TEST_F(GWFileTest, SeekChecksItsArguments) {
  Write("s.bin", "0123456789");
  Open("s.bin", kOpenExisting);
  uint16_t error = 0, got = 0, eof = 0;
  EXPECT_EQ(GWFileSeek(&file_, kSeekAbsolute, -1, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFileSeek(&file_, 2, 0, &error), -1);
  EXPECT_EQ(error, 22);
  ASSERT_EQ(GWFileSeek(&file_, kSeekAbsolute, 7, &error), 0);
  EXPECT_EQ(file_.position, 7u);
  char buf[8];
  // Asking for 8 bytes with 3 left is a success with got = 3.
  ASSERT_EQ(GWFileGetBlock(&file_, buf, sizeof buf, &got, &eof, &error), 0);
  EXPECT_EQ(std::string(buf, got), "789");
  Close();
}

TEST_F(GWFileTest, AFullDiskShowsAs28AndKeepsTheHandleOpen) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  uint16_t error = 0, stored = 0;
  // Writes to this device fail with "no space left". It must be opened as existing, because create
  // mode would first delete the entry.
  ASSERT_EQ(GWFileOpen("/dev/full", kFileNameMax, kOpenExisting, &file_, &error), 0);
  // This succeeds because the four bytes only reach the buffer; the error appears when the close
  // tries to write them.
  ASSERT_EQ(GWFileWriteLine(&file_, "lost", &stored, 0, &error), 0);
  EXPECT_EQ(GWFileClose(&file_, &error), -1);
  EXPECT_EQ(error, 28);
  EXPECT_GE(file_.handle, 0);
  // Dropping the buffered bytes lets the close go through.
  file_.buffered = 0;
  EXPECT_EQ(GWFileClose(&file_, &error), 0);
  uint16_t written = 0;
  ASSERT_EQ(GWFileOpen("/dev/full", kFileNameMax, kOpenExisting, &file_, &error), 0);
  // A block goes straight to the file, so the error comes at once and no bytes stay buffered to
  // block the close below.
  EXPECT_EQ(GWFileWriteBlock(&file_, "x", 1, &written, &error), -1);
  EXPECT_EQ(error, 28);
  EXPECT_EQ(written, 0);
  Close();
}

}  // namespace
}  // namespace installer
