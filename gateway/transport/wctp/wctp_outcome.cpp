/*
 * Turns the result of one HTTP exchange into a verdict by ruling out failures from the outside in:
 * first the transfer, then the HTTP status, then the form of the reply, and last the carrier's own
 * code. The first failure found decides, so a success inside an HTTP 500 reply is still transient.
 */
#include "gateway/transport/wctp/wctp_outcome.h"

#include "gateway/transport/wctp/wctp_reply.h"

namespace gateway {
namespace {

// Leaves the outcome at its default, kTransient, and the carrier code at -1.
WctpVerdict Transient(WctpTrouble trouble, std::string detail) {
  WctpVerdict v;
  v.trouble = trouble;
  v.detail = std::move(detail);
  return v;
}

WctpTrouble TroubleOf(HttpExchange::Result result) {
  switch (result) {
    case HttpExchange::Result::kConnectFailed:
    case HttpExchange::Result::kTlsFailed: return WctpTrouble::kNoConnection;
    case HttpExchange::Result::kTimedOut: return WctpTrouble::kNoReply;
    case HttpExchange::Result::kAnswered:
    case HttpExchange::Result::kTooLarge:
    case HttpExchange::Result::kFailed: break;
  }
  return WctpTrouble::kBadReply;
}

const char* Failure(HttpExchange::Result result) {
  switch (result) {
    case HttpExchange::Result::kConnectFailed: return "no connection: ";
    case HttpExchange::Result::kTimedOut: return "timed out: ";
    case HttpExchange::Result::kTlsFailed: return "TLS refused: ";
    case HttpExchange::Result::kTooLarge: return "reply refused: ";
    case HttpExchange::Result::kAnswered:
    case HttpExchange::Result::kFailed: break;
  }
  return "transfer failed: ";
}

}  // namespace

std::string WctpCarrierReason(int code, const std::string& text) {
  if (code < 0) return text;
  if (text.empty()) return std::to_string(code);
  return std::to_string(code) + " " + text;
}

WctpVerdict ClassifyWctpExchange(const HttpExchange& x) {
  if (x.result != HttpExchange::Result::kAnswered) {
    return Transient(TroubleOf(x.result), Failure(x.result) + x.error);
  }
  if (x.status != 200) {
    return Transient(WctpTrouble::kBadReply, "HTTP status " + std::to_string(x.status));
  }
  WctpReply reply = ParseWctpReply(x.body);
  if (reply.kind == WctpReply::Kind::kNotWctp) {
    return Transient(WctpTrouble::kBadReply, "not WCTP: " + reply.text);
  }
  bool success = reply.kind == WctpReply::Kind::kSuccess;
  WctpVerdict v;
  // A new WctpVerdict starts as kBadReply, so this has to be cleared; the branches below set a
  // trouble again where the outcome is transient.
  v.trouble = WctpTrouble::kNone;
  v.carrierCode = reply.code;
  v.carrierText = reply.text;
  v.detail = std::string(success ? "successCode " : "errorCode ") +
             WctpCarrierReason(reply.code, reply.text);
  // This test has to come before the failure branch, where -1 lies outside 500-599 and would count
  // as kRefused.
  if (reply.code < 0) {
    // A confirmation without a usable code says nothing for sure: neither
    // delivered nor refused.
    v.outcome = WctpOutcome::kTransient;
    v.trouble = WctpTrouble::kBadReply;
    v.detail = "not WCTP: " + std::string(success ? "successCode" : "errorCode") +
               " missing or not a number";
  } else if (success) {
    // Code 201 is delivered, whereas 300 is transient although the carrier called it a success.
    bool accepted = reply.code >= 200 && reply.code <= 299;
    v.outcome = accepted ? WctpOutcome::kDelivered : WctpOutcome::kTransient;
    if (!accepted) v.trouble = WctpTrouble::kBadReply;
  } else {
    // Code 503 is worth a later attempt; 403 is final.
    bool busy = reply.code >= 500 && reply.code <= 599;
    v.outcome = busy ? WctpOutcome::kTransient : WctpOutcome::kRefused;
    if (busy) v.trouble = WctpTrouble::kCarrierBusy;
  }
  return v;
}

}  // namespace gateway
