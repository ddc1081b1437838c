// SPDX-License-Identifier: Apache-2.0
#include "device_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace lc::platform {

std::string DeviceDirectory() {
    const char* dir = std::getenv("LINECARD_DEVICE_DIR");
    return (dir && *dir) ? std::string(dir) : std::string(kDefaultDeviceDir);
}

namespace {

// Socket names of one class folder in byte order; false with errno set when
// the folder cannot be read.
bool ListClass(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* entry = ::readdir(dir)) {
        std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            names.push_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace

CardList ListCards(const std::string& deviceDir) {
    CardList list;
    int firstError = 0;
    bool anyClass = false;
    for (auto [folderName, ports] : {std::pair{kClass8Port, 8u}, std::pair{kClass16Port, 16u}}) {
        std::string folder = deviceDir + "/" + folderName;
        std::vector<std::string> names;
        if (!ListClass(folder, names)) {
            if (!firstError)
                firstError = errno;
            continue;
        }
        anyClass = true;
        for (const auto& name : names)
            list.cards.push_back({folder + "/" + name, ports});
    }
    if (!anyClass)
        list.error = firstError ? firstError : ENOENT;
    return list;
}

} // namespace lc::platform
