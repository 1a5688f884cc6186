/*
 * Runs the design update step against small databases made on a TestServer, then checks the
 * captured output and the origin label of single elements. The fixture points the shared install
 * record's data directory at the server, where the tests put both databases. Since the step gives
 * 0 even when copying fails, a failure shows in the printed text and in the labels "gateway" and
 * "book", which tell a replaced element from one left alone.
 */
#include "installer/steps/design_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/files/install_state.h"
#include "installer/steps/steps_test_support.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::DesignOrigin;
using testing::MakeDesignDatabase;
using testing::TestServer;

// Reads the slots up to the first empty one, so a block with ten names in its 15 slots gives ten
// strings.
std::vector<std::string> GatewayNames() {
  std::vector<std::string> names;
  const DesignUpdateBlock& block = GatewayDesignBlock();
  for (int i = 0; i < kDesignNameSlots && block.names[i][0] != '\0'; ++i) {
    names.emplace_back(block.names[i]);
  }
  return names;
}

int32_t RunStep() {
  return StepUpdateDesign(sizeof(DesignUpdateBlock), &GatewayDesignBlock(), 0, nullptr);
}

class DesignUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(TheHostInstallInfo().dataDir, kPathBufferSize, "%s", server_.data().c_str());
  }
  std::string Data(const std::string& name) { return server_.data() + "/" + name; }
  TestServer server_;
};

TEST_F(DesignUpdateTest, CopiesTheTenElementsReplacingOnesOfTheSameName) {
  ASSERT_EQ(GatewayNames().size(), 10u);
  MakeDesignDatabase(Data("PageForm.KVT"), GatewayNames(), "gateway");
  MakeDesignDatabase(Data("Names.KVT"), {"Person", "pager gateway"}, "book");
  CaptureStdout();
  EXPECT_EQ(RunStep(), 0);
  EXPECT_EQ(GetCapturedStdout(), "Names.KVT\n");
  for (const std::string& name : GatewayNames()) {
    EXPECT_EQ(DesignOrigin(Data("Names.KVT"), name), "gateway") << name;
  }
  // "Person" is not among the gateway's names, so the copy must leave it to the book.
  EXPECT_EQ(DesignOrigin(Data("Names.KVT"), "Person"), "book");
}

TEST_F(DesignUpdateTest, StopsAtANameTheTemplateLacks) {
  std::vector<std::string> names = GatewayNames();
  // Without the fourth name the copy stops there: "($PagerPerson)" has been replaced by then and
  // stays replaced, while the book's "Pager Svc Settings (PageNet)" keeps its origin.
  names.erase(names.begin() + 3);  // "Pager Svc Settings"
  MakeDesignDatabase(Data("PageForm.KVT"), names, "gateway");
  MakeDesignDatabase(Data("Names.KVT"), {"Pager Svc Settings (PageNet)"}, "book");
  CaptureStdout();
  EXPECT_EQ(RunStep(), 0);
  EXPECT_EQ(GetCapturedStdout(),
            "Names.KVT\nIMPORTANT:  The program was unable to update the Kivra Database "
            "Design.\nNames.KVT: Entry not found in index [1028]\n");
  EXPECT_EQ(DesignOrigin(Data("Names.KVT"), "($PagerPerson)"), "gateway");
  EXPECT_EQ(DesignOrigin(Data("Names.KVT"), "Pager Svc Settings (PageNet)"), "book");
}

TEST_F(DesignUpdateTest, AMissingAddressBookTemplateChangesNothing) {
  MakeDesignDatabase(Data("PageForm.KVT"), GatewayNames(), "gateway");
  CaptureStdout();
  EXPECT_EQ(RunStep(), 0);
  std::string out = GetCapturedStdout();
  // Finding the text at position 0 makes this a prefix test, which leaves the wording of the
  // host's reason open.
  EXPECT_EQ(out.rfind("Names.KVT\nIMPORTANT:  The program was unable to update the Kivra "
                      "Database Design.\nNames.KVT: ",
                      0),
            0u)
      << out;
  EXPECT_FALSE(fs::exists(Data("Names.KVT")));

  // A size of 3 is just under the lowest accepted size, 4.
  EXPECT_EQ(StepUpdateDesign(3, &GatewayDesignBlock(), 0, nullptr), 299);
  EXPECT_EQ(StepUpdateDesign(sizeof(DesignUpdateBlock), nullptr, 0, nullptr), 299);
  EXPECT_EQ(CopyDesignElements(nullptr, "x", 8, GatewayDesignBlock().names), 577);
  EXPECT_EQ(CopyDesignElements("x", "y", 0, GatewayDesignBlock().names), 577);
}

}  // namespace
}  // namespace installer
