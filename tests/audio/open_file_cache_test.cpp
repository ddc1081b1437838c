// SPDX-License-Identifier: Apache-2.0
// The open-file cache: a settled file is shared between opens; every way of
// replacing a prompt file (renamed over, rewritten in place to another or
// the same size, deleted) is noticed at the next open, and a play after the
// replacement is heard with the new bytes.
#include <cstdio>
#include <functional>

#include "audio_test_support.h"
#include "byte_reader.h"
#include "open_file_cache.h"

namespace lc::audio::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 20ms;

Bytes Filled(size_t n, uint8_t value) {
    return Bytes(n, value);
}

// The first `n` bytes of the blocks played.
Bytes Heard(const std::vector<Bytes>& blocks, size_t n) {
    Bytes all;
    for (const Bytes& b : blocks)
        all.insert(all.end(), b.begin(), b.end());
    all.resize(std::min(all.size(), n));
    return all;
}

// Waits (bounded) until `path` was last changed longer than `settle` ago
// and `cache` hands out one shared file for it.
std::shared_ptr<const SharedFile> OpenSettled(OpenFileCache& cache, const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    std::shared_ptr<const SharedFile> last = cache.open(path.c_str());
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        auto again = cache.open(path.c_str());
        if (again && again == last)
            return again;
        last = std::move(again);
    }
    return nullptr;
}

TEST(OpenFileCache, SettledFileIsSharedWithItsHead) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(3000));
    OpenFileCache cache(1024, kSettle);
    const auto file = OpenSettled(cache, dir.file("p.ul"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(cache.open(dir.file("p.ul").c_str()), file);
    EXPECT_EQ(file->head, Ramp(1024));
}

TEST(OpenFileCache, FileJustWrittenIsOpenedAnewEachTime) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(300));
    OpenFileCache cache(1024, std::chrono::hours(1));
    const auto first = cache.open(dir.file("p.ul").c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(cache.open(dir.file("p.ul").c_str()), first);
}

TEST(OpenFileCache, ReplacedFileIsOpenedAnew) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const TempDir& dir)> replace;
        size_t newSize;
    };
    const Case cases[] = {
        {"renamed over",
         [](const std::string& path, const TempDir& dir) {
             WriteFile(dir.file("new.ul"), Filled(500, 7));
             ASSERT_EQ(std::rename(dir.file("new.ul").c_str(), path.c_str()), 0);
         },
         500},
        {"rewritten shorter",
         [](const std::string& path, const TempDir&) { WriteFile(path, Filled(200, 7)); }, 200},
        {"rewritten to the same size",
         [](const std::string& path, const TempDir&) { WriteFile(path, Filled(500, 7)); }, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("p.ul");
        WriteFile(path, Ramp(500));
        OpenFileCache cache(1024, kSettle);
        const auto before = OpenSettled(cache, path);
        ASSERT_NE(before, nullptr);
        c.replace(path, dir);
        const auto after = cache.open(path.c_str());
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(after->head, Filled(c.newSize, 7));
        EXPECT_EQ(before->head, Ramp(500)); // a play under way keeps reading what it opened
    }
}

TEST(OpenFileCache, DeletedFileAndFolderAreRefused) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(500));
    OpenFileCache cache(1024, kSettle);
    ASSERT_NE(OpenSettled(cache, dir.file("p.ul")), nullptr);
    std::filesystem::remove(dir.file("p.ul"));
    EXPECT_EQ(cache.open(dir.file("p.ul").c_str()), nullptr);
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(cache.open(dir.file("folder").c_str()), nullptr);
    EXPECT_EQ(cache.open(nullptr), nullptr);
}

TEST(OpenFileCache, TheLeastRecentlyUsedFileMakesRoom) {
    TempDir dir;
    OpenFileCache cache(1024, kSettle, 2);
    for (const char* name : {"a.ul", "b.ul", "c.ul"})
        WriteFile(dir.file(name), Ramp(100));
    const auto a = OpenSettled(cache, dir.file("a.ul"));
    const auto b = OpenSettled(cache, dir.file("b.ul"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(cache.open(dir.file("a.ul").c_str()), a); // b is now the least recently used
    ASSERT_NE(OpenSettled(cache, dir.file("c.ul")), nullptr);
    EXPECT_EQ(cache.open(dir.file("a.ul").c_str()), a);
    EXPECT_NE(cache.open(dir.file("b.ul").c_str()), b);
}

// Through the process's cache, as prompts are played: the prompt is played
// until the cache shares it, then replaced; the next play is the new file.
TEST(OpenFileCache, ReplacedPromptIsHeardNew) {
    TempDir dir;
    const std::string path = dir.file("prompt.ul");
    WriteFile(path, Ramp(480));
    ASSERT_NE(OpenSettled(OpenFileCache::Process(), path), nullptr);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(path.c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(Heard(ch.playToEnd(), 480), Ramp(480));

    WriteFile(dir.file("new.ul"), Filled(320, 9));
    ASSERT_EQ(std::rename(dir.file("new.ul").c_str(), path.c_str()), 0);
    ASSERT_EQ(ch.audio.LoadPcmFile(path.c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(Heard(ch.playToEnd(), 320), Filled(320, 9));
}

} // namespace
} // namespace lc::audio::test
