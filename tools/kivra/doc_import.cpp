// kivra doc import DB FILE [--form FORM]: many documents in one batch.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "host/design_source.h"
#include "host/internal/databases.h"
#include "host/internal/text.h"
#include "os/path.h"
#include "tools/kivra/commands.h"

namespace kivra {
namespace {

using Json = nlohmann::ordered_json;

// A form as documents made with it take it: its defaults and its name.
struct Form {
  // These are set on a document before the items of its line, so a line's own value replaces a
  // default of the same name.
  std::vector<host::Item> defaults;
  // This is the spelling the stored "Form" item gets, whatever case the line or --form used:
  // "person" is stored as "Person".
  std::string title;
};

// The forms named so far, by name folded.
class Forms {
 public:
  explicit Forms(host::Store* store) : store_(store) {}
  // Returns null when there is no such form. The pointer stays good while more forms are added,
  // because a std::map does not move its entries.
  const Form* Find(const std::string& name) {
    std::string key = host::Fold(host::Trim(name));
    auto it = forms_.find(key);
    if (it != forms_.end()) return &it->second;
    // Read runs only once FindDesign has filled in the id. A design note of another class, such as
    // a view, counts as no form.
    DocumentId id = 0;
    host::Note note;
    if (store_->FindDesign(name, &id) != 0 || store_->Read(id, &note) != 0 ||
        note.note_class != kNoteClassForm)
      return nullptr;
    // The string_view below points into this local, so it must outlive that statement. Only the
    // part before the first '|' is kept; without a '|' the whole title is.
    std::string title = note.Title();
    Form form{host::FormDefaults(note),
              std::string(host::Trim(std::string_view(title).substr(0, title.find('|'))))};
    return &forms_.emplace(key, std::move(form)).first->second;
  }

 private:
  host::Store* store_;
  std::map<std::string, Form> forms_;
};

// The items of one line; false with *error saying what is wrong.
bool ParseLine(const std::string& line, std::vector<host::Item>* items, std::string* error) {
  // Names that repeat, even in another case, are refused: one would be lost.
  std::set<std::string> names;
  std::string repeated;
  // The parser calls this at every step. Depth 1 with a key event is an item name of the outer
  // object; keys further in are ignored, as nested objects are refused below anyway. For
  // {"Pin":"1","PIN":"2"} the second insert fails and repeated becomes "PIN".
  Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && repeated.empty() &&
        !names.insert(host::Fold(parsed.get<std::string>())).second)
      repeated = parsed.get<std::string>();
    // Returning false would drop the value from the parsed document.
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(line, check);
  } catch (const Json::parse_error& e) {
    *error = "not valid JSON (at character " + std::to_string(e.byte) + ")";
    return false;
  }
  if (!doc.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  if (!repeated.empty()) {
    *error = "item \"" + repeated + "\" given twice";
    return false;
  }
  // ordered_json keeps the order of the line, and so do the items.
  for (const auto& [name, value] : doc.items()) {
    bool nameOk = !host::Trim(name).empty();
    // Without the cast, bytes of UTF-8 letters could be negative where char is signed, and would
    // be taken for control characters.
    for (char c : name) nameOk = nameOk && static_cast<unsigned char>(c) >= 0x20;
    if (!nameOk) {
      *error = "bad item name " + JsonString(name);
      return false;
    }
    if (value.is_number()) {
      items->push_back(host::Item::Number(name, value.get<double>()));
    } else if (value.is_string()) {
      items->push_back(host::Item::Text(name, value.get<std::string>()));
    } else if (value.is_array() && !value.empty() &&
               std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); })) {
      // all_of is true for an empty array, so the separate emptiness test is what refuses [].
      items->push_back(host::Item::TextList(name, value.get<std::vector<std::string>>()));
    } else {
      *error = "item \"" + name + "\" is not a number, a text or a list of texts";
      return false;
    }
  }
  return true;
}

}  // namespace

int ImportDocuments(Args args) {
  std::string error, formName;
  bool hasForm = false;
  if (!TakeOption(&args, "--form", &formName, &hasForm, &error) || !RejectOptions(args, &error))
    return Fail(error);
  if (args.size() != 2) return Fail("usage: kivra doc import DB FILE [--form FORM]");
  const std::string& file = args[1];
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("cannot read \"" + file + "\"");
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  Forms forms(StoreOf(db));
  const Form* fixed = nullptr;
  // The form is looked up before the batch begins, so this failure has no batch to abort and no
  // line number to report.
  if (hasForm && (fixed = forms.Find(formName)) == nullptr)
    return Fail("no form \"" + formName + "\" in " + args[0]);

  // One batch: the documents are stored together at the end, or not at all.
  HostStatus s = HostBeginBatch(db.get());
  if (s != 0) return Fail("cannot write to " + args[0] + ": " + StatusText(s));
  std::string line;
  uint64_t number = 0, imported = 0;
  // Used only once the batch has begun. It reads number by reference, so the message names the
  // line in hand, as in "in.jsonl:3: ...".
  auto refuse = [&](const std::string& what) {
    (void)HostAbortBatch(db.get());
    return Fail(file + ":" + std::to_string(number) + ": " + what);
  };
  while (std::getline(in, line)) {
    // Blank lines count too, so that reported numbers match the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::vector<host::Item> items;
    if (!ParseLine(line, &items, &error)) return refuse(error);
    const Form* form = fixed;
    if (form == nullptr) {
      auto named = std::find_if(items.begin(), items.end(), [](const host::Item& item) {
        return os::EqualsIgnoreCase(item.name, host::kFormItem);
      });
      if (named != items.end()) {
        // The type is checked before texts[0] is read, because {"Form":3} parses as a number item.
        if (named->type != host::ItemType::kText) return refuse("\"Form\" is not a text");
        if ((form = forms.Find(named->texts[0])) == nullptr)
          return refuse("no form \"" + named->texts[0] + "\" in " + args[0]);
      }
    }
    HostDocument owner;
    if ((s = HostCreateDocument(db.get(), owner.Receive())) != 0) return refuse(StatusText(s));
    const HostHandle doc = owner.get();
    host::Note* note = host::DocumentNote(doc);
    if (form != nullptr) {
      // The title goes in right after the defaults to fix its place, ahead of the line's items.
      for (const host::Item& item : form->defaults) note->Set(item);
      note->Set(host::Item::Text(host::kFormItem, form->title));
    }
    for (host::Item& item : items) note->Set(std::move(item));
    // Set again because the line may hold its own "Form": with --form domain, {"Form":"Person"}
    // still ends as "Domain".
    if (form != nullptr) note->Set(host::Item::Text(host::kFormItem, form->title));
    s = HostUpdateDocument(doc, 0);
    (void)owner.Close();
    if (s != 0) return refuse("cannot write the document: " + StatusText(s));
    ++imported;
  }
  // getline stops at the end of the file and on a read error alike. Without this test, a file read
  // in part would be committed.
  if (in.bad()) return refuse("cannot read further");
  if ((s = HostCommitBatch(db.get())) != 0) {
    (void)HostAbortBatch(db.get());
    return Fail("cannot store the documents in " + args[0] + ": " + StatusText(s));
  }
  std::cout << "Imported " << imported << " document(s) into " << args[0] << "\n";
  return 0;
}

}  // namespace kivra
