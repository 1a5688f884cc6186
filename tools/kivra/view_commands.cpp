// kivra view DB VIEW: the view's entries in order, indented by level.
#include <iostream>

#include "host/internal/view_index.h"
#include "tools/kivra/commands.h"

namespace kivra {

int ViewCommand(Args args) {
  if (args.size() != 2) return Fail("usage: kivra view DB VIEW");
  Database db;
  std::string error;
  if (!db.Open(args[0], &error)) return Fail(error);
  DocumentId id = 0;
  if (HostFindView(db.handle(), args[1], &id) != 0)
    return Fail("no view \"" + args[1] + "\" in " + args[0]);
  HostHandle view = 0;
  HostStatus s = HostOpenView(db.handle(), id, 0, &view);
  if (s == kHostErrNotView) return Fail("\"" + args[1] + "\" in " + args[0] + " is not a view");
  if (s != 0) return Fail("cannot open view \"" + args[1] + "\": " + StatusText(s));
  host::ViewIndexOf(view)->ForEach([](const host::ViewNode& e) {
    std::string line(2u * e.level, ' ');
    line += std::to_string(e.id);
    for (const host::SortValue& key : e.keys) line += "  " + key.text;
    std::cout << line << "\n";
  });
  (void)HostCloseView(view);
  return 0;
}

}  // namespace kivra
