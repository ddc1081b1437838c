#include "caller_text.h"

namespace ivr {

std::string FileNameNumber(const std::string& number) {
    std::string kept;
    for (char ch : number) {
        if (kept.size() >= kFileNumberMax)
            break;
        if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '*' || ch == '#' || (ch >= 'A' && ch <= 'D'))
            kept.push_back(ch);
    }
    return kept;
}

std::string WithoutControls(const std::string& text) {
    std::string kept;
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u != 0x7F)
            kept.push_back(ch);
    }
    return kept;
}

} // namespace ivr
