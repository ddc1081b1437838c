// SPDX-License-Identifier: Apache-2.0
// The tree and prompts most service tests start from.
#pragma once

#include "console_fixture.h"

namespace ivr::test {

inline constexpr const char* kStandardTree = "[Template] \r\n"
                                             "0=/v/root.wav\r\n"
                                             "1=/v/one.wav\r\n"
                                             "12=/v/twelve.wav\r\n"
                                             "2=/v/two.wav\r\n"
                                             "3=Recording_Message\r\n"
                                             "4=English_Training\r\n"
                                             "5=Switches_Over\r\n";

class ServiceFixture : public ConsoleFixture {
  protected:
    void SetUp() override {
        Trees(kStandardTree);
        Config("Error_Prompt", "/v/error.wav");
        Config("Rec_Msg_Prompt", "/v/vm.wav");
        Config("Rec_Msg_End", "/v/vm_end.wav");
        Config("Trainning_Prompt", "/v/quiz.wav");
        Config("Switches_OVer_Prompt", "/v/switch.wav");
        Config("Authenticate_Fail_Sound", "/v/fail.wav");
    }
};

} // namespace ivr::test
