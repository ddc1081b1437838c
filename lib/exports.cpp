// Placeholder engine entry points until the engine lands: no card is ever found.
#include "linecard.h"

extern "C" {
uint32_t LC_DeviceIoOpen(LC_EventCallback, uintptr_t, const OpenSettings*) { return LC_ERR_NO_CARD; }
uint32_t LC_DeviceIoClose() { return LC_ERR_NOT_OPEN; }
uint32_t LC_DeviceIoControl(uint8_t, uint16_t, const void*, uint32_t, void*, uint32_t) { return LC_ERR_NOT_OPEN; }
}
