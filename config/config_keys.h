// SPDX-License-Identifier: Apache-2.0
// Section and key names of Config.ini (the program folder's settings). Every
// reader and writer of the file spells them through these constants: a
// misspelt copy would read an empty value without any error.
#pragma once

#include <string>

namespace ivr::config_key {

inline constexpr const char* kSection = "IVR_CONFIG";

inline constexpr const char* kTreeFilePath = "CONFIG_FILE_PATH"; // the service-tree file (LC_IVR.ini)
inline constexpr const char* kErrorPrompt = "Error_Prompt";
inline constexpr const char* kUserIdFile = "Authentica_File";
inline constexpr const char* kCheckFailedPrompt = "Authenticate_Fail_Sound";
inline constexpr const char* kVoiceMailPrompt = "Rec_Msg_Prompt";
inline constexpr const char* kVoiceMailEnd = "Rec_Msg_End";
inline constexpr const char* kMessagesPath = "REC_MSG_SAVE_PATH"; // folder of recorded messages, ends in '/'
inline constexpr const char* kRecordsPath = "RECORDS_SAVE_PATH";  // folder of recorded prompts, ends in '/'
inline constexpr const char* kQuizPrompt = "Trainning_Prompt";
inline constexpr const char* kQuizResult = "Trainning_Result";
inline constexpr const char* kTopicCount = "Topic_Count";
inline constexpr const char* kResultGood = "Result_Good";
inline constexpr const char* kResultNormal = "Result_Normal";
inline constexpr const char* kResultFailure = "Result_Failure";
inline constexpr const char* kSwitchOverPrompt = "Switches_OVer_Prompt";
inline constexpr const char* kNewMessageCommand = "New_Message_Command";
inline constexpr const char* kCallLogDays = "Call_Log_Days"; // days a call is kept (default 400)
// A call log several servers share: its PostgreSQL URL or connection string
// (no password), the file holding its password, and this server's id.
inline constexpr const char* kCallLogUrl = "Call_Log_Url";
inline constexpr const char* kCallLogPasswordFile = "Call_Log_Password_File";
inline constexpr const char* kServerId = "Server_Id"; // default: the host name
inline constexpr const char* kHeardMessageDays =
    "Heard_Message_Days"; // days a heard message is kept (0: always)

// "Topic_<n>": quiz question n (1-based), its answer key before the prompt path.
inline std::string TopicKey(int n) {
    return "Topic_" + std::to_string(n);
}

} // namespace ivr::config_key
