#include "host/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace host {
Presence presence_of(const std::filesystem::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0)
        return Presence::Present;
    return errno == ENOENT ? Presence::Missing : Presence::Unknown;
}

void adopt_legacy_data_dir(const std::filesystem::path& data_dir, PresenceProbe presence) {
    // Only a folder that is truly not there is replaced; any other failure to look leaves it alone.
    if (presence(data_dir) != Presence::Missing)
        return;
    if (!data_dir.has_parent_path() || data_dir.parent_path() == data_dir)
        return;
    for (const char* identifier : LEGACY_IDENTIFIERS) {
        std::filesystem::path legacy = data_dir.parent_path() / identifier;
        if (presence(legacy) != Presence::Present)
            continue;
        (void)std::rename(legacy.c_str(), data_dir.c_str());
        return;
    }
}

}  // namespace host
