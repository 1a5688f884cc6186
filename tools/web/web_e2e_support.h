// End-to-end test support for kivra web: programs started in the
// background, headless Chromium (Debian's chromium) loading a page, and the
// DOM it renders read with libxml2's HTML parser and XPath.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace web::testing {

// A program started with this process's environment, its standard output
// and error going to `output`, in `cwd` when not empty.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& output, const std::string& cwd = "");
  ~Child();  // SIGKILL when it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Sends the signal and waits; the exit status, 128 + signal, or -1.
  int Stop(int signal);
  // Waits up to `seconds` for the end; -1 when it still runs.
  int Wait(double seconds);

 private:
  pid_t pid_ = -1;
};

// Headless Chromium with a profile of its own under `scratch` (removed by
// the caller with the scratch directory).
class Chromium {
 public:
  explicit Chromium(std::string scratch) : scratch_(std::move(scratch)) {}
  // The path of the chromium program, "" when it is not installed.
  static std::string Program();
  // The DOM after the page loaded (--dump-dom); "" when Chromium failed.
  std::string DumpDom(const std::string& url);
  // Writes a PNG of the page (--screenshot); false when Chromium failed.
  bool Screenshot(const std::string& url, const std::string& png);

 private:
  // Runs chromium with the usual headless flags and these; its standard
  // output, or nothing when it did not end with 0 within a minute.
  bool Run(const std::vector<std::string>& args, std::string* out);
  std::string scratch_;
  int runs_ = 0;
};

// An HTML document parsed with libxml2, queried with XPath 1.0.
class Dom {
 public:
  explicit Dom(const std::string& html);
  ~Dom();
  Dom(const Dom&) = delete;
  Dom& operator=(const Dom&) = delete;
  bool ok() const { return doc_ != nullptr; }
  // The text content of each node the expression selects, blanks at the
  // ends removed and runs of blanks made one.
  std::vector<std::string> Texts(const std::string& xpath) const;
  size_t Count(const std::string& xpath) const;

 private:
  void* doc_ = nullptr;  // xmlDocPtr
};

}  // namespace web::testing
