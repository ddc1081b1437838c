// SPDX-License-Identifier: Apache-2.0
#include "linecard.h"

static_assert(CMD_SET_TEST_TONE == 216 && EVT_PLAY_REQUEST == 13);
static_assert(LINECARD_VERSION_MAJOR == LC_PROJECT_MAJOR);
static_assert(sizeof(LINECARD_VERSION) == sizeof(LC_PROJECT_VERSION) &&
                  __builtin_memcmp(LINECARD_VERSION, LC_PROJECT_VERSION, sizeof(LINECARD_VERSION)) == 0,
              "linecard.h names the project's version");
