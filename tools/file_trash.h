// SPDX-License-Identifier: Apache-2.0
// The desktop's trash, behind an interface so the model stays free of the
// toolkit and tests can watch what is thrown away.
#pragma once

#include <string>

namespace ivr::tools {

class FileTrash {
  public:
    virtual ~FileTrash() = default;
    // Whether files can be moved to a trash here at all.
    virtual bool Available() const = 0;
    // Moves the file to the trash; false when it stays where it is.
    virtual bool MoveToTrash(const std::string& path) = 0;
};

} // namespace ivr::tools
