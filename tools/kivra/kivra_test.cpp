// End-to-end tests of the built kivra program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "os/test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the built kivra program as a child process and checks its exit status, its output and what
// it leaves on disk. The fixture gives each test a temporary directory of its own, and Kivra()
// points the child at the installation there through KIVRA_INI. Most tests call MakeServer()
// first, because setup creates the ini file and the names database that later commands use. Much
// of the output is compared word for word, so changing a message means changing its test.
struct Result {
  // The exit code, or -1 if the program did not exit by itself, for instance when a signal ended
  // it.
  int status;
  std::string out, err;
};

class KivraTest : public ::testing::Test {
 protected:
  // Only the paths are set here. The server directory is not made, as that is the work of setup,
  // which refuses a directory with something in it.
  void SetUp() override {
    server_ = tmp_ + "/srv";
    ini_ = server_ + "/kivra.ini";
  }

  // Runs kivra with KIVRA_INI naming this test's installation.
  Result Kivra(std::vector<std::string> args) {
    // Both files are truncated by each run, so they hold the last run only; the Result keeps
    // copies.
    std::string out = tmp_ + "/out", err = tmp_ + "/err";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      // Set after the fork, so the environment of the test process stays as it was.
      setenv("KIVRA_INI", ini_.c_str(), 1);
      std::string program = std::string(KIVRA_BIN_DIR) + "/kivra";
      std::vector<char*> argv{program.data()};
      for (std::string& a : args) argv.push_back(a.data());
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
      // the test process, which would otherwise run or be flushed twice.
      _exit(127);
    }
    int status = 0;
    // The output files are complete only once the child has ended, so the wait comes before
    // reading them.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, os::ReadFile(out), os::ReadFile(err)};
  }

  // ASSERT_EQ needs a function that returns void. When it fails it leaves this helper, not the
  // test that called it.
  void MakeServer() {
    Result r = Kivra({"setup", server_});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Runs a command that prints the id of a new document and returns it without the newline, ready
  // to be used as an argument or in expected output.
  std::string Created(std::vector<std::string> args) {
    Result r = Kivra(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }

  // Must stay above tmp_, since members are initialised in the order of their declaration and tmp_
  // takes its path from here.
  os::TempDir temp_{"kivra-cli"};
  std::string tmp_ = temp_.path(), server_, ini_;
};

TEST_F(KivraTest, SetupMakesAWorkingInstallation) {
  MakeServer();
  // With no options, setup writes its default server name and build number, both fixed here by
  // comparing the whole file.
  EXPECT_EQ(os::ReadFile(ini_), "[Kivra]\nDirectory=" + server_ +
                                      "/data\nServerName=CN=Hub/O=Org\nServertasks=Router\n"
                                      "KivraBuild=166\nSendmail=\n");
  for (const char* name : {"names.kvd", "Names.KVT", "mailbox.kvt", "mail.box", "kivra.log"})
    EXPECT_TRUE(fs::exists(server_ + "/data/" + name)) << name;
  // The installation holds links to the built programs, not copies.
  EXPECT_EQ(fs::read_symlink(server_ + "/kivra.exe"), fs::path(KIVRA_BIN_DIR) / "kivra");
  EXPECT_EQ(fs::read_symlink(server_ + "/kserver.exe"), fs::path(KIVRA_BIN_DIR) / "kserver");
  EXPECT_EQ(fs::read_symlink(server_ + "/snpp"), fs::path(KIVRA_BIN_DIR) / "snpp");
  Result r = Kivra({"design", "list", "names"});
  EXPECT_NE(r.out.find("form  Person\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("form  Domain\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("view  ($Users)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("view  ($Domains)\n"), std::string::npos) << r.out;
  // A second setup into the same directory is refused.
  r = Kivra({"setup", server_, "--server", "CN=Other/O=Org"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivra: " + server_ + " exists and is not an empty directory\n");
}

TEST_F(KivraTest, SetupMakesTheServersFilesPrivateWhateverTheUmask) {
  const std::string parent = tmp_ + "/new";
  // Neither this directory nor the one below it exists yet, so setup has to make both, and the
  // mode of both is checked.
  server_ = parent + "/srv";
  ini_ = server_ + "/kivra.ini";
  // A umask of 0 removes no permission bits, so the modes found are the ones setup asks for. The
  // child inherits it through fork. It is put back before the first assertion, so that a failure
  // cannot carry it into later tests.
  mode_t old = umask(0);
  Result r = Kivra({"setup", server_});
  umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  auto mode = [](const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link. 0xFFFF equals none of the
    // expected modes, so a missing path fails the comparison.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
  };
  for (const std::string& dir : {parent, server_, server_ + "/data"}) {
    EXPECT_EQ(mode(dir), 0750u) << dir;
  }
  EXPECT_EQ(mode(ini_), 0640u);
  for (const char* name : {"names.kvd", "Names.KVT", "mailbox.kvt", "mail.box", "kivra.log"})
    EXPECT_EQ(mode(server_ + "/data/" + name), 0640u) << name;
}

TEST_F(KivraTest, SetupTakesServerAndBuild) {
  Result r = Kivra({"setup", server_, "--server", "CN=Relay/O=Acme", "--build", "93"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The file spells it "ServerName", so this also shows that names are found in any case.
  EXPECT_EQ(Kivra({"ini", "get", "servername"}).out, "CN=Relay/O=Acme\n");
  EXPECT_EQ(Kivra({"ini", "get", "KivraBuild"}).out, "93\n");
  // Mail leaves for the outside only through a command named at setup.
  EXPECT_EQ(Kivra({"ini", "get", "Sendmail"}).out, "\n");
  // This installation lies beside the first, and ini_ still names the first, so its ini file is
  // read directly and not through "ini get".
  r = Kivra({"setup", tmp_ + "/mta", "--sendmail", "/usr/sbin/sendmail -t -i"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(os::ReadFile(tmp_ + "/mta/kivra.ini").find("\nSendmail=/usr/sbin/sendmail -t -i\n"),
            std::string::npos);
  r = Kivra({"setup", tmp_ + "/other", "--build", "seven"});
  EXPECT_EQ(r.err, "kivra: bad build number \"seven\"\n");
  // The build number has to be checked before anything is created on disk.
  EXPECT_FALSE(fs::exists(tmp_ + "/other"));
}

TEST_F(KivraTest, IniSetKeepsTheOtherLines) {
  MakeServer();
  // The variable is found in another case, and its line keeps both its place and its own spelling,
  // "Servertasks"; only the value changes.
  ASSERT_EQ(Kivra({"ini", "set", "SERVERTASKS", "ROUTER,VORPEX"}).status, 0);
  EXPECT_EQ(os::ReadFile(ini_), "[Kivra]\nDirectory=" + server_ +
                                      "/data\nServerName=CN=Hub/O=Org\nServertasks=ROUTER,VORPEX\n"
                                      "KivraBuild=166\nSendmail=\n");
  Result r = Kivra({"ini", "get", "Missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivra: ini variable \"Missing\" is not set in " + ini_ + "\n");
}

TEST_F(KivraTest, DocumentsAndTheirViews) {
  MakeServer();
  std::string gateway = Created({"doc", "create", "names", "Type=PagerV1M", "PagerServer=Hub"});
  // "#=" makes a number and "+=" a list split at semicolons, so PagerBaud becomes 1200 and Words
  // becomes "Yes" and "No". The suffix is not part of the stored name.
  std::string service = Created({"doc", "create", "NAMES", "--parent", gateway, "Type=PagerV1S",
                                 "PagerDomain=pagenet", "PagerBaud#=1200", "Words+=Yes;No"});
  Result r = Kivra({"doc", "show", "names", service, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"id\":" + service + ",\"parent\":" + gateway +
                       ",\"class\":\"document\",\"items\":{\"Type\":\"PagerV1S\","
                       "\"PagerDomain\":\"pagenet\",\"PagerBaud\":1200,\"Words\":[\"Yes\",\"No\"]}}\n");
  // An item that exists is replaced where it stands, and a new one goes to the end: PagerDomain
  // stays second and Note comes last.
  ASSERT_EQ(Kivra({"doc", "set", "names", service, "PagerDomain=PageNet", "Note=two words"}).status, 0);
  r = Kivra({"doc", "show", "names", service});
  EXPECT_EQ(r.out, "id: " + service + "\nparent: " + gateway +
                       "\nclass: document\nType = PagerV1S\nPagerDomain = PageNet\nPagerBaud = 1200\n"
                       "Words = Yes;No\nNote = two words\n");

  // A person through its form: the form's defaults, then the items given.
  std::string person = Created({"doc", "create", "names", "--form", "person", "ShortName=jdoe",
                                "FullName+=Jane Doe;jdoe"});
  r = Kivra({"doc", "list", "names", "--form", "Person", "--json"});
  EXPECT_EQ(r.out, "{\"id\":" + person +
                       ",\"parent\":0,\"class\":\"document\",\"items\":{\"Type\":\"Person\","
                       "\"Form\":\"Person\",\"ShortName\":\"jdoe\",\"FullName\":[\"Jane Doe\",\"jdoe\"]}}\n");
  r = Kivra({"view", "names", "($Users)"});
  EXPECT_EQ(r.out, person + "  Jane Doe\n");

  // A hierarchical view prints responses indented below their main document.
  os::WriteFile(tmp_ + "/gw.design",
                "view Pager Gateway\n select Type = PagerV1M; PagerV1S\n"
                " sort PagerServer, PagerDomain\n hierarchical\n");
  // The view reaches the database in two steps: the text is built into a template, and the refresh
  // then copies the template's design into names.
  ASSERT_EQ(Kivra({"design", "build", tmp_ + "/PageForm.KVT", tmp_ + "/gw.design"}).status, 0);
  ASSERT_EQ(Kivra({"design", "refresh", "names", tmp_ + "/PageForm.KVT"}).status, 0);
  r = Kivra({"view", "names", "Pager Gateway"});
  // Columns are set apart by two spaces, also when empty. The gateway has no PagerDomain, so its
  // row ends in two spaces; the response has no PagerServer, so four spaces stand between its id
  // and "PageNet", after two of indent.
  EXPECT_EQ(r.out, gateway + "  Hub  \n  " + service + "    PageNet\n");

  // With its main document gone, the response is no longer shown either, and the view is empty.
  ASSERT_EQ(Kivra({"doc", "delete", "names", gateway}).status, 0);
  EXPECT_EQ(Kivra({"view", "names", "Pager Gateway"}).out, "");
}

TEST_F(KivraTest, ImportMakesManyDocumentsAtOnce) {
  MakeServer();
  // The first line ends in "\r\n" and a blank line follows it, so three lines must give two
  // documents with no stray '\r' making the JSON invalid.
  os::WriteFile(tmp_ + "/people.jsonl",
                  "{\"Form\":\"person\",\"ShortName\":\"jdoe\",\"FullName\":[\"Jane Doe\",\"jdoe\"],"
                  "\"PagerPIN\":\"5551000\",\"PagerMessageLength\":80}\r\n"
                  "\n"
                  "{\"Type\":\"Domain\",\"DomainName\":\"page.org\",\"Weight\":1.5}\n");
  Result r = Kivra({"doc", "import", "names", tmp_ + "/people.jsonl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 2 document(s) into names\n");
  r = Kivra({"doc", "list", "names", "--json"});
  // Past the server document that setup makes: the form's defaults, its
  // name as the form has it, then the items in the order of the line.
  EXPECT_NE(r.out.find("\"items\":{\"Type\":\"Person\",\"Form\":\"Person\",\"ShortName\":\"jdoe\","
                       "\"FullName\":[\"Jane Doe\",\"jdoe\"],\"PagerPIN\":\"5551000\","
                       "\"PagerMessageLength\":80}}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"items\":{\"Type\":\"Domain\",\"DomainName\":\"page.org\",\"Weight\":1.5}}\n"),
            std::string::npos)
      << r.out;

  // --form names the form of every line, over a line's own "Form".
  os::WriteFile(tmp_ + "/domains.jsonl", "{\"DomainName\":\"a.org\",\"Form\":\"Person\"}\n");
  // The line asks for Person and the option for domain. The result has the defaults and name of
  // Domain, with "Form" ahead of DomainName although the line has them the other way round.
  ASSERT_EQ(Kivra({"doc", "import", "names", tmp_ + "/domains.jsonl", "--form", "domain"}).status, 0);
  EXPECT_NE(Kivra({"doc", "list", "names", "--form", "Domain", "--json"})
                .out.find("\"items\":{\"Type\":\"Domain\",\"Form\":\"Domain\",\"DomainName\":\"a.org\"}}"),
            std::string::npos);
}

TEST_F(KivraTest, ImportStoresNothingOfAFileWithABadLine) {
  MakeServer();
  std::string before = Kivra({"doc", "list", "names", "--json"}).out;
  const std::string good = "{\"PagerPIN\":\"1\"}\n";
  // Each bad line becomes the third of its file. The two good lines before it are already in the
  // batch by then, so a refusal has to undo them.
  struct Case {
    // Characters count from 1. In {"A": the text ends after 5, so the error is at 6; in the case
    // with the byte \xff, that byte is the seventh character.
    std::string bad, error;
  } cases[] = {
      {"{\"A\":\n", "not valid JSON (at character 6)"},
      {"[\"A\"]\n", "not a JSON object"},
      {"{\"A\":null}\n", "item \"A\" is not a number, a text or a list of texts"},
      {"{\"A\":true}\n", "item \"A\" is not a number, a text or a list of texts"},
      {"{\"A\":[\"x\",2]}\n", "item \"A\" is not a number, a text or a list of texts"},
      {"{\"A\":[]}\n", "item \"A\" is not a number, a text or a list of texts"},
      {"{\"A\":{\"B\":1}}\n", "item \"A\" is not a number, a text or a list of texts"},
      {"{\"Pin\":\"1\",\"PIN\":\"2\"}\n", "item \"PIN\" given twice"},
      {"{\"\":\"x\"}\n", "bad item name \"\""},
      {"{\"A\":\"\xff\"}\n", "not valid JSON (at character 7)"},
      {"{\"Form\":\"Nope\"}\n", "no form \"Nope\" in names"},
      {"{\"Form\":3}\n", "\"Form\" is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    os::WriteFile(tmp_ + "/in.jsonl", good + good + c.bad + good);
    Result r = Kivra({"doc", "import", "names", tmp_ + "/in.jsonl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivra: " + tmp_ + "/in.jsonl:3: " + c.error + "\n");
    // Not even the count of imported documents may be printed after a refusal.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Kivra({"doc", "import", "names", tmp_ + "/missing.jsonl"}).err,
            "kivra: cannot read \"" + tmp_ + "/missing.jsonl\"\n");
  // The file is left over from the last case and has a bad line of its own, but the form is looked
  // up first, so the error names the form and no line.
  EXPECT_EQ(Kivra({"doc", "import", "names", tmp_ + "/in.jsonl", "--form", "Nope"}).err,
            "kivra: no form \"Nope\" in names\n");
  // One comparison after all the cases is enough: a document left behind by any of them would show
  // up here.
  EXPECT_EQ(Kivra({"doc", "list", "names", "--json"}).out, before);
}

TEST_F(KivraTest, DesignRefreshReplacesAndKeeps) {
  MakeServer();
  // This People view sorts by ShortName, unlike the one in the names template, so the output of
  // the view tells which of the two is in place.
  os::WriteFile(tmp_ + "/local.design", "form Local\n text A = 1\nview People\n sort ShortName\n");
  ASSERT_EQ(Kivra({"design", "build", tmp_ + "/local.kvt", tmp_ + "/local.design"}).status, 0);
  ASSERT_EQ(Kivra({"design", "refresh", "names", tmp_ + "/local.kvt"}).status, 0);
  std::string list = Kivra({"design", "list", "names"}).out;
  EXPECT_NE(list.find("form  Local\n"), std::string::npos);
  // The nightly refresh takes names.kvd back to its own template: People
  // is replaced, Local (not in the template) stays.
  ASSERT_EQ(Kivra({"design", "refresh", "names"}).status, 0);
  std::string person = Created({"doc", "create", "names", "--form", "Person", "LastName=Doe",
                                "FirstName=Jane", "ShortName=zz"});
  // Last and first name are shown, not "zz", so the template's own People view is back.
  EXPECT_EQ(Kivra({"view", "names", "People"}).out, person + "  Doe  Jane\n");
  list = Kivra({"design", "list", "names"}).out;
  EXPECT_NE(list.find("form  Local\n"), std::string::npos);
}

TEST_F(KivraTest, BadInputIsRefusedWithOneLineAndChangesNothing) {
  MakeServer();
  std::string doc = Created({"doc", "create", "names", "A=1"});
  std::string before = Kivra({"doc", "list", "names", "--json"}).out;
  struct Case {
    std::vector<std::string> args;
    std::string error;
    // An error exits with 1 unless the case says otherwise; the unknown option below expects 2.
    int status = 1;
  } cases[] = {
      {{"doc", "create", "nothere", "A=1"},
       "kivra: cannot open database \"nothere\": File does not exist\n"},
      {{"doc", "create", "names", "A=1", "Broken"},
       "kivra: bad item \"Broken\" (use NAME=TEXT, NAME#=NUMBER or NAME+=A;B)\n"},
      {{"doc", "set", "names", doc, "N#=twelve"}, "kivra: bad number in item \"N#=twelve\"\n"},
      {{"doc", "set", "names", "12x", "A=2"}, "kivra: bad document id \"12x\"\n"},
      {{"doc", "set", "names", "999", "A=2"},
       "kivra: no document 999 in names: Document not found or deleted\n"},
      {{"doc", "create", "names", "--form", "Nope", "A=2"}, "kivra: no form \"Nope\" in names\n"},
      {{"doc", "create", "names", "--parent", "999", "A=2"},
       "kivra: no main document 999 in names\n"},
      {{"doc", "delete", "names", "999"},
       "kivra: cannot delete document 999 in names: Document not found or deleted\n"},
      {{"view", "names", "No Such View"}, "kivra: no view \"No Such View\" in names\n"},
      {{"view", "names", "Person"}, "kivra: \"Person\" in names is not a view\n"},
      {{"doc", "list", "names", "--colour"},
       "kivra: unknown option --colour (kivra doc list --help shows the usage)\n",
       2},
      {{"frobnicate"}, "kivra: unknown command \"frobnicate\"\n"},
  };
  for (const Case& c : cases) {
    // The command "frobnicate" has no second word, hence the size test.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Result r = Kivra(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only the first line is compared, with its newline. If there is no newline, npos + 1 wraps to
    // 0 and the empty result fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.error);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Kivra({"doc", "list", "names", "--json"}).out, before);
  // Not a database at all.
  os::WriteFile(server_ + "/data/junk.kvd", "not a database\n");
  EXPECT_EQ(Kivra({"doc", "list", "junk"}).err,
            "kivra: cannot open database \"junk\": File is not a database or is damaged\n");
}

TEST_F(KivraTest, TasksAndLog) {
  MakeServer();
  // This test also calls the host library in its own process, which needs the variable that
  // Kivra() sets only in its children. It has to be there before HostInit.
  setenv("KIVRA_INI", ini_.c_str(), 1);
  ASSERT_EQ(HostInit(0), 0);
  HostHandle line = 0;
  ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &line), 0);
  ASSERT_EQ(HostSetStatusText(line, "Idle"), 0);
  for (int i = 1; i <= 3; ++i) (void)HostLogText("line " + std::to_string(i));
  // The name is padded to 24 characters and followed by one space, so the 13 of "Pager Gateway"
  // are followed by 12 spaces.
  EXPECT_EQ(Kivra({"show", "tasks"}).out, "Pager Gateway            Idle\n");
  std::string log = Kivra({"log", "--lines", "2"}).out;
  EXPECT_NE(log.find("  line 2\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 1"), std::string::npos) << log;
  ASSERT_EQ(HostDeleteStatusLine(line), 0);
  EXPECT_EQ(Kivra({"show", "tasks"}).out, "");
  HostTerm();
  // Later tests in the same process must not find this installation, which goes away with its
  // directory.
  unsetenv("KIVRA_INI");
}

}  // namespace
