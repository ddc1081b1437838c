// SPDX-License-Identifier: Apache-2.0
// port_map.h: which lines take a call to which dialled number, so that each
// line's menu follows the number. The file has one line per line number:
//     LINE NUMBER [NUMBER ...]   or   LINE *
// (1-based lines, '#' starts a comment). A call takes the first free line
// that lists its number, else the first free line marked '*'. Without a map
// every line takes every number.
#ifndef SIP_PORT_MAP_H
#define SIP_PORT_MAP_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sipcard {

class PortMap {
  public:
    // Every one of `lines` lines takes every number.
    explicit PortMap(size_t lines);
    // Parses a map's text; nullopt and error ("line 3: ...") when a line is bad.
    static std::optional<PortMap> parse(std::string_view text, size_t lines, std::string& error);

    // The 0-based line for a call to `number`, among those `is_free` accepts.
    std::optional<size_t> choose(std::string_view number, const std::function<bool(size_t)>& is_free) const;

  private:
    struct Entry {
        bool any = false;
        std::vector<std::string> numbers;
    };
    std::vector<Entry> lines_;
};

} // namespace sipcard

#endif
