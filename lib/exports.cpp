// SPDX-License-Identifier: Apache-2.0
// The exported entry points: each forwards to the library's one static
// TelephonyEngine, whose cards come from the device directory, and returns
// its result; ResultOf turns every exception into a result code.
#include "c_boundary.h"
#include "linecard.h"
#include "socket_card_source.h"
#include "telephony_engine.h"

namespace {

lc::engine::TelephonyEngine& Engine() {
    static lc::platform::SocketCardSource source;
    static lc::engine::TelephonyEngine engine(source);
    return engine;
}

} // namespace

extern "C" {

uint32_t LC_DeviceIoOpen(LC_EventCallback callback, uintptr_t userData, const OpenSettings* settings) {
    return lc::engine::ResultOf([&] { return Engine().open(callback, userData, settings); });
}

uint32_t LC_DeviceIoClose() {
    return lc::engine::ResultOf([] { return Engine().close(); });
}

uint32_t LC_DeviceIoControl(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen, void* out,
                            uint32_t outLen) {
    return lc::engine::ResultOf([&] { return Engine().control(cmd, channel, in, inLen, out, outLen); });
}

uint64_t LC_TickCount() {
    return Engine().core().ticks.load(std::memory_order_relaxed);
}
}
