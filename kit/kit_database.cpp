// kit_database OUT DESIGN DOCUMENTS: builds a kit database from its design
// source (doc/design_source.md) and a text source of its documents.
//
// Document source: one statement per line; blank lines and lines starting
// with "#" outside a text block are ignored.
//
//   document FORM        starts a document made with FORM's defaults
//   ITEM = VALUE         a text item
//   text ITEM            a text item of several lines: every following line
//   ...                  up to a line "end", joined with line feeds
//   end
//
// OUT is made anew through a temporary file, so that a failed build leaves
// nothing half-written.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/design_source.h"
#include "host/host.h"
#include "host/internal/databases.h"

namespace {

// Items stay in source order, and a repeated name is kept as a second entry.
struct Document {
  std::string form;
  std::vector<std::pair<std::string, std::string>> items;
};

// Carriage return is in the set so that sources with CR LF line ends parse alike. Line feeds need
// no place in it, as getline removes them.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// False means that the file could not be opened; an empty file gives true and an empty text.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Reads line by line, with in_block deciding whether a line is raw text or a statement. On failure
// the error names file and line, and the documents parsed so far remain in docs.
bool ParseDocuments(const std::string& text, const std::string& file, std::vector<Document>* docs,
                    std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::string block_item, block;
  bool in_block = false;
  auto fail = [&](const std::string& what) {
    *error = file + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (in_block) {
      // The end mark is compared after trimming, so an indented "end" closes the block too, and no
      // text line can consist of that word alone.
      if (Trim(line) == "end") {
        // Every block line was stored with a line feed, and the last one goes: lines "a" and "b"
        // give "a\nb".
        if (!block.empty() && block.back() == '\n') block.pop_back();
        docs->back().items.emplace_back(block_item, block);
        in_block = false;
      } else {
        // Only the carriage return is cut, so indentation and trailing blanks of the text survive.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        block += line + "\n";
      }
      continue;
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // rfind from position 0 is a prefix test. The blank is part of the prefix, so "documents = 3"
    // is still an ordinary item.
    if (t.rfind("document ", 0) == 0) {
      docs->push_back({Trim(t.substr(9)), {}});
      continue;
    }
    // Everything below leads to docs->back(), which needs at least one document.
    if (docs->empty()) return fail("an item before the first document");
    // With an equals sign the line is a plain item: "text a = b" sets the item "text a".
    if (t.rfind("text ", 0) == 0 && t.find('=') == std::string::npos) {
      block_item = Trim(t.substr(5));
      block.clear();
      in_block = true;
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected ITEM = VALUE");
    // The split is at the first equals sign, so "A = b=c" gives A the value "b=c".
    docs->back().items.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  if (in_block) return fail("a text block without its end");
  return true;
}

// Creates, fills and saves one document at a time and stops at the first failure. Documents saved
// before it stay in the database, which main then deletes.
HostStatus WriteDocuments(HostHandle db, const std::vector<Document>& docs, std::string* error) {
  for (const Document& doc : docs) {
    DocumentId form_id = 0;
    HostStatus s = HostFindView(db, doc.form, &form_id);
    if (s != kHostOk) {
      *error = "no form \"" + doc.form + "\"";
      return s;
    }
    host::Store* store = host::DatabaseStore(db);
    host::Note form;
    if ((s = store->Read(form_id, &form)) != kHostOk) return s;
    HostHandle handle = 0;
    if ((s = HostCreateDocument(db, &handle)) != kHostOk) return s;
    // The form's defaults go in first, so that the values from the source are set after them.
    for (const host::Item& item : host::FormDefaults(form)) host::DocumentNote(handle)->Set(item);
    // A title "Page|P" gives "Page"; without a bar, find returns npos and the whole title is
    // taken.
    std::string form_name = form.Title().substr(0, form.Title().find('|'));
    (void)HostSetItemText(handle, host::kFormItem, form_name);
    for (const auto& [name, value] : doc.items) (void)HostSetItemText(handle, name, value);
    // The status is checked only after the handle is closed, so a failed save does not leave it
    // open.
    s = HostUpdateDocument(handle, 0);
    (void)HostCloseDocument(handle);
    if (s != kHostOk) return s;
  }
  return kHostOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kit_database OUT DESIGN DOCUMENTS\n";
    return 2;
  }
  const std::string out = argv[1];
  std::string design_text, docs_text, error;
  if (!ReadFile(argv[2], &design_text) || !ReadFile(argv[3], &docs_text)) {
    std::cerr << "kit_database: cannot read " << argv[2] << " or " << argv[3] << "\n";
    return 1;
  }
  host::DesignSource design;
  std::vector<Document> docs;
  if (!host::ParseDesignSource(design_text, argv[2], &design, &error) ||
      !ParseDocuments(docs_text, argv[3], &docs, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  if (HostInit(0) != kHostOk) return 1;
  // The temporary file lies beside OUT, so the rename stays within one directory and replaces an
  // existing OUT in one step. A leftover from an earlier run is removed first.
  const std::string temp = out + ".building";
  unlink(temp.c_str());
  HostStatus s = HostCreateDatabase(temp, kHostDatabaseClass, 0);
  HostHandle db = 0;
  if (s == kHostOk) s = HostOpenDatabase(temp, &db);
  if (s == kHostOk) s = host::WriteDesignSource(db, design);
  if (s == kHostOk) s = WriteDocuments(db, docs, &error);
  // The database is closed before the rename, whether or not the steps above succeeded.
  if (db != 0) (void)HostCloseDatabase(db);
  if (s != kHostOk || rename(temp.c_str(), out.c_str()) != 0) {
    unlink(temp.c_str());
    std::cerr << "kit_database: cannot build " << out << " (status " << s << ") " << error << "\n";
    HostTerm();
    return 1;
  }
  HostTerm();
  return 0;
}
