// String tables: module 0 holds the host's own status texts; programs
// register theirs at start.
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal/text.h"

namespace {

// No row gives a level, so each one takes the default that HostString sets for it.
constexpr HostString kHostStrings[] = {
    {kHostErrBadHandle, "Invalid handle"},
    {kHostErrNotDatabase, "File is not a database or is damaged"},
    {kHostErrNoSuchFile, "File does not exist"},
    {kHostErrFileExists, "File already exists"},
    {kHostErrNoIni, "No Kivra ini file was found"},
    {kHostErrIo, "Unable to read or write the file"},
    {kHostErrBusy, "Database is in use by another process"},
    {kHostErrNoSuchDocument, "Document not found or deleted"},
    {kHostErrBadArgument, "Invalid argument"},
    {kHostErrNoMemory, "Insufficient memory"},
    {kHostErrNotView, "Design element is not a view"},
    {kHostErrNoServerName, "ServerName is not set in the ini file"},
    {kHostErrNoDirectory, "Directory is not set in the ini file"},
    {kHostErrNotInitialized, "The host libraries are not started"},
    {kHostErrTooManyHandles, "Too many open handles"},
    {kHostErrNoTask, "No server task was begun"},
    {kHostErrNoSuchMessage, "Message not found in the mail file"},
    {kHostErrNoSuchRecipient, "Recipient not found in the message"},
    {kHostErrBadAddress, "Mail address cannot be parsed"},
    {kHostErrTooManyRecipients, "Message has more than 65535 recipients in this mail file"},
    {kHostErrItemNotFound, "Note item not found"},
    {kHostErrNotFound, "Entry not found in index"},
};

// Module, then number: the registered row.
std::map<uint16_t, std::map<uint16_t, HostString>>& Modules() {
  // Built on the first call, so a program table registered during static initialization still
  // finds the host's own rows in place.
  static std::map<uint16_t, std::map<uint16_t, HostString>> modules = [] {
    std::map<uint16_t, std::map<uint16_t, HostString>> m;
    for (const HostString& s : kHostStrings) m[kHostModule][s.number] = s;
    return m;
  }();
  return modules;
}

// Searches with find rather than [], so asking for an unknown module adds no empty table. The
// pointer leads into a map node, which stays where it is when other rows are added.
const HostString* Find(uint16_t module, uint16_t number) {
  auto& modules = Modules();
  auto m = modules.find(module);
  if (m == modules.end()) return nullptr;
  auto s = m->second.find(number);
  return s == m->second.end() ? nullptr : &s->second;
}

}  // namespace

// A number registered again within a module replaces its row; the module's other rows stay.
void HostRegisterStrings(uint16_t module, std::span<const HostString> strings) {
  auto& table = Modules()[module];
  for (const HostString& s : strings) table[s.number] = s;
}

// An unknown string loads as empty text with length 0. With size 6, "Entry not found in index" is
// cut to "Entry" and 5 is returned, as the closing zero takes the last byte.
uint16_t HostLoadString(uint16_t module, uint16_t number, char* buffer, uint16_t size) {
  const HostString* s = Find(module, number);
  return host::CopyOut(s == nullptr ? std::string_view() : s->text, buffer, size);
}

HostLogLevel HostStringLevel(uint16_t module, uint16_t number) {
  const HostString* s = Find(module, number);
  return s == nullptr ? kHostLogInfo : s->level;
}

// Knows only %s and %%. With the arguments one, two and three, "%s-%s 100%% %d %s %s" becomes
// "one-two 100% %d three ": %d stays as written, and the fourth %s finds no argument left and adds
// nothing.
uint16_t HostFormatText(char* buffer, uint16_t size, std::string_view format,
                        std::span<const std::string_view> args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A % at the very end has nothing after it and is copied as it stands.
    if (c == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        if (next < args.size()) out += args[next];
        ++next;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += c;
  }
  // The text is cut only here, once it is complete: "onetwo" in a buffer of 4 comes out as "one".
  return host::CopyOut(out, buffer, size);
}
