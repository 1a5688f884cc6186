/*
 * Loads the whole gateway configuration: finds this server's gateway document in a view of the
 * address book, reads it, then reads the service documents below it. ConfigLoad runs ConfigInit,
 * ConfigOpenView, ConfigReadView and ConfigClose in that order over one ConfigLoadState, each
 * relying on what the step before left there. ConfigReadDocument picks the item table by the
 * document's type, and ServiceAdd completes a service with settings of the gateway, which must
 * therefore be read first. With a collecting report the walk goes on past faults, and probes stand
 * in for the steps that create the mail file or open the page log.
 */
#include "gateway/config/config_load.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data_directory.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/task_log.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_script.h"
#include "gateway/transport/wctp/wctp_session.h"
#include "host/host.h"
#include "os/net_line.h"
#include "os/path.h"

namespace gateway {
namespace {

// Called between entries, because the next pass receives a new entry list and document into the
// same two members. A failed close here does not end the walk.
void CloseEntry(ConfigLoadState& state) {
  (void)state.document.Close();
  (void)state.entries.Close();
}

// The mode doubles as the state of the walk: at main level our gateway document is still being
// looked for, and any other mode means that it was found and its services are being read.
bool IsMainLevelMode(uint16_t mode) { return mode == kNavCurrentMain || mode == kNavNextMain; }

// A report that does not collect is still told of problems, but the load stops at the first one,
// as it does without a report.
bool Collecting(const ConfigLoadState& state) {
  return state.report != nullptr && state.report->collect;
}

// Tells the report of a problem of the document being read.
void Tell(ConfigLoadState& state, ConfigSeverity severity, std::string text) {
  if (state.report != nullptr) state.report->Add(severity, std::move(text));
}

std::string HostText(HostStatus status) {
  std::array<char, 256> text{};
  uint16_t length = HostLoadString(kHostModule, status & kHostErrorMask, text.data(), text.size());
  // A status without a text of its own still gives the reader something to look up, such as
  // "status 42".
  if (length == 0) return "status " + std::to_string(status & kHostErrorMask);
  return std::string(text.data(), length);
}

// What opening the mail file would do, without doing it: a check's problem
// or note.
void MailFileProbe(ConfigLoadState& state, const ServiceSettings& settings) {
  HostMailFile file;
  HostStatus open = HostMailOpenFile(settings.mailFile, file.Receive());
  if (open == kHostOk) return;
  // Follows MailFileCheck: only a file that does not exist goes on to the template, since any
  // other failure would end a real load too.
  if ((open & kHostErrorMask) != kHostErrNoSuchFile) {
    Tell(state, ConfigSeverity::kError,
         GatewayFormat(kMsgMailFileOpenError, {settings.mailFile}) + ": " + HostText(open));
    return;
  }
  // Opening the template stands in for the creation, which needs it.
  HostDatabase templ;
  HostStatus found = HostOpenDatabase(kMailTemplate, templ.Receive());
  if (found != kHostOk) {
    Tell(state, ConfigSeverity::kError,
         GatewayFormat(kMsgMailFileCreateError, {settings.mailFile}) + ": " + kMailTemplate + ": " +
             HostText(found));
    return;
  }
  Tell(state, ConfigSeverity::kNote, GatewayFormat(kMsgCheckWouldCreate, {settings.mailFile}));
}

// A check of the page log: it opens, or it would be made from its template.
void PageLogProbe(ConfigLoadState& state, const std::string& logFile) {
  bool wouldCreate = false;
  uint16_t problem = PageLogCheck(logFile, &wouldCreate);
  if (problem != 0) {
    // The message names the file at fault: the template when that is the problem, otherwise the
    // log file itself.
    Tell(state, ConfigSeverity::kError,
         GatewayFormat(problem, {problem == kMsgPageLogTemplateError ? kPageLogTemplate
                                                                     : std::string_view(logFile)}));
  } else if (wouldCreate) {
    Tell(state, ConfigSeverity::kNote, GatewayFormat(kMsgCheckWouldCreate, {logFile}));
  }
}

// A check of the administrator: notices go to a person of the address book
// whose mail file the router can deliver into.
void AdministratorProbe(ConfigLoadState& state, const std::string& administrator) {
  // Empty when the item was missing, refused or blank, which ConfigReadItems has already told the
  // report.
  if (administrator.empty()) return;
  std::string mailFile, reason;
  HostStatus status = HostMailResolve(administrator, &mailFile, &reason);
  if (status == kHostErrNotFound) {
    Tell(state, ConfigSeverity::kWarning,
         "PagerAdmin: " + GatewayFormat(kMsgCheckAdministrator, {administrator, reason}));
    return;
  }
  HostMailFile file;
  // The mail file is tried only when the name was resolved. Of the failures to open it, only a
  // file that does not exist is told.
  if (status == kHostOk &&
      (HostMailOpenFile(mailFile, file.Receive()) & kHostErrorMask) == kHostErrNoSuchFile) {
    Tell(state, ConfigSeverity::kWarning,
         "PagerAdmin: " + GatewayFormat(kMsgCheckNoMailFile, {administrator, mailFile}));
  }
}

// The number of edits that make one name the other, ignoring case.
size_t Distance(std::string_view a, std::string_view b) {
  // Edit distance with a single row: after pass i, row[j] is the number of edits from the first i
  // characters of a to the first j of b. "PagerPhon" and "PagerPhone" give 1, for the one letter
  // added.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous pass's value for j - 1, which row[j - 1] no longer holds once this pass
    // has overwritten it.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = os::EqualsIgnoreCase(a.substr(i - 1, 1), b.substr(j - 1, 1));
      // The three ways to get here: drop a character of a, add one of b, or put one in place of
      // the other, which is free when they match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A check of the document's item names: each is an item of the table, of
// the document's form (its "Form", else defaultForm) in the address book's
// design, or one of the host's own ("Form", "$..."). Anything else is told
// with the nearest known name, so that "PagerPhon" asks after PagerPhone.
void ItemNameProbe(ConfigLoadState& state, std::span<const ConfigItem> table,
                   std::string_view defaultForm) {
  std::vector<std::string> names;
  if (HostListItems(state.document.get(), &names) != kHostOk) return;
  std::array<char, kItemBufferSize> text{};
  uint16_t length = HostGetItemText(state.document.get(), "Form", text.data(), kItemReadSize);
  const std::string form = length > 0 ? std::string(text.data(), length) : std::string(defaultForm);
  // ConfigReadDocument reads "Type" itself, so it has no table row and must be listed here to
  // count as known.
  std::vector<std::string> known{"Form", "Type"};
  for (const ConfigItem& row : table) known.emplace_back(row.itemName);
  DocumentId formId = 0;
  HostDocument formNote;
  // The form is looked up by name with the same call as a view. If it cannot be opened, that costs
  // one warning and the names are judged by the table alone.
  if (HostFindView(state.database.get(), form, &formId) == kHostOk &&
      HostOpenDocument(state.database.get(), formId, 0, formNote.Receive()) == kHostOk) {
    std::array<char, 4096> fields{};
    uint16_t n = HostGetItemText(formNote.get(), "$Fields", fields.data(), fields.size());
    std::string_view rest(fields.data(), n);
    while (!rest.empty()) {
      // Takes the names between semicolons: "A;B" gives A, then B. The last one has no semicolon,
      // so substr takes all that is left and the view is emptied, which ends the loop.
      size_t semi = rest.find(';');
      known.emplace_back(rest.substr(0, semi));
      rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
    }
  } else {
    Tell(state, ConfigSeverity::kWarning, GatewayFormat(kMsgCheckNoForm, {form}));
  }
  for (const std::string& name : names) {
    if (name.starts_with("$")) continue;
    // Points into known, which must not grow while this loop runs.
    const std::string* nearest = nullptr;
    size_t best = SIZE_MAX;
    for (const std::string& k : known) {
      size_t d = Distance(name, k);
      // Strictly less, so the first of several equally near names wins; the table's names come
      // before the form's fields.
      if (d < best) {
        best = d;
        nearest = &k;
      }
    }
    // Distance ignores case, so an item that differs from a known name only in case passes without
    // a warning.
    if (best == 0) continue;
    std::string why = GatewayFormat(kMsgCheckUnknownItem, {form});
    // At most two edits, and fewer than half the name's length. "PagerPhon" has 9 characters and 1
    // edit, and 1 < 4 gives the hint; a name of 3 characters would need fewer than 1 edit and gets
    // none.
    if (nearest != nullptr && best <= 2 && best < name.size() / 2) {
      why = GatewayFormat(kMsgCheckDidYouMean, {why, *nearest});
    }
    Tell(state, ConfigSeverity::kWarning, name + ": " + why);
  }
}

// Opens the service's mail file, or creates it from the mail template when
// it does not exist, and closes it again: 0, or the message of the failure.
uint16_t MailFileCheck(const PagerService& service) {
  HostMailFile file;
  HostStatus open = HostMailOpenFile(service.settings.mailFile, file.Receive());
  if (open == kHostOk) return 0;
  // Leaves before the creation, so that a file which exists but cannot be opened is not replaced
  // by a new one.
  if ((open & kHostErrorMask) != kHostErrNoSuchFile) return kMsgMailFileOpenError;
  if (HostMailCreateFile(service.settings.mailFile, kMailTemplate, service.settings.domain,
                         file.Receive()) != kHostOk) {
    return kMsgMailFileCreateError;
  }
  TaskLogMessage(kMsgMailFileCreating, 0, service.settings.mailFile);
  return 0;
}

// kivra.ini's value of a variable ("" when it has none).
std::string IniValue(std::string_view name) {
  std::array<char, 256> value{};
  uint16_t length = HostGetIniString(name, value.data(), static_cast<uint16_t>(value.size()));
  // The length is held to 255, so that a larger one reported by the host cannot make the string
  // read past the buffer.
  return std::string(value.data(), std::min<size_t>(length, value.size() - 1));
}

// A WCTP service has no port to test; what it needs at start instead is a
// URL it may use and, when kivra.ini names one, a CA file it can read. The
// senderID defaults to the server's common name. 0, or kStatusReported after
// logging why not (a check tells it instead).
uint16_t WctpServiceCheck(ConfigLoadState& state, PagerService& service,
                          const PagerGatewayConfig& config) {
  ServiceSettings& settings = service.settings;
  // Must be set before the URL is checked, which depends on it. Any value but exactly "1" leaves
  // plain HTTP off.
  settings.allowPlainHttp = IniValue(kPlainHttpVariable) == "1";
  settings.caFile = IniValue(kCaFileVariable);
  if (settings.senderId.empty()) settings.senderId = config.serverName;
  // Gives kStatusReported on both paths, which tells ConfigLoad that the reason has been given and
  // needs no message added.
  auto refuse = [&state](uint16_t message, const std::string& arg) {
    if (Collecting(state)) {
      Tell(state, ConfigSeverity::kError, GatewayFormat(message, {arg}));
    } else {
      TaskLogMessage(message, 0, arg);
    }
    return kStatusReported;
  };
  // An empty text means that the URL was accepted; otherwise it is the reason, logged behind the
  // service's domain.
  std::string problem = WctpCheckUrl(settings.phone, settings.allowPlainHttp);
  if (!problem.empty()) return refuse(kMsgWctpUrlRefused, settings.domain + ": " + problem);
  // Tests only that the file can be opened; its contents are not looked at here.
  if (!settings.caFile.empty() && !std::ifstream(settings.caFile).good()) {
    return refuse(kMsgCaFileError, settings.caFile);
  }
  return 0;
}

}  // namespace

uint16_t ConfigLoad(PagerGatewayConfig* config, ModemDriver* modem, PageLog* pageLog,
                    ConfigReport* report) {
  ConfigLoadState state;
  state.config = config;
  state.modem = modem;
  state.pageLog = pageLog;
  state.report = report;
  uint16_t status = ConfigInit(state);
  if (status == 0) status = ConfigOpenView(state);
  if (status == 0) status = ConfigReadView(state);
  // What is told from here on concerns the load as a whole and must not appear under the document
  // read last.
  if (report != nullptr) report->where.clear();
  // Some steps, such as a failed view lookup or the lack of memory, return a message without
  // telling the report. When a check has no error yet, the status itself becomes one;
  // kStatusReported is left out because its reason was already told.
  if (status != 0 && status != kStatusReported && report != nullptr && report->collect &&
      report->Count(ConfigSeverity::kError) == 0) {
    report->Add(ConfigSeverity::kError, GatewayFormat(status));
  }
  // After a failure what the state holds goes with it, whatever its close
  // gives; after a whole walk a failed close is the load's answer.
  if (status != 0) return status;
  status = ConfigClose(state);
  if (status != 0) Tell(state, ConfigSeverity::kError, GatewayFormat(status));
  // A check adds only the services whose documents were read well; it
  // counts the documents instead.
  if (Collecting(state) ? state.serviceDocuments == 0 : config->services.empty()) {
    // Takes the place of a failed close as the load's answer; the report has been told of that
    // close already.
    status = kMsgNoServiceForms;
    if (Collecting(state)) Tell(state, ConfigSeverity::kError, GatewayFormat(status));
  }
  return status;
}

uint16_t ConfigInit(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  config.modemFile.clear();
  config.port.clear();
  config.administrator.clear();
  config.traceFile = kTraceFileName;
  config.modemTrace = 0;
  config.modemVolume = 0;
  config.pollInterval = 0;
  // Services hold a pointer to config.modemScript, so the old ones go before the script is reset.
  config.services.clear();
  config.modemScript = ModemScript{};
  // The nothrow form turns a lack of memory into kMsgNoMemory, an ordinary status like those of
  // the other steps.
  state.itemBuffer.reset(new (std::nothrow) char[kItemBufferSize]);
  if (!state.itemBuffer) return kMsgNoMemory;
  state.itemBuffer[0] = '\0';
  return 0;
}

uint16_t ConfigOpenView(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  HostStatus opened = HostOpenDatabase(kNamesDatabase, state.database.Receive());
  if (opened == kHostOk) opened = HostGetBuildNumber(state.database.get(), &config.hostBuild);
  if (opened != kHostOk) {
    // A check gets the gateway's own message in front, because ConfigLoad adds none once an error
    // has been told.
    Tell(state, ConfigSeverity::kError,
         Collecting(state) ? GatewayFormat(kMsgNamesOpenError) + ": " + HostText(opened)
                           : HostText(opened));
    return kMsgNamesOpenError;
  }
  // A failure leaves namesModified as it was; the off switch then reads the
  // gateway document after the first change it sees.
  (void)HostDatabaseModifiedTime(state.database.get(), &config.namesModified);
  DocumentId viewId = 0;
  // Neither failure is told here; for a check ConfigLoad turns the returned status into the
  // report's error.
  if (HostFindView(state.database.get(), kGatewayView, &viewId) != kHostOk ||
      HostOpenView(state.database.get(), viewId, 0, state.view.Receive()) != kHostOk) {
    return kMsgGatewayViewError;
  }
  return 0;
}

// Visits one entry per pass, and the mode set in one pass picks the entry of the next. With
// gateway documents A, B and C, of which B is ours, it opens A, then B, then the services below B,
// and stops on meeting C.
uint16_t ConfigReadView(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  state.position = HostViewPosition{};
  state.mode = kNavCurrentMain;
  for (;;) {
    uint32_t count = 0;
    // Asks for a single entry, because where to go next depends on what this one turns out to be.
    HostStatus read =
        HostReadViewEntries(state.view.get(), &state.position, state.mode, 1, state.mode, 1,
                            kReadIds | kReadLevels, state.entries.Receive(), &count);
    if (read != kHostOk) {
      Tell(state, ConfigSeverity::kError,
           Collecting(state) ? GatewayFormat(kMsgGatewayFormError) + ": " + HostText(read)
                             : HostText(read));
      return kMsgGatewayFormError;
    }
    if (count == 0 || !state.entries) {
      (void)state.entries.Close();
      // Running out at main level means that no gateway document names this server. Running out
      // below ours is the normal end; whether there were any services is for ConfigLoad to judge.
      if (IsMainLevelMode(state.mode)) {
        if (Collecting(state)) {
          Tell(state, ConfigSeverity::kError,
               GatewayFormat(kMsgNoGatewayConfig, {config.serverName}));
        } else {
          TaskLogMessage(kMsgNoGatewayConfig, 0, config.serverName);
        }
        return kStatusReported;
      }
      return state.failed;
    }
    const auto* entry = static_cast<const HostViewEntry*>(HostLockMemory(state.entries.get()));
    if (entry == nullptr) return kMsgGatewayFormError;
    // The service documents of this gateway stand below its document; the
    // next main-level entry is another server's gateway document, whose
    // services are not ours.
    if (!IsMainLevelMode(state.mode) && entry->level == 0) {
      CloseEntry(state);
      return 0;
    }
    const DocumentId id = entry->id;
    state.documentId = id;
    HostStatus opened = HostOpenDocument(state.database.get(), id, 0, state.document.Receive());
    if (opened != kHostOk) {
      // The place still names the document before. This one could not be opened, and its id is
      // given in the message itself.
      if (state.report != nullptr) state.report->where.clear();
      Tell(state, ConfigSeverity::kError,
           GatewayFormat(kMsgCheckNotOpened, {std::to_string(id), HostText(opened)}));
      if (!Collecting(state)) return kMsgGatewayFormError;
      state.failed = kMsgGatewayFormError;
      CloseEntry(state);
      // Moves on from kNavCurrentMain, which would ask again for the entry that has just failed.
      if (IsMainLevelMode(state.mode)) state.mode = kNavNextMain;
      continue;
    }

    uint16_t status = 0;
    if (IsMainLevelMode(state.mode)) {
      // The entry is taken for another server's until ConfigIsOwnServer says otherwise, so a
      // document that does not match is passed over without reading its items.
      state.mode = kNavNextMain;
      if (ConfigIsOwnServer(state)) {
        // From here on no main-level mode is set again, so the walk stays below this document.
        state.mode = kNavFirstChild;
        status = ConfigReadDocument(state);
        config.gatewayDocument = id;
      }
    } else {
      state.mode = kNavNext;
      status = ConfigReadDocument(state);
    }
    if (status != 0) {
      if (!Collecting(state)) return status;
      state.failed = kMsgGatewayFormError;
    }
    CloseEntry(state);
  }
}

bool ConfigIsOwnServer(ConfigLoadState& state) {
  // Room for one character more than a server name, so that a longer
  // "PagerServer" is seen to be longer instead of matching when cut.
  std::array<char, kServerNameMax + 2> name{};
  uint16_t length = HostGetItemText(state.document.get(), "PagerServer", name.data(), name.size());
  // An empty "PagerServer" is refused before the comparison, so it cannot match an empty server
  // name.
  if (length == 0 || length > kServerNameMax) return false;
  return os::EqualsIgnoreCase(std::string_view(name.data(), length), state.config->serverName);
}

uint16_t ConfigReadDocument(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  const std::string id = std::to_string(state.documentId);
  // Set before the type is read, so that a missing or bad type is told with the document's id. The
  // branches below put a more exact place in its stead.
  if (state.report != nullptr) state.report->where = GatewayFormat(kMsgCheckDocument, {id});
  uint16_t length =
      HostGetItemText(state.document.get(), "Type", state.itemBuffer.get(), kItemReadSize);
  if (length == 0) {
    Tell(state, ConfigSeverity::kError, "Type: " + GatewayFormat(kMsgCheckMissingType));
    return kMsgGatewayFormError;
  }
  // Copied, because the table walk reads its items into the same buffer.
  const std::string type(state.itemBuffer.get(), length);

  ConfigReadContext context{state.document.get(), &config, &state.reading, state.itemBuffer.get(),
                            state.report};
  if (os::EqualsIgnoreCase(type, kGatewayType)) {
    if (state.report != nullptr)
      state.report->where = GatewayFormat(kMsgCheckGatewayDocument, {id});
    uint16_t status = ConfigReadItems(ConfigGatewayTable(), context);
    if (Collecting(state)) {
      ItemNameProbe(state, ConfigGatewayTable(), kGatewayForm);
      AdministratorProbe(state, config.administrator);
    }
    if (status != 0 && !Collecting(state)) return status;
    // Done after the walk, since the handler stores the item's plain value: 300 becomes 30000. The
    // largest accepted period, 32767, becomes 3276700, which needs more than 16 bits.
    config.pollInterval *= 100;
    uint16_t script = ModemScriptLoad(&config.modemFile, &config.modemScript,
                                      GatewayDataDirectory(), state.modem->log);
    if (Collecting(state)) {
      PageLogProbe(state, config.logFile);
      return status != 0 ? status : script;
    }
    if (script != 0) return script;
    // Comes last, so that the page log is opened only once the items and the modem script have
    // been accepted.
    return PageLogOpen(*state.pageLog, config.logFile, config.administrator);
  }
  if (os::EqualsIgnoreCase(type, kServiceType)) {
    // Optional and empty items store nothing, so without this the password or sender ID of a
    // refused service could turn up in the next one.
    state.reading = ServiceSettings{};
    // Counted before the items are read, so that a document with bad items still counts as a
    // service document in ConfigLoad.
    ++state.serviceDocuments;
    if (state.report != nullptr) {
      std::array<char, kItemBufferSize> domain{};
      // Read ahead of the table, so that a fault in any row, the domain's own included, is told
      // under the service's name.
      uint16_t n =
          HostGetItemText(state.document.get(), "PagerDomain", domain.data(), kItemReadSize);
      state.report->where =
          GatewayFormat(kMsgCheckServiceDocument, {id, std::string_view(domain.data(), n)});
    }
    uint16_t status = ConfigReadItems(ConfigServiceTable(), context);
    if (Collecting(state)) ItemNameProbe(state, ConfigServiceTable(), kServiceForm);
    // A service with a bad item is not added, in a check either, so its URL, port and mail file
    // are not tried.
    if (status != 0) return status;
    return ServiceAdd(state);
  }
  Tell(state, ConfigSeverity::kError, "Type: " + GatewayFormat(kMsgCheckBadType, {type}));
  return kMsgGatewayFormError;
}

uint16_t ServiceAdd(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  ServiceSettings& reading = state.reading;
  // The port, administrator and volume are the gateway's, already read because the walk reaches
  // services only through its document. The two texts are cut to the lengths a service may hold.
  reading.port = config.port.substr(0, kPortMax);
  reading.administrator = config.administrator.substr(0, kServiceAdministratorMax);
  reading.modemVolume = config.modemVolume;
  try {
    // Added first and filled in place. Outside a check, a service refused further down stays in
    // the list, but the load then gives a failing status.
    config.services.emplace_back();
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  PagerService& service = config.services.back();
  service.settings = std::move(reading);
  // A moved-from string has no promised content, so the record is set back to its defaults.
  reading = ServiceSettings{};
  // Points into the configuration, which must therefore stay at its address while the service is
  // used. All services share this one script.
  service.modemScript = &config.modemScript;

  HostCurrentTime(&service.lastPoll);
  // Starts as a copy, because HostAdjustTime changes the time it is given; the first poll falls
  // kFirstPollDelay after the load.
  service.nextPoll = service.lastPoll;
  HostAdjustTime(&service.nextPoll, kFirstPollDelay);

  const ServiceSettings& settings = service.settings;
  const bool collect = Collecting(state);
  uint16_t status = 0;
  // The protocol decides before the phone is looked at, since a WCTP service keeps its URL there.
  // Of the others, only one whose phone is not a network address has a port to test.
  if (settings.protocol == kProtocolWctp) {
    status = WctpServiceCheck(state, service, config);
    if (status != 0 && !collect) return status;
  } else if (os::IsNetLineAddress(settings.phone)) {
    // TAP over TCP or TLS: no port to test.
  } else if (!collect || state.report->testPorts) {
    // A check writes no modem trace.
    status =
        ModemInit(*state.modem, settings.port, &service.portHandle, settings.baud, settings.parity,
                  settings.stopBits, settings.dataBits, collect ? std::string() : config.traceFile);
    // The port is opened only to try the settings. On success it is given back at once, because
    // each service takes its port from the gateway and may need the same one.
    if (status != 0) {
      Tell(state, ConfigSeverity::kError,
           collect ? GatewayFormat(status) + ": " + state.modem->failure : state.modem->failure);
      if (!collect) return status;
    } else {
      (void)ModemTerm(*state.modem, service.portHandle);
      // Cleared, so that the closed handle cannot be taken for an open port.
      service.portHandle = 0;
    }
  }
  // A check goes no further: the mail file is probed, not created. A failed URL or port is
  // returned only now, so that both problems can be told in one run.
  if (collect) {
    MailFileProbe(state, settings);
    return status;
  }

  // The failure is logged here, where the file's name is known, and kStatusReported keeps it from
  // being told again.
  if (uint16_t failure = MailFileCheck(service); failure != 0) {
    TaskLogMessage(failure, 0, service.settings.mailFile);
    return kStatusReported;
  }
  TaskLogMessage(kMsgServiceLoaded, 0, service.settings.domain);
  return 0;
}

uint16_t ConfigClose(ConfigLoadState& state) {
  // Closes from the inside out: the document and the entries, then the view, then the database
  // they came from.
  bool failed = state.document.Close() != kHostOk;
  (void)state.entries.Close();
  // Close stands to the left of ||, so it runs even after an earlier failure; with failed in
  // front, the view or the database would be left open.
  failed = state.view.Close() != kHostOk || failed;
  failed = state.database.Close() != kHostOk || failed;
  return failed ? kMsgNamesCloseError : 0;
}

}  // namespace gateway
