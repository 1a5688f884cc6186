#include "gateway/transport/tap_call.h"

#include <string>

#include "gateway/messages.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_dialogue.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_protocol.h"
#include "gateway/transport/tap_reply.h"
#include "os/net_line.h"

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
    uint16_t status = ModemMatch(modem, port, "ID=", kIdSeconds);
    if (status == 0 || status == kMsgStoppedWhilePaging) return status;
  }
  return kMsgNoConnect;
}

// After the login's ACK: the go-ahead, from what the same read brought or
// within five seconds more.
uint16_t AwaitGoAhead(TapContext& tap, uint16_t port) {
  ReplyWait wait = ReplyWait::Within(kGoAheadSeconds, 0xFFFF);
  for (;;) {
    TapAnswer answer;
    if (uint16_t status = tap.reader.Next(tap.modem, port, wait, kReadCapacity, &answer);
        status != 0) {
      return status;
    }
    if (answer == TapAnswer::kGoAhead) return 0;
    if (answer == TapAnswer::kNone || TapAnswerEndsCall(answer)) return kMsgCouldNotSend;
  }
}

uint16_t Login(TapContext& tap, PagerService& service, const TapSettings& settings) {
  std::string login;
  login += kEsc;
  login += "PG1";
  login += service.settings.password;
  login += kCr;
  if (login.size() > kLoginMax) login.resize(kLoginMax);
  SecretPart secret{4, login.size() > 5 ? login.size() - 5 : 0};
  // The line starts where "ID=" ended.
  tap.reader.Reset();
  int naks = 0;
  for (;;) {
    if (ModemSend(tap.modem, service.portHandle, login, secret) != 0) return kMsgPortError;
    ReplyWait wait(settings);
    bool resend = false;
    while (!resend) {
      TapAnswer answer;
      if (uint16_t status =
              tap.reader.Next(tap.modem, service.portHandle, wait, kReadCapacity, &answer);
          status != 0) {
        return status;
      }
      if (answer == TapAnswer::kAck) return AwaitGoAhead(tap, service.portHandle);
      if (answer == TapAnswer::kNone || TapAnswerEndsCall(answer)) return kMsgNotTheResponse;
      if (answer == TapAnswer::kNak && naks < kNakResends) {
        ++naks;
        tap.modem.log(kMsgResendLogin, 0, {});
        resend = true;
      }
    }
  }
}

// The failure detail of a call that got no line: "service, number: why".
std::string LineDetail(const PagerService& service, const std::string& why) {
  return service.settings.domain + ", " + service.settings.phone + ": " + why;
}

// Opens the service's line: the port and the dial, or the network line.
uint16_t OpenLine(TapContext& tap, PagerService& service) {
  const ServiceSettings& s = service.settings;
  std::string why;
  if (TapIsNetworkService(s)) {
    uint16_t status = ModemOpenLine(tap.modem, s.phone, &service.portHandle, kConnectSeconds,
                                    tap.traceFile, &why);
    if (status != 0) {
      tap.failureDetail = LineDetail(service, why);
      service.portHandle = 0;
    }
    return status;
  }
  uint16_t status = ModemInit(tap.modem, s.port, &service.portHandle, s.baud, s.parity, s.stopBits,
                              s.dataBits, tap.traceFile);
  if (status != 0) {
    tap.failureDetail = tap.modem.failure;
    tap.modem.log(kMsgPortOpenError, status, s.port);
    service.portHandle = 0;
    return status;
  }
  status =
      ModemDial(tap.modem, service.portHandle, ScriptOf(service), s.phone, s.modemVolume, &why);
  if (status != 0) {
    tap.failureDetail = LineDetail(service, why);
    TapCloseCall(tap, service);
  }
  return status;
}

}  // namespace

bool TapIsNetworkService(const ServiceSettings& settings) {
  return os::IsNetLineAddress(settings.phone);
}

uint16_t TapOpenCall(TapContext& tap, PagerService& service) {
  TapSettings settings = TapReadSettings();
  tap.failureDetail.clear();
  tap.noLine = false;
  tap.reader.Reset();
  // The gateway's "Log Pager Modem I/O" decides whether the call is traced.
  ModemSetTraceWanted(tap.modem.trace, tap.modemTrace != 0);
  uint16_t status = OpenLine(tap, service);
  if (status != 0) {
    tap.noLine = status != kMsgStoppedWhilePaging;
    return status;
  }
  status = AwaitIdPrompt(tap.modem, service.portHandle);
  if (status == 0) status = Login(tap, service, settings);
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
  // ESC EOT, and on a slow line each character may come in a read of its
  // own: the wait is what three full reads would take, 15 seconds and 45
  // characters, however many reads that makes.
  ReplyWait wait =
      ReplyWait::Within(kLogoutReads * kReadSeconds, kLogoutReads * kLogoutReadCapacity - 1);
  for (;;) {
    TapAnswer answer;
    uint16_t read =
        tap.reader.Next(tap.modem, service.portHandle, wait, kLogoutReadCapacity, &answer);
    if (read != 0) {
      if (read == kMsgPortError) status = kMsgPortError;
      break;
    }
    if (answer == TapAnswer::kRs) status = kMsgLogoutViolation;
    if (answer == TapAnswer::kRs || answer == TapAnswer::kNone ||
        answer == TapAnswer::kDisconnect || answer == TapAnswer::kNoCarrier ||
        answer == TapAnswer::kThankYou) {
      break;
    }
  }
  TapCloseCall(tap, service);
  return status;
}

void TapCloseCall(TapContext& tap, PagerService& service) {
  if (!TapIsNetworkService(service.settings)) {
    (void)ModemHangup(tap.modem, service.portHandle, ScriptOf(service));
  }
  ModemTraceLineNoise(tap.modem, service.portHandle);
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
