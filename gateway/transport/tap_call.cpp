#include "gateway/transport/tap_call.h"

#include <string>

#include "gateway/messages.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_dialogue.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_protocol.h"
#include "gateway/transport/tap_reply.h"

namespace gateway {
namespace {

const ModemScript& ScriptOf(const PagerService& service) {
  static const ModemScript kNone{};
  return service.modemScript != nullptr ? *service.modemScript : kNone;
}

// Waits for "ID=": up to six carriage returns, two seconds after each.
uint16_t AwaitIdPrompt(ModemDriver& modem, uint16_t port) {
  for (int i = 0; i < kIdTries; ++i) {
    if (ModemSendChar(modem, port, kCr) != 0) return kMsgPortError;
    if (ModemMatch(modem, port, "ID=", kIdSeconds) == 0) return 0;
  }
  return kMsgNoConnect;
}

uint16_t Login(ModemDriver& modem, PagerService& service, const TapSettings& settings) {
  std::string login;
  login += kEsc;
  login += "PG1";
  login += service.settings.password;
  login += kCr;
  if (login.size() > kLoginMax) login.resize(kLoginMax);
  SecretPart secret{4, login.size() > 5 ? login.size() - 5 : 0};
  int naks = 0;
  for (;;) {
    if (ModemSend(modem, service.portHandle, login, secret) != 0) return kMsgPortError;
    ReplyWait wait(settings);
    std::string reply;
    bool resend = false;
    while (!resend && wait.Continue()) {
      if (wait.Read(modem, service.portHandle, &reply, kReadCapacity) != 0) return kMsgPortError;
      for (size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == kAck) {
          std::string_view rest = std::string_view(reply).substr(i + 1);
          std::string goAhead{kEsc, '[', 'p'};
          if (rest.find(goAhead) != std::string_view::npos ||
              ModemMatch(modem, service.portHandle, goAhead, kGoAheadSeconds) == 0) {
            return 0;
          }
          return kMsgCouldNotSend;
        }
        if (reply[i] == kNak && naks < kNakResends) {
          ++naks;
          modem.log(kMsgResendLogin, 0, {});
          resend = true;
          break;
        }
      }
    }
    if (!resend) return kMsgNotTheResponse;
  }
}

}  // namespace

uint16_t TapOpenCall(TapContext& tap, PagerService& service) {
  TapSettings settings = TapReadSettings();
  // The gateway's "Log Pager Modem I/O" decides whether the call is traced.
  ModemSetTraceWanted(tap.modem.trace, tap.modemTrace != 0);
  uint16_t status = ModemInit(tap.modem, service.settings.port, &service.portHandle,
                              service.settings.baud, service.settings.parity,
                              service.settings.stopBits, service.settings.dataBits, tap.traceFile);
  if (status != 0) {
    tap.modem.log(kMsgPortOpenError, status, service.settings.port);
    service.portHandle = 0;
    return status;
  }
  status = ModemDial(tap.modem, service.portHandle, ScriptOf(service), service.settings.phone,
                     service.settings.modemVolume);
  if (status == 0) status = AwaitIdPrompt(tap.modem, service.portHandle);
  if (status == 0) status = Login(tap.modem, service, settings);
  if (status != 0) {
    TapCloseCall(tap, service);
    return status;
  }
  service.callFlags |= kCallConnected;
  return 0;
}

uint16_t TapLogout(TapContext& tap, PagerService& service) {
  uint16_t status = 0;
  if (ModemSendChar(tap.modem, service.portHandle, kEot) != 0 ||
      ModemSendChar(tap.modem, service.portHandle, kCr) != 0) {
    TapCloseCall(tap, service);
    return kMsgPortError;
  }
  // TAP 1.8 terminals put a message sequence ("115 Goodbye") ahead of the
  // ESC EOT, and a read may end between the two: what came so far is
  // looked at as one text.
  std::string reply;
  std::string seen;
  for (int i = 0; i < kLogoutReads; ++i) {
    if (ModemRead(tap.modem, service.portHandle, &reply, kLogoutReadCapacity, kReadSeconds) != 0) {
      status = kMsgPortError;
      break;
    }
    seen += reply;
    size_t rs = seen.find(kRs);
    size_t goodbye = seen.find(std::string_view("\x1b\x04", 2));
    if (rs != std::string::npos && (goodbye == std::string::npos || rs < goodbye)) {
      status = kMsgLogoutViolation;
      break;
    }
    if (goodbye != std::string::npos || seen.find("Thank you.") != std::string::npos ||
        seen.find("NO CARRIER") != std::string::npos) {
      break;
    }
  }
  TapCloseCall(tap, service);
  return status;
}

void TapCloseCall(TapContext& tap, PagerService& service) {
  (void)ModemHangup(tap.modem, service.portHandle, ScriptOf(service));
  if (ModemTraceOn(tap.modem.trace) && tap.reporter.logModemTrace) {
    uint16_t status = tap.reporter.logModemTrace();
    if (status != 0) tap.modem.log(status, 0, {});
  }
  ModemTerm(tap.modem, service.portHandle);
  service.portHandle = 0;
  service.callFlags &= static_cast<uint16_t>(~kCallConnected);
  PageBuffersClearCall(tap.buffers);
}

}  // namespace gateway
