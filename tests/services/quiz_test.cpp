// SPDX-License-Identifier: Apache-2.0
// The "English_Training" service.
#include "standard_setup.h"

namespace ivr::test {
namespace {

class Quiz : public ServiceFixture {
  protected:
    void Topics(const std::string& answers) {
        Config("Topic_Count", std::to_string(answers.size()));
        for (std::size_t i = 0; i < answers.size(); ++i)
            Config("Topic_" + std::to_string(i + 1),
                   answers.substr(i, 1) + "/q/" + std::to_string(i + 1) + ".wav");
        Config("Result_Good", "/v/good.wav");
        Config("Result_Normal", "/v/normal.wav");
        Config("Result_Failure", "/v/failure.wav");
        StartConsole();
        Call(0, "5551234");
        clock_.Set({5, 2, 14, 3, 7});
        Key(0, '4');
        ASSERT_EQ(LastLoaded(0), "/v/quiz.wav");
    }
    // The current prompt ends and its 4 s pass.
    void Pass() { EndPrompt(0, 80); }
    // Plays the whole quiz answering with `keys` (one key per question, ' ' for none).
    std::string Run(const std::string& keys) {
        Pass(); // introduction
        for (char k : keys) {
            engine_.Audio(0).Finish();
            scheduler_.Tick();
            Drain();
            if (k != ' ')
                Key(0, k);
            EndPrompt(0, 79);
        }
        return LastLoaded(0);
    }
};

// The result sound by how many answers are right.
struct Score {
    const char* name;
    const char* answers; // the right key of each topic
    const char* keys;    // the caller's keys
    const char* result;
};

constexpr Score kScores[] = {
    {"FiveTopicsFourRightIsGood", "12345", "12340", "/v/good.wav"},
    {"FiveTopicsThreeRightIsNormal", "12345", "12300", "/v/normal.wav"},
    {"FiveTopicsTwoRightIsFailure", "12345", "12000", "/v/failure.wav"},
    {"ThreeTopicsTwoRightIsNormal", "123", "120", "/v/normal.wav"},
};

class QuizResult : public Quiz, public testing::WithParamInterface<Score> {};

TEST_P(QuizResult, PlaysTheResultOfTheRightAnswers) {
    Topics(GetParam().answers);
    EXPECT_EQ(Run(GetParam().keys), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Quiz, QuizResult, testing::ValuesIn(kScores),
                         [](const testing::TestParamInfo<Score>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Quiz, QuestionsPlayInOrderWithKeysLocked) {
    Topics("12");
    Pass();
    EXPECT_EQ(LastLoaded(0), "/q/1.wav");
    EXPECT_TRUE(Calls().Inspect(0, [](const ChannelCall& c) { return c.keyLock; }));
    Key(0, '1'); // ignored while the question plays
    EXPECT_EQ(Calls().Inspect(0, [](const ChannelCall& c) { return c.quizAnswer; }), "");
}

TEST_F(Quiz, OnlyLastKeyOfAnAnswerPeriodCounts) {
    Topics("1");
    Pass();
    engine_.Audio(0).Finish();
    scheduler_.Tick();
    Key(0, '1');
    Key(0, '2');
    EndPrompt(0, 79);
    EXPECT_EQ(LastLoaded(0), "/v/failure.wav");
}

TEST_F(Quiz, UnansweredQuestionIsNotJudgedByEarlierKey) {
    Topics("11");
    EXPECT_EQ(Run("1 "), "/v/failure.wav"); // 50 %: the second question had no answer
}

TEST_F(Quiz, StarDuringQuestionLeaves) {
    Topics("12");
    Pass();
    Key(0, '*');
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
    EXPECT_EQ(Calls().Inspect(0, [](const ChannelCall& c) { return c.topicIndex; }), 0u);
}

TEST_F(Quiz, ScoreLineAndLeavingAfterResult) {
    Topics("12");
    Run("12");
    EXPECT_EQ(home_.Get("score.txt"),
              "5551234  0502140307   Does answers the total:2   Replies the correct topic:2\n");
    Pass(); // the result sound ends: back to the root
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(Quiz, SecondQuizStartsAtQuestionOne) {
    Topics("12");
    Pass();
    Key(0, '*');
    Key(0, '4');
    EXPECT_EQ(LastLoaded(0), "/v/quiz.wav");
    Pass();
    EXPECT_EQ(LastLoaded(0), "/q/1.wav");
}

TEST_F(Quiz, NoTopicsLeavesAfterIntroduction) {
    Topics("");
    Pass();
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

class QuizScore : public ServiceFixture {};

// Control characters are dropped and bytes that are not UTF-8 escaped as the
// log shows them, so the line stays one line of text.
TEST_F(QuizScore, ControlCharactersDroppedFromScoreLine) {
    Config("Topic_Count", "1");
    Config("Topic_1", "2/q/1.wav");
    StartConsole();
    Call(0, "55\r\n5\t1\xff");
    Key(0, '4');
    EndPrompt(0, 80);
    EXPECT_EQ(LastLoaded(0), "/q/1.wav"); // the "Topic_1" value "2" + path
    engine_.Audio(0).Finish();
    scheduler_.Tick();
    Key(0, '2');
    EndPrompt(0, 79);
    const std::string score = home_.Get("score.txt");
    EXPECT_EQ(score.find('\r'), std::string::npos);
    EXPECT_EQ(score.rfind("5551\\xFF  ", 0), 0u) << score;
    EXPECT_NE(score.find("Replies the correct topic:1\n"), std::string::npos);
}

} // namespace
} // namespace ivr::test
