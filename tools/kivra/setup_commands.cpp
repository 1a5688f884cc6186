// kivra setup DIR [--server NAME] [--build N]: a new server installation.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/design_source.h"
#include "host/internal/databases.h"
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
  std::string error, server = "CN=Hub/O=Org", buildText;
  bool hasServer = false, hasBuild = false;
  if (!TakeOption(&args, "--server", &server, &hasServer, &error) ||
      !TakeOption(&args, "--build", &buildText, &hasBuild, &error) || !RejectOptions(args, &error))
    return Fail(error);
  if (args.size() != 1) return Fail("usage: kivra setup DIR [--server NAME] [--build N]");
  if (server.empty() || server.find_first_of("\r\n") != std::string::npos)
    return Fail("bad server name \"" + server + "\"");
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
  fs::create_directories(data, ec);
  if (ec) return Fail("cannot create " + data.string() + ": " + ec.message());

  std::string ini = (dir / "kivra.ini").string();
  {
    std::ofstream out(ini);
    out << "[Kivra]\nDirectory=" << data.string() << "\nServerName=" << server
        << "\nServertasks=Router\nKivraBuild=" << build << "\n";
    if (!out) return Fail("cannot write " + ini);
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
  std::ofstream(os::JoinPath(d, "kivra.log"), std::ios::app).close();

  // The programs under the names the installer looks for. kserver may be
  // built after kivra: the link then points where it will appear.
  std::string bin = SelfDirectory();
  if (bin.empty()) return Fail("cannot find the kivra program itself");
  struct Link {
    const char* name;
    const char* target;
  } links[] = {{"kivra.exe", "kivra"}, {"kserver.exe", "kserver"}};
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
