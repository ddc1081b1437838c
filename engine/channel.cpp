// SPDX-License-Identifier: Apache-2.0
#include "channel.h"

#include "channel_dsp.h"
#include "linecard.h"

namespace lc::engine {

Channel::~Channel() = default;

} // namespace lc::engine
