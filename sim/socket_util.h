// SPDX-License-Identifier: Apache-2.0
// socket_util.h: small helpers around UNIX sockets for the simulator's servers.
#ifndef SIM_SOCKET_UTIL_H
#define SIM_SOCKET_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A listening UNIX socket of that type (SOCK_STREAM, SOCK_SEQPACKET) at path,
// non-blocking; -1 and error on failure. A stale file at path is replaced.
int listen_unix(const std::string& path, int type, std::string& error);

// Connects a UNIX stream socket to path; -1 on failure (errno kept).
int connect_unix(const std::string& path, int type);

// One message from a SOCK_SEQPACKET socket, with a descriptor passed beside it
// (SCM_RIGHTS; -1 when none, extra descriptors are closed). Returns the byte
// count, 0 when the peer closed, -1 on error.
long receive_message(int fd, std::vector<uint8_t>& buffer, int& passed_fd);

// Creates the folder and its missing parents with mode 0700; false on failure.
bool make_folders(const std::string& path, std::string& error);

} // namespace sim

#endif
