// Shared helpers of the kivra commands: arguments, errors, databases and
// JSON output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/host_owner.h"
#include "host/internal/store.h"

namespace kivra {

using Args = std::vector<std::string>;

// Prints "kivra: message" on standard error; gives 1, the exit status.
int Fail(const std::string& message);

// The host's text for a status ("status N" when it has none).
std::string StatusText(HostStatus status);

// Removes "--name VALUE" from args; false (and *error set) when the option
// is there without a value. *found tells whether it was there.
bool TakeOption(Args* args, std::string_view name, std::string* value, bool* found,
                std::string* error);
// Removes "--name" from args; gives whether it was there.
bool TakeFlag(Args* args, std::string_view name);
// Any argument left that starts with "--" is an unknown option.
bool RejectOptions(const Args& args, std::string* error);

// Opens the database named as the host names them into *db; on failure
// *error names the database and the reason.
bool OpenDatabase(std::string_view name, HostDatabase* db, std::string* error);
// The store of an open database.
host::Store* StoreOf(const HostDatabase& db);

// A DocumentId written in decimal; false for anything else.
bool ParseId(std::string_view text, DocumentId* id);

// One item argument: NAME=TEXT, NAME#=NUMBER or NAME+=A;B (a text list).
bool ParseItem(std::string_view arg, host::Item* item, std::string* error);

std::string JsonString(std::string_view text);
// {"id":N,"parent":N,"class":"document","items":{...}}
std::string NoteJson(const host::Note& note);
// "document", "form", "view" or "design".
std::string ClassName(uint16_t note_class);

}  // namespace kivra
