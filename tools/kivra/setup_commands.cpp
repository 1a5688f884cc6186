// kivra setup DIR [--server NAME] [--build N] [--sendmail COMMAND]: a new
// server installation.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/design_source.h"
#include "host/internal/databases.h"
#include "os/durable_file.h"
#include "os/own_files.h"
#include "os/path.h"
#include "tools/kivra/commands.h"

namespace kivra {
namespace {

// Creates a database at an absolute path, writes a design source into it,
// and (when templ is given) records the template it inherits from.
bool MakeDatabase(const std::string& path, const char* design, const std::string& title,
                  std::string_view templ, std::string* error) {
  HostStatus s = HostCreateDatabase(path, kHostDatabaseClass, 0);
  HostDatabase db;
  if (s == 0) s = HostOpenDatabase(path, db.Receive());
  if (s == 0) {
    host::DesignSource source;
    if (!host::ParseDesignSource(design, "built-in design", &source, error)) return false;
    s = host::WriteDesignSource(db.get(), source);
    if (s == 0) s = HostSetDatabaseHeader(db.get(), title);
    if (s == 0 && !templ.empty()) s = host::SetHeaderTemplate(StoreOf(db), templ);
    (void)db.Close();
  }
  if (s != 0) *error = "cannot create " + path + ": " + StatusText(s);
  return s == 0;
}

std::string SelfDirectory() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  return std::string(os::DirName(self));
}

}  // namespace

int SetupCommand(Args args) {
  std::string error, server = "CN=Hub/O=Org", buildText, sendmail;
  bool hasServer = false, hasBuild = false, hasSendmail = false;
  if (!TakeOption(&args, "--server", &server, &hasServer, &error) ||
      !TakeOption(&args, "--build", &buildText, &hasBuild, &error) ||
      !TakeOption(&args, "--sendmail", &sendmail, &hasSendmail, &error) ||
      !RejectOptions(args, &error))
    return Fail(error);
  if (args.size() != 1)
    return Fail("usage: kivra setup DIR [--server NAME] [--build N] [--sendmail COMMAND]");
  if (server.empty() || server.find_first_of("\r\n") != std::string::npos)
    return Fail("bad server name \"" + server + "\"");
  if (sendmail.find_first_of("\r\n") != std::string::npos)
    return Fail("bad mail command \"" + sendmail + "\"");
  uint16_t build = kHostDefaultBuild;
  if (hasBuild) {
    DocumentId n = 0;
    if (!ParseId(buildText, &n) || n > 0xFFFF)
      return Fail("bad build number \"" + buildText + "\"");
    build = static_cast<uint16_t>(n);
  }

  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::absolute(args[0], ec);
  if (ec) return Fail("bad directory \"" + args[0] + "\"");
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
    return Fail(dir.string() + " exists and is not an empty directory");
  fs::path data = dir / "data";
  // Every directory made here is the server's own (0750 whatever the
  // umask), the missing parents of DIR too.
  std::vector<fs::path> missing{data};
  for (fs::path p = dir; !fs::exists(p, ec) && p.has_relative_path(); p = p.parent_path()) {
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (os::MakeOwnDirectory(it->string()) != 0) return Fail("cannot create " + it->string());
  }

  std::string ini = (dir / "kivra.ini").string();
  std::ostringstream settings;
  settings << "[Kivra]\nDirectory=" << data.string() << "\nServerName=" << server
           << "\nServertasks=Router\nKivraBuild=" << build << "\n"
           // Mail for the outside leaves only once the administrator names
           // the machine's mail command: a new server never mails the world.
           << "Sendmail=" << sendmail << "\n";
  if (!os::ReplaceDurably(ini, settings.str(), os::kOwnFileMode)) {
    return Fail("cannot write " + ini);
  }
  // The rest of the setup works on the new installation.
  setenv("KIVRA_INI", ini.c_str(), 1);

  std::string d = data.string();
  if (!MakeDatabase(os::JoinPath(d, "Names.KVT"), kAddressBookDesign,
                    "Name and Address Book Template", "", &error) ||
      !MakeDatabase(os::JoinPath(d, "names.kvd"), kAddressBookDesign, "Name and Address Book",
                    "Names.KVT", &error) ||
      !MakeDatabase(os::JoinPath(d, "mailbox.kvt"), kMailFileDesign, "Mail File Template", "",
                    &error) ||
      !MakeDatabase(os::JoinPath(d, "mail.box"), kMailFileDesign, "Router Mailbox", "mailbox.kvt",
                    &error))
    return Fail(error);

  // The server's own document in its address book.
  {
    HostDatabase names;
    if (!OpenDatabase(os::JoinPath(d, "names.kvd"), &names, &error)) return Fail(error);
    HostDocument owner;
    HostStatus s = HostCreateDocument(names.get(), owner.Receive());
    const HostHandle doc = owner.get();
    if (s == 0) s = HostSetItemText(doc, "Form", "Server");
    if (s == 0) s = HostSetItemText(doc, "Type", "Server");
    if (s == 0) s = HostSetItemText(doc, "ServerName", server);
    if (s == 0) s = HostUpdateDocument(doc, 0);
    if (s != 0) return Fail("cannot write the server document: " + StatusText(s));
  }
  const std::string log = os::JoinPath(d, "kivra.log");
  uint16_t logError = 0;
  if (!os::OpenOwnFile(AT_FDCWD, log, O_WRONLY | O_APPEND, os::kOwnFileMode, &logError).valid()) {
    return Fail("cannot create " + log);
  }

  // The programs under the names the installer looks for, and the SNPP
  // server under the name kserver looks for when "SNPP" is a server task.
  // kserver and snpp may be built after kivra: a link then points where the
  // program will appear.
  std::string bin = SelfDirectory();
  if (bin.empty()) return Fail("cannot find the kivra program itself");
  struct Link {
    const char* name;
    const char* target;
  } links[] = {{"kivra.exe", "kivra"}, {"kserver.exe", "kserver"}, {"snpp", "snpp"}};
  for (const Link& l : links) {
    std::string path = (dir / l.name).string();
    if (symlink(os::JoinPath(bin, l.target).c_str(), path.c_str()) != 0)
      return Fail("cannot link " + path);
  }
  std::cout << "Kivra server " << server << " set up in " << dir.string() << "\n"
            << "export KIVRA_INI=" << ini << "\n";
  return 0;
}

}  // namespace kivra
