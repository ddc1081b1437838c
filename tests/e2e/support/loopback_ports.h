// SPDX-License-Identifier: Apache-2.0
// FreeLoopbackPorts: ports on 127.0.0.1 for a test's programs, chosen when
// the test runs, so that two test runs on one machine never meet on a port.
// The kernel picks the first (a bind to port 0, in its ephemeral range, away
// from any fixed port a test may still use); the ones after it are checked by
// binding each for UDP and for TCP, then all are released for the programs to
// take. A port this process has handed out once is not handed out again.
//
// Threads: any; a mutex guards the record of ports handed out.
#pragma once

namespace e2e {

// The first of `count` consecutive ports (1 to 1000) that were free for UDP
// and TCP on 127.0.0.1: a program that takes a port and the next ones too
// (baresip: SIP, then SIP + 1 for TLS) gets a run of them. Fails the current
// test and returns 0 when no such run was found.
int FreeLoopbackPorts(int count = 1);

} // namespace e2e
