// SPDX-License-Identifier: Apache-2.0
// The quiz with three topics answered by DTMF: a key pressed while a question
// plays is ignored, two right answers of three give the "normal" result
// sound, and score.txt gets exactly one line with the right count.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "installation.h"

namespace e2e {
namespace {

TEST(EndToEndQuiz, ThreeTopicsScoredAndResultHeard) {
    Rig rig;
    Install(rig);
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    const int ch = 1;
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(ch, kListedCaller, "quiz"));
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(ch, "2");
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "quiz_intro", from)) << rig.Report();

    // Question 1: the right key '1' while it plays is locked out, and no key
    // follows: wrong. Questions 2 and 3: right keys after the question.
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.WaitDesk(ch, "prompt start " + rig.P("q1").path, from)) << rig.Report();
    rig.Press(ch, "1");
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "q1", from)) << rig.Report();
    for (const auto& [question, key] : {std::pair{"q2", "2"}, std::pair{"q3", "3"}}) {
        ASSERT_TRUE(rig.WaitPromptEnd(ch, question, from)) << rig.Report();
        from = rig.DeskLog().Size();
        rig.Press(ch, key);
    }
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "normal", from)) << rig.Report();
    // After the result and its pause the caller is back at the root.
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << rig.Report();
    const auto heard = rig.Analyse(rig.StopListening(ch, "quiz"));
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    EXPECT_TRUE(rig.WaitEvent("released", ch, events));

    const std::vector<std::string> expected = {"root", "quiz_intro", "q1", "q2", "q3", "normal", "root"};
    ASSERT_EQ(Rig::Names(heard), expected) << Rig::Describe(heard);
    for (const Heard& h : heard)
        EXPECT_NEAR(h.ContentMs(), rig.P(h.name).ms, LengthAllowanceMs(h))
            << h.name << ": " << Rig::Describe(heard);
    Rig::NoteHoles(heard);

    std::ifstream score(rig.Home() + "score.txt");
    ASSERT_TRUE(score) << "no score.txt";
    std::stringstream text;
    text << score.rdbuf();
    const std::regex line(std::string(kListedCaller) +
                          "  [0-9]{10}   Does answers the total:3   Replies the correct topic:2\n");
    EXPECT_TRUE(std::regex_match(text.str(), line)) << "score.txt holds:\n" << text.str();
}

} // namespace
} // namespace e2e
