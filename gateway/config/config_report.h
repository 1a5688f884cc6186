// What a configuration load tells besides its status: for the running
// gateway the cause of a failure, in words for the extra text of the line
// that logs it; for a check (vorpex --check) every problem found, with the
// document, the item, the value found and the values allowed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gateway {

enum class ConfigSeverity {
  kError,    // the gateway would not start
  kWarning,  // it would start, but something is likely wrong
  kNote,     // what the start would do (create a file, say)
};

struct ConfigProblem {
  ConfigSeverity severity = ConfigSeverity::kError;
  std::string where;  // "service document 12 (sky.pager)"; empty: the whole configuration
  std::string text;   // "PagerBaudVal: "38400" is not a number from 1 to 32767, or -1"
};

struct ConfigReport {
  // The cause of the failure the load gave (empty when none is known).
  std::string failure;
  // A check: the load goes on after each problem, gathers them all, and
  // changes nothing: no mail file or page log is made, no notice is
  // mailed, nothing is logged, no modem trace is written.
  bool collect = false;
  bool testPorts = true;  // a check opens each service's port
  std::string where;      // the document being read
  std::vector<ConfigProblem> problems;

  // A problem of the document being read. Outside a check only an error
  // counts, as the failure.
  void Add(ConfigSeverity severity, std::string text);
  size_t Count(ConfigSeverity severity) const;
};

}  // namespace gateway
