// One call of the codec on real files: names, console line, messages,
// statuses and the files a call leaves.
#include "comp/compapi.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comp/codec_test_util.h"
#include "comp/lzw_tables.h"

namespace comp {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string console;
  std::string errors;
};

// Rewinding both returns to the first byte and lets the stream change from writing to reading.
// Closing `f` also deletes the file that tmpfile() made, so a stream can be drained once.
std::string Drain(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

class CompapiTest : public ::testing::Test {
 protected:
  // "@" in a name stands for the test's directory.
  std::string At(const std::string& name) const {
    std::string s = name;
    // Each search starts again at the front, so the directory's path must not contain "@" itself.
    for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, dir_.path());
    return s;
  }
  // Goes through GwcompRun, because gwcomp() would end the test process on a failure. An empty
  // name stays empty in At() and so reaches the codec as a missing one.
  Outcome Call(const std::string& in, const std::string& out, const char* direction) {
    std::FILE* console = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    std::string i = At(in), o = At(out);
    int status = GwcompRun(i.c_str(), o.c_str(), direction, console, errors);
    return {status, Drain(console), Drain(errors)};
  }
  void Write(const std::string& name, const std::string& data) { WriteFile(At(name), data); }
  std::string Read(const std::string& name) const { return ReadFile(At(name)); }
  // Looks at the name itself without following a link, so a dangling link still counts as present.
  bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(At(name))); }

  // GoogleTest builds a new fixture for each test, so no test sees another's files.
  TempDir dir_;
};

TEST_F(CompapiTest, RefusedCallsTouchNoOutput) {
  struct Case {
    const char* label;
    const char* in_data;  // written to @/in unless null
    // Given apart from the data because some inputs contain zero bytes, where a plain C string
    // would end. In the width cases the third byte's low five bits are the width: 0x91 & 0x1f is
    // 17 and 0x88 & 0x1f is 8.
    size_t in_size;
    const char* in;
    const char* out;
    // The same-file case needs a valid header: when decompressing, the header is read before the
    // input is compared with the output, so other data would be refused earlier with another
    // message.
    const char* direction;
    const char* errors;
  } cases[] = {
      {"lower-case direction", "x", 1, "@/in", "@/out", "decompress",
       "gwcomp() must specify COMPRESS or DECOMPRESS\n"},
      {"no direction", "x", 1, "@/in", "@/out", "", "gwcomp() must specify COMPRESS or DECOMPRESS\n"},
      {"compress without input", "x", 1, "", "@/out", "COMPRESS",
       "gwcomp() must specify INfile for COMPRESSION\n"},
      {"decompress without output", "x", 1, "@/in", "", "DECOMPRESS",
       "gwcomp() must specify OUTfile for DECOMPRESSION\n"},
      {"missing input", nullptr, 0, "@/none", "@/out", "COMPRESS",
       "@/none: No such file or directory\n"},
      {"wrong magic", "\x1f\x8b\x08\x00", 4, "@/in", "@/out", "DECOMPRESS",
       "@/in: not in compressed format\n"},
      {"magic alone", "\x1f\x9d", 2, "@/in", "@/out", "DECOMPRESS",
       "@/in: compressed with 31 bits, can only handle 16 bits\n"},
      {"width 17", "\x1f\x9d\x91", 3, "@/in", "@/out", "DECOMPRESS",
       "@/in: compressed with 17 bits, can only handle 16 bits\n"},
      {"width 8", "\x1f\x9d\x88\x41\x00", 5, "@/in", "@/out", "DECOMPRESS",
       "@/in: compressed with 8 bits, needs at least 9 bits\n"},
      {"directory", nullptr, 0, "@", "@/out", "COMPRESS", "@ -- not a regular file: unchanged\n"},
      {"directory to decompress", nullptr, 0, "@", "@/out", "DECOMPRESS",
       "@ -- not a regular file: unchanged\n"},
      {"input is the output", "\x1f\x9d\x90", 3, "@/in", "@/in", "DECOMPRESS",
       "@/in -- same file as the output: unchanged\n"},
      {"output in a missing directory", "abc", 3, "@/in", "@/no/out", "COMPRESS",
       "gwcomp: could not open output file @/no/out\n"},
  };
  for (const Case& c : cases) {
    // Cases with null data must not find the input of the case before; removing a name that does
    // not exist is no error.
    fs::remove(At("@/in"));
    if (c.in_data) Write("@/in", std::string(c.in_data, c.in_size));
    Outcome r = Call(c.in, c.out, c.direction);
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_EQ(r.errors, At(c.errors)) << c.label;
    EXPECT_FALSE(Exists("@/out")) << c.label;
  }
}

TEST_F(CompapiTest, LinkedInputIsRefused) {
  Write("@/in", "abc");
  // The second name raises the link count to 2, and the message reports the count less one.
  fs::create_hard_link(At("@/in"), At("@/twin"));
  Outcome r = Call("@/in", "@/out", "COMPRESS");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, At("@/in -- has 1 other links: unchanged\n"));
  EXPECT_FALSE(Exists("@/out"));
}

TEST_F(CompapiTest, MissingNamesAreDerived) {
  const std::string text = WordText(20000, 11);
  Write("@/README.TXT", text);
  Outcome c = Call("@/README.TXT", "", "COMPRESS");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.console, At("Compressing @/README.TXT --> @/README.TXZ\n"));
  EXPECT_EQ(c.errors, "");

  // With the original gone, the text read back below can come only from the decompression.
  fs::remove(At("@/README.TXT"));
  Outcome d = Call("", "@/README.TXT", "DECOMPRESS");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.console, At("Decompressing @/README.TXZ --> @/README.TXT\n"));
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 20000-byte texts.
  EXPECT_TRUE(Read("@/README.TXT") == text);

  // An output name ending in z or Z is taken as the input name itself,
  // which is then refused as the output file.
  for (const char* name : {"@/README.TXZ", "@/data.gz"}) {
    // Real compressed data gets the call past the header check, so that it is the same-file check
    // that refuses it.
    Write(name, EncodeBytes(text));
    Outcome z = Call("", name, "DECOMPRESS");
    EXPECT_EQ(z.status, 1) << name;
    EXPECT_EQ(z.errors, At(std::string(name) + " -- same file as the output: unchanged\n")) << name;
  }
}

TEST_F(CompapiTest, ExistingOutputIsReplaced) {
  // Empty input compresses to the three header bytes alone, so anything left of the 5000 old bytes
  // would show in the comparison.
  Write("@/in", "");
  Write("@/out.Z", std::string(5000, 'o'));
  ASSERT_EQ(Call("@/in", "@/out.Z", "COMPRESS").status, 0);
  EXPECT_EQ(Read("@/out.Z"), std::string("\x1f\x9d\x90", 3));

  Write("@/plain", std::string(5000, 'p'));
  ASSERT_EQ(Call("@/out.Z", "@/plain", "DECOMPRESS").status, 0);
  // A missing file would read as empty too; the status asserted just before tells the two apart.
  EXPECT_EQ(Read("@/plain"), "");
}

TEST_F(CompapiTest, IncompressibleInputStaysLarger) {
  // Codes take at least 9 bits, and in random data most of them stand for very few bytes, so the
  // result outgrows the input. The call must still succeed and keep it.
  const std::string data = RandomBytes(30000, 12);
  Write("@/in", data);
  ASSERT_EQ(Call("@/in", "@/in.Z", "COMPRESS").status, 0);
  EXPECT_GT(Read("@/in.Z").size(), data.size());
  ASSERT_EQ(Call("@/in.Z", "@/back", "DECOMPRESS").status, 0);
  EXPECT_TRUE(Read("@/back") == data);
}

TEST_F(CompapiTest, FailuresDeleteTheOutput) {
  struct Case {
    const char* label;
    // In the first stream, 257 is the next free code after 'a', so 300 is out of reach. In the
    // second, 300 comes first, where just a byte value from 0 to 255 can stand. Both have a valid
    // header, so the console line appears before the failure.
    std::string z;
    int status;
    const char* errors;
  } cases[] = {
      {"code above the next free code", PackCodes(0x90, {{'a', 9}, {300, 9}}), 7,
       "gwcomp: file token bad in '@/in.Z'.\n"},
      {"first code not a byte", PackCodes(0x90, {{300, 9}, {97, 9}, {98, 9}}), 7,
       "gwcomp: file token bad in '@/in.Z'.\n"},
  };
  for (const Case& c : cases) {
    Write("@/in.Z", c.z);
    // Opening the output empties this file before the bad code is met; the failed call must then
    // remove the name as well, not leave an empty or partial file.
    Write("@/out", "old contents");
    Outcome r = Call("@/in.Z", "@/out", "DECOMPRESS");
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.console, At("Decompressing @/in.Z --> @/out\n")) << c.label;
    EXPECT_EQ(r.errors, At(c.errors)) << c.label;
    EXPECT_FALSE(Exists("@/out")) << c.label;
  }
}

TEST_F(CompapiTest, OutOfMemoryDeletesEvenAnUnopenedOutput) {
  Write("@/in.Z", EncodeBytes("some text"));
  Write("@/out", "old contents");
  // Tables outlive a call, so ones left by an earlier test could satisfy Prepare without any
  // allocation and the limit would not be felt.
  ProcessTables().Release();
  SetAllocationLimits(1000, SIZE_MAX);
  // Prepare fails before the output is opened, yet "old contents" is deleted all the same: the
  // deletion goes by the status, not by whether the file was opened.
  Outcome r = Call("@/in.Z", "@/out", "DECOMPRESS");
  Outcome c = Call("@/out2", "@/in.Z", "COMPRESS");
  // The limits outlast the calls, so they are lifted before anything is checked or any later test
  // runs.
  SetAllocationLimits(SIZE_MAX, SIZE_MAX);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, At("gwcomp: not enough memory to decompress '@/in.Z'.\n"));
  EXPECT_FALSE(Exists("@/out"));
  EXPECT_EQ(c.status, 1);  // the missing input comes first

  Write("@/plain", "abc");
  ProcessTables().Release();
  SetAllocationLimits(1000, SIZE_MAX);
  // Here the input exists, so the call gets as far as the tables. Its output name is the
  // compressed file written at the start, which must be gone afterwards.
  Outcome e = Call("@/plain", "@/in.Z", "COMPRESS");
  SetAllocationLimits(SIZE_MAX, SIZE_MAX);
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.errors, At("gwcomp: not enough memory to compress '@/plain'.\n"));
  EXPECT_FALSE(Exists("@/in.Z"));
}

TEST_F(CompapiTest, TooLongStringDeletesTheOutput) {
  // The second run is made of the strings of the first, whose bytes are
  // found only by walking back along their prefixes.
  Write("@/in.Z", EncodeBytes(std::string(200000, 'q') + "x" + std::string(200000, 'q')));
  ProcessTables().Release();
  // Leaves the tables unlimited and holds the byte stack to 512. Strings in the first run grow by
  // one byte per code, and 1 + 2 + ... + 631 = 199396, so the second run uses strings of over 600
  // bytes. The result is status 3, not the 2 of a failed table.
  SetAllocationLimits(SIZE_MAX, 512);
  Outcome r = Call("@/in.Z", "@/out", "DECOMPRESS");
  SetAllocationLimits(SIZE_MAX, SIZE_MAX);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.errors, At("gwcomp: token too long in '@/in.Z'. Failed on realloc().\n"));
  EXPECT_FALSE(Exists("@/out"));
}

TEST_F(CompapiTest, WriteErrorDeletesTheOutputName) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Write("@/in", WordText(100000, 13));
  // /dev/full can be opened but fails writes for lack of space. Reaching it through a link lets
  // the test see that the link is deleted while the device stays.
  fs::create_symlink("/dev/full", At("@/out"));
  Outcome r = Call("@/in", "@/out", "COMPRESS");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.errors, At("gwcomp: write error on output '@/out'.\n"));
  EXPECT_FALSE(Exists("@/out"));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(CompapiTest, ReadErrorDeletesTheOutput) {
  // A regular file whose first read fails: the memory of this process at
  // address 0, which is never mapped.
  const char* in = "/proc/self/mem";
  if (!fs::is_regular_file(in)) GTEST_SKIP() << "no " << in;
  // COMPRESS reads no header, so the failure comes up in the encoder's run, after the output was
  // opened. The console line checked below shows that the input passed the checks for a plain file
  // with a single name.
  Outcome r = Call(in, "@/out", "COMPRESS");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.console, At("Compressing /proc/self/mem --> @/out\n"));
  EXPECT_EQ(r.errors, "gwcomp: read error on input '/proc/self/mem'.\n");
  EXPECT_FALSE(Exists("@/out"));
}

// The command: statuses other than 0 end the process.
TEST_F(CompapiTest, CommandExitStatuses) {
  Write("@/text", "hello hello hello");
  Write("@/bad.Z", PackCodes(0x90, {{'a', 9}, {300, 9}}));
  // Order matters: the first case makes @/text.Z, the second must leave it intact, and the third
  // expands it into @/back, which is read after the loop.
  struct Case {
    // Words for the shell, where '' passes an empty argument, that is, a missing name.
    const char* args;
    int exit;
    const char* out;      // the console
    const char* errors;
  } cases[] = {
      {"@/text @/text.Z COMPRESS", 0, "Compressing @/text --> @/text.Z\n", ""},
      {"'' @/text.Z DECOMPRESS", 1, "", "@/text.Z -- same file as the output: unchanged\n"},
      {"@/text.Z @/back DECOMPRESS", 0, "Decompressing @/text.Z --> @/back\n", ""},
      {"@/bad.Z @/bad DECOMPRESS", 7, "Decompressing @/bad.Z --> @/bad\n",
       "gwcomp: file token bad in '@/bad.Z'.\n"},
      {"'' @/x COMPRESS", 1, "", "gwcomp() must specify INfile for COMPRESSION\n"},
      {"@/text @/x", 1, "", "usage: gwcomp IN OUT COMPRESS|DECOMPRESS\n"},
      {"--bogus", 1, "", "usage: gwcomp IN OUT COMPRESS|DECOMPRESS\n"},
      {"--version", 0, "gwcomp " KIVRA_VERSION "\n", ""},
      {"--help", 0,
       "usage: gwcomp IN OUT COMPRESS|DECOMPRESS\n"
       "Compresses IN into OUT in the .Z format, or expands IN into OUT.\n"
       "An empty argument (\"\") stands for a missing name: COMPRESS then writes\n"
       "to the compressed-file name of IN (README.TXT -> README.TXZ), and\n"
       "DECOMPRESS reads the compressed-file name of OUT, or OUT itself when it\n"
       "ends in z or Z. An existing OUT is replaced.\n"
       "Exit status: 0 done; 1 refused (a wrong argument, IN missing or not a\n"
       "plain file, not in the .Z format, OUT not opened); 2 to 8 failed, and\n"
       "OUT is deleted: 2 out of memory, 3 string too long, 4 read error,\n"
       "5 write error, 7 bad code, 8 corrupted tables.\n",
       ""},
  };
  const std::string gwcomp = std::string(KIVRA_BIN_DIR) + "/gwcomp";
  for (const Case& c : cases) {
    // The shell splits this line, so the directory's path must hold no spaces or special
    // characters. Each case overwrites the two capture files.
    std::string cmd = gwcomp + " " + At(c.args) + " >" + At("@/stdout") + " 2>" + At("@/stderr");
    int rc = std::system(cmd.c_str());
    // system() returns a wait status, which holds an exit code only if the shell ended normally.
    // Later cases use files of earlier ones, so the test stops here otherwise.
    ASSERT_TRUE(WIFEXITED(rc)) << c.args;
    EXPECT_EQ(WEXITSTATUS(rc), c.exit) << c.args;
    EXPECT_EQ(Read("@/stdout"), At(c.out)) << c.args;
    EXPECT_EQ(Read("@/stderr"), At(c.errors)) << c.args;
  }
  EXPECT_EQ(Read("@/back"), "hello hello hello");
  // The command deletes the output of a failed call before it exits with 7.
  EXPECT_FALSE(Exists("@/bad"));
}

}  // namespace
}  // namespace comp
