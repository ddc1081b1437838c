#include "headless_sinks.h"

#include <ctime>

#include "caller_text.h"

namespace ivr {

LocalTime SystemClock::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return LocalTime{t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

MessageAnswer LogMessages::Show(const std::string& text, MessageIcon icon, MessageButtons buttons) {
    const char* kind = icon == MessageIcon::Warning    ? "warning"
                       : icon == MessageIcon::Error    ? "error"
                       : icon == MessageIcon::Question ? "question"
                       : icon == MessageIcon::Plain    ? "message"
                                                       : "information";
    {
        std::lock_guard lock(mutex_);
        std::fprintf(out_, "ivrdesk: %s: %s\n", kind, WithoutControls(text).c_str());
        std::fflush(out_);
    }
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void LogActivity::Activity(int channel, const std::string& text) {
    const LocalTime t = clock_.Now();
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%02d:%02d:%02d ch %d %s\n", t.hour, t.minute, t.second, channel + 1,
                 WithoutControls(text).c_str());
    std::fflush(out_);
}

void LogActivity::Notice(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "ivrdesk: %s\n", WithoutControls(text).c_str());
    std::fflush(out_);
}

} // namespace ivr
