// kivra design refresh DB [TEMPLATE] | design build OUT SOURCE... | design list DB
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/design_source.h"
#include "host/internal/databases.h"
#include "os/path.h"
#include "tools/kivra/commands.h"

namespace kivra {
namespace {

int Refresh(const Args& args) {
  if (args.size() != 1 && args.size() != 2) return Fail("usage: kivra design refresh DB [TEMPLATE]");
  std::string error;
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  std::string templ = args.size() == 2 ? args[1] : host::HeaderTemplate(StoreOf(db));
  if (templ.empty() && os::EqualsIgnoreCase(os::BaseName(StoreOf(db)->path()), "names.kvd"))
    templ = "Names.KVT";
  if (templ.empty()) return Fail("no template named for " + args[0] + " (give one)");
  HostDatabase source;
  if (!OpenDatabase(templ, &source, &error)) return Fail(error);
  if (StoreOf(source)->path() == StoreOf(db)->path()) return Fail(args[0] + " is its own template");
  HostStatus s = HostApplyTemplate(db.get(), source.get(), "", 2);
  if (s != 0) return Fail("cannot refresh the design of " + args[0] + ": " + StatusText(s));
  return 0;
}

// A path given on the command line, relative to the current directory
// (not to the data directory, as database names are).
std::string FromHere(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return os::JoinPath(cwd, path);
}

int Build(const Args& args) {
  if (args.size() < 2) return Fail("usage: kivra design build OUT SOURCE...");
  host::DesignSource source;
  std::string error;
  for (size_t i = 1; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    if (!in) return Fail("cannot read design source \"" + args[i] + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    if (!host::ParseDesignSource(text.str(), args[i], &source, &error)) return Fail(error);
  }
  std::string out = FromHere(args[0]);
  // The output is a build product: it is made anew, through a temporary
  // file, so that a failed build leaves the old one.
  std::string temp = out + ".building";
  unlink(temp.c_str());
  HostStatus s = HostCreateDatabase(temp, kHostDatabaseClass, 0);
  if (s != 0) return Fail("cannot create \"" + out + "\": " + StatusText(s));
  if (HostDatabase db; (s = HostOpenDatabase(temp, db.Receive())) == 0) {
    s = host::WriteDesignSource(db.get(), source);
  }
  if (s != 0 || rename(temp.c_str(), out.c_str()) != 0) {
    unlink(temp.c_str());
    return Fail("cannot write \"" + out + "\": " + StatusText(s == 0 ? kHostErrIo : s));
  }
  return 0;
}

int List(const Args& args) {
  if (args.size() != 1) return Fail("usage: kivra design list DB");
  std::string error;
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  std::vector<DocumentId> ids;
  HostStatus s = StoreOf(db)->List(kNoteClassAllDesign, &ids);
  if (s != 0) return Fail("cannot read " + args[0] + ": " + StatusText(s));
  for (DocumentId id : ids) {
    host::Note note;
    if (StoreOf(db)->Read(id, &note) != 0) continue;
    std::cout << ClassName(note.note_class) << "  " << note.Title() << "\n";
  }
  return 0;
}

}  // namespace

int DesignCommand(Args args) {
  if (args.empty()) return Fail("usage: kivra design refresh|build|list ...");
  std::string sub = args[0];
  args.erase(args.begin());
  if (sub == "refresh") return Refresh(args);
  if (sub == "build") return Build(args);
  if (sub == "list") return List(args);
  return Fail("unknown design command \"" + sub + "\"");
}

}  // namespace kivra
