// SPDX-License-Identifier: Apache-2.0
// Texts of the Recording Messages and Record Operation dialogs: their
// captions, list columns and messages.
#pragma once

#include <array>
#include <string_view>

namespace ivr::tools {

inline constexpr std::string_view kRecMessagesCaption = "Recording Messages";
inline constexpr std::string_view kRecordOperationCaption = "Record Operation";
inline constexpr std::string_view kChoosePathTitle = "Please choose the path:";

inline constexpr std::array<std::string_view, 4> kMessageColumns{"NO.", "Tel Number", "Time of the message",
                                                                 "The speech message document"};
inline constexpr std::array<std::string_view, 2> kFxsColumns{"NO.", "Status"};

// Line-state texts of the main window's channel table.
inline constexpr std::string_view kHangup = "Hangup";
inline constexpr std::string_view kOffhook = "Offhook";
inline constexpr std::string_view kUnReady = "UnReady"; // the port's card is lost

inline constexpr const char* kChoosePlay = "Please choose the document that you want to play!";
inline constexpr const char* kChooseDelete = "Please choose the document that you want to delete!";
inline constexpr const char* kOffhookFirst = "Please offhook a fxs first!";
inline constexpr const char* kRightChannel = "Please choose the right channel!";
inline constexpr const char* kInputName = "Please input a document name!";

// Failures the operator is told of, which the first design left silent.
inline constexpr const char* kBadName = "The document name must not be blank, begin with '.', or contain '/' "
                                        "or control characters; please input another one!";
inline constexpr const char* kCannotOpen = "The document can not be opened, it is missing or damaged!";
inline constexpr const char* kCannotCreate = "The record document can not be created!";
inline constexpr const char* kRecordCut =
    "The recording could not be written completely (is the disk full?); what was recorded is kept!";
inline constexpr const char* kCannotSave = "The recording could not be saved under its name!";
inline constexpr const char* kPortInCall = "The fxs is in a call, please choose another one!";
inline constexpr const char* kNoTrash =
    "The recycle bin can not be used here. Delete the chosen documents for ever?";
inline constexpr const char* kPathNotSaved = "The path could not be saved in the configure file!";
inline constexpr const char* kPathTooLong = "The path is too long, please choose a shorter one!";

} // namespace ivr::tools
