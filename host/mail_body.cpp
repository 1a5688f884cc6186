// Message bodies: the body buffers of new mail and the body written as text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/host.h"
#include "host/internal/handles.h"
#include "host/internal/lifecycle.h"
#include "host/internal/mail.h"
#include "host/mail_text.h"
#include "os/files.h"

namespace host {
namespace {

struct BodyBuffer {
  std::string text;  // the lines so far, separated by "\n"
  bool has_line = false;
};

HandleTable<BodyBuffer>& Bodies() {
  static HandleTable<BodyBuffer> bodies;
  return bodies;
}

void EndBodies() { Bodies().Clear(); }

// Opens the file a body is written to. The caller has usually just created
// it exclusively; by the time it is opened here someone who can write into
// the directory may have put something else under the name. So a link is
// not followed, and only a regular file of this user with no other name is
// taken (and only then emptied): never a link to, or a hard link of,
// someone else's file, nor a pipe or device (O_NONBLOCK: opening a pipe
// must not wait for a reader).
os::UniqueFd OpenBodyFile(const std::string& path) {
  os::UniqueFd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != geteuid() || ftruncate(fd.get(), 0) != 0)
    return os::UniqueFd();
  return fd;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

uint32_t SizeOf(const BodyBuffer& body) {
  return body.text.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(body.text.size());
}

}  // namespace
}  // namespace host

HostStatus HostMailCreateBody(HostHandle* body, uint32_t* size) {
  if (body == nullptr || size == nullptr) return kHostErrBadArgument;
  host::RegisterTermHook(host::EndBodies);
  *size = 0;
  *body = host::Bodies().Add(std::make_unique<host::BodyBuffer>());
  return *body == 0 ? kHostErrTooManyHandles : kHostOk;
}

HostStatus HostMailAppendBodyLine(HostHandle body, uint32_t* size, std::string_view line) {
  host::BodyBuffer* buffer = host::Bodies().Get(body);
  if (buffer == nullptr) return kHostErrBadHandle;
  if (buffer->has_line) buffer->text.push_back('\n');
  buffer->text.append(line);
  buffer->has_line = true;
  if (size != nullptr) *size = host::SizeOf(*buffer);
  return kHostOk;
}

HostStatus HostMailAddBody(HostHandle message, HostHandle body, uint32_t, uint16_t, uint16_t) {
  host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr || host::Bodies().Get(body) == nullptr) return kHostErrBadHandle;
  // Only new mail takes a body; a delivered message keeps the one it has.
  if (m->file != nullptr) return kHostErrBadArgument;
  std::unique_ptr<host::BodyBuffer> buffer = host::Bodies().Remove(body);
  if (buffer->has_line) m->note.Set(host::Item::Text(host::kMailItemBody, buffer->text));
  return kHostOk;
}

HostStatus HostMailBodyToFile(HostHandle message, std::string_view item_name,
                              std::string_view line_separator, uint16_t line_width,
                              uint16_t convert_tabs, std::string_view path) {
  const host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  if (path.empty()) return kHostErrBadArgument;
  std::string body;
  if (item_name.empty()) {
    body = host::ItemText(m->note, host::kMailItemBody);
  } else {
    const host::Item* item = m->note.Find(item_name);
    if (item == nullptr) return kHostErrItemNotFound;
    if (item->type == host::ItemType::kTextList) {
      for (size_t i = 0; i < item->texts.size(); ++i) {
        if (i > 0) body.push_back('\n');
        body += item->texts[i];
      }
    } else {
      body = item->AsText();
    }
  }
  std::string text = host::WrapBodyText(body, line_separator, line_width, convert_tabs != 0);
  os::UniqueFd out = host::OpenBodyFile(std::string(path));
  if (!out.valid() || !host::WriteAll(out.get(), text)) return kHostErrIo;
  return close(out.release()) == 0 ? kHostOk : kHostErrIo;
}
