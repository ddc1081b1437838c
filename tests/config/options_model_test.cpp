// SPDX-License-Identifier: Apache-2.0
// The Options dialog's model: opening, the node operations, the answer list,
// Leading, Apply and Cancel, on real files in a fresh program folder.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include "options_fixture.h"
#include "tree_items.h"
#include "typed_text.h"

namespace ivr::test {
namespace {

using Strings = std::vector<std::string>;

// Works an OptionsModel the way the dialog does, by clicking ports, selecting items and pressing
// buttons, and then checks the staged trees and lists, the files on disk, the messages shown and
// what the host received. Edits are staged first, and Apply writes the tree file and hands
// everything to the host. Two actions reach further before Apply: Lead replaces a live tree, and
// adding a topic writes its config key. Tests here start from a Template of four entries and a
// separate tree for port 2; the Leading tests use twelve ports. The plain TEST cases call the text
// checks and the tree layout directly, without a model.
class Options : public OptionsFixture {
  protected:
    void SetUp() override {
        // Entry 11 is a service under node 1, which gives the tests a root, a child and a deeper
        // node. Only port 2 has a section of its own; ports 1 and 4 fall back on Template.
        Trees("[Template] \r\n0=" + Wave("root") + "\r\n1=" + Wave("one") +
              "\r\n11=Recording_Message\r\n2=" + Wave("two") + "\r\n[FXO2]\r\n0=" + Wave("two") + "\r\n");
        Open();
    }
};

TEST_F(Options, OpeningFillsRowsNotesAndTemplateTree) {
    profile_.SetExtension(3, "801");
    // SetUp has opened a model already; this one is opened so that its rows are filled with the
    // extension set above.
    Open();
    ASSERT_EQ(M().Rows().size(), 5u);
    const Strings notes{M().Rows()[0].note, M().Rows()[1].note, M().Rows()[2].note, M().Rows()[3].note,
                        M().Rows()[4].note};
    // Row 0 is Template itself and row 2 has its own section, so both say Custom. Rows 1 and 4
    // have none and say Template, while the FXS row shows its extension instead.
    EXPECT_EQ(notes, (Strings{"Custom", "Template", "Custom", "801", "Template"}));
    EXPECT_EQ(M().Rows()[3].type, "FXS");
    // The FXS port 3 is no source to lead from, so positions in this list drift from port numbers:
    // FXO4 stands at 3.
    EXPECT_EQ(M().LeadingSources(), (Strings{"Template", "FXO1", "FXO2", "FXO4"}));
    EXPECT_EQ(Keys(M().Working()), (Strings{"0", "1", "11", "2"}));
    // Parents are item positions, not keys: 11 hangs under 1, which is item 1. Its label shows
    // only the last digit, set in by one blank for its depth.
    EXPECT_EQ(M().Items()[2].parent, 1);
    EXPECT_EQ(M().Items()[2].label, " 1 Recording_Message");
    EXPECT_EQ(M().CurrentPort(), 0);
    EXPECT_TRUE(messages_.All().empty());
}

// Each row: selected key, Authenticate, the committed entry's key and value.
TEST_F(Options, CommitEntryOfRootChildAndDeeperNode) {
    struct Case {
        const char* key;
        bool guard;
        const char* service; // ServiceType chosen, nullptr: a new file through "..."
        std::string value;
    };
    // A trailing "@" in the stored value means Authenticate is on, for a wave path and for a
    // service name alike. The rows for 11 cover a service changed into another service and into a
    // file.
    const std::vector<Case> cases = {
        {"0", false, nullptr, Wave("new")},
        {"0", true, nullptr, Wave("new") + "@"},
        {"1", false, nullptr, Wave("new")},
        {"1", true, "English_Training", "English_Training@"},
        {"11", false, "Switches_Over", "Switches_Over"},
        {"11", true, nullptr, Wave("new") + "@"},
    };
    for (const auto& c : cases) {
        // Each case starts from the file again, since the staged edits of the case before would
        // change the tree.
        Open();
        M().SelectItem(Item(c.key));
        if (c.guard)
            M().SetAuthenticate(true);
        // The table names just two services, so a name other than English_Training selects the
        // switch-over.
        if (c.service)
            M().ChangeServiceType(c.service == std::string("English_Training") ? kQuiz : kSwitchOver);
        else
            M().ChooseNodeFile(Wave("new"));
        const PortTree& tree = M().Staging(0);
        const std::size_t at = FindEntry(tree, c.key);
        ASSERT_NE(at, kNoEntry) << c.key;
        EXPECT_EQ(tree[at].value, c.value) << c.key;
    }
}

// A service node has no children, so turning the root into voice mail drops 1, 11 and 2 from the
// staged tree.
TEST_F(Options, RootBecomingAServiceKeepsOnlyTheRoot) {
    M().SelectItem(0);
    M().ChangeServiceType(kVoiceMail);
    EXPECT_EQ(Keys(M().Staging(0)), Strings{"0"});
    EXPECT_FALSE(M().Node().posEnabled);
}

// The pending item is shown in the tree but has no entry until it has both a digit and a file. Its
// key is the parent's key plus the chosen digit, 1 and 3 giving 13, and it is placed in key order
// between 11 and 2.
TEST_F(Options, AddWithThePopUpMenuAndAChosenFile) {
    M().SelectItem(Item("1"));
    ASSERT_TRUE(M().MenuState().add);
    M().MenuAdd();
    EXPECT_TRUE(M().IsPendingItem(M().SelectedItem()));
    EXPECT_EQ(M().Items().back().label, "Please input the information of the item");
    EXPECT_EQ(M().Items().back().parent, Item("1"));
    EXPECT_EQ(M().Node().upperLevel, "1");
    const TreeMenuState pending = M().MenuState();
    EXPECT_FALSE(pending.add);
    EXPECT_TRUE(pending.cancel);
    M().ChangePos(3);
    EXPECT_TRUE(M().Adding()) << "no file yet: nothing is committed";
    M().ChooseNodeFile(Wave("new"));
    EXPECT_FALSE(M().Adding());
    EXPECT_EQ(Keys(M().Staging(0)), (Strings{"0", "1", "11", "13", "2"}));
    // Four entries plus the new one: the placeholder has given way to the real item instead of
    // staying beside it.
    EXPECT_EQ(M().Items().size(), 5u);
}

// A typed path that names no file, or holds a line break, is refused when
// the operator commits it (Pos), and said so.
TEST_F(Options, TypedNodePathThatIsMissingOrBrokenIsToldAndNotCommitted) {
    struct Case {
        std::string path;
        std::string told;
    };
    // The second path names no existing file either, because of its line break, so its message
    // shows that the line break is reported ahead of the missing file.
    const std::vector<Case> cases = {
        {Wave("nothere"), "The wave file is missing: " + Wave("nothere")},
        {Wave("new") + "\n", "A wave file path must be one line: please remove the line break!"},
    };
    for (const Case& c : cases) {
        // The recorder keeps the messages of earlier cases, so each case counts from here to prove
        // that exactly one was added.
        const size_t before = messages_.All().size();
        M().SelectItem(Item("1"));
        M().MenuAdd();
        M().SetFilePath(c.path);
        M().ChangePos(3);
        ASSERT_EQ(messages_.All().size(), before + 1);
        EXPECT_EQ(messages_.All().back().text, c.told);
        EXPECT_EQ(messages_.All().back().icon, MessageIcon::Warning);
        EXPECT_TRUE(M().Adding());
        EXPECT_EQ(Keys(M().Staging(0)), (Strings{"0", "1", "11", "2"}));
        // The refused item is still pending; it has to go before the next case can add its own.
        M().MenuCancel();
    }
}

// Node 11 is a recording service. MenuAdd is called although the menu entry is off, because the
// model must refuse by itself and not rely on the menu.
TEST_F(Options, AddingUnderAServiceNodeIsRefused) {
    M().SelectItem(Item("11"));
    EXPECT_FALSE(M().MenuState().add);
    M().MenuAdd();
    EXPECT_FALSE(M().Adding());
}

// A pending item is the one item without an entry, so equal sizes show that it is gone from the
// display.
TEST_F(Options, MenuCancelForgetsThePendingItem) {
    M().SelectItem(0);
    M().MenuAdd();
    M().MenuCancel();
    EXPECT_FALSE(M().Adding());
    EXPECT_EQ(M().Items().size(), M().Working().size());
}

// The refusal is tried first and must leave the tree whole, as the second delete then takes 1
// together with 11 and leaves the root and 2.
TEST_F(Options, DeleteOfTheRootIsRefusedAndOfANodeTakesItsSubtree) {
    M().SelectItem(0);
    M().MenuDelete();
    EXPECT_EQ(Texts(), Strings{"Can not delete the root!"});
    M().SelectItem(Item("1"));
    M().MenuDelete();
    EXPECT_EQ(Keys(M().Staging(0)), (Strings{"0", "2"}));
}

// Digit 2 is taken by a sibling, so the model puts Pos back to 1 and stages nothing. Digit 5 is
// free: 1 becomes 5, its child 11 becomes 51, and both move behind 2 to keep key order.
TEST_F(Options, PosChangeToAnExistingKeyRestoresTheOldDigit) {
    M().SelectItem(Item("1"));
    M().ChangePos(2);
    EXPECT_EQ(Texts(), Strings{"The key is exist,Please choose again"});
    EXPECT_EQ(messages_.All()[0].icon, MessageIcon::Plain);
    EXPECT_EQ(M().Node().pos, 1);
    EXPECT_EQ(Keys(M().Staging(0)), (Strings{"0", "1", "11", "2"}));
    M().ChangePos(5);
    EXPECT_EQ(Keys(M().Staging(0)), (Strings{"0", "2", "5", "51"})) << "the subtree moves with its node";
}

TEST_F(Options, PromptFileWritesFollowTheServiceType) {
    struct Case {
        int service;
        PromptButton button;
        const char* key; // nullptr: nothing written
    };
    // The start and end buttons write a key that depends on the node's service, and some pairs
    // have none: a normal node has no start prompt and a switch-over no end prompt. The error and
    // authentication buttons are tried on a normal node.
    const std::vector<Case> cases = {
        {kNormal, PromptButton::StartPrompt, nullptr},
        {kVoiceMail, PromptButton::StartPrompt, "Rec_Msg_Prompt"},
        {kVoiceMail, PromptButton::EndPrompt, "Rec_Msg_End"},
        {kQuiz, PromptButton::StartPrompt, "Trainning_Prompt"},
        {kQuiz, PromptButton::EndPrompt, "Trainning_Result"},
        {kSwitchOver, PromptButton::StartPrompt, "Switches_OVer_Prompt"},
        {kSwitchOver, PromptButton::EndPrompt, nullptr},
        {kNormal, PromptButton::ErrorPrompt, "Error_Prompt"},
        {kNormal, PromptButton::AuthenticateFile, "Authentica_File"},
        {kNormal, PromptButton::AuthenticateFail, "Authenticate_Fail_Sound"},
    };
    for (const auto& c : cases) {
        // Config.ini is put back for each case, so a key written by an earlier one cannot make a
        // later check pass.
        home_.Put("Config.ini", "[IVR_CONFIG]\r\nCONFIG_FILE_PATH=" + home_.File("LC_IVR.ini") + "\r\n");
        Open();
        M().SelectItem(Item("2"));
        if (c.service != kNormal)
            M().ChangeServiceType(c.service);
        // Taken after the service change, so the comparison covers only what choosing the prompt
        // file does.
        const std::string before = home_.Get("Config.ini");
        M().ChoosePromptFile(c.button, Wave("q1"));
        if (c.key)
            EXPECT_EQ(config_.Read(c.key), Wave("q1")) << c.key;
        else
            EXPECT_EQ(home_.Get("Config.ini"), before) << c.service;
    }
}

// Twelve ports, with port 3 as FXS, bring in two-digit port numbers: FXO10 and FXO12 must not be
// mixed up with FXO1.
class Leading : public OptionsFixture {
  protected:
    Leading() : OptionsFixture("OOSOOOOOOOOO") {}
    void SetUp() override {
        Trees("[Template] \r\n0=" + Wave("root") + "\r\n[FXO10]\r\n0=" + Wave("q1") + "\r\n1=" + Wave("q2") +
              "\r\n");
        Open();
    }
    // Gives the position in the source list, which is what Lead takes, not the port number. With
    // port 3 left out and Template at 0, FXO10 is at 9. An unknown name gives the list's size, one
    // past the last source.
    int Source(const std::string& name) {
        const auto& s = M().LeadingSources();
        return static_cast<int>(std::find(s.begin(), s.end(), name) - s.begin());
    }
};

// Leading asks first, and the recorder's default Ok confirms it. The copy then goes into the
// staged tree of port 12 and to the host at once, without Apply, and the row turns from Template
// to Custom.
TEST_F(Leading, FromPort10OntoPort12CopiesTheTreeAndTheLiveTree) {
    M().ClickPort(12);
    M().Lead(Source("FXO10"));
    EXPECT_EQ(Texts(),
              (Strings{"Are you sure to lead the settings of FXO10 to FXO12?", "Leading in successfully!"}));
    EXPECT_EQ(M().Staging(12), M().Staging(10));
    EXPECT_EQ(host_.live[12], M().Staging(10)) << "calls that start now use it";
    EXPECT_EQ(M().Rows()[12].note, "Custom");
    EXPECT_EQ(Keys(M().Working()), (Strings{"0", "1"}));
}

// The target is checked with port 3, an FXS port, and the source with -1, which stands for nothing
// selected. Both must end before a tree reaches the host.
TEST_F(Leading, OntoAnFxsRowOrWithoutASourceIsRefused) {
    M().ClickPort(3);
    M().Lead(Source("FXO10"));
    M().ClickPort(4);
    M().Lead(-1);
    EXPECT_EQ(Texts(), (Strings{"Please select the FXO port that you want to lead in!",
                                "Please select the FXO port that you want to lead out!"}));
    EXPECT_TRUE(host_.live.empty());
}

TEST_F(Leading, CancelAfterALeadInKeepsItForRunningCallsOnly) {
    const std::string file = TreeFile();
    M().ClickPort(12);
    M().Lead(Source("FXO10"));
    messages_.Answer(MessageAnswer::Ok);
    EXPECT_TRUE(M().Cancel());
    EXPECT_EQ(messages_.All().back().text, "Are you sure want to cancel?");
    EXPECT_EQ(TreeFile(), file) << "only Apply writes the file";
    // Cancel does not take back the tree that Lead gave the host, and it makes no hand-over of its
    // own.
    EXPECT_EQ(host_.live[12], M().Staging(10));
    EXPECT_EQ(host_.handOvers, 0);
}

// A topic is stored as its answer key followed directly by the path, here 3 and then the path of
// q1. Adding it writes Topic_1 at once but leaves Topic_Count alone, so the count still says 0
// after Cancel.
TEST_F(Options, TopicAddedThenCancelledLeavesItsKeyWithoutTheCount) {
    config_.Write("Topic_Count", "0");
    M().ClickPort(0);
    M().SelectItem(Item("2"));
    M().ChangeServiceType(kQuiz);
    AnswerList& list = M().Answers();
    ASSERT_EQ(list.Mode(), AnswerMode::Topics);
    // The first press only opens the fields; the second one checks and stores them.
    list.PressAdd();
    list.ChooseFile(Wave("q1"));
    list.SetAnswer("3");
    list.PressAdd();
    EXPECT_EQ(config_.Read("Topic_1"), "3" + Wave("q1"));
    EXPECT_TRUE(M().Cancel());
    EXPECT_EQ(config_.Read("Topic_Count"), "0");
}

// A topic whose wave file is missing, or whose path holds a line break, is
// refused with the reason and nothing is written.
TEST_F(Options, TopicWithAMissingOrBrokenPathIsRefused) {
    M().SelectItem(Item("2"));
    M().ChangeServiceType(kQuiz);
    AnswerList& list = M().Answers();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Wave("nothere"), "The wave file is missing: " + Wave("nothere")},
        {Wave("q1") + "\r\n", "A wave file path must be one line: please remove the line break!"},
    };
    list.PressAdd(); // the fields open; each refusal leaves them open
    for (const auto& [path, told] : cases) {
        const size_t before = messages_.All().size();
        list.SetPath(path);
        // The answer is a valid key, so the path alone can be the reason for the refusal.
        list.SetAnswer("1");
        list.PressAdd();
        ASSERT_EQ(messages_.All().size(), before + 1);
        EXPECT_EQ(messages_.All().back().text, told);
        EXPECT_TRUE(M().TopicList().empty());
        EXPECT_EQ(config_.Read("Topic_1"), "");
    }
}

// Topics are numbered without gaps when they are applied: with the first of two deleted, q2 moves
// from Topic_2 to Topic_1 and the count becomes 1. The old Topic_2 is not erased, so readers must
// go by Topic_Count.
TEST_F(Options, DeletingATopicThenApplyWritesOneToN) {
    host_.topics = {{Wave("q1"), "1"}, {Wave("q2"), "2"}};
    // Written by hand to stand for the key an earlier save would have left.
    config_.Write("Topic_2", "2" + Wave("q2"));
    Open();
    M().SelectItem(Item("2"));
    M().ChangeServiceType(kQuiz);
    M().Answers().ClickRow(0);
    M().Answers().PressDelete();
    ASSERT_TRUE(M().Apply());
    EXPECT_EQ(config_.Read("Topic_Count"), "1");
    EXPECT_EQ(config_.Read("Topic_1"), "2" + Wave("q2"));
    EXPECT_EQ(config_.Read("Topic_2"), "2" + Wave("q2")) << "left over, not read";
    EXPECT_EQ(host_.topics.size(), 1u);
}

// Add and Modify each take two presses: the first opens the fields and turns the caption to OK,
// the second commits. A refused commit stays in the OK state with the list unchanged, so the
// operator can correct the text. While one of the two is open, the other button is disabled.
TEST_F(Options, AnswerListTwoPressStatesForUserIds) {
    host_.userIds = {"100"};
    Open();
    AnswerList& list = M().Answers();
    ASSERT_EQ(list.Mode(), AnswerMode::UserIds);
    EXPECT_EQ(list.FieldLabel(), "User ID:");
    list.PressAdd();
    EXPECT_EQ(list.AddCaption(), "OK");
    EXPECT_TRUE(list.PathEnabled());
    EXPECT_FALSE(list.DeleteEnabled());
    EXPECT_FALSE(list.ModifyEnabled());
    list.PressAdd();
    EXPECT_EQ(Texts(), Strings{"Please fills in the information completes!"});
    EXPECT_EQ(list.AddCaption(), "OK");
    list.SetPath("200\n300");
    list.PressAdd();
    EXPECT_EQ(list.AddCaption(), "OK") << "a line break is refused";
    list.SetPath("200");
    list.PressAdd();
    EXPECT_EQ(list.AddCaption(), "Add");
    EXPECT_EQ(M().UserIdList(), (Strings{"100", "200"}));

    // No row has been clicked yet, so Modify asks for one instead of opening the fields.
    list.PressModify();
    EXPECT_EQ(messages_.All().back().text, "Please choose the item that you want to modify!");
    list.ClickRow(0);
    list.PressModify();
    EXPECT_EQ(list.ModifyCaption(), "OK");
    EXPECT_FALSE(list.AddEnabled());
    list.SetPath("101");
    list.PressModify();
    EXPECT_EQ(list.ModifyCaption(), "Modify");
    EXPECT_FALSE(list.ModifyEnabled()) << "as a user-ID list Modify ends disabled";
    EXPECT_EQ(M().UserIdList(), (Strings{"101", "200"}));

    // The commit of Modify also dropped the selection, so Delete asks for a row although row 0 was
    // clicked before.
    list.PressDelete();
    EXPECT_EQ(messages_.All().back().text, "Please choose the item that you want to delete!");
    list.ClickRow(1);
    list.PressDelete();
    EXPECT_EQ(M().UserIdList(), Strings{"101"});
}

// Both characters of "12" are valid keys, but an answer is a single one. The stored form has no
// separator between answer and path, so a second digit would be read as part of the path.
TEST_F(Options, TopicAnswerMustBeOneKey) {
    M().SelectItem(Item("2"));
    M().ChangeServiceType(kQuiz);
    AnswerList& list = M().Answers();
    list.PressAdd();
    list.ChooseFile(Wave("q1"));
    list.SetAnswer("12");
    list.PressAdd();
    EXPECT_EQ(Texts(), Strings{"The answer must be one key: 0 to 9, * or #!"});
    EXPECT_TRUE(M().TopicList().empty());
    EXPECT_EQ(config_.Read("Topic_1"), "");
}

// Port 4 starts on Template's tree, and its first edit gives it a full copy, so the file gains an
// FXO4 section with all four entries while Template keeps its old root. Ports that still follow
// Template get no section.
TEST_F(Options, ApplySavesCustomPortsHandsOverAndWritesUserIds) {
    config_.Write("Authentica_File", home_.File("users.txt"));
    host_.userIds = {"100", "200"};
    Open();
    M().ClickPort(4);
    M().SelectItem(0);
    M().ChooseNodeFile(Wave("new"));
    EXPECT_EQ(M().Rows()[4].note, "Custom") << "an edited port has its own tree";
    ASSERT_TRUE(M().Apply());
    EXPECT_EQ(TreeFile(), "[Template] \r\n0=" + Wave("root") + "\r\n1=" + Wave("one") +
                              "\r\n11=Recording_Message\r\n2=" + Wave("two") + "\r\n[FXO2]\r\n0=" +
                              Wave("two") + "\r\n[FXO4]\r\n0=" + Wave("new") + "\r\n1=" + Wave("one") +
                              "\r\n11=Recording_Message\r\n2=" + Wave("two") + "\r\n");
    EXPECT_EQ(home_.Get("users.txt"), "100\n200\n");
    EXPECT_EQ(host_.handOvers, 1);
    EXPECT_EQ(host_.live[4][0].value, Wave("new"));
    // Port 1 has no section, yet the hand-over gives the host a tree for it, the one of Template.
    EXPECT_EQ(host_.live[1], M().Staging(0));
}

// With ports "OOSO" there is no port 9, and port 3 is FXS, so neither FXO9 nor FXO3 belongs to an
// FXO port here. Apply must carry both through unchanged and in their old order, while FXO1, led
// from Template, is rewritten in place.
TEST_F(Options, ApplyKeepsSectionsOfPortsThisMachineDoesNotHave) {
    Trees("[Template] \r\n0=" + Wave("root") + "\r\n[FXO1]\r\n0=" + Wave("one") +
          "\r\n[FXO9]\r\n0=/far/nine.wav\r\n" + "[FXO3]\r\n0=/far/three.wav\r\n");
    Open();
    M().ClickPort(1);
    M().Lead(0);
    ASSERT_TRUE(M().Apply());
    EXPECT_EQ(TreeFile(), "[Template] \r\n0=" + Wave("root") + "\r\n[FXO1]\r\n0=" + Wave("root") +
                              "\r\n[FXO9]\r\n0=/far/nine.wav\r\n[FXO3]\r\n0=/far/three.wav\r\n");
}

// Of the Template lines, the second 2, the key with a letter and the 40-digit key are dropped, and
// the rest is sorted to 0, 12, 2. Key 12 is kept although there is no 1 above it.
TEST_F(Options, BadTreeFileOpensAndApplyWritesItWellFormed) {
    Trees("[Template] \r\n2=" + Wave("two") + "\r\n0=" + Wave("root") + "\r\n2=/dup.wav\r\n1a=/bad.wav\r\n" +
          std::string(40, '1') + "=/long.wav\r\n12=" + Wave("q1") + "\r\n[FXO1]\r\n1=" + Wave("one") +
          "\r\n");
    Open();
    EXPECT_EQ(Keys(M().Working()), (Strings{"0", "12", "2"}));
    ASSERT_EQ(M().Items().size(), 3u);
    EXPECT_TRUE(M().Items()[1].misplaced);
    // With no entry 1 to hang under, 12 is shown below the root and marked.
    EXPECT_EQ(M().Items()[1].parent, 0);
    M().ClickPort(1);
    EXPECT_EQ(Texts(), Strings{"Error !Cannot find the root table of contents"});
    // A tree without entry 0 cannot be shown, but its entries are not lost: Apply still writes
    // FXO1 with its single line.
    EXPECT_TRUE(M().Items().empty());
    ASSERT_TRUE(M().Apply());
    EXPECT_EQ(TreeFile(), "[Template] \r\n0=" + Wave("root") + "\r\n12=" + Wave("q1") +
                              "\r\n2=" + Wave("two") + "\r\n[FXO1]\r\n1=" + Wave("one") + "\r\n");
}

// The upper level comes from the key itself, 12 without its last digit, even though no entry 1
// exists. Pos replaces only that last digit, so 3 gives 13.
TEST_F(Options, MisplacedNodeIsRepairedByPos) {
    Trees("[Template] \r\n0=" + Wave("root") + "\r\n12=" + Wave("q1") + "\r\n");
    Open();
    M().SelectItem(Item("12"));
    EXPECT_EQ(M().Node().upperLevel, "1");
    M().ChangePos(3);
    EXPECT_EQ(Keys(M().Working()), (Strings{"0", "13"}));
}

TEST_F(Options, FailingTreeWriteLeavesTheOldFileAndTheLiveTrees) {
    const std::string file = TreeFile();
    M().SelectItem(0);
    M().ChooseNodeFile(Wave("new"));
    // The file system refuses to let the new file grow (as a full disk does).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, since a process may raise that again up to its hard limit
    // without special rights.
    rlimit small = old;
    // The Template header line alone takes 13 bytes, so the write fails within the first entry.
    // With the signal ignored it fails as an ordinary write error instead of ending the test
    // program.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool applied = M().Apply();
    // Put back before the first check, so that nothing after Apply runs under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(applied);
    EXPECT_EQ(TreeFile(), file);
    EXPECT_EQ(host_.handOvers, 0);
    ASSERT_FALSE(messages_.All().empty());
    EXPECT_NE(messages_.All()[0].text.find(home_.File("LC_IVR.ini")), std::string::npos)
        << messages_.All()[0].text;
}

// The folder "missing" is never created, so the user ID file cannot be opened for writing. Apply
// must then fail as a whole: the host gets nothing, not even the trees.
TEST_F(Options, FailingUserIdWriteIsToldAndNothingIsHandedOver) {
    const std::string path = home_.File("missing/users.txt");
    config_.Write("Authentica_File", path);
    Open();
    EXPECT_FALSE(M().Apply());
    EXPECT_EQ(Texts(), Strings{"Cannot save the user IDs in " + path + "!"});
    EXPECT_EQ(host_.handOvers, 0);
}

// When the console could not read its configuration, the model shows no trees and disables the
// ports. Apply still keeps the FXO1 section found in the file and adds just an empty Template
// header.
TEST_F(Options, UnreadableTreeFileKeepsItsSectionsOnApply) {
    Trees("[FXO1]\r\n0=" + Wave("one") + "\r\n");
    host_.configFailed = true;
    Open();
    EXPECT_FALSE(M().PortsEnabled());
    EXPECT_TRUE(M().Items().empty());
    ASSERT_TRUE(M().Apply());
    EXPECT_EQ(TreeFile(), "[Template] \r\n[FXO1]\r\n0=" + Wave("one") + "\r\n");
}

TEST(TypedText, RefusesWhatWouldBreakTheFileLayout) {
    struct Case {
        // The four checks share this shape: they return the reason for a refusal, or an empty
        // string when the text is accepted.
        std::string (*check)(const std::string&);
        std::string text;
        bool refused;
    };
    const std::vector<Case> cases = {
        {UserIdRefusal, "5551234", false},
        {UserIdRefusal, "555\n1234", true},
        {UserIdRefusal, "555\r", true},
        {AnswerRefusal, "7", false},
        {AnswerRefusal, "#", false},
        {AnswerRefusal, "12", true},
        {AnswerRefusal, "", true},
        {AnswerRefusal, "a", true},
        {ExtensionRefusal, "201", false},
        {ExtensionRefusal, "20\n1", true},
        {WavePathRefusal, "/v/a.wav", false},
        {WavePathRefusal, "/v/a\n.wav", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!c.check(c.text).empty(), c.refused) << c.text;
}

// The Tel dialog saves an extension at once: its row shows it and the calls
// are told at once, whether Options is applied or cancelled later.
TEST_F(Options, ExtensionFromTheTelDialogIsShownAndHandedOverAtOnce) {
    ASSERT_TRUE(M().DoubleClickPort(3)); // port 3 is the FXS port
    // The test plays the dialog's part here by saving the extension itself; TelDialogClosed then
    // refreshes the row and tells the host, with no Apply.
    profile_.SetExtension(3, "801");
    M().TelDialogClosed();
    EXPECT_EQ(M().Rows()[3].note, "801");
    EXPECT_EQ(host_.extensionChanges, 1);
}

TEST_F(Options, CancelAnsweredNoKeepsTheDialog) {
    // The recorder's Cancel stands for a No to the yes/no question.
    messages_.Answer(MessageAnswer::Cancel);
    EXPECT_FALSE(M().Cancel());
    // No is the default: Return does not throw the edits away.
    EXPECT_EQ(messages_.All().back().buttons, MessageButtons::YesNoDefaultNo);
}

// Labels show the last digit, set in by one blank below the first level, then the file name
// without folder and extension, or the service name. An "@" at the end of a value moves to the
// front of its label. Key 35 has no 3 above it, so it goes under the root with the misplaced mark,
// while 21 finds 2 at position 2.
TEST(TreeItems, LabelsParentsAndMissingFiles) {
    const PortTree tree{{"", "0", "/v/welcome.wav@"},
                        {"", "1", "Recording_Message"},
                        {"", "2", "/v/sales.wav"},
                        {"", "21", "/gone/x.wav"},
                        {"", "35", "/v/sales.wav"}};
    // Paths under /v/ count as existing, so /gone/x.wav is the only missing wave file.
    const TreeItems shown = ShowPortTree(tree, [](const std::string& p) { return p.starts_with("/v/"); });
    ASSERT_EQ(shown.items.size(), 5u);
    const Strings labels{shown.items[0].label, shown.items[1].label, shown.items[2].label,
                         shown.items[3].label, shown.items[4].label};
    EXPECT_EQ(labels, (Strings{"@ 0welcome", "1 Recording_Message", "2 sales", " 1 x",
                               std::string(" 5 sales") + kMisplacedMark}));
    const std::vector<int> parents{shown.items[0].parent, shown.items[1].parent, shown.items[2].parent,
                                   shown.items[3].parent, shown.items[4].parent};
    EXPECT_EQ(parents, (std::vector<int>{-1, 0, 0, 2, 0}));
    EXPECT_TRUE(shown.items[3].missingFile);
    // The service name fails the same test for existence but is no path, so it must not be
    // reported as missing.
    EXPECT_FALSE(shown.items[1].missingFile);
    EXPECT_TRUE(ShowPortTree({{"", "1", "/v/a.wav"}}, [](const std::string&) { return true; }).rootMissing);
}

} // namespace
} // namespace ivr::test
