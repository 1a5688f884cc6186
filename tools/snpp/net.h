// The sockets of the SNPP server: the listening address of the setting
// SNPPListen, the listening socket, and how a peer is named and judged.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

#include "os/files.h"

namespace snpp {

struct ListenAddress {
  std::string host;  // a name or a numeric address (IPv6 without brackets)
  std::string port;  // a number; "0" lets the system choose
};

// Reads "HOST:PORT" or "[IPV6]:PORT". False with *error for anything else.
bool ParseListenAddress(std::string_view text, ListenAddress* address, std::string* error);

// Opens a non-blocking listening TCP socket on the address. *bound names
// the address it is bound to ("127.0.0.1:4711", "[::1]:4711"), with the port
// the system chose for port 0. False with *error.
bool Listen(const ListenAddress& address, os::UniqueFd* socket, std::string* bound,
            std::string* error);

// "ADDRESS:PORT" of a socket address ("[ADDRESS]:PORT" for IPv6).
std::string AddressName(const sockaddr_storage& address);

// True for 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8: a peer on this
// machine.
bool IsLoopback(const sockaddr_storage& address);

}  // namespace snpp
