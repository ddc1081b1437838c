// SPDX-License-Identifier: Apache-2.0
// sipp's control socket: a UDP socket for remote commands that every sipp
// opens, on 0.0.0.0:8888 unless told otherwise. WithSippControl adds to a
// sipp command line the arguments that hold it on 127.0.0.1 and on a port of
// its own, so that nothing listens beyond loopback and two sipp runs side by
// side never meet on the default port.
#pragma once

#include <string>
#include <vector>

#include "loopback_ports.h"

namespace e2e {

inline std::vector<std::string> WithSippControl(std::vector<std::string> args) {
    args.insert(args.end(), {"-ci", "127.0.0.1", "-cp", std::to_string(FreeLoopbackPorts())});
    return args;
}

} // namespace e2e
