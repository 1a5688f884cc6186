#include "tools/web/site.h"

#include "host/address_book.h"
#include "host/host.h"
#include "host/internal/status.h"
#include "host/internal/time_convert.h"
#include "os/path.h"
#include "tools/kivra/cli.h"
#include "tools/web/layout.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

// How long a reader waits for a writer's commit before it says "busy".
constexpr int kBusyMs = 2000;
constexpr char kNames[] = "names.kvd";
constexpr char kDefaultPageLog[] = "PageLog.kvd";

}  // namespace

std::string Param(const Params& params, const std::string& name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

StatusSite::StatusSite(std::string data_dir, std::string server)
    : data_dir_(std::move(data_dir)), server_(std::move(server)), log_(host::LogPath(data_dir_)) {}

std::string StatusSite::Path(const std::string& name) const {
  // Named as the host names databases: relative to the data directory,
  // ".kvd" when the name has no extension.
  std::string path = !name.empty() && name[0] == '/' ? name : os::JoinPath(data_dir_, name);
  size_t slash = path.rfind('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) path += ".kvd";
  return path;
}

StatusSite::Context StatusSite::Load() {
  Context c;
  std::unique_ptr<host::Store> names;
  HostStatus s = host::Store::OpenReadOnly(Path(kNames), kBusyMs, &names);
  if (s == kHostOk) s = ReadGateways(names.get(), host::CommonName(server_), &c.gateways);
  if (s != kHostOk) c.names_error = "The address book " + std::string(kNames) + " cannot be read: " +
                                    kivra::StatusText(s);
  for (const GatewaySettings& g : c.gateways) {
    for (const ServiceSettings& service : g.services) {
      if (!service.mail_file.empty()) {
        c.mail_files.push_back({service.domain, Path(service.mail_file), service.mail_file});
      }
    }
  }
  // This server's gateway comes first (ReadGateways); without one, the
  // first gateway's page log is shown.
  const GatewaySettings* mine = nullptr;
  for (const GatewaySettings& g : c.gateways) {
    if (g.id != 0) {
      mine = &g;
      break;
    }
  }
  c.page_log_name = mine == nullptr || mine->log_file.empty() ? kDefaultPageLog : mine->log_file;
  s = host::Store::OpenReadOnly(Path(c.page_log_name), kBusyMs, &c.page_log);
  if (s == kHostErrNoSuchFile) {
    c.page_log_error = "There is no page log " + c.page_log_name +
                       " yet: the gateway makes it when it first starts.";
  } else if (s != kHostOk) {
    c.page_log_error = "The page log " + c.page_log_name + " cannot be read: " + kivra::StatusText(s);
  }
  // The gateway keeps its journal in the data directory; reading it only
  // looks (a name that is a link is not followed).
  c.journal = std::make_unique<gateway::ScanJournal>(os::JoinPath(data_dir_, gateway::kScanJournalFile));
  if (c.journal->problem() != gateway::ScanJournal::Problem::kNone) {
    c.journal_error = std::string("The gateway's scan journal ") + gateway::kScanJournalFile +
                      " cannot be read: what the waiting pages wait for is not shown.";
  }
  log_.Refresh();
  return c;
}

std::string StatusSite::Frame(std::string_view title, std::string_view active,
                              const std::string& body) const {
  HostTimeDate now{};
  HostCurrentTime(&now);
  std::string line = "Server " + (server_.empty() ? std::string("(no ServerName)") : server_) +
                     " \xC2\xB7 data directory " + data_dir_ + " \xC2\xB7 as of " +
                     host::FormatTimeDate(now);
  return Document(title, active, line, body);
}

Reply StatusSite::NotFound() {
  return {404, Frame("Not found", "",
                     "<h2>Not found</h2><p>There is no such page. <a href=\"/\">Overview</a></p>")};
}

}  // namespace web
