// The update routines of the main program: downloading the file-list library when it cannot be
// loaded, fetching and starting the updater, removing the updater's file once it has ended,
// and warning about an old library. Files lie scrambled on the download site beside an
// Ed25519 signature; nothing whose signature fails is ever installed or started.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class CVimoLibrary;
}

namespace support {

// The two program files the site offers, by their names in the program's folder.
inline constexpr std::u16string_view kLibraryFileName = u"libVimoModule.so";
inline constexpr std::u16string_view kUpdaterFileName = u"fetchora";
// The library version the program expects at least.
inline constexpr std::u16string_view kExpectedLibraryVersion = u"01.02.00";

// Where updates come from and how they are checked: build-time defaults, each overridable in
// the [Update] section of the options file.
struct UpdateSite {
    QString baseAddress; // the site's folder address, "Download.txt" is appended to it
    std::array<std::uint16_t, 10> scrambleKey{};
    std::array<unsigned char, 32> publicKey{}; // the maker's Ed25519 signing key
};
UpdateSite DefaultUpdateSite();
// The defaults with what the options file's [Update] section sets (BaseAddress, ScrambleKey as
// ten decimal words separated by commas, PublicKey as 64 hexadecimal digits).
UpdateSite ConfiguredUpdateSite();

class CCommon {
public:
    explicit CCommon(UpdateSite site);

    // Fetches the scrambled file of name into localPath exactly as the site stores it.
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
    // Timer 4: deletes the updater's file; true once it is gone (the timer then stops).
    bool RemoveUpdater();

    // Whether a library's version text is older than the program expects (compared unit by
    // unit); a missing text counts as older.
    static bool IsLibraryVersionOld(std::u16string_view versionText);
    // The start-up check: warns when the bound library is older than expected.
    static void CheckLibraryVersion(core::CVimoLibrary& library);

private:
    UpdateSite site_;
};

} // namespace support
