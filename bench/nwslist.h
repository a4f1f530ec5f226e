// nwslist.h - the news files of a directory in the order newsconv takes
// them: regular entries matching *.nws in any letter case, not hidden,
// in ascending byte order of their names.  Shared by the floor and the
// programs that stand in for what a user would write instead.
#ifndef NEWSBENCH_NWSLIST_H
#define NEWSBENCH_NWSLIST_H

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

inline bool nwsName(const char* name) {
    if (name[0] == '.') return false;
    std::string_view s(name);
    if (s.size() < 4) return false;
    std::string_view ext = s.substr(s.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return ext[0] == '.' && lower(ext[1]) == 'n' && lower(ext[2]) == 'w' && lower(ext[3]) == 's';
}

// Names of the news files of dir, sorted; false when dir cannot be read.
inline bool nwsList(const char* dir, std::vector<std::string>* names) {
    DIR* d = ::opendir(dir);
    if (!d) return false;
    while (struct dirent* e = ::readdir(d)) {
        if (nwsName(e->d_name) && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN))
            names->emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

#endif
