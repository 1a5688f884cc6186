/*
 * Builds a temporary server tree, points the process at it and starts the host; the destructor
 * takes this down again. PATH, the working directory and the host belong to the whole process, so
 * two live TestServer objects would disturb each other. The free functions write and read design
 * notes through the store directly.
 */
#include "installer/steps/steps_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/host.h"
#include "host/internal/store.h"
#include "installer/files/install_state.h"

namespace installer::testing {

namespace fs = std::filesystem;

TestServer::TestServer(bool server, int build) {
  char pattern[] = "/tmp/install_steps_XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  root_ = pattern;
  // Creating data() also creates its parent bin(), which the program files and kivra.ini need.
  fs::create_directories(data());
  fs::create_directories(work());
  for (std::string program : {"kivra.exe", "kserver.exe"}) {
    if (program == "kserver.exe" && !server) continue;
    // The temporary stream closes at the end of this statement, so the file exists when its
    // permissions are set.
    std::ofstream(bin() + "/" + program) << "#!/bin/sh\n";
    fs::permissions(bin() + "/" + program, fs::perms::owner_all);
  }
  WriteIni({"Directory=" + data(), "ServerName=CN=Hub/O=Org", "Servertasks=Router,Replica",
            "KivraBuild=" + std::to_string(build)});
  const char* path = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer from getenv.
  old_path_ = path != nullptr ? path : "";
  ::setenv("PATH", (bin() + ":/usr/bin:/bin").c_str(), 1);
  ::unsetenv("KIVRA_INI");
  old_cwd_ = fs::current_path();
  fs::current_path(work());
  ResetInstallState();
  EXPECT_EQ(HostInit(0), 0);
}

TestServer::~TestServer() {
  HostTerm();
  ResetInstallState();
  // Leaves work() before the tree that contains it is removed.
  fs::current_path(old_cwd_);
  ::setenv("PATH", old_path_.c_str(), 1);
  fs::remove_all(root_);
}

void TestServer::WriteIni(const std::vector<std::string>& lines) const {
  // Opening truncates the file, so lines from an earlier call are lost and the caller passes every
  // line it still needs.
  std::ofstream ini(bin() + "/kivra.ini");
  ini << "[Kivra]\n";
  for (const std::string& line : lines) ini << line << "\n";
}

std::string TestServer::ReadIni() const {
  std::ifstream in(bin() + "/kivra.ini");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeDesignDatabase(const std::string& path, const std::vector<std::string>& names,
                        const std::string& origin) {
  // A failed ASSERT returns from this function only; the caller goes on with its own test.
  ASSERT_EQ(host::Store::Create(path, kHostDatabaseClass), 0);
  std::unique_ptr<host::Store> store;
  ASSERT_EQ(host::Store::Open(path, &store), 0);
  for (const std::string& name : names) {
    host::Note note;
    note.note_class = name.starts_with("(") || name == "Pager Gateway" ? kNoteClassView
                                                                        : kNoteClassForm;
    note.Set(host::Item::Text("$Title", name));
    note.Set(host::Item::Text("Origin", origin));
    ASSERT_EQ(store->Write(&note), 0);
  }
}

// Also gives an empty string when the database does not open, the note cannot be read or it has no
// such item.
std::string DesignOrigin(const std::string& path, const std::string& name) {
  std::unique_ptr<host::Store> store;
  if (host::Store::Open(path, &store) != 0) return "";
  DocumentId id = 0;
  if (store->FindDesign(name, &id) != 0) return "";
  host::Note note;
  if (store->Read(id, &note) != 0) return "";
  const host::Item* item = note.Find("Origin");
  return item == nullptr ? "" : item->AsText();
}

}  // namespace installer::testing
