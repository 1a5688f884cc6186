#include "gateway/transport/wctp/wctp_pass.h"

#include <utility>

namespace gateway {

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
  if (trace_.heading) {
    std::string heading = "WctpReply: ";
    if (x.result == HttpExchange::Result::kAnswered) {
      heading +=
          "HTTP " + std::to_string(x.status) + (x.newConnection ? " on a new connection; " : "; ");
    }
    trace_.heading(heading + verdict.detail);
  }
  if (trace_.text && x.result == HttpExchange::Result::kAnswered) trace_.text(x.body, 0, 0);
  return verdict;
}

}  // namespace gateway
