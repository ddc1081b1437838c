// SPDX-License-Identifier: Apache-2.0
#include "port_tree.h"

#include <gtest/gtest.h>

#include "fake_messages.h"

namespace ivr {
namespace {

PortTree Tree(std::initializer_list<const char*> keys) {
    PortTree t;
    for (const char* k : keys)
        t.push_back({"", k, std::string("/v/") + k + ".wav"});
    return t;
}

std::vector<std::string> Keys(const PortTree& t) {
    std::vector<std::string> k;
    for (const auto& e : t)
        k.push_back(e.key);
    return k;
}

using Strings = std::vector<std::string>;

TEST(PortTree, AddDuplicateShowsMessageAndChangesNothing) {
    test::FakeMessages messages;
    PortTree t = Tree({"0", "1", "12"});
    EXPECT_FALSE(AddEntry(t, {"Normal", "12", "/x.wav"}, messages));
    ASSERT_EQ(messages.All().size(), 1u);
    EXPECT_EQ(messages.All()[0].text, "The key is exist,Please rechoose!");
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Information);
    EXPECT_EQ(t, Tree({"0", "1", "12"}));
}

TEST(PortTree, AddPutsKeyInByteOrder) {
    test::FakeMessages messages;
    PortTree t = Tree({"0", "1", "2"});
    EXPECT_TRUE(AddEntry(t, {"Normal", "12", "/x.wav"}, messages));
    EXPECT_EQ(Keys(t), (Strings{"0", "1", "12", "2"}));
}

TEST(PortTree, DeleteRemovesSubtree) {
    test::FakeMessages messages;
    PortTree t = Tree({"0", "1", "11", "12", "2"});
    EXPECT_TRUE(DeleteEntry(t, "1", messages));
    EXPECT_EQ(Keys(t), (Strings{"0", "2"}));
    EXPECT_EQ(messages.All()[0].text, "Are you sure want to delete?");
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Question);
}

TEST(PortTree, DeleteRootRefusedAndCancelKeeps) {
    test::FakeMessages messages;
    PortTree t = Tree({"0", "1"});
    EXPECT_FALSE(DeleteEntry(t, "0", messages));
    EXPECT_EQ(messages.All()[0].text, "Can not delete the root!");
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Warning);
    messages.Answer(MessageAnswer::Cancel);
    EXPECT_FALSE(DeleteEntry(t, "1", messages));
    EXPECT_FALSE(DeleteEntry(t, "7", messages));
    EXPECT_EQ(Keys(t), (Strings{"0", "1"}));
}

TEST(PortTree, KeyChangeMovesSubtree) {
    PortTree t = Tree({"0", "1", "11", "12", "2"});
    EXPECT_TRUE(ModifyEntry(t, 1, {"Normal", "3", "/v/3.wav"}));
    EXPECT_EQ(Keys(t), (Strings{"0", "2", "3", "31", "32"}));
    EXPECT_EQ(t[3].value, "/v/11.wav");
}

TEST(PortTree, KeyChangeToExistingKeyRefused) {
    PortTree t = Tree({"0", "1", "2"});
    EXPECT_FALSE(ModifyEntry(t, 1, {"Normal", "2", "/x.wav"}));
    EXPECT_FALSE(ModifyEntry(t, 9, {"Normal", "5", "/x.wav"}));
    EXPECT_EQ(t, Tree({"0", "1", "2"}));
}

TEST(PortTree, NodeBecomingServiceLosesSubtree) {
    PortTree t = Tree({"0", "1", "2", "21", "22", "3"});
    EXPECT_TRUE(ModifyEntry(t, 2, {"Recording_Message", "2", "Recording_Message"}));
    EXPECT_EQ(Keys(t), (Strings{"0", "1", "2", "3"}));
    EXPECT_EQ(t[2].value, "Recording_Message");
}

TEST(PortTree, RootBecomingServiceIsOnlyEntry) {
    PortTree t = Tree({"0", "1", "11", "2"});
    EXPECT_TRUE(ModifyEntry(t, 0, {"Switches_Over", "", "Switches_Over"}));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].key, "0");
    EXPECT_EQ(t[0].value, "Switches_Over");
}

TEST(PortTree, FindEntryGives999WhenMissing) {
    const PortTree t = Tree({"0", "1"});
    EXPECT_EQ(FindEntry(t, "1"), 1u);
    EXPECT_EQ(FindEntry(t, "2"), 999u);
}

TEST(PortTree, Labels) {
    EXPECT_EQ(EntryLabel({"", "0", "/voice/welcome.wav@"}), "@ 0welcome");
    EXPECT_EQ(EntryLabel({"", "1", "Recording_Message"}), "1 Recording_Message");
    EXPECT_EQ(EntryLabel({"", "12", "/voice/sales.wav"}), " 2 sales");
    EXPECT_EQ(EntryLabel({"", "0", "welcome.wav"}), " welcome");
    EXPECT_EQ(EntryLabel({"", "3", "English_Training@"}), "@ 3 English_Training");
    EXPECT_EQ(EntryLabel({"", "34", "/a.wav@"}), "@ 4 a");
}

} // namespace
} // namespace ivr
