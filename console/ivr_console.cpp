#include "ivr_console.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace ivr {

namespace {
constexpr uint8_t kBlockModeBytes = 1; // block size counts mu-law bytes
constexpr auto kIdlePoll = std::chrono::milliseconds(5);
} // namespace

IvrConsole::IvrConsole(const Deps& deps)
    : engine_(deps.engine), clock_(deps.clock), messages_(deps.messages), config_(deps.programFolder),
      profile_(deps.profilePath), calls_(CallCenter::Deps{deps, config_}) {
    settings_.country = static_cast<uint8_t>(profile_.Country());
    settings_.blockFormat = kBlockModeBytes;
    settings_.blockSize = kBlockBytes;
}

IvrConsole::~IvrConsole() {
    Close();
    StopWorkers();
}

void IvrConsole::Start(bool runWorkers) {
    std::error_code ec;
    const bool hadConfig = std::filesystem::exists(config_.Path(), ec);
    errno = 0;
    if (!config_.WriteConfigFilePath())
        messages_.Detail(config_.Path() + ": cannot be written (" + std::strerror(errno) +
                         "); the console needs a program folder it may write to (--home DIR)");
    else if (!hadConfig)
        messages_.Detail(config_.Path() +
                         ": did not exist and holds only CONFIG_FILE_PATH now; copy the sample "
                         "configuration (share/doc/linecard/examples of the installation) into " +
                         config_.ProgramFolder());
    Open();
    calls_.LoadTrees();
    calls_.LoadExtensions(profile_);
    calls_.LoadQuiz();
    calls_.LoadUserIds();
    if (runWorkers) {
        run_ = true;
        eventWorker_ = std::thread([this] { EventWorkerLoop(); });
        promptPlayer_ = std::thread([this] { PromptPlayerLoop(); });
    }
}

uint32_t IvrConsole::Open() {
    if (open_)
        return LC_ERR_BUSY;
    const uint32_t result = engine_.Open(&IvrConsole::Callback, reinterpret_cast<uintptr_t>(this), settings_);
    calls_.SetLastResult(result);
    portCount_ = calls_.Texts().Rows();
    open_ = result == LC_OK;
    return result;
}

bool IvrConsole::Close() {
    if (!open_)
        return false;
    calls_.EndRecordings();
    if (engine_.Close() != LC_OK)
        return false;
    for (int c = 0; c < kChannels; ++c)
        calls_.SetAudio(c, nullptr);
    calls_.Texts().ClearRows();
    open_ = false;
    return true;
}

void IvrConsole::StopWorkers() {
    run_ = false;
    if (eventWorker_.joinable())
        eventWorker_.join();
    if (promptPlayer_.joinable())
        promptPlayer_.join();
}

void IvrConsole::EventWorkerLoop() {
    while (run_)
        if (!calls_.RunNextEvent())
            std::this_thread::sleep_for(kIdlePoll);
}

void IvrConsole::PromptPlayerLoop() {
    while (run_)
        if (!calls_.PlayNext())
            std::this_thread::sleep_for(kIdlePoll);
}

} // namespace ivr
