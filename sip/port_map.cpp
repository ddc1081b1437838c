// SPDX-License-Identifier: Apache-2.0
// port_map.cpp: parsing the port map and choosing a line.
#include "port_map.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace sipcard {

// Maps dialled numbers to lines. The constructor lets every line take any number, while parse
// starts from lines that take none and adds what each row grants, giving up at the first bad row.
// choose then searches the entries in line order and asks the caller whether a matching line is
// free.
PortMap::PortMap(size_t lines) : lines_(lines, Entry{true, {}}) {}

std::optional<PortMap> PortMap::parse(std::string_view text, size_t lines, std::string& error) {
    PortMap map(lines);
    // A line the text leaves out takes no calls, so from an empty text choose finds nothing.
    for (Entry& e : map.lines_)
        e.any = false;
    std::istringstream in{std::string(text)};
    std::string row;
    for (int row_number = 1; std::getline(in, row); ++row_number) {
        row = row.substr(0, row.find('#'));
        std::istringstream words(row);
        std::string first;
        if (!(words >> first))
            continue;
        size_t line = 0;
        const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), line);
        // from_chars stops at the first non-digit without an error, so it is the end test that
        // refuses "3x".
        if (ec != std::errc() || end != first.data() + first.size() || line < 1 || line > lines) {
            error = "line " + std::to_string(row_number) + ": '" + first + "' is not a line from 1 to " +
                    std::to_string(lines);
            return std::nullopt;
        }
        // Rows naming the same line add up; a later one does not replace an earlier one.
        Entry& entry = map.lines_[line - 1];
        std::string number;
        bool any_number = false;
        while (words >> number) {
            any_number = true;
            if (number == "*")
                entry.any = true;
            else if (number.find_first_not_of("0123456789+*#") == std::string::npos && number.size() <= 31)
                entry.numbers.push_back(number);
            else {
                error = "line " + std::to_string(row_number) + ": '" + number + "' is not a number";
                return std::nullopt;
            }
        }
        if (!any_number) {
            error = "line " + std::to_string(row_number) + ": line " + first + " names no number";
            return std::nullopt;
        }
    }
    return map;
}

std::optional<size_t> PortMap::choose(std::string_view number,
                                      const std::function<bool(size_t)>& is_free) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (std::find(lines_[i].numbers.begin(), lines_[i].numbers.end(), number) !=
                lines_[i].numbers.end() &&
            is_free(i))
            return i;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].any && is_free(i))
            return i;
    return std::nullopt;
}

} // namespace sipcard
