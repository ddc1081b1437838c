// SPDX-License-Identifier: Apache-2.0
#include "topics.h"
#include "config_keys.h"

#include <cctype>

namespace ivr {

// Builds the quiz's topic list from numbered keys, in key order. LoadTopics gets its count from
// LeadingNumber and stops at the first empty value, so the list has no gaps.
int LeadingNumber(const std::string& text) {
    long long n = 0;
    for (char ch : text) {
        // Testing the limit before multiplying keeps n within long long: "99999999999" stops after
        // ten digits and gives 0x7fffffff.
        if (!std::isdigit(static_cast<unsigned char>(ch)) || n > 0x7fffffffLL)
            break;
        n = n * 10 + (ch - '0');
    }
    return n > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(n);
}

std::vector<Topic> LoadTopics(const ConfigFile& config, MessageSink& messages) {
    std::vector<Topic> topics;
    const int count = LeadingNumber(config.Read(config_key::kTopicCount, "0"));
    for (int i = 1; i <= count; ++i) {
        const std::string value = config.Read(config_key::TopicKey(i));
        if (value.empty()) {
            messages.Show("The topic lib loading fail!", MessageIcon::Error, MessageButtons::Ok);
            messages.Detail(config.Path() + ": [" + config_key::kSection + "] " + config_key::TopicKey(i) +
                            " is empty while " + config_key::kTopicCount + " is " + std::to_string(count) +
                            "; the quiz asks the " + std::to_string(i - 1) + " topics before it");
            break;
        }
        // "3/a.wav" gives answer "3" and question "/a.wav"; substr(1) needs the non-empty value
        // checked above.
        topics.push_back(Topic{value.substr(1), value.substr(0, 1)});
    }
    return topics;
}

} // namespace ivr
