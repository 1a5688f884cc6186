// End to end: kivra page puts a test page into the mail file of the
// service of a pager domain, as mail from the gateway's administrator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tools/testing/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;

// Runs the built kivra program against a fresh installation in a temporary directory and compares
// exit status, output and mail file contents. SetUp makes the installation, an administrator, the
// domain sky.pager with its mail file sky.box, and a gateway document whose id is kept in
// gateway_. AddService creates a service below that document, so it needs SetUp to have finished,
// and each test calls it before kivra page. No server is started here, so a page stays Pending in
// the mail file.
class PageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kivra-page-XXXXXX").string();
    // mkdtemp writes the unique name over the six X's in place, so templ must be writable and is
    // copied to tmp_ only after the call.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    tmp_ = templ;
    // Names the file that setup is about to write; it must be set before the first Kivra call,
    // which passes it on.
    ini_ = tmp_ + "/srv/kivra.ini";
    ASSERT_EQ(Kivra({"setup", tmp_ + "/srv"}).status, 0);
    ASSERT_EQ(
        Kivra({"design", "refresh", "names", std::string(KIVRA_KIT_DIR) + "/PageForm.KVT"}).status,
        0);
    ASSERT_EQ(Kivra({"doc", "create", "names", "--form", "Person", "FullName=Pat Admin",
                     "MailFile=admin"})
                  .status,
              0);
    ASSERT_EQ(Kivra({"doc", "create", "names", "--form", "Domain", "DomainName=sky.pager",
                     "MailFile=sky.box"})
                  .status,
              0);
    // PagerAdmin is the sender kivra page falls back on when --from is absent.
    gateway_ = Created({"doc", "create", "names", "--form", "Pager Gateway Settings",
                        "PagerServer=Hub", "PagerAdmin=Pat Admin"});
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload does not throw for a failed removal. If mkdtemp failed, tmp_ is
    // still empty and nothing is removed.
    fs::remove_all(tmp_, ignored);
  }
  ProgramResult Kivra(const std::vector<std::string>& args) {
    return testing_support::RunProgram(KIVRA_BIN_DIR, "kivra", args, ini_, tmp_);
  }
  std::string Created(const std::vector<std::string>& args) {
    ProgramResult r = Kivra(args);
    // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    // Keeps the first line of output, the id of the new document; without a line end, find gives
    // npos and the whole output is kept.
    return r.out.substr(0, r.out.find('\n'));
  }
  void AddService(const std::string& contents) {
    Created({"doc", "create", "names", "--form", "Pager Svc Settings", "--parent", gateway_,
             "PagerDomain=sky.pager", "PagerMailFile=sky.box", "PagerPhone=5551234",
             "PagerContentVal#=" + contents});
  }

  std::string tmp_, ini_, gateway_;
};

TEST_F(PageCommandTest, TestPageLandsInTheServicesMailFileFromTheAdministrator) {
  AddService("7");
  // The domain is stored as sky.pager, so this also checks that the lookup ignores case while the
  // messages repeat the domain as typed.
  ProgramResult r = Kivra({"page", "--service", "SKY.PAGER", "5550001", "Testing 1 2 3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Submitted a test page to 5550001@SKY.PAGER from Pat Admin\n"
            "Delivered \"Testing 1 2 3\" from Pat Admin to 5550001@SKY.PAGER in sky.box\n"
            "The gateway's next pass pages 5550001@SKY.PAGER from sky.box\n");
  ProgramResult listed = Kivra({"mail", "list", "sky.box"});
  EXPECT_EQ(listed.out,
            "Message 3 from Pat Admin: Testing 1 2 3\n"
            "  5550001@SKY.PAGER: Pending\n");
  // Another sender, and a PIN with an access code.
  r = Kivra({"page", "--service", "sky.pager", "--from", "Ann Lee", "5550002:77", "Hi"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The searched text spans the line end, so the recipient must stand directly below its own
  // message, with the access code still after the colon.
  EXPECT_NE(Kivra({"mail", "list", "sky.box"}).out.find("from Ann Lee: Hi\n  5550002:77@sky.pager"),
            std::string::npos);
}

TEST_F(PageCommandTest, ServiceThatPagesTheBodyAloneGetsTheTextInTheBody) {
  AddService("4");
  ASSERT_EQ(Kivra({"page", "--service", "sky.pager", "5550001", "Body text"}).status, 0);
  ProgramResult listed = Kivra({"mail", "list", "sky.box", "--json"});
  // The plain list shows the subject but not the body, hence --json. With content value 4 the text
  // must be in both.
  EXPECT_NE(listed.out.find("\"subject\":\"Body text\""), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"body\":\"Body text\""), std::string::npos) << listed.out;
}

TEST_F(PageCommandTest, BadRequestsSayWhatIsWrongAndSendNothing) {
  AddService("7");
  // A second gateway document with no service below it and no PagerAdmin; the services listed in
  // the first error must still be sky.pager alone.
  ASSERT_EQ(
      Kivra({"doc", "create", "names", "--form", "Pager Gateway Settings", "PagerServer=Relay"})
          .status,
      0);
  // In order: a misspelt domain, a PIN with a space, a PIN with a comma and an at sign, an empty
  // text, a missing text, and a missing --service. The last two give the usage line, as the
  // command line itself is incomplete.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {{"page", "--service", "sky.pagr", "1", "x"},
       "kivra: no paging service for the domain \"sky.pagr\" in the address book "
       "(services: sky.pager)\n"},
      {{"page", "--service", "sky.pager", "1 2", "x"}, "kivra: bad PIN \"1 2\"\n"},
      {{"page", "--service", "sky.pager", "1,2@x", "x"}, "kivra: bad PIN \"1,2@x\"\n"},
      {{"page", "--service", "sky.pager", "1", ""},
       "kivra: the page text must be one line, not empty\n"},
      {{"page", "--service", "sky.pager", "1"},
       "kivra: usage: kivra page --service DOMAIN [--from NAME] PIN TEXT\n"},
      {{"page", "1", "x"}, "kivra: usage: kivra page --service DOMAIN [--from NAME] PIN TEXT\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = Kivra(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Kivra({"mail", "list", "mail.box"}).out, "");
  // Naming sky.box in the domain and service documents does not create it, so its absence shows
  // that no page got as far as delivery.
  EXPECT_EQ(Kivra({"mail", "list", "sky.box"}).status, 1);  // never made
}

TEST_F(PageCommandTest, WithoutAnAdministratorTheSenderMustBeGiven) {
  // Takes away the default sender, so that the request below, which has no --from, must be
  // refused.
  Created({"doc", "set", "names", gateway_, "PagerAdmin="});
  AddService("7");
  ProgramResult r = Kivra({"page", "--service", "sky.pager", "1", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kivra: the gateway document of sky.pager names no PagerAdmin: give --from NAME\n");
}

}  // namespace
