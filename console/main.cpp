// SPDX-License-Identifier: Apache-2.0
#include <sys/stat.h>

#include <cstdio>

#include "file_limit.h"
#include "headless_main.h"

#ifdef IVRDESK_WINDOW
#include "ivr_app.h"
#endif

int main(int argc, char** argv) {
    // Voice mail, the call log and the settings are personal data: nothing
    // the console creates is readable by other users, whatever umask it was
    // started with.
    umask(umask(0) | 027);
    if (const std::string warning = ivr::RaiseOpenFileLimit(); !warning.empty())
        std::fprintf(stderr, "ivrdesk: %s\n", warning.c_str());
#ifdef IVRDESK_WINDOW
    if (ivr::window::WantsWindow(argc, argv))
        return ivr::window::WindowMain(argc, argv);
#endif
    return ivr::IvrdeskMain(argc, argv);
}
