// SPDX-License-Identifier: Apache-2.0
// The message list: splitting of voice-mail file names and the folder listing.
#include <gtest/gtest.h>

#include <filesystem>

#include "message_list.h"
#include "temp_home.h"

namespace ivr::tools {
namespace {

struct SplitCase {
    std::string name;
    std::string telNumber;
    std::string time;
};

class SplitMessageNameTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitMessageNameTest, NumberAndTimeFromTheName) {
    const SplitCase& c = GetParam();
    const MessageRow row = SplitMessageName(c.name);
    EXPECT_EQ(row.telNumber, c.telNumber);
    EXPECT_EQ(row.time, c.time);
    EXPECT_EQ(row.file, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SplitMessageNameTest,
    testing::Values(SplitCase{"55512340502140307.wav", "5551234", "05/02  14:03:07"},
                    // No caller number: the ten time digits alone.
                    SplitCase{"1231235959.wav", "", "12/31  23:59:59"},
                    // A suffix on the number part keeps the time split.
                    SplitCase{"5551234_20502140307.wav", "5551234_2", "05/02  14:03:07"},
                    // The server that recorded it into a shared folder.
                    SplitCase{"5551234@ivr-a_20502140307.wav", "5551234", "05/02  14:03:07"},
                    SplitCase{"@ivr-a0502140307.wav", "", "05/02  14:03:07"},
                    // Too short for the layout: raw name, empty fields.
                    SplitCase{"a.wav", "", ""}, SplitCase{"123456789.wav", "", ""}, SplitCase{"", "", ""},
                    // Fourteen characters but not the time digits and ".wav".
                    SplitCase{"greeting12.wav", "", ""}, SplitCase{"55512340502140307.WAV", "", ""},
                    SplitCase{"5551234-05-02-14.wav", "", ""}));

TEST(ListMessages, WaveFilesSortedByNameOthersLeftOut) {
    test::TempHome home;
    for (const char* name : {"5559876050309104.wav", "55512340502153512.wav", "55512340502140307.wav",
                             "notes.txt", "damaged.wav", ".hidden.wav.part"})
        home.Put(name, "x");
    std::filesystem::create_directories(home.File("folder.wav"));
    const auto rows = ListMessages(home.Folder());
    std::vector<std::string> files;
    for (const auto& r : rows)
        files.push_back(r.file);
    EXPECT_EQ(files, (std::vector<std::string>{"55512340502140307.wav", "55512340502153512.wav",
                                               "5559876050309104.wav", "damaged.wav"}));
}

TEST(ListMessages, MissingOrEmptyFolderGivesNoRows) {
    test::TempHome home;
    EXPECT_TRUE(ListMessages(home.Folder()).empty());
    EXPECT_TRUE(ListMessages(home.File("missing/")).empty());
}

} // namespace
} // namespace ivr::tools
