// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ErrorCodes.h"

namespace vimo {
namespace {

// Maps error codes to the texts shown to the user. errorText walks a constant table from the top
// and returns the first match as a view of a literal, so nothing is allocated or has to be freed.
struct ErrorEntry {
    std::int32_t code;
    std::u16string_view text;
};

constexpr ErrorEntry kErrorTexts[] = {
    {kBackupFailed, u"バックアップファイルの作成に失敗しました"},
    {kRenameFailed, u"リネーム処理に失敗しました"},
    {kCreateFileFailed, u"ファイルの作成に失敗しました"},
    {kMoveFailed, u"ファイルの移動に失敗しました"},
    {kRecoveryLogFailed, u"リカバリー配列の作成に失敗しました"},
    {kRecoveryFailed, u"リカバリー処理に失敗しました"},
    {kDeleteFileFailed, u"ファイルの削除に失敗しました"},
    {kCreateFolderFailed, u"フォルダの作成に失敗しました"},
    {kDeleteFolderFailed, u"フォルダの削除に失敗しました"},
    {kOutOfMemory, u"ヒープ領域が不足しています"},
    {kNothingFound, u"ファイルがありません"},
    {kCannotWrite, u"書き込みできません"},
    {kNoSettingsData, u"設定ファイルにデータがありません"},
    {kOpenFailed, u"ファイルオープンに失敗しました"},
    {kSizeFailed, u"ファイルサイズの取得に失敗しました"},
    {kReadFailed, u"ファイルの読み込みに失敗しました"},
};

// kUnsupported has no row in the table; its text comes from here.
constexpr std::u16string_view kUnsupportedText = u"サポートされていない例外が発生しました";

} // namespace

std::u16string_view errorText(std::int32_t code) {
    for (const ErrorEntry& entry : kErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // Reached by 8888 as well as by unknown codes such as 0 or 1017.
    return kUnsupportedText;
}

} // namespace vimo
