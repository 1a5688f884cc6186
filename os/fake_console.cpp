/*
 * Serves lines and keys from one string of input, with a queue of held-back bytes that join it
 * later. Polling releases them by count, while a blocking key read releases the next batch at
 * once.
 */
#include "os/fake_console.h"

namespace os {

bool FakeConsole::ReadLine(std::string* line, size_t max) {
  line->clear();
  if (input_.empty()) return false;
  size_t end = input_.find('\n');
  std::string_view text(input_);
  text = text.substr(0, end);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  line->assign(text.substr(0, max));
  // The whole line goes, even what exceeded max; without a line feed, all remaining input goes.
  input_.erase(0, end == std::string::npos ? input_.size() : end + 1);
  return true;
}

int FakeConsole::ReadKey() {
  if (input_.empty() && !later_.empty()) {
    // Nobody polls while a key is awaited: the held-back bytes arrive now.
    input_ += later_.front().bytes;
    later_.pop_front();
  }
  if (input_.empty()) return -1;
  unsigned char c = static_cast<unsigned char>(input_.front());
  input_.erase(0, 1);
  return c;
}

bool FakeConsole::TakeWaitingKey(int* key) {
  ++polls_;
  // Batches are released from the front only, so one due later holds back those queued behind it.
  while (!later_.empty() && later_.front().at_poll <= polls_) {
    input_ += later_.front().bytes;
    later_.pop_front();
  }
  if (input_.empty()) return false;
  *key = static_cast<unsigned char>(input_.front());
  input_.erase(0, 1);
  return true;
}

void FakeConsole::FeedAfterPolls(int polls, std::string_view bytes) {
  later_.push_back({polls_ + polls, std::string(bytes)});
}

}  // namespace os
