// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "config_file.h"
#include "fake_messages.h"
#include "program_profile.h"
#include "temp_home.h"
#include "topics.h"
#include "tree_file.h"
#include "user_ids.h"

namespace ivr {
namespace {

class SettingsFiles : public ::testing::Test {
  protected:
    SettingsFiles() : config_(home_.Folder()) { config_.WriteConfigFilePath(); }
    std::vector<std::string> Keys(const PortTree& t) {
        std::vector<std::string> k;
        for (const auto& e : t)
            k.push_back(e.key);
        return k;
    }
    test::TempHome home_;
    ConfigFile config_;
};

using Strings = std::vector<std::string>;

TEST_F(SettingsFiles, ConfigFilePathIsRewritten) {
    home_.Put("Config.ini", "[IVR_CONFIG]\r\nCONFIG_FILE_PATH=/elsewhere.ini\r\nError_Prompt=/e.wav\r\n");
    ASSERT_TRUE(config_.WriteConfigFilePath());
    EXPECT_EQ(config_.Read("CONFIG_FILE_PATH"), home_.Folder() + "LC_IVR.ini");
    EXPECT_EQ(config_.Read("Error_Prompt"), "/e.wav");
}

TEST_F(SettingsFiles, ReadConfigValueLimitAndDefault) {
    config_.Write("Long", std::string(250, 'a'));
    EXPECT_EQ(config_.Read("Long").size(), 199u);
    config_.Write("Empty", "");
    EXPECT_EQ(config_.Read("Empty", "d"), "d");
    EXPECT_EQ(config_.Read("Missing"), "");
}

TEST_F(SettingsFiles, HeaderWithBlanksIsFoundLowerCaseIsNot) {
    home_.Put("LC_IVR.ini",
              "[Template] \r\n0=/t.wav\r\n[ FXO 3 ]\r\n0=/three.wav\r\n[fxo4]\r\n0=/four.wav\r\n");
    PortTree t;
    ASSERT_TRUE(LoadSection(config_, "[FXO3]", t));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].value, "/three.wav");
    EXPECT_TRUE(LoadSection(config_, "[Template]", t));
    EXPECT_EQ(t[0].value, "/t.wav");
    EXPECT_FALSE(LoadSection(config_, "[FXO4]", t));
    EXPECT_EQ(t[0].value, "/t.wav"); // left as it was
}

TEST_F(SettingsFiles, ValuesAreKeptAsRead) {
    home_.Put("LC_IVR.ini", "[Template]\n1= a.wav \nno equals here\n\n0=/r.wav\n");
    PortTree t;
    ASSERT_TRUE(LoadSection(config_, "[Template]", t));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].key, "1");
    EXPECT_EQ(t[1].value, " a.wav ");
}

// Keys that cannot name a node are left out and reported with file and
// line; an empty key in particular no longer takes the root's place.
TEST_F(SettingsFiles, BadKeysAreIgnoredAndReported) {
    home_.Put("LC_IVR.ini", "[Template] \r\n=/x.wav\r\n0=/root.wav\r\n1 = a.wav\r\n10=/z.wav\r\n"
                            "00=/zz.wav\r\n1a=/b.wav\r\n12=/ok.wav\r\n");
    PortTree t;
    Strings ignored;
    ASSERT_TRUE(LoadSection(config_, "[Template]", t, &ignored));
    EXPECT_EQ(Keys(t), (Strings{"0", "12"}));
    EXPECT_EQ(t[0].value, "/root.wav");
    const std::string file = home_.Folder() + "LC_IVR.ini line ";
    EXPECT_EQ(ignored, (Strings{file + "2: ignored entry '=/x.wav'", file + "4: ignored entry '1 = a.wav'",
                                file + "5: ignored entry '10=/z.wav'", file + "6: ignored entry '00=/zz.wav'",
                                file + "7: ignored entry '1a=/b.wav'"}));
}

TEST_F(SettingsFiles, EntriesAreSortedAndDuplicateTemplateIgnored) {
    home_.Put("LC_IVR.ini", "[Template] \r\n2=b\r\n11=c\r\n0=r\r\n1=a\r\n[Template]\r\n0=second\r\n");
    PortTree t;
    ASSERT_TRUE(LoadSection(config_, "[Template]", t));
    EXPECT_EQ(Keys(t), (Strings{"0", "1", "11", "2"}));
    EXPECT_EQ(t[0].value, "r");
}

TEST_F(SettingsFiles, SaveWritesTemplateThenPortsWithCrLf) {
    PortTree tmpl{{"", "1", "/s.wav"}, {"", "0", "/w.wav"}};
    SortTree(tmpl);
    const PortTree port{{"", "0", "Recording_Message"}};
    ASSERT_TRUE(SaveSection(config_, 0, "", tmpl));
    ASSERT_TRUE(SaveSection(config_, 2, "FXO", port));
    EXPECT_FALSE(SaveSection(config_, 3, "FXS", port));
    EXPECT_EQ(home_.Get("LC_IVR.ini"),
              "[Template] \r\n0=/w.wav\r\n1=/s.wav\r\n[FXO2]\r\n0=Recording_Message\r\n");
    PortTree back;
    ASSERT_TRUE(LoadSection(config_, "[FXO2]", back));
    EXPECT_EQ(back[0].value, "Recording_Message");
}

TEST_F(SettingsFiles, SaveWithoutPathFails) {
    ConfigFile bare(home_.Folder() + "none/");
    EXPECT_FALSE(SaveSection(bare, 0, "", PortTree{}));
}

TEST_F(SettingsFiles, TopicWithOneCharacterAnswer) {
    config_.Write("Topic_Count", "2");
    config_.Write("Topic_1", "2/q/one.wav");
    config_.Write("Topic_2", "12/q/two.wav");
    test::FakeMessages messages;
    const auto topics = LoadTopics(config_, messages);
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].answer, "2");
    EXPECT_EQ(topics[0].question, "/q/one.wav");
    EXPECT_EQ(topics[1].answer, "1");
    EXPECT_EQ(topics[1].question, "2/q/two.wav");
    EXPECT_TRUE(messages.All().empty());
}

TEST_F(SettingsFiles, TopicGapStopsLoading) {
    config_.Write("Topic_Count", "3x");
    config_.Write("Topic_1", "1/a.wav");
    config_.Write("Topic_3", "3/c.wav");
    test::FakeMessages messages;
    EXPECT_EQ(LoadTopics(config_, messages).size(), 1u);
    ASSERT_EQ(messages.All().size(), 1u);
    EXPECT_EQ(messages.All()[0].text, "The topic lib loading fail!");
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Error);
}

TEST_F(SettingsFiles, UserIdFileWriting) {
    const std::string path = home_.File("ids.txt");
    ASSERT_TRUE(SaveUserIds(path, {"1001", "1002"}));
    EXPECT_EQ(home_.Get("ids.txt"), "1001\n1002\n");
    EXPECT_EQ(LoadUserIds(path), (Strings{"1001", "1002"}));
    EXPECT_FALSE(SaveUserIds(path, {"1\n2"}));
    EXPECT_EQ(home_.Get("ids.txt"), "1001\n1002\n");
    ASSERT_TRUE(SaveUserIds(path, {}));
    EXPECT_EQ(home_.Get("ids.txt"), "");
}

TEST_F(SettingsFiles, UserIdFileReading) {
    home_.Put("ids.txt", "1234\r\n\r\n5678");
    EXPECT_EQ(LoadUserIds(home_.File("ids.txt")), (Strings{"1234", "", "5678"}));
    EXPECT_TRUE(LoadUserIds(home_.File("missing.txt")).empty());
    EXPECT_TRUE(LoadUserIds("").empty());
}

TEST_F(SettingsFiles, ProgramProfile) {
    ProgramProfile profile(home_.File("cfg/ivrdesk/ivrdesk.ini"));
    EXPECT_EQ(profile.Country(), 60);
    EXPECT_EQ(profile.Extension(5), "");
    ASSERT_TRUE(profile.SetExtension(5, "201"));
    EXPECT_EQ(profile.Extension(5), "201");
    EXPECT_EQ(home_.Get("cfg/ivrdesk/ivrdesk.ini"), "[FXS_TEL]\nFxs5=201\n");
}

} // namespace
} // namespace ivr
