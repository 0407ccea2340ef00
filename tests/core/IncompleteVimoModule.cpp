// SPDX-License-Identifier: GPL-3.0-or-later
// A file-list library of an older kind: it exports every routine but CopyMoveFile, so that a
// binder must refuse it as a whole.
#include <cstdint>

#define EXPORTED extern "C" __attribute__((visibility("default")))

EXPORTED std::uint8_t bEditNullCheck() { return 1; }
EXPORTED std::uint8_t bMakeLST() { return 1; }
EXPORTED std::uint8_t bMakeBakUp() { return 1; }
EXPORTED std::uint8_t bReplace() { return 1; }
EXPORTED std::uint8_t bSortItem() { return 1; }
EXPORTED std::uint8_t bReMakeLST() { return 1; }
EXPORTED void vErrorFunc() {}
EXPORTED std::uint8_t bRecovery() { return 1; }
EXPORTED std::uint8_t bFindDirectory() { return 1; }
EXPORTED std::uint8_t bMakeLSTD() { return 1; }
EXPORTED void vHeightRightText() {}
EXPORTED std::uint32_t dwGetTimeSecond() { return 0; }
EXPORTED std::uint16_t wGetDataDiff() { return 0; }
EXPORTED void vOpenFolder() {}
EXPORTED void vGetSubFolderSize() {}
EXPORTED std::uint8_t GetFileLST() { return 1; }
EXPORTED std::uint8_t GetFolderLST() { return 1; }
