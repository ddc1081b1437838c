// SPDX-License-Identifier: Apache-2.0
#include "profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using lc::ini::ReadProfileInt;
using lc::ini::ReadProfileString;
using lc::ini::WriteProfileString;

namespace {

// Each test puts raw bytes into an ini file, calls the profile read and write functions on it, and
// checks either the value returned or the exact bytes left on disk. Both helpers open the file in
// binary mode, so CR and LF reach the comparison unchanged. The folder is made before each test
// and removed after it, so no test sees another's file. The ini file itself does not exist until
// Put() or a successful write creates it.
class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep the folders apart when several test
        // processes run at once.
        dir_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "a.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the code under test opens it.
    void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Get() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        // If the file is empty or cannot be opened, no characters are inserted and the result is
        // an empty string.
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(ProfileFileTest, MissingFileGivesDefault) {
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "dflt", 200), "dflt");
    EXPECT_EQ(ReadProfileInt(path_, "Default", "Country", 60), 60);
}

TEST_F(ProfileFileTest, NamesMatchWithoutCaseAndBlanksAreTrimmed) {
    // Blanks inside the brackets, around the key and around the value are dropped, and so is the
    // CR before the LF.
    Put("[ IVR_Config ]\r\n  Error_Prompt  =  /v/e.wav  \r\n");
    EXPECT_EQ(ReadProfileString(path_, "ivr_config", "ERROR_PROMPT", "", 200), "/v/e.wav");
}

TEST_F(ProfileFileTest, QuotedValueIsUnquoted) {
    // One matching pair of quotes is removed, which is how a value keeps its outer blanks. With an
    // opening quote alone, as in half, the quote stays part of the value.
    Put("[S]\nk=\" a b \"\nq='x'\nhalf=\"x\n");
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "", 200), " a b ");
    EXPECT_EQ(ReadProfileString(path_, "S", "q", "", 200), "x");
    EXPECT_EQ(ReadProfileString(path_, "S", "half", "", 200), "\"x");
}

TEST_F(ProfileFileTest, FirstSectionAndFirstKeyWin) {
    // [s] equals [S] without case, but the search ends with the first such section. So j, present
    // only in the second one, gives the default "none".
    Put("[S]\nk=1\nk=2\n[T]\nk=3\n[s]\nk=4\nj=5\n");
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "", 200), "1");
    EXPECT_EQ(ReadProfileString(path_, "S", "j", "none", 200), "none");
    EXPECT_EQ(ReadProfileString(path_, "T", "k", "", 200), "3");
}

TEST_F(ProfileFileTest, ReadReturnsAtMostSizeMinusOne) {
    // The size counts a terminator, as for a C buffer: 200 allows 199 characters and 1 allows
    // none. The default is cut the same way, so "abc" with size 3 gives "ab".
    Put("[S]\nk=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "", 200).size(), 199u);
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "", 1), "");
    EXPECT_EQ(ReadProfileString(path_, "S", "missing", "abc", 3), "ab");
}

TEST_F(ProfileFileTest, EmptyValueIsNotTheDefault) {
    Put("[S]\nk=\n");
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "dflt", 200), "");
}

TEST_F(ProfileFileTest, IntegerTakesLeadingDigits) {
    // Reading stops at the first character that is not a digit, so 12abc gives 12. A key that is
    // present but has no digits gives 0, not the default of 60.
    Put("[Default]\nCountry=12abc\nBad=abc\nNeg=-3\n");
    EXPECT_EQ(ReadProfileInt(path_, "Default", "Country", 60), 12);
    EXPECT_EQ(ReadProfileInt(path_, "Default", "Bad", 60), 0);
    EXPECT_EQ(ReadProfileInt(path_, "Default", "Neg", 60), -3);
}

TEST_F(ProfileFileTest, WriteReplacesLineInPlaceAndKeepsOthers) {
    // The line is found without regard to case but rewritten in the caller's spelling and without
    // blanks, so "k = old" becomes "K=new". Its CRLF, the spacing of "A = 1" and the k in [T] stay
    // as they were.
    Put("; note\r\n[S]\r\nA = 1\r\nk = old\r\n\r\n[T]\r\nk=t\r\n");
    ASSERT_TRUE(WriteProfileString(path_, "s", "K", "new"));
    EXPECT_EQ(Get(), "; note\r\n[S]\r\nA = 1\r\nK=new\r\n\r\n[T]\r\nk=t\r\n");
}

TEST_F(ProfileFileTest, WriteAddsKeyAtEndOfSection) {
    // The new key goes after the last line with content, ahead of the blank line that separates
    // [T].
    Put("[S]\nA=1\n\n[T]\nk=t\n");
    ASSERT_TRUE(WriteProfileString(path_, "S", "B", "2"));
    EXPECT_EQ(Get(), "[S]\nA=1\nB=2\n\n[T]\nk=t\n");
}

TEST_F(ProfileFileTest, WriteAddsSectionAtEnd) {
    // The last line has no line end, so one must be added first; otherwise the header would be
    // joined to it as "A=1[IVR_CONFIG]".
    Put("[S]\nA=1");
    ASSERT_TRUE(WriteProfileString(path_, "IVR_CONFIG", "CONFIG_FILE_PATH", "/p/LC_IVR.ini"));
    EXPECT_EQ(Get(), "[S]\nA=1\n[IVR_CONFIG]\nCONFIG_FILE_PATH=/p/LC_IVR.ini\n");
    EXPECT_EQ(ReadProfileString(path_, "IVR_CONFIG", "CONFIG_FILE_PATH", "", 200), "/p/LC_IVR.ini");
}

TEST_F(ProfileFileTest, WriteCreatesFileAndLeavesNoTemporary) {
    ASSERT_TRUE(WriteProfileString(path_, "S", "k", "v"));
    EXPECT_EQ(Get(), "[S]\nk=v\n");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++files;
    // The ini file is the one entry allowed; a leftover temporary file would make it 2.
    EXPECT_EQ(files, 1);
}

TEST_F(ProfileFileTest, BadInputIsRefusedAndFileKept) {
    // A line break in the value would start a second line, and "=" in a key or "]" in a section
    // would end the name early.
    Put("[S]\nk=v\n");
    EXPECT_FALSE(WriteProfileString(path_, "S", "k", "a\nb"));
    EXPECT_FALSE(WriteProfileString(path_, "", "k", "v"));
    EXPECT_FALSE(WriteProfileString(path_, "S", " ", "v"));
    EXPECT_FALSE(WriteProfileString(path_, "S]x", "k", "v"));
    EXPECT_FALSE(WriteProfileString(path_, "S", "a=b", "v"));
    EXPECT_EQ(Get(), "[S]\nk=v\n");
}

// Names that would not read back as written are refused, so a write never
// reports success for a value that is then lost or duplicated.
TEST_F(ProfileFileTest, NamesThatWouldNotReadBackAreRefused) {
    Put("[S]\nk=v\n");
    // A key starting with "[" could be taken for a header, and outer blanks, tabs or a CR would be
    // trimmed away on reading.
    const std::pair<const char*, const char*> refused[] = {
        {"S", "[x]y"}, {"S", "[k"}, {"S", " k"}, {"S", "k\t"}, {" S", "k"}, {"S ", "k"}, {"S", "k\r"},
    };
    for (const auto& [section, key] : refused)
        EXPECT_FALSE(WriteProfileString(path_, section, key, "new")) << "[" << section << "] " << key;
    EXPECT_EQ(Get(), "[S]\nk=v\n");
}

// A last line ending in a bare CR: the new line starts a line of its own.
TEST_F(ProfileFileTest, LastLineWithBareCarriageReturnIsEnded) {
    Put("[S]\r");
    ASSERT_TRUE(WriteProfileString(path_, "S", "k", "v"));
    EXPECT_EQ(ReadProfileString(path_, "S", "k", "", 200), "v");
    // The bare CR is completed to CRLF, while the added line ends in LF alone.
    EXPECT_EQ(Get(), "[S]\r\nk=v\n");
}

// Whatever a write accepts reads back (the value as reads give it: trimmed,
// unquoted), and writing it again replaces the line instead of adding one.
TEST_F(ProfileFileTest, AcceptedWritesReadBack) {
    // These characters are harmless where they stand: "]" and ";" inside a key, "[" inside a
    // section name, and inner blanks. All four pairs go into the same file, so later writes must
    // also cope with the earlier sections.
    const std::pair<std::string, std::string> names[] = {
        {"S", "k"}, {"a b", "c]d"}, {"x[y", "k;1"}, {"T", "K k"}};
    for (const auto& [section, key] : names) {
        ASSERT_TRUE(WriteProfileString(path_, section, key, "one")) << section << "/" << key;
        const std::string once = Get();
        ASSERT_TRUE(WriteProfileString(path_, section, key, "two"));
        EXPECT_EQ(ReadProfileString(path_, section, key, "", 200), "two") << section << "/" << key;
        // "one" and "two" have the same length, so an equal size means the line was replaced.
        EXPECT_EQ(Get().size(), once.size()) << "a second write added a line";
    }
}

TEST_F(ProfileFileTest, WriteIntoMissingFolderFails) {
    // A write creates a missing file but not a missing parent folder.
    EXPECT_FALSE(WriteProfileString((dir_ / "no" / "x.ini").string(), "S", "k", "v"));
}

} // namespace
