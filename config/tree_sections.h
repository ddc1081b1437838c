// SPDX-License-Identifier: Apache-2.0
// Section headers of the service-tree file (LC_IVR.ini). Its keys are the
// menu digits themselves ("0", "1", "12", ...), so it has no key names.
#pragma once

#include <string>

namespace ivr::tree_section {

// The tree every FXO port uses unless it has a section of its own.
inline constexpr const char* kTemplateName = "Template";
inline constexpr const char* kTemplate = "[Template]"; // its header line
// As written: the blank after the bracket is what readers of the file expect.
inline constexpr const char* kTemplateWritten = "[Template] ";

// "FXO<n>": the tree of FXO port n (1-based).
inline constexpr const char* kPortPrefix = "FXO";
inline std::string PortSection(int port) {
    return std::string("[") + kPortPrefix + std::to_string(port) + "]";
}

} // namespace ivr::tree_section
