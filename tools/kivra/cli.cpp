/*
 * Turns the words of a command line into options, document ids and items, and turns notes back
 * into JSON text. The option helpers consume what they recognise from a shared argument list, so a
 * command takes its own options first and calls RejectOptions last, when whatever still starts
 * with "--" is unknown. The fallible helpers that take an error string return false and fill it
 * without printing; Fail does the printing and supplies the exit status.
 */
#include "tools/kivra/cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/internal/databases.h"

namespace kivra {

int Fail(const std::string& message) {
  std::cerr << "kivra: " << message << "\n";
  return 1;
}

std::string StatusText(HostStatus status) {
  char text[256];
  if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) > 0) return text;
  return "status " + std::to_string(status & kHostErrorMask);
}

bool TakeOption(Args* args, std::string_view name, std::string* value, bool* found,
                std::string* error) {
  *found = false;
  // Only the first occurrence is taken. A repeated option stays in the list, where RejectOptions
  // then reports it as unknown. The next word is the value whatever it looks like, even when it
  // starts with "--".
  for (size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != name) continue;
    if (i + 1 >= args->size()) {
      *error = std::string(name) + " needs a value";
      return false;
    }
    *value = (*args)[i + 1];
    args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
    *found = true;
    return true;
  }
  return true;
}

bool TakeFlag(Args* args, std::string_view name) {
  for (size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] == name) {
      args->erase(args->begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool RejectOptions(const Args& args, std::string* error) {
  for (const std::string& a : args) {
    // A bare "--" and words with a single dash pass as ordinary arguments.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      *error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

bool OpenDatabase(std::string_view name, HostDatabase* db, std::string* error) {
  HostStatus s = HostOpenDatabase(name, db->Receive());
  if (s != 0) {
    *error = "cannot open database \"" + std::string(name) + "\": " + StatusText(s);
    return false;
  }
  return true;
}

host::Store* StoreOf(const HostDatabase& db) { return host::DatabaseStore(db.get()); }

bool ParseId(std::string_view text, DocumentId* id) {
  // Ten digits at most keep the sum far below the 64-bit limit, so the range test after the loop
  // sees the true value: 4294967295 passes, 4294967296 is refused.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > 0xFFFFFFFFull) return false;
  *id = static_cast<DocumentId>(value);
  return true;
}

bool ParseItem(std::string_view arg, host::Item* item, std::string* error) {
  // The first "=" splits the argument, so the value may hold more of them: "A=b=c" gives the name
  // A and the text "b=c".
  size_t eq = arg.find('=');
  std::string_view name = eq == std::string_view::npos ? arg : arg.substr(0, eq);
  char kind = '=';
  if (!name.empty() && (name.back() == '#' || name.back() == '+')) {
    kind = name.back();
    name.remove_suffix(1);
  }
  bool nameOk = !name.empty();
  // Runs after one kind mark is removed, so a second one is refused: "A#+=1" leaves "A#".
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '=' || c == '#' || c == '+') nameOk = false;
  }
  if (eq == std::string_view::npos || !nameOk) {
    *error = "bad item \"" + std::string(arg) + "\" (use NAME=TEXT, NAME#=NUMBER or NAME+=A;B)";
    return false;
  }
  std::string_view value = arg.substr(eq + 1);
  if (kind == '#') {
    std::string text(value);
    char* end = nullptr;
    double n = std::strtod(text.c_str(), &end);
    // Empty text needs its own test, because strtod stops at once on the terminator and would pass
    // as 0. Overflow such as "1e999" fails as not finite.
    if (text.empty() || *end != '\0' || !std::isfinite(n)) {
      *error = "bad number in item \"" + std::string(arg) + "\"";
      return false;
    }
    *item = host::Item::Number(name, n);
  } else if (kind == '+') {
    std::vector<std::string> values;
    // Empty parts are kept: "A;;B" gives three values, and an empty value gives a list of one
    // empty text.
    while (true) {
      size_t semi = value.find(';');
      values.emplace_back(value.substr(0, semi));
      if (semi == std::string_view::npos) break;
      value.remove_prefix(semi + 1);
    }
    *item = host::Item::TextList(name, values);
  } else {
    *item = host::Item::Text(name, value);
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // escaped as control characters; they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string ClassName(uint16_t note_class) {
  switch (note_class) {
    case kNoteClassDocument: return "document";
    case kNoteClassForm: return "form";
    case kNoteClassView: return "view";
    default: return "design";
  }
}

std::string NoteJson(const host::Note& note) {
  std::string out = "{\"id\":" + std::to_string(note.id) + ",\"parent\":" +
                    std::to_string(note.parent) + ",\"class\":" +
                    JsonString(ClassName(note.note_class)) + ",\"items\":{";
  bool first = true;
  for (const host::Item& item : note.items) {
    if (!first) out += ",";
    first = false;
    out += JsonString(item.name) + ":";
    if (item.type == host::ItemType::kNumber) {
      // JSON has no notation for infinity or NaN.
      out += std::isfinite(item.number) ? item.AsText() : "null";
    } else if (item.type == host::ItemType::kTextList) {
      out += "[";
      for (size_t i = 0; i < item.texts.size(); ++i) {
        if (i > 0) out += ",";
        out += JsonString(item.texts[i]);
      }
      out += "]";
    } else {
      out += JsonString(item.AsText());
    }
  }
  return out + "}}";
}

}  // namespace kivra
