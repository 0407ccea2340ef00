// SPDX-License-Identifier: GPL-3.0-or-later
// The update routines of the main program: downloading the file-list library when it cannot be
// loaded, fetching and starting the updater, removing the updater's file once it has ended,
// and warning about an old library. Files lie scrambled on the download site beside an
// Ed25519 signature; nothing whose signature fails is ever installed or started.
//
// The site: base address + "Download.txt" holds (UTF-16LE, at most 261 characters) the address
// of the download folder. For a program file N with stem S (N up to its first "."), that
// folder holds S + "Ver.txt" (a 108-byte version record giving the file's size), N + ".new"
// (the scrambled file) and N + ".sig" (the detached Ed25519 signature over the descrambled
// bytes). Downloads go over HTTP or HTTPS, never through a proxy, and block the caller.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class CVimoLibrary;
}

namespace update {

// The two program files the site offers, by their names in the program's folder.
inline constexpr std::u16string_view kLibraryFileName = u"libVimoModule.so";
inline constexpr std::u16string_view kUpdaterFileName = u"fetchora";
// The library version the program expects at least.
inline constexpr std::u16string_view kExpectedLibraryVersion = u"01.02.00";

// The options file's section that overrides the build-time defaults of UpdateSite.
inline constexpr std::u16string_view kUpdateSection = u"Update";

// Where updates come from and how they are checked: build-time defaults, each overridable in
// the [Update] section of the options file.
struct UpdateSite {
    QString baseAddress; // the site's folder address, "Download.txt" is appended to it
    std::array<std::uint16_t, 10> scrambleKey{};
    std::array<unsigned char, 32> publicKey{}; // the maker's Ed25519 signing key; all zero: none
};
UpdateSite DefaultUpdateSite();
// The defaults with what the options file's [Update] section sets (BaseAddress, ScrambleKey as
// ten decimal words separated by commas, PublicKey as 64 hexadecimal digits). A value that does
// not read that way keeps its default. The first form reads "Dustra.ini" in the data folder.
UpdateSite ConfiguredUpdateSite();
UpdateSite ConfiguredUpdateSite(std::u16string_view optionsPath);

// Installs bytes as the file target (mode 0755 less the umask): a present file is renamed to
// target + ".old", the new file is written and flushed to disk, then ".old" is removed. When
// the new file cannot be written it is removed and ".old" is renamed back, so the previous file
// stays as it was. False when the file could not be installed.
bool InstallFile(std::u16string_view target, std::string_view bytes);

class CCommon {
public:
    // programFolder: where the library and the updater are installed, ending with "/"; empty
    // for the running program's folder (tests give another).
    explicit CCommon(UpdateSite site, std::u16string programFolder = {});

    // Fetches the scrambled file of name into localPath exactly as the site stores it, and its
    // signature into localPath's folder as name + ".sig". Shows "インターネットに接続できません
    // でした" when the site cannot be reached at all, "ダウンロードに失敗しました" for every
    // other failure.
    bool DownloadFile(std::u16string_view localPath, std::u16string_view name);
    // Downloads name, checks its signature, descrambles it and installs it as folder + name,
    // keeping the previous file until the new one is complete; leaves no ".new", ".old" or
    // ".sig" file behind.
    bool ReplaceFromSite(std::u16string_view name, std::u16string_view folder);
    // After a failed load of the file-list library: offers its download, installs it and
    // loads again. True when the library is bound afterwards.
    bool RecoverLibrary(core::CVimoLibrary& library);
    // The menu's 最新版をダウンロード: installs the updater and starts it when that worked.
    bool DownloadUpdater();
    // Timer 4: deletes the updater's file; true once it is gone (the timer then stops), false
    // when there is no such file or it cannot be deleted (the timer retries).
    bool RemoveUpdater();

    // Whether a library's version text is older than the program expects (compared unit by
    // unit); a missing text counts as older.
    static bool IsLibraryVersionOld(std::u16string_view versionText);
    // The start-up check: warns when the bound library is older than expected.
    static void CheckLibraryVersion(core::CVimoLibrary& library);

private:
    // The folder the program files are installed into; empty when it cannot be determined.
    std::u16string programFolder() const;

    UpdateSite site_;
    std::u16string programFolder_;
};

} // namespace update
