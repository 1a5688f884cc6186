// The SNPP server's Backend on the Kivra host: pagers are checked against
// the Name and Address Book as the router routes mail, logins against the
// user file, and each page becomes one new mail in the router's mailbox.
//
// Needs HostInit and an ini file with a data directory. The address book
// and the user file are read again whenever their files change. Neither
// they nor the mailbox stay open between calls, so the router and the
// administrator's tools never wait for this server.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "host/address_book.h"
#include "tools/snpp/session.h"

namespace snpp {

// The items of a page's mail beyond those of every mail (From, SendTo,
// Subject, Body).
inline constexpr std::string_view kItemLevel = "SNPPLevel";
inline constexpr std::string_view kItemCallerId = "SNPPCallerID";
inline constexpr std::string_view kItemUser = "SNPPUser";

// What identifies one version of a file: a change makes a new stamp.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  bool operator==(const FileStamp& other) const;
};

class HostBackend : public Backend {
 public:
  // `users_file`: the user file's path; empty when no one may log in.
  explicit HostBackend(std::string users_file);

  ServiceCheck FindService(std::string_view address) override;
  bool IsAddress(std::string_view sender) override;
  bool CheckLogin(std::string_view user, std::string_view password) override;
  [[nodiscard]] HostStatus Submit(const PageMail& mail, std::string* reason) override;
  void Log(std::string_view line) override;

 private:
  // The address book as of now; false with *reason when it cannot be read.
  bool LoadBook(std::string* reason);

  std::string users_file_;
  bool users_read_ = false;
  FileStamp users_stamp_;
  std::string users_text_;
  bool users_problem_logged_ = false;

  FileStamp book_stamp_;
  bool book_loaded_ = false;
  host::AddressBook book_;      // as the router sees it, for senders
  host::AddressBook services_;  // foreign domains only, for pagers
};

}  // namespace snpp
