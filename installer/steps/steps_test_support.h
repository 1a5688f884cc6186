// A Kivra server installation in a temporary directory for the installer's
// tests: kivra.ini, kivra.exe, kserver.exe, a data directory with the
// address book template, PATH pointing at it and the host started.
#pragma once

#include <string>
#include <vector>

namespace installer::testing {

class TestServer {
 public:
  // Makes the installation. Without `server` there is no kserver.exe.
  explicit TestServer(bool server = true, int build = 166);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const std::string& root() const { return root_; }  // holds the installation and a work dir
  std::string bin() const { return root_ + "/srv"; }
  std::string data() const { return root_ + "/srv/data"; }
  std::string work() const { return root_ + "/work"; }

  // Rewrites kivra.ini with these lines after "[Kivra]".
  void WriteIni(const std::vector<std::string>& lines) const;
  std::string ReadIni() const;

 private:
  std::string root_;
  std::string old_path_;
  std::string old_cwd_;
};

// Creates a database at path holding design elements (forms, or views for
// names that begin with "(" or name one of the gateway's views) of these
// names, each with the item "Origin" = origin.
void MakeDesignDatabase(const std::string& path, const std::vector<std::string>& names,
                        const std::string& origin);

// The "Origin" of the design element of that name in the database at path,
// "" when there is none.
std::string DesignOrigin(const std::string& path, const std::string& name);

}  // namespace installer::testing
