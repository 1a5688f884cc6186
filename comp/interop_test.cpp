// Interoperability with the classic tools: ncompress ("compress -d" is its
// decoder) and gzip, which also reads the format. Inputs are made here,
// seeded; the sanitizer build uses smaller ones.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "comp/codec_test_util.h"
#include "comp/compapi.h"

namespace comp {
namespace {

#ifdef KIVRA_SANITIZE_BUILD
constexpr size_t kLarge = 768 << 10;
#else
constexpr size_t kLarge = 6 << 20;
#endif

int Shell(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool HaveTools() { return Shell("command -v compress >/dev/null && command -v gzip >/dev/null") == 0; }

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "compress (ncompress) or gzip missing";
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  // gwcomp on files of the test directory; the console line goes nowhere.
  int Gwcomp(const std::string& in, const std::string& out, const char* direction) {
    std::FILE* null = std::fopen("/dev/null", "w");
    int status = GwcompRun(Path(in).c_str(), Path(out).c_str(), direction, null, stderr);
    std::fclose(null);
    return status;
  }
  // Runs `tool` with the file `in` on standard input into the file `out`.
  // compress answers 2 when its output is not smaller: no failure here.
  bool Compress(const std::string& bits, const std::string& in, const std::string& out) {
    int rc = Tool("compress -c -b " + bits, in, out);
    return rc == 0 || rc == 2;
  }
  int Tool(const std::string& tool, const std::string& in, const std::string& out) {
    return Shell(tool + " <" + Path(in) + " >" + Path(out));
  }

  struct Input {
    const char* label;
    std::string data;
  };
  static std::vector<Input> Inputs() {
    return {
        {"empty", ""},
        {"one byte", "z"},
        {"two bytes", "zz"},
        {"text", WordText(kLarge, 21)},
        {"binary records", RecordBinary(kLarge, 22)},
        {"random", RandomBytes(kLarge, 23)},
        {"run of one byte", std::string(kLarge, '\x5a')},
    };
  }

  TempDir dir_;
};

TEST_F(InteropTest, ClassicToolsRestoreOurOutput) {
  for (const Input& input : Inputs()) {
    WriteFile(Path("in"), input.data);
    ASSERT_EQ(Gwcomp("in", "in.Z", "COMPRESS"), 0) << input.label;
    ASSERT_EQ(Tool("compress -dc", "in.Z", "by_compress"), 0) << input.label;
    EXPECT_TRUE(ReadFile(Path("by_compress")) == input.data) << input.label;
    ASSERT_EQ(Tool("gzip -dc", "in.Z", "by_gzip"), 0) << input.label;
    EXPECT_TRUE(ReadFile(Path("by_gzip")) == input.data) << input.label;
  }
}

TEST_F(InteropTest, WeRestoreClassicFiles) {
  for (const Input& input : Inputs()) {
    WriteFile(Path("in"), input.data);
    for (const char* bits : {"16", "12"}) {
      ASSERT_TRUE(Compress(bits, "in", "in.Z")) << input.label;
      ASSERT_EQ(Gwcomp("in.Z", "back", "DECOMPRESS"), 0) << input.label << " " << bits;
      EXPECT_TRUE(ReadFile(Path("back")) == input.data) << input.label << " " << bits;
    }
  }
}

TEST_F(InteropTest, ShortInputsMatchClassicByteForByte) {
  // Too short to fill the table, so neither tool resets and both streams
  // must be the same bytes.
  const Input inputs[] = {
      {"empty", ""},
      {"one byte", "z"},
      {"60 KB random", RandomBytes(60000, 24)},
      {"100 KB text", WordText(100000, 25)},
      {"1 MB run", std::string(1 << 20, 'a')},
  };
  for (const Input& input : inputs) {
    WriteFile(Path("in"), input.data);
    ASSERT_EQ(Gwcomp("in", "ours.Z", "COMPRESS"), 0) << input.label;
    ASSERT_TRUE(Compress("16", "in", "theirs.Z")) << input.label;
    EXPECT_TRUE(ReadFile(Path("ours.Z")) == ReadFile(Path("theirs.Z"))) << input.label;
  }
}

}  // namespace
}  // namespace comp
