// kivra view DB VIEW: the view's entries in order, indented by level.
#include <iostream>

#include "host/internal/view_index.h"
#include "tools/kivra/commands.h"

namespace kivra {

// Opens the database, finds the view by name and prints a line for each entry the view index
// passes to its callback: the id, then the text of each sort key, with failures reported through
// Fail.
int ViewCommand(Args args) {
  if (args.size() != 2) return Fail("usage: kivra view DB VIEW");
  HostDatabase db;
  std::string error;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  DocumentId id = 0;
  if (HostFindView(db.get(), args[1], &id) != 0)
    return Fail("no view \"" + args[1] + "\" in " + args[0]);
  HostView view;
  HostStatus s = HostOpenView(db.get(), id, 0, view.Receive());
  if (s == kHostErrNotView) return Fail("\"" + args[1] + "\" in " + args[0] + " is not a view");
  if (s != 0) return Fail("cannot open view \"" + args[1] + "\": " + StatusText(s));
  host::ViewIndexOf(view.get())->ForEach([](const host::ViewNode& e) {
    // Two spaces per level, so level 2 is indented by four.
    std::string line(2u * e.level, ' ');
    line += std::to_string(e.id);
    for (const host::SortValue& key : e.keys) line += "  " + key.text;
    std::cout << line << "\n";
  });
  return 0;
}

}  // namespace kivra
