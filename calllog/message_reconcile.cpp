// SPDX-License-Identifier: Apache-2.0
#include "message_reconcile.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ivr {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderBytes = 60;
constexpr uint32_t kBlockBytes = 256;
constexpr uint32_t kSamplesPerBlock = 505;
constexpr std::size_t kStampDigits = 10; // MMDDhhmmss before ".wav"
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The caller number and the local start time of "<number>[_N]<MMDDhhmmss>.wav".
void ReadName(const std::string& name, int64_t endUtcMs, CallRecord& r) {
    const std::size_t stem = name.size() - 4;
    r.answerUtcMs = endUtcMs;
    if (stem < kStampDigits)
        return;
    std::string number = name.substr(0, stem - kStampDigits);
    if (const std::size_t clash = number.rfind('_'); clash != std::string::npos)
        number.resize(clash);
    r.callerNumber = number;
    const std::string stamp = name.substr(stem - kStampDigits, kStampDigits);
    if (stamp.find_first_not_of("0123456789") != std::string::npos)
        return;
    const std::time_t end = static_cast<std::time_t>(endUtcMs / 1000);
    std::tm t{};
    localtime_r(&end, &t);
    const auto two = [&](std::size_t at) { return std::stoi(stamp.substr(at, 2)); };
    t.tm_mon = two(0) - 1;
    t.tm_mday = two(2);
    t.tm_hour = two(4);
    t.tm_min = two(6);
    t.tm_sec = two(8);
    t.tm_isdst = -1;
    int64_t start = static_cast<int64_t>(std::mktime(&t)) * 1000;
    if (start > endUtcMs + kDayMs) { // recorded last year, ended after new year
        --t.tm_year;
        start = static_cast<int64_t>(std::mktime(&t)) * 1000;
    }
    if (start > 0 && start <= endUtcMs)
        r.answerUtcMs = start;
}

int64_t ModifiedUtcMs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

} // namespace

bool RepairMessageHeader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    uint8_t h[kHeaderBytes];
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                      std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                      h[20] == 0x11 && h[21] == 0 && std::memcmp(h + 40, "fact", 4) == 0 &&
                      std::memcmp(h + 52, "data", 4) == 0;
    const uint64_t blocks = ours ? (static_cast<uint64_t>(st.st_size) - kHeaderBytes) / kBlockBytes : 0;
    const auto data = static_cast<uint32_t>(blocks * kBlockBytes);
    bool repaired = false;
    if (ours && blocks <= UINT32_MAX / kSamplesPerBlock && Get32(h + 56) != data) {
        Put32(h + 4, 52 + data);
        Put32(h + 48, static_cast<uint32_t>(blocks * kSamplesPerBlock));
        Put32(h + 56, data);
        repaired = ::pwrite(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                   ::ftruncate(fd, static_cast<off_t>(kHeaderBytes + data)) == 0;
    }
    ::close(fd);
    return repaired;
}

Reconciled ReconcileMessages(CallLogStore& store, const std::string& folder,
                             const std::set<std::string>& pending,
                             const std::function<void(const std::string&)>& log) {
    Reconciled done;
    std::string error;
    const auto kept = store.KeptMessages(error);
    if (!kept) {
        log("call log: the messages were not checked against " + folder + ": " + error);
        return done;
    }
    const std::set<std::string> known(kept->begin(), kept->end());
    for (const std::string& path : known) {
        std::error_code ec;
        if (fs::exists(path, ec) || ec || pending.count(path))
            continue;
        if (store.MarkMessageMissing(path, error))
            ++done.missing;
        else
            log("call log: the missing message " + path + " is not marked: " + error);
    }
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return done;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string path = folder + name;
        std::error_code typeError;
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".wav") != 0 ||
            !entry.is_regular_file(typeError) || known.count(path) || pending.count(path))
            continue;
        const bool repaired = RepairMessageHeader(path);
        CallRecord r;
        r.endUtcMs = ModifiedUtcMs(path);
        ReadName(name, r.endUtcMs, r);
        r.services = {"Recording_Message"};
        r.voiceMailFiles = {path};
        r.ending = kEndConsoleStopped;
        int64_t id = 0;
        if (store.Insert(r, id, error) != StoreResult::Ok) {
            log("call log: the message " + path + " found without a row is not logged: " + error);
            continue;
        }
        ++done.found;
        done.repaired += repaired ? 1 : 0;
    }
    return done;
}

} // namespace ivr
