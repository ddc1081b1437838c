#include "linecard.h"

static_assert(CMD_SET_TEST_TONE == 216 && EVT_PLAY_REQUEST == 13);
