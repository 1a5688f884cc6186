/*
 * Sends pages one at a time over a session that is made at the first Send and then kept. Send
 * traces the request, posts it, has the exchange classified and masks the security code before the
 * reply is traced or the verdict returned. When no session can be made, session_ stays null and
 * the next Send tries again.
 */
#include "gateway/transport/wctp/wctp_pass.h"

#include <utility>

namespace gateway {
namespace {

// A carrier may quote the security code back (in a reply, in its error
// text); it goes into the trace, the log and the router's reason only as
// "*"s.
std::string Masked(std::string text, const std::string& secret) {
  // An empty secret is found at every position and moves the search on by nothing, so the loop
  // would not end.
  if (secret.empty()) return text;
  // The search goes on behind the stars just written, so a code that is itself made of "*"s is not
  // found there again.
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + secret.size())) {
    text.replace(at, secret.size(), secret.size(), '*');
  }
  return text;
}

}  // namespace

WctpPass::WctpPass(WctpEndpoint endpoint, WctpTraceSink trace)
    : endpoint_(std::move(endpoint)), trace_(std::move(trace)) {}

WctpPass::~WctpPass() = default;

WctpVerdict WctpPass::Send(const WctpSubmit& submit) {
  if (!session_) {
    std::string error;
    session_ = WctpSession::Create(endpoint_, &error);
    if (!session_) {
      WctpVerdict v;
      v.trouble = WctpTrouble::kNoConnection;
      v.detail = "no connection: " + error;
      return v;
    }
  }
  WctpRequest request = BuildWctpSubmitRequest(submit);
  if (trace_.heading) trace_.heading("WctpPost: " + endpoint_.url);
  if (trace_.text) trace_.text(request.xml, request.secretOffset, request.secretLength);
  HttpExchange x = session_->Post(request.xml);
  WctpVerdict verdict = ClassifyWctpExchange(x);
  verdict.carrierText = Masked(std::move(verdict.carrierText), submit.securityCode);
  verdict.detail = Masked(std::move(verdict.detail), submit.securityCode);
  if (trace_.heading) {
    std::string heading = "WctpReply: ";
    if (x.result == HttpExchange::Result::kAnswered) {
      heading +=
          "HTTP " + std::to_string(x.status) + (x.newConnection ? " on a new connection; " : "; ");
    }
    trace_.heading(heading + verdict.detail);
  }
  // Only an answered exchange has a body; it is moved out here because ClassifyWctpExchange has
  // already read it.
  if (trace_.text && x.result == HttpExchange::Result::kAnswered) {
    trace_.text(Masked(std::move(x.body), submit.securityCode), 0, 0);
  }
  return verdict;
}

}  // namespace gateway
