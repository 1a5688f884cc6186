// kivra doc create | set | delete | show | list (and import, doc_import.cpp)
#include <iostream>

#include "host/design_source.h"
#include "host/internal/databases.h"
#include "host/internal/text.h"
#include "tools/kivra/commands.h"

namespace kivra {
namespace {

bool ParseItems(const Args& args, size_t from, std::vector<host::Item>* items, std::string* error) {
  for (size_t i = from; i < args.size(); ++i) {
    host::Item item;
    if (!ParseItem(args[i], &item, error)) return false;
    items->push_back(std::move(item));
  }
  return true;
}

void PrintNote(const host::Note& note) {
  std::cout << "id: " << note.id << "\nparent: " << note.parent
            << "\nclass: " << ClassName(note.note_class) << "\n";
  for (const host::Item& item : note.items) std::cout << item.name << " = " << item.AsText() << "\n";
}

// Opens the document of an id argument; *error names what was wrong.
bool OpenNote(HostHandle db, const std::string& db_name, const std::string& id_text,
              HostDocument* doc, std::string* error) {
  DocumentId id = 0;
  if (!ParseId(id_text, &id)) {
    *error = "bad document id \"" + id_text + "\"";
    return false;
  }
  HostStatus s = HostOpenDocument(db, id, 0, doc->Receive());
  if (s != 0) {
    *error = "no document " + id_text + " in " + db_name + ": " + StatusText(s);
    return false;
  }
  return true;
}

int Create(Args args) {
  std::string error, formName, parentText;
  bool hasForm = false, hasParent = false;
  if (!TakeOption(&args, "--form", &formName, &hasForm, &error) ||
      !TakeOption(&args, "--parent", &parentText, &hasParent, &error) ||
      !RejectOptions(args, &error))
    return Fail(error);
  if (args.empty()) return Fail("usage: kivra doc create DB [--form FORM] [--parent ID] ITEM...");
  std::vector<host::Item> items;
  if (!ParseItems(args, 1, &items, &error)) return Fail(error);
  DocumentId parent = 0;
  if (hasParent && !ParseId(parentText, &parent))
    return Fail("bad document id \"" + parentText + "\"");
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);

  std::vector<host::Item> defaults;
  std::string formTitle;
  if (hasForm) {
    DocumentId formId = 0;
    host::Note form;
    if (StoreOf(db)->FindDesign(formName, &formId) != 0 || StoreOf(db)->Read(formId, &form) != 0 ||
        form.note_class != kNoteClassForm)
      return Fail("no form \"" + formName + "\" in " + args[0]);
    defaults = host::FormDefaults(form);
    std::string title = form.Title();
    formTitle = std::string(host::Trim(std::string_view(title).substr(0, title.find('|'))));
  }
  HostDocument owner;
  HostStatus s = HostCreateDocument(db.get(), owner.Receive());
  if (s != 0) return Fail("cannot create a document in " + args[0] + ": " + StatusText(s));
  const HostHandle doc = owner.get();
  host::Note* note = host::DocumentNote(doc);
  for (host::Item& item : defaults) note->Set(std::move(item));
  if (hasForm) note->Set(host::Item::Text(host::kFormItem, formTitle));
  for (host::Item& item : items) note->Set(std::move(item));
  if (hasParent && (s = HostSetDocumentParent(doc, parent)) != 0)
    return Fail("no main document " + parentText + " in " + args[0]);
  if ((s = HostUpdateDocument(doc, 0)) != 0) return Fail("cannot write the document: " + StatusText(s));
  std::cout << HostDocumentId(doc) << "\n";
  return 0;
}

int Set(const Args& args) {
  if (args.size() < 3) return Fail("usage: kivra doc set DB ID ITEM...");
  std::vector<host::Item> items;
  std::string error;
  if (!ParseItems(args, 2, &items, &error)) return Fail(error);
  HostDatabase db;
  HostDocument doc;
  if (!OpenDatabase(args[0], &db, &error) || !OpenNote(db.get(), args[0], args[1], &doc, &error))
    return Fail(error);
  host::Note* note = host::DocumentNote(doc.get());
  for (host::Item& item : items) note->Set(std::move(item));
  HostStatus s = HostUpdateDocument(doc.get(), 0);
  if (s != 0) return Fail("cannot write document " + args[1] + ": " + StatusText(s));
  return 0;
}

int Delete(const Args& args) {
  if (args.size() != 2) return Fail("usage: kivra doc delete DB ID");
  std::string error;
  DocumentId id = 0;
  if (!ParseId(args[1], &id)) return Fail("bad document id \"" + args[1] + "\"");
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  HostStatus s = HostDeleteDocument(db.get(), id, 0);
  if (s != 0) return Fail("cannot delete document " + args[1] + " in " + args[0] + ": " + StatusText(s));
  return 0;
}

int Show(Args args) {
  bool json = TakeFlag(&args, "--json");
  std::string error;
  if (!RejectOptions(args, &error)) return Fail(error);
  if (args.size() != 2) return Fail("usage: kivra doc show DB ID [--json]");
  HostDatabase db;
  HostDocument doc;
  if (!OpenDatabase(args[0], &db, &error) || !OpenNote(db.get(), args[0], args[1], &doc, &error))
    return Fail(error);
  const host::Note& note = *host::DocumentNote(doc.get());
  if (json) std::cout << NoteJson(note) << "\n";
  else PrintNote(note);
  return 0;
}

int List(Args args) {
  bool json = TakeFlag(&args, "--json");
  std::string error, form;
  bool hasForm = false;
  if (!TakeOption(&args, "--form", &form, &hasForm, &error) || !RejectOptions(args, &error))
    return Fail(error);
  if (args.size() != 1) return Fail("usage: kivra doc list DB [--form FORM] [--json]");
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  std::vector<DocumentId> ids;
  HostStatus s = StoreOf(db)->List(kNoteClassDocument, &ids);
  if (s != 0) return Fail("cannot read " + args[0] + ": " + StatusText(s));
  for (DocumentId id : ids) {
    host::Note note;
    if ((s = StoreOf(db)->Read(id, &note)) != 0)
      return Fail("cannot read " + args[0] + ": " + StatusText(s));
    const host::Item* f = note.Find(host::kFormItem);
    std::string formOf = f == nullptr ? std::string() : f->AsText();
    if (hasForm && !host::DesignNameMatches(form, formOf)) continue;
    if (json) std::cout << NoteJson(note) << "\n";
    else std::cout << id << "  " << formOf << "\n";
  }
  return 0;
}

}  // namespace

int DocCommand(Args args) {
  if (args.empty()) return Fail("usage: kivra doc create|set|delete|show|list|import ...");
  std::string sub = args[0];
  args.erase(args.begin());
  if (sub == "create") return Create(std::move(args));
  if (sub == "set") return Set(args);
  if (sub == "delete") return Delete(args);
  if (sub == "show") return Show(std::move(args));
  if (sub == "list") return List(std::move(args));
  if (sub == "import") return ImportDocuments(std::move(args));
  return Fail("unknown doc command \"" + sub + "\"");
}

}  // namespace kivra
