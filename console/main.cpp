#include "headless_main.h"

#ifdef IVRDESK_WINDOW
#include "ivr_app.h"
#endif

int main(int argc, char** argv) {
#ifdef IVRDESK_WINDOW
    if (ivr::window::WantsWindow(argc, argv))
        return ivr::window::WindowMain(argc, argv);
#endif
    return ivr::IvrdeskMain(argc, argv);
}
