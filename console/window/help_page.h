// The help page of the program folder ("Help.html"). A folder without one
// gets the copy built into the program, so the page is there for every
// program folder (also one given with --home).
#pragma once

#include <QString>

#include <string>

namespace ivr::window {

// GUI thread. The path of the folder's help page, written from the built-in
// copy when the folder has none (an existing page is left as it is); empty
// when no page is there and none can be written.
QString HelpPagePath(const std::string& programFolder);

} // namespace ivr::window
