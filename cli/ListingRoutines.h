// SPDX-License-Identifier: GPL-3.0-or-later
// The library routines the command-line tools use, bound by name the way the program binds
// them: the lister, the sort and the rebuild.
#pragma once

#include "library/VimoModule.h"
#include "platform/SharedLibrary.h"

#include <cstdio>
#include <optional>

struct ListingRoutines {
    GetFileLSTFn getFileList = nullptr;
    bSortItemFn sortItems = nullptr;
    bReMakeLSTFn rebuildList = nullptr;
};

// Loads the library and binds the three routines, or says on stderr why not.
inline std::optional<ListingRoutines> bindListingRoutines(platform::SharedLibrary& library,
                                                          const char* program) {
    if (!library.load(kVimoModuleFileName)) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", program, kVimoModuleFileName,
                     library.lastError().c_str());
        return std::nullopt;
    }
    ListingRoutines routines;
    routines.getFileList = reinterpret_cast<GetFileLSTFn>(library.symbol("GetFileLST"));
    routines.sortItems = reinterpret_cast<bSortItemFn>(library.symbol("bSortItem"));
    routines.rebuildList = reinterpret_cast<bReMakeLSTFn>(library.symbol("bReMakeLST"));
    if (!routines.getFileList || !routines.sortItems || !routines.rebuildList) {
        std::fprintf(stderr, "%s: %s lacks a routine\n", program, kVimoModuleFileName);
        return std::nullopt;
    }
    return routines;
}
