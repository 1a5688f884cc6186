// The paging company on the far side of the simulated modem: a TAP 1.8
// paging terminal. It answers a carriage return with "ID=", takes the login
// ESC "PG1" password CR, answers each block (STX, fields ended by CR, ETX,
// checksum, CR; ETB and US continue a page in the next block) and the
// logout EOT CR, and hands every page it accepted to a sink. Its messages
// carry three-digit codes ahead of the control characters, as real
// terminals send them. Where it sends ESC EOT it hangs up after it
// (LineWriter::EndCall). Faults the gateway's tests need are options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagesim/line_service.h"

namespace pagesim {

struct CompanyOptions {
  std::optional<std::string> password;  // none: every password is taken
  std::set<std::string> rejectPins;     // pages to these PINs get RS
  std::vector<std::string> rejectTexts; // pages whose text holds one of these get RS
  uint32_t idAfterReturns = 1;          // "ID=" answers this carriage return
  bool noId = false;                    // never "ID="
  uint32_t nakLogins = 0;               // NAK the first n logins (of the run)
  uint32_t nakBlocks = 0;               // NAK the first n blocks (of the run)
  bool noGoAhead = false;               // ACK a login without ESC "[p"
  bool rsAtLogout = false;              // RS instead of the goodbye
  uint32_t disconnectAfter = 0;         // ESC EOT to the block after n blocks of a call
  uint32_t maxBlocks = 0;               // more blocks in a call get ESC EOT (0: no limit)
  bool silent = false;                  // never answers anything
  std::string replyNoise;               // sent ahead of every answer
  bool echo = false;                    // every byte received is sent back first
  std::optional<uint32_t> garbageSeed;  // every answer is random bytes; no page is taken
  uint32_t dropAfterAck = 0;            // hang up without a word after the nth ACK of a call
  uint32_t eotAfterAck = 0;             // ESC EOT and hang up right after the nth ACK of a call
};

// A page the company accepted.
struct AcceptedPage {
  std::string pin;
  std::string text;
  uint64_t at = 0;    // the simulator's clock, milliseconds
  uint32_t call = 0;  // the call it came in (1 for the first of the run)
  // WCTP only (empty over TAP): the request's senderID and messageID.
  std::string senderId;
  std::string messageId;
};

class PagingCompany : public LineService {
 public:
  using Sink = std::function<void(const AcceptedPage&)>;
  PagingCompany(CompanyOptions options, Sink sink);

  void Connected(uint64_t now, LineWriter& line) override;
  void Received(uint64_t now, std::string_view bytes, LineWriter& line) override;
  void Disconnected(uint64_t now) override;

  // Calls taken, logins accepted and blocks answered so far.
  uint32_t calls() const { return calls_; }
  uint32_t logins() const { return logins_; }
  uint32_t blocks() const { return blocksTotal_; }

 private:
  enum class State { kIdle, kLoggedIn, kEnded };

  void Byte(uint64_t now, char c, LineWriter& line);
  void Answer(LineWriter& line, std::string_view text);
  // The last answer of a call: the company hangs up after it.
  void Hangup(LineWriter& line, std::string_view text);
  // Answers an accepted block, and ends the call when a fault says so.
  void Acknowledge(LineWriter& line, std::string_view text);
  void Login(LineWriter& line);
  void Block(uint64_t now, LineWriter& line);
  void End(LineWriter& line);

  CompanyOptions options_;
  Sink sink_;
  State state_ = State::kIdle;
  std::string input_;          // the login or block being received
  bool inLogin_ = false;
  bool sawEot_ = false;
  bool inBlock_ = false;
  size_t checksumAt_ = 0;      // where the checksum starts in input_, 0: not yet
  uint32_t returns_ = 0;       // carriage returns before "ID="
  uint32_t wrongLogins_ = 0;   // in this call
  uint32_t blocksInCall_ = 0;
  uint32_t acksInCall_ = 0;
  std::string pendingFields_;  // fields of a page continued over blocks
  uint32_t calls_ = 0;
  uint32_t logins_ = 0;
  uint32_t blocksTotal_ = 0;
  uint32_t loginNaks_ = 0;
  uint32_t blockNaks_ = 0;
  std::mt19937 garbage_;  // the random answers of --garbage
};

// The checksum of a block (STX through ETX, ETB or US): three characters
// '0' + four bits each, from the low 12 bits of the sum.
std::string CompanyChecksum(std::string_view block);

}  // namespace pagesim
