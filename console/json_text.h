// SPDX-License-Identifier: Apache-2.0
// Small JSON texts for the control socket's --json answers: a string made
// safe whatever bytes it holds (caller names are untrusted), and an object
// built member by member.
#pragma once

#include <cstdint>
#include <string>

namespace ivr {

// "text" as the call log prints it (control bytes and bytes outside UTF-8 as
// \xNN, VisibleText), then quoted for JSON: always valid JSON, and the same
// characters a person sees with --calls.
std::string JsonString(const std::string& bytes);

// {"a":1,"b":"x"} built in order. Values given as JSON text are taken as they are.
class JsonObject {
  public:
    JsonObject& Text(const std::string& name, const std::string& value);
    JsonObject& Number(const std::string& name, int64_t value);
    JsonObject& Raw(const std::string& name, const std::string& json);
    std::string Str() const { return "{" + members_ + "}"; }

  private:
    std::string members_;
};

} // namespace ivr
