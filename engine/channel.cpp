// SPDX-License-Identifier: Apache-2.0
#include "channel.h"

#include "channel_dsp.h"
#include "linecard.h"

namespace lc::engine {

Channel::~Channel() {
    delete audio;
}

} // namespace lc::engine
