// What pagesim's modem answers to identification and class queries: it is
// a data-only modem (class 0, no fax), as programs that probe a modem
// before they use it expect to find one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagesim {

// The information text of ATIn for n 0-9 ("" when the modem answers only
// OK); nothing for another n (ERROR).
std::optional<std::string> IdentificationText(int n);

// An extended-syntax command: the name after "+" in capitals ("FCLASS",
// "GMI") and what followed it up to ";" or the end of the line ("", "?",
// "=?", "=0"). Nothing when the modem does not take it (ERROR); otherwise
// the information text to send before OK ("" for none).
std::optional<std::string> ExtendedCommand(std::string_view name, std::string_view suffix);

}  // namespace pagesim
