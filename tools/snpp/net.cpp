/*
 * Turns the listen setting into a bound socket and describes socket addresses. ParseListenAddress
 * checks the text and splits it into host and port, which Listen resolves and tries one by one
 * until a socket listens. AddressName writes the address for logs and status, and IsLoopback tells
 * whether a peer is on this machine. No state is kept between calls.
 */
#include "tools/snpp/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace snpp {

bool ParseListenAddress(std::string_view text, ListenAddress* address, std::string* error) {
  std::string_view host, port;
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    // The size test comes before the index, so "[::1]" alone is refused without reading past its
    // end. In "[::1]:444" the bracket closes at 4, which gives host "::1" and the port from 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "write an IPv6 address as [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    size_t colon = text.rfind(':');
    // Exactly one colon is allowed: in "::1:444" nobody could tell where the address ends.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      *error = "write the address as HOST:PORT (an IPv6 address as [ADDRESS]:PORT)";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // At most five digits, so std::stoul below can neither throw nor overflow; it runs only when
  // this holds.
  bool digits = !port.empty() && port.size() <= 5 &&
                port.find_first_not_of("0123456789") == std::string_view::npos;
  if (host.empty() || !digits || std::stoul(std::string(port)) > 65535) {
    *error = "write the address as HOST:PORT with a port from 0 to 65535";
    return false;
  }
  address->host = std::string(host);
  address->port = std::string(port);
  return true;
}

bool Listen(const ListenAddress& address, os::UniqueFd* socket, std::string* bound,
            std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is already known to be digits, so no service name is looked up.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (rc != 0) {
    *error = gai_strerror(rc);
    return false;
  }
  int last_errno = 0;
  // The first address that works wins. A name with both an IPv4 and an IPv6 address is listened on
  // at one of them only.
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    os::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             ai->ai_protocol));
    if (!fd.valid()) {
      // Saved at once, since later calls may change errno. If no address works, the last failure
      // is the one reported.
      last_errno = errno;
      continue;
    }
    // A restarted server must not wait for the old connections' TIME_WAIT.
    int on = 1;
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd.get(), 64) != 0) {
      last_errno = errno;
      continue;
    }
    // Asks the system for the address because with port 0 the real port is known only after bind.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      last_errno = errno;
      continue;
    }
    *bound = AddressName(local);
    *socket = std::move(fd);
    freeaddrinfo(found);
    return true;
  }
  freeaddrinfo(found);
  *error = std::strerror(last_errno);
  return false;
}

std::string AddressName(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "?";
}

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace snpp
