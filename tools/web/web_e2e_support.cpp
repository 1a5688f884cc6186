#include "tools/web/web_e2e_support.h"

#include <fcntl.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace web::testing {
namespace {

int Status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

std::string Squeeze(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    bool is_blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (is_blank) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::string& output, const std::string& cwd) {
  pid_ = fork();
  if (pid_ != 0) return;
  int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

Child::~Child() {
  if (pid_ > 0) Stop(SIGKILL);
}

int Child::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int raw = 0;
  pid_t done = waitpid(pid_, &raw, 0);
  pid_ = -1;
  return done > 0 ? Status(raw) : -1;
}

int Child::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      return Status(raw);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

std::string Chromium::Program() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return "";
}

bool Chromium::Run(const std::vector<std::string>& args, std::string* out) {
  // A profile, a home and caches of its own for each run: nothing of
  // Chromium's lands outside the scratch directory.
  const std::string dir = scratch_ + "/chromium-" + std::to_string(++runs_);
  std::filesystem::create_directories(dir + "/home");
  std::vector<std::string> argv = {Program(), "--headless", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--disable-dev-shm-usage", "--user-data-dir=" + dir + "/profile"};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string output = dir + "/stdout";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0 || dup2(fd, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/home/.cache").c_str(), 1);
    // Its temporary files and sockets too, also when it has to be killed.
    setenv("TMPDIR", (dir + "/home").c_str(), 1);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int raw = 0;
  bool ended = false;
  while (!(ended = waitpid(pid, &raw, WNOHANG) == pid) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    return false;
  }
  std::ifstream in(output);
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return Status(raw) == 0;
}

std::string Chromium::DumpDom(const std::string& url) {
  std::string out;
  return Run({"--dump-dom", url}, &out) ? out : "";
}

bool Chromium::Screenshot(const std::string& url, const std::string& png) {
  std::string out;
  return Run({"--hide-scrollbars", "--window-size=1280,1000", "--screenshot=" + png, url}, &out) &&
         std::filesystem::exists(png);
}

Dom::Dom(const std::string& html) {
  doc_ = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
}

Dom::~Dom() {
  if (doc_ != nullptr) xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

std::vector<std::string> Dom::Texts(const std::string& xpath) const {
  std::vector<std::string> texts;
  if (doc_ == nullptr) return texts;
  xmlXPathContextPtr context = xmlXPathNewContext(static_cast<xmlDocPtr>(doc_));
  xmlXPathObjectPtr result =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
  if (result != nullptr && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      texts.push_back(Squeeze(content == nullptr ? "" : reinterpret_cast<const char*>(content)));
      xmlFree(content);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return texts;
}

size_t Dom::Count(const std::string& xpath) const { return Texts(xpath).size(); }

}  // namespace web::testing
