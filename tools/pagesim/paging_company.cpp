/*
 * Plays the terminal's side of a TAP call byte by byte, moving from idle through logged in to
 * ended. Received feeds Byte, which gathers a login or block in input_ and passes it on when its
 * last byte is in. Replies other than the echo go through Answer, so noise and random bytes are
 * applied in one place, and Hangup and Acknowledge build on it to end calls. Only Connected leaves
 * the ended state; it resets what belongs to one call and keeps the totals of the run.
 */
#include "tools/pagesim/paging_company.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pagesim {
namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr char kCr = 0x0D;
constexpr char kEtb = 0x17;
constexpr char kEsc = 0x1B;
constexpr char kUs = 0x1F;

// Answers of a TAP 1.8 terminal.
constexpr std::string_view kIdPrompt = "ID=";
constexpr std::string_view kLoginAccepted = "110 1.8\r\x06\r";
constexpr std::string_view kGoAhead = "\x1b[p\r";
constexpr std::string_view kLoginRefused = "\x15\r";
constexpr std::string_view kPageSent = "211 Page(s) Sent\r\x06\r";
constexpr std::string_view kBlockTaken = "\x06\r";
constexpr std::string_view kChecksumError = "514 Checksum error\r\x15\r";
constexpr std::string_view kPinRejected = "511 Invalid pager ID\r\x1e\r";
constexpr std::string_view kGoodbye = "115 Goodbye\r\x1b\x04\r";
constexpr std::string_view kDisconnect = "\x1b\x04\r";
constexpr std::string_view kLogoutViolation = "\x1e\r";
constexpr uint32_t kWrongLoginsPerCall = 3;
// A random answer is 1 to this many bytes.
constexpr uint32_t kGarbageLimit = 32;

// A CR ends a field rather than parting two, so "1\rx\r" gives "1" and "x" with no empty third.
// Text after the last CR still counts as a field, and empty text gives none.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t cr = text.find(kCr, from);
    if (cr == std::string::npos) {
      if (from < text.size()) fields.push_back(text.substr(from));
      return fields;
    }
    fields.push_back(text.substr(from, cr - from));
    from = cr + 1;
  }
}

}  // namespace

// Digits above 9 run on in ASCII up to '?', not to letters. STX "1" CR "x" CR ETX adds up to 200,
// or 0x0C8, which gives "0<8".
std::string CompanyChecksum(std::string_view block) {
  unsigned sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c) & 0x7Fu;
  sum &= 0xFFFu;
  return {static_cast<char>('0' + ((sum >> 8) & 0xF)), static_cast<char>('0' + ((sum >> 4) & 0xF)),
          static_cast<char>('0' + (sum & 0xF))};
}

// options_ is declared before garbage_ and so is filled first; the seed has to be read from the
// member, as the parameter has been moved from.
PagingCompany::PagingCompany(CompanyOptions options, Sink sink)
    : options_(std::move(options)), sink_(std::move(sink)),
      garbage_(options_.garbageSeed.value_or(0)) {}

void PagingCompany::Connected(uint64_t, LineWriter&) {
  ++calls_;
  state_ = State::kIdle;
  input_.clear();
  inLogin_ = false;
  inBlock_ = false;
  checksumAt_ = 0;
  returns_ = 0;
  wrongLogins_ = 0;
  blocksInCall_ = 0;
  acksInCall_ = 0;
  // Half a page left by a dropped call must not run into the first page of the next one.
  pendingFields_.clear();
  sawEot_ = false;
}

void PagingCompany::Disconnected(uint64_t) { state_ = State::kEnded; }

void PagingCompany::Received(uint64_t now, std::string_view bytes, LineWriter& line) {
  for (char c : bytes) {
    // A line with local echo: the byte comes back before any answer to it.
    if (options_.echo) line.Send(std::string_view(&c, 1));
    // A silent company does not even follow the call, so its state stays idle while the echo goes
    // on.
    if (!options_.silent) Byte(now, c, line);
  }
}

void PagingCompany::Answer(LineWriter& line, std::string_view text) {
  // Random bytes replace the reply noise as well as the text, but the callers change state as if
  // the real answer had gone out.
  if (options_.garbageSeed) {
    // The generator's raw output, so that a seed gives the same bytes
    // with every standard library.
    std::string noise(1 + garbage_() % kGarbageLimit, '\0');
    for (char& c : noise) c = static_cast<char>(garbage_() & 0xFFu);
    line.Send(noise);
    return;
  }
  line.Send(options_.replyNoise + std::string(text));
}

void PagingCompany::Hangup(LineWriter& line, std::string_view text) {
  Answer(line, text);
  state_ = State::kEnded;
  // With random answers no ESC EOT was sent, so the line stays up although the company says
  // nothing more.
  if (!options_.garbageSeed) line.EndCall();
}

// Counts continued blocks as well as finished pages. Refused blocks go straight to Answer and are
// not counted.
void PagingCompany::Acknowledge(LineWriter& line, std::string_view text) {
  ++acksInCall_;
  if (options_.dropAfterAck != 0 && acksInCall_ == options_.dropAfterAck) {
    Answer(line, text);
    state_ = State::kEnded;
    // Ends the call directly and not through Hangup, so it also does so when answers are random.
    line.EndCall();
  } else if (options_.eotAfterAck != 0 && acksInCall_ == options_.eotAfterAck) {
    Hangup(line, std::string(text) + std::string(kDisconnect));
  } else {
    Answer(line, text);
  }
}

void PagingCompany::Byte(uint64_t now, char c, LineWriter& line) {
  switch (state_) {
    case State::kIdle:
      if (inLogin_) {
        input_ += c;
        if (c == kCr) Login(line);
      } else if (c == kEsc) {
        inLogin_ = true;
        input_.assign(1, c);
      } else if (c == kCr) {
        ++returns_;
        // Each further CR gets "ID=" again: with idAfterReturns 3, the first two get nothing and
        // the third and later ones are answered.
        if (!options_.noId && returns_ >= options_.idAfterReturns) Answer(line, kIdPrompt);
      }
      return;
    case State::kLoggedIn:
      if (inBlock_) {
        input_ += c;
        // Zero can mean "not yet" because input_ already holds the STX. A six-byte block sets
        // checksumAt_ to 6 and is complete at 10 bytes, after three checksum characters and a CR,
        // whose value is not looked at.
        if (checksumAt_ == 0 && (c == kEtx || c == kEtb || c == kUs)) {
          checksumAt_ = input_.size();
        } else if (checksumAt_ != 0 && input_.size() == checksumAt_ + 4) {
          Block(now, line);
        }
      } else if (c == kStx) {
        inBlock_ = true;
        input_.assign(1, c);
        checksumAt_ = 0;
      } else if (c == kEot) {
        sawEot_ = true;
      } else if (c == kCr && sawEot_) {
        End(line);
      }
      return;
    case State::kEnded:
      return;
  }
}

void PagingCompany::Login(LineWriter& line) {
  inLogin_ = false;
  std::string login = std::exchange(input_, {});
  // The shortest login, ESC "PG1" CR, is five bytes and has an empty password.
  bool wellFormed = login.size() >= 5 && login.compare(0, 4, "\x1bPG1") == 0;
  std::string password = wellFormed ? login.substr(4, login.size() - 5) : std::string();
  // Comes before the checks, so a wrong login also uses up one of these NAKs and is then not
  // counted in wrongLogins_.
  if (loginNaks_ < options_.nakLogins) {
    ++loginNaks_;
    Answer(line, kLoginRefused);
    return;
  }
  if (!wellFormed || (options_.password && password != *options_.password)) {
    if (++wrongLogins_ >= kWrongLoginsPerCall) {
      Hangup(line, kDisconnect);
    } else {
      Answer(line, kLoginRefused);
    }
    return;
  }
  ++logins_;
  std::string answer(kLoginAccepted);
  if (!options_.noGoAhead) answer += kGoAhead;
  Answer(line, answer);
  state_ = State::kLoggedIn;
}

void PagingCompany::Block(uint64_t now, LineWriter& line) {
  inBlock_ = false;
  std::string block = input_.substr(0, checksumAt_);
  std::string sum = input_.substr(checksumAt_, 3);
  input_.clear();
  checksumAt_ = 0;
  ++blocksInCall_;
  ++blocksTotal_;
  // Blocks with a bad checksum count too. The block that passes the limit is not looked at: with
  // maxBlocks 1 the second gets ESC EOT.
  if ((options_.disconnectAfter != 0 && blocksInCall_ > options_.disconnectAfter) ||
      (options_.maxBlocks != 0 && blocksInCall_ > options_.maxBlocks)) {
    Hangup(line, kDisconnect);
    return;
  }
  // Only a block with a good checksum uses up one of nakBlocks. Returning before pendingFields_
  // grows lets the same block be sent again without doubling its text.
  if (CompanyChecksum(block) != sum || blockNaks_ < options_.nakBlocks) {
    if (CompanyChecksum(block) == sum) ++blockNaks_;
    Answer(line, kChecksumError);
    return;
  }
  char end = block.back();
  // Drops the STX and the end character, so "2\r", "first and" and " last\r" join to "2\rfirst and
  // last\r".
  pendingFields_ += block.substr(1, block.size() - 2);
  if (end != kEtx) {  // ETB or US: the page goes on in the next block
    Acknowledge(line, kBlockTaken);
    return;
  }
  // Emptied before the page is judged, so a refused page leaves nothing behind for the next.
  std::vector<std::string> fields = SplitFields(std::exchange(pendingFields_, {}));
  AcceptedPage page;
  page.pin = fields.empty() ? std::string() : fields[0];
  page.text = fields.size() > 1 ? fields[1] : std::string();
  page.at = now;
  page.call = calls_;
  const bool rejectedText =
      std::any_of(options_.rejectTexts.begin(), options_.rejectTexts.end(),
                  [&](const std::string& t) { return page.text.find(t) != std::string::npos; });
  if (options_.rejectPins.contains(page.pin) || rejectedText) {
    Answer(line, kPinRejected);
    return;
  }
  // A company that answers only with random bytes has accepted nothing.
  if (sink_ && !options_.garbageSeed) sink_(page);
  // The sink has the page before the answer goes out, so a call dropped at this ACK still leaves
  // it recorded.
  Acknowledge(line, kPageSent);
}

void PagingCompany::End(LineWriter& line) {
  if (options_.rsAtLogout) {
    Answer(line, kLogoutViolation);
    // No EndCall here: the line stays open, but the company no longer answers.
    state_ = State::kEnded;
  } else {
    Hangup(line, kGoodbye);
  }
}

}  // namespace pagesim
