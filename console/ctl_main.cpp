// SPDX-License-Identifier: Apache-2.0
// ivrdesk-ctl: the administrator's client of the console's control socket.
// It sends one request line, prints the answer and exits 0 when the console
// says "ok", 1 with the console's reason on standard error otherwise, 2 for
// a bad command line and 3 when no console answers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "control_path.h"

#ifndef IVRDESK_VERSION
// Joins the command-line words into one request line, connects to the console's socket and copies
// the reply until the console closes the connection. The first reply line settles both the output
// stream and the exit status, and a followed command runs through the same loop. Commands are not
// checked here, so a wrong one is refused by the console. The version is "0" unless the build
// defines another.
#define IVRDESK_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: ivrdesk-ctl [--socket PATH] [--json] COMMAND\n"
    "Asks the running ivrdesk console what it does. Commands:\n"
    "  status          lines, cards, calls in progress, messages waiting, uptime\n"
    "  channels        one row per line: state, service, menu node, seconds, caller\n"
    "  calls --follow  the finished calls as they are logged, until interrupted\n"
    "  hangup LINE     end the call on LINE (1-based, as in the logs)\n"
    "  reload          reload the settings, all or nothing\n"
    "  check-config    check the settings files as a reload would\n"
    "  --json          JSON instead of text, for monitoring\n"
    "  --socket PATH   the console's control socket (default $IVRDESK_CONTROL,\n"
    "                  else /run/ivrdesk/control when it exists, else\n"
    "                  $XDG_RUNTIME_DIR/ivrdesk/control)\n";

std::string SocketPath(const std::string& given) {
    if (!given.empty())
        return given;
    struct stat st {};
    // The service's socket is tried only when IVRDESK_CONTROL is not set at all. Set but empty,
    // the variable still skips it, and DefaultControlPath then goes on to XDG_RUNTIME_DIR.
    if (std::getenv("IVRDESK_CONTROL") == nullptr && stat(ivr::kServiceControl, &st) == 0)
        return ivr::kServiceControl;
    return ivr::DefaultControlPath();
}

bool SendAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        // One send may take part of the text, so the loop goes on from what is done. MSG_NOSIGNAL
        // turns a closed connection into a false result; SIGPIPE would end the program before the
        // console's reason is read.
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    std::string request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("ivrdesk-ctl %s\n", IVRDESK_VERSION);
            return 0;
        }
        if (arg == "--socket" && i + 1 < argc) {
            socketPath = argv[++i];
            continue;
        }
        // The console reads a request up to the first line end, so a break inside an argument
        // would cut the command short.
        if (arg.find_first_of("\r\n") != std::string_view::npos) {
            std::fputs("ivrdesk-ctl: an argument holds a line break\n", stderr);
            return 2;
        }
        // The words are joined by single blanks and split at blanks again by the console, so an
        // argument that holds a blank arrives as two.
        request += (request.empty() ? "" : " ") + std::string(arg);
    }
    if (request.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string path = SocketPath(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "ivrdesk-ctl: no control socket known (give --socket PATH)\n");
        return 3;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "ivrdesk-ctl: %s: %s (is ivrdesk running?)\n", path.c_str(),
                     std::strerror(errno));
        return 3;
    }
    // A console that turns the client away may close before the request is
    // sent: its reason is read all the same.
    const bool sent = SendAll(fd, request + "\n");
    // Kept now because the recv calls below can overwrite errno; it is used only if sending
    // failed.
    const int sendError = errno;
    // The first line says ok or why not; the rest is the answer, to its end.
    std::string first;
    bool firstDone = false;
    bool ok = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string_view data(buffer, static_cast<std::size_t>(n));
        // The first line may come in pieces, such as "o" and then "k" with its line end, so it is
        // collected until the line end is seen.
        if (!firstDone) {
            const auto end = data.find('\n');
            first.append(data.substr(0, end));
            if (end == std::string_view::npos)
                continue;
            firstDone = true;
            ok = first == "ok";
            if (!ok)
                std::fprintf(stderr, "ivrdesk-ctl: %s\n", first.c_str());
            // What follows the first line in the same chunk already belongs to the answer and is
            // printed below.
            data.remove_prefix(end + 1);
        }
        // The further lines of a refusal go to standard error too, so a script reading standard
        // output gets nothing but ok answers.
        std::fwrite(data.data(), 1, data.size(), ok ? stdout : stderr);
        // Without the flush, followed calls would sit in the buffer when the output goes to a pipe
        // or a file.
        std::fflush(ok ? stdout : stderr);
    }
    close(fd);
    // Without a complete first line there is no verdict, so this counts as no answer: exit status
    // 3, not 1.
    if (!firstDone) {
        std::fprintf(stderr, "ivrdesk-ctl: %s: %s\n", path.c_str(),
                     sent ? "the console closed the connection without an answer" : std::strerror(sendError));
        return 3;
    }
    return ok ? 0 : 1;
}
