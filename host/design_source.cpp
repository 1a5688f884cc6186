/*
 * Turns the line-based source text of forms and views into notes and stores them in a database.
 * ParseDesignSource opens a note at each "form" or "view" line and lets the lines after it fill
 * that note until the next one begins. A form note holds both the list of its field names and,
 * under those names, the default values, which FormDefaults reads back. WriteDesignSource passes
 * the parsed notes to the store and sets the title after them.
 */
#include "host/design_source.h"

#include <cstdlib>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/text.h"
#include "host/internal/views.h"
#include "os/path.h"

namespace host {
namespace {

// Parts are trimmed and empty ones dropped: "Yes; ;No" gives "Yes" and "No", and a blank text
// gives no parts, which callers test for.
std::vector<std::string> SplitOn(std::string_view text, char sep) {
  std::vector<std::string> out;
  while (true) {
    size_t at = text.find(sep);
    std::string_view part = Trim(text.substr(0, at));
    if (!part.empty()) out.emplace_back(part);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

// A value may be written in double quotes to keep blanks at its ends.
std::string Unquote(std::string_view value) {
  // Blanks outside the quotes go first, then one pair of quotes, so blanks inside survive. The
  // size test keeps a lone quote from counting as both ends.
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// Refuses the characters that separate things in the source. "sort A B", written without its
// comma, arrives as the one name "A B" and is refused for the blank.
bool ValidItemName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '=' || c == ',' || c == ';') return false;
  }
  return true;
}

}  // namespace

// Follows the order of the field list. A field declared without "=" has no item of its name and is
// left out.
std::vector<Item> FormDefaults(const Note& form) {
  std::vector<Item> defaults;
  const Item* fields = form.Find(kFormFields);
  if (fields == nullptr) return defaults;
  for (const std::string& field : fields->texts) {
    if (const Item* value = form.Find(field)) defaults.push_back(*value);
  }
  return defaults;
}

bool ParseDesignSource(std::string_view text, std::string_view file_name, DesignSource* out,
                       std::string* error) {
  // Work goes on in a copy, so any return through fail leaves *out as it was.
  DesignSource result = *out;
  // Points into result.notes, where push_back may move the notes, so it is set again after each
  // push.
  Note* current = nullptr;
  bool isView = false;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    *error = std::string(file_name) + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a line break; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines and comments are skipped, so messages give the line number an
    // editor shows.
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find_first_of(" \t");
    std::string word = Fold(line.substr(0, blank));
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : Trim(line.substr(blank));

    // Leaves current alone, so a title may stand even between the fields of a form; the last one
    // wins.
    if (word == "title") {
      result.title = Unquote(rest);
      continue;
    }
    if (word == "form" || word == "view") {
      std::string name = Unquote(rest);
      if (name.empty()) return fail(word + " without a name");
      Note note;
      note.note_class = word == "form" ? kNoteClassForm : kNoteClassView;
      note.Set(Item::Text("$Title", name));
      note.Set(Item::Text(kDesignKind, word));
      // The empty list is there from the start, so the field lines below can use it without a null
      // test.
      if (word == "form") note.Set(Item::TextList(kFormFields, {}));
      result.notes.push_back(std::move(note));
      current = &result.notes.back();
      isView = word == "view";
      continue;
    }
    if (current == nullptr) return fail("\"" + word + "\" before the first form or view");

    // A keyword of the other kind, such as "text" in a view, matches no branch and ends at the
    // "unknown line" fault.
    if (!isView && (word == "text" || word == "number" || word == "list")) {
      // The first "=" divides name from value: "text A = b=c" gives A the value "b=c".
      size_t eq = rest.find('=');
      std::string name(Trim(rest.substr(0, eq)));
      if (!ValidItemName(name)) return fail("bad field name \"" + name + "\"");
      Item* fields = current->Find(kFormFields);
      for (const std::string& f : fields->texts)
        if (os::EqualsIgnoreCase(f, name)) return fail("field \"" + name + "\" given twice");
      fields->texts.push_back(name);
      // Without "=" the field is listed but has no default; "text A =" gives it an empty text
      // instead.
      if (eq == std::string_view::npos) continue;
      std::string_view value = rest.substr(eq + 1);
      if (word == "text") {
        current->Set(Item::Text(name, Unquote(value)));
      } else if (word == "list") {
        std::vector<std::string> values;
        for (const std::string& v : SplitOn(value, ';')) values.push_back(Unquote(v));
        current->Set(Item::TextList(name, values));
      } else {
        std::string number(Trim(value));
        char* stop = nullptr;
        double n = std::strtod(number.c_str(), &stop);
        // The number must use up the whole text, so "12x" is refused. Empty text needs its own
        // test, as strtod stops at its end too.
        if (number.empty() || *stop != '\0') return fail("\"" + number + "\" is not a number");
        current->Set(Item::Number(name, n));
      }
      continue;
    }
    if (isView && word == "select") {
      size_t eq = rest.find('=');
      std::string name(Trim(rest.substr(0, eq)));
      if (!ValidItemName(name)) return fail("bad item name \"" + name + "\" in select");
      // A name alone stands without values; otherwise each value follows behind a separator. Every
      // select line adds one such text to the view's list.
      std::string condition = name;
      if (eq != std::string_view::npos) {
        std::vector<std::string> values = SplitOn(rest.substr(eq + 1), ';');
        if (values.empty()) return fail("select " + name + " without values");
        for (const std::string& v : values) condition += kSelectSeparator + Unquote(v);
      }
      const Item* existing = current->Find(kViewSelect);
      std::vector<std::string> all = existing ? existing->texts : std::vector<std::string>{};
      all.push_back(condition);
      current->Set(Item::TextList(kViewSelect, all));
      continue;
    }
    if (isView && word == "sort") {
      std::vector<std::string> names = SplitOn(rest, ',');
      if (names.empty()) return fail("sort without item names");
      for (const std::string& n : names)
        if (!ValidItemName(n)) return fail("bad item name \"" + n + "\" in sort");
      if (current->Find(kViewSort) != nullptr) return fail("sort given twice");
      current->Set(Item::TextList(kViewSort, names));
      continue;
    }
    // With anything after the word, the line falls through to the fault below.
    if (isView && word == "hierarchical" && rest.empty()) {
      current->Set(Item::Number(kViewHierarchical, 1));
      continue;
    }
    return fail("unknown line \"" + std::string(line) + "\"");
  }
  *out = std::move(result);
  return true;
}

// Stops at the first failure; elements replaced before it are not undone here.
HostStatus WriteDesignSource(HostHandle db, const DesignSource& source) {
  Store* store = DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  for (const Note& n : source.notes) {
    // ReplaceDesign takes a note it may change, so it gets a copy and the source can be written
    // again elsewhere.
    Note copy = n;
    HostStatus s = store->ReplaceDesign(&copy);
    if (s != kHostOk) return s;
  }
  if (!source.title.empty()) return HostSetDatabaseHeader(db, source.title);
  return kHostOk;
}

}  // namespace host
