// SPDX-License-Identifier: Apache-2.0
// An OptionsModel over a fake console in a fresh program folder: Config.ini
// names the tree file, the prompts are real (empty) files, the messages are
// recorded and answered with Ok unless told otherwise.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_file.h"
#include "fake_messages.h"
#include "options_model.h"
#include "program_profile.h"
#include "temp_home.h"

namespace ivr::test {

// Lets a test drive an OptionsModel without a console and then look at what reached the files, the
// messages and the host. The fake host keeps what it is given in public members: a replaced tree
// goes into `live` under its index, and a full hand-over also replaces topics and user IDs and is
// counted. The fixture holds a scratch folder with the config, profile and recorder around it, and
// Open() wires them all into a new model. A test that needs other files or host values sets them
// first and then calls Open().
class FakeOptionsHost : public OptionsHost {
  public:
    explicit FakeOptionsHost(std::string ports) : ports_(std::move(ports)) {}
    int PortCount() const override { return static_cast<int>(ports_.size()); }
    std::string PortType(int port) const override {
        // Ports count from 1, so with "OOSO" port 3 reads index 2, the S, and is FXS. A port
        // outside 1 to PortCount() would index outside the string.
        const char c = ports_[port - 1];
        return c == 'O' ? "FXO" : c == 'S' ? "FXS" : "NULL";
    }
    bool ConfigFailed() const override { return configFailed; }
    std::vector<Topic> Topics() const override { return topics; }
    std::vector<std::string> UserIds() const override { return userIds; }
    void ReplaceLiveTree(int index, const PortTree& tree) override { live[index] = tree; }
    void HandOver(const std::vector<PortTree>& trees, const std::vector<Topic>& t,
                  const std::vector<std::string>& ids) override {
        ++handOvers;
        // Writes index by index without clearing the map, so a tree put at a higher index earlier
        // stays.
        for (std::size_t i = 0; i < trees.size(); ++i)
            live[static_cast<int>(i)] = trees[i];
        topics = t;
        userIds = ids;
    }

    void ExtensionsChanged() override { ++extensionChanges; }

    bool configFailed = false;
    int extensionChanges = 0;
    std::vector<Topic> topics;
    std::vector<std::string> userIds;
    std::map<int, PortTree> live;
    int handOvers = 0;

  private:
    std::string ports_;
};

class OptionsFixture : public ::testing::Test {
  protected:
    explicit OptionsFixture(std::string ports = "OOSO") : host_(std::move(ports)) {
        config_.Write("CONFIG_FILE_PATH", home_.File("LC_IVR.ini"));
        for (const char* name : {"root", "one", "two", "new", "q1", "q2"})
            home_.Put(std::string(name) + ".wav", "");
    }
    // A wave file of the folder.
    std::string Wave(const std::string& name) const { return home_.File(name + ".wav"); }
    void Trees(const std::string& text) { home_.Put("LC_IVR.ini", text); }
    std::string TreeFile() const { return home_.Get("LC_IVR.ini"); }
    void Open() {
        model_ = std::make_unique<OptionsModel>(
            OptionsModel::Deps{host_, config_, profile_, messages_,
                               [](const std::string& p) { return std::filesystem::exists(p); }});
        model_->Open();
    }
    OptionsModel& M() { return *model_; }
    // The item of the entry with `key` in the shown tree.
    int Item(const std::string& key) const { return static_cast<int>(FindEntry(model_->Working(), key)); }
    std::vector<std::string> Keys(const PortTree& tree) const {
        std::vector<std::string> keys;
        for (const auto& e : tree)
            keys.push_back(e.key);
        return keys;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages_.All())
            texts.push_back(m.text);
        return texts;
    }

    // The order of these members matters: the folder comes first because config_ and profile_ are
    // built from its paths, and model_ comes last so that it is destroyed before the objects it
    // was given.
    TempHome home_;
    ConfigFile config_{home_.Folder()};
    ProgramProfile profile_{home_.File("profile/ivrdesk.ini")};
    FakeOptionsHost host_;
    FakeMessages messages_;
    std::unique_ptr<OptionsModel> model_;
};

} // namespace ivr::test
