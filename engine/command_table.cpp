// SPDX-License-Identifier: Apache-2.0
#include "command_table.h"

#include <algorithm>

namespace lc::engine {

namespace {

using enum Scope;
using enum OnTick;
using enum Input;

// Keeps the rules of the commands as constant rows and answers questions about them. FindCommand
// turns a code into a pointer to its row, CheckBuffers judges the caller's buffers by that row,
// and InputBytes then tells how much of the input counts. InputBytes relies on a passed
// CheckBuffers, since for a fixed input it looks at neither the pointer nor the length. The table
// never changes at run time, so the functions need no lock.
constexpr uint8_t kRecordBytes = sizeof(CallerIdRecord);

// In code order (FindCommand searches it by halves).
constexpr CommandRule kCommands[] = {
    {CMD_FXO_ONHOOK, Channel, HandOver, None, 0, 0},
    {CMD_FXO_OFFHOOK, Channel, HandOver, None, 0, 0},
    {CMD_FXO_FLASH, Channel, HandOver, None, 0, 0},
    {CMD_FXO_TONE_DETECT, Channel, HandOver, Fixed, 1, 0},
    {CMD_SET_FLASH_TIMING, Global, Now, Fixed, 6, 0},
    {CMD_SET_CALLERID_MODE, Global, Now, Fixed, 1, 0},
    {CMD_SET_LINE_GAIN, Global, Now, Fixed, 4, 0},
    {CMD_FXS_SET_CADENCE, AnyState, Now, Fixed, 12, 0},
    {CMD_FXS_STOP_RING, Channel, HandOver, None, 0, 0},
    {CMD_FXS_RING, Channel, HandOver, Optional, kRecordBytes, 0},
    {CMD_FXS_MESSAGE_WAITING, Channel, HandOver, Fixed, 1, 0},
    {CMD_DIAL, Channel, HandOver, Whole, 0, 0},
    {CMD_GET_TONE, Channel, Now, None, 0, 1},
    {CMD_PLAY_TONE, Channel, HandOver, Fixed, 1, 0},
    {CMD_SET_LED, Channel, HandOver, Fixed, 4, 0},
    {CMD_GET_GAIN_A, Channel, Refused, None, 0, 1},
    {CMD_SET_GAIN_A, Channel, HandOver, Fixed, 1, 0},
    {CMD_GET_GAIN_B, Channel, Refused, None, 0, 1},
    {CMD_SET_GAIN_B, Channel, HandOver, Fixed, 1, 0},
    {CMD_GET_ECHO, AnyState, Now, None, 0, 1},
    {CMD_SET_ECHO, AnyState, Now, Fixed, 1, 0},
    {CMD_GET_DETECT, Channel, Now, None, 0, 1},
    {CMD_SET_DETECT, Channel, HandOver, Fixed, 1, 0},
    {CMD_GET_CARD_CAPS, AnyState, Now, None, 0, 1},
    {CMD_PUT_PCM, Channel, Now, Block, 0, 0},
    {CMD_REG_READ, Channel, Refused, Fixed, 1, 1},
    {CMD_REG_WRITE, Channel, Refused, Fixed, 2, 1},
    {CMD_IND_READ, Channel, Refused, Fixed, 1, 2},
    {CMD_IND_WRITE, Channel, Refused, Fixed, 3, 2},
    {CMD_AUX_READ, Channel, Refused, Fixed, 1, 1},
    {CMD_AUX_WRITE, Channel, Refused, Fixed, 2, 1},
    {CMD_GET_TEST_TONE, AnyState, Now, None, 0, 1},
    {CMD_SET_TEST_TONE, AnyState, Now, Fixed, 1, 0},
};
// A row inserted out of order stops the build here, because the binary search would miss commands.
// Equal codes pass, and the search would then find only the first of them.
static_assert(std::ranges::is_sorted(kCommands, {}, &CommandRule::code), "the table is in code order");

} // namespace

const CommandRule* FindCommand(uint8_t code) {
    // For a code without a row this lands on the next higher one, or on the end: 8 lands on the
    // row of command 17. Hence the end test and the comparison of codes below.
    const auto it = std::ranges::lower_bound(kCommands, code, {}, &CommandRule::code);
    return it != std::ranges::end(kCommands) && it->code == code ? &*it : nullptr;
}

uint32_t CheckBuffers(const CommandRule& rule, const CommandBuffers& io, uint32_t blockSize) {
    bool inputOk = true;
    switch (rule.input) {
    case None:
        break;
    case Fixed:
        inputOk = io.in && io.inLen >= rule.inBytes;
        break;
    case Optional:
        inputOk = !io.in || io.inLen >= rule.inBytes;
        break;
    case Whole:
        // Null with length 0 passes, null with length 3 fails.
        inputOk = io.in || io.inLen == 0;
        break;
    case Block:
        inputOk = io.in && io.inLen >= blockSize;
        break;
    }
    // With outBytes 0 the output pointer and length are not looked at.
    const bool outputOk = rule.outBytes == 0 || (io.out && io.outLen >= rule.outBytes);
    return inputOk && outputOk ? LC_OK : LC_ERR_BAD_BUFFER;
}

uint32_t InputBytes(const CommandRule& rule, const CommandBuffers& io, uint32_t blockSize) {
    switch (rule.input) {
    case Fixed:
        // Surplus input is ignored: a row of 6 bytes given 10 yields 6.
        return rule.inBytes;
    case Optional:
        return io.in ? rule.inBytes : 0;
    case Whole:
        return io.inLen;
    case Block:
        return blockSize;
    default:
        return 0;
    }
}

} // namespace lc::engine
