// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LinkAddresses.h"

#include "platform/SharedLibrary.h"
#include "settings/IniFile.h"
#include "ui/ReportListView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

// Where cmake --install puts the help page, relative to the installed program's folder and as
// the absolute folder of the configured prefix (ui/resources/CMakeLists.txt passes both).
#ifndef DUSTRA_HELP_FOLDER_FROM_PROGRAM
#define DUSTRA_HELP_FOLDER_FROM_PROGRAM "../share/dustra/help/"
#endif
#ifndef DUSTRA_INSTALLED_HELP_FOLDER
// The closing slash is needed, because HelpPageCandidates appends index.html to the folder as it
// stands.
#define DUSTRA_INSTALLED_HELP_FOLDER "/usr/local/share/dustra/help/"
#endif

namespace ui {
namespace {

constexpr std::u16string_view kNoHelpCaption = u"ヘルプ";
constexpr std::u16string_view kNoHelpText =
    u"ヘルプページが見つかりません。\n\n次の場所を探しました。\n";
constexpr std::u16string_view kNoHelpHint =
    u"\nDustra.ini の [Links] セクションの HelpAddress で、開くページを指定できます。";

// A key without a value and a key with an empty one both give fallback, so an empty HelpAddress
// line cannot blank out the default page.
QString configured(const settings::CIniFile& file, std::u16string_view key,
                   const QString& fallback) {
    const std::optional<std::u16string> value = file.GetString(kLinksSection, key);
    return value && !value->empty() ? toQString(*value) : fallback;
}

} // namespace

QStringList HelpPageCandidates(std::string_view programFolder) {
    // The folder comes as file system bytes, so decodeName turns it into text. The size is passed
    // along because a string_view need not end with a null.
    const QString folder = QFile::decodeName(
        QByteArray(programFolder.data(), static_cast<qsizetype>(programFolder.size())));
    const QString page = QStringLiteral("index.html");
    // cleanPath folds the ".." by text alone, without looking at the disk: "/opt/bin/" with
    // "../share/dustra/help/" becomes "/opt/share/dustra/help/index.html". That also keeps the
    // paths readable in NoHelpPageMessage.
    return {
        QDir::cleanPath(folder + QStringLiteral("help/") + page),
        QDir::cleanPath(folder + QStringLiteral(DUSTRA_HELP_FOLDER_FROM_PROGRAM) + page),
        QDir::cleanPath(QStringLiteral(DUSTRA_INSTALLED_HELP_FOLDER) + page),
    };
}

QString LocalHelpAddress(std::string_view programFolder) {
    for (const QString& page : HelpPageCandidates(programFolder)) {
        // isFile is false for a missing path and for a folder of that name, so the search then
        // moves on to the next place.
        if (QFileInfo(page).isFile()) {
            // Encoded whole, so that a "#" or "%" in a folder's name stays part of the path
            // when the text is read back as an address.
            return QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath())
                .toString(QUrl::FullyEncoded);
        }
    }
    return {};
}

LinkAddresses BuildLinkAddresses() {
    return {QStringLiteral(DUSTRA_HELP_ADDRESS), QStringLiteral(DUSTRA_HOME_ADDRESS)};
}

LinkAddresses DefaultLinkAddresses() {
    LinkAddresses addresses = BuildLinkAddresses();
    // The disk is searched just when the build names no help address. An empty home address stays
    // empty.
    if (addresses.help.isEmpty()) {
        addresses.help = LocalHelpAddress(platform::programFolder());
    }
    return addresses;
}

LinkAddresses ConfiguredLinkAddresses(std::u16string_view optionsFile) {
    // Starting from the defaults means that both early returns below still hand back a usable set.
    LinkAddresses addresses = DefaultLinkAddresses();
    if (optionsFile.empty()) {
        return addresses;
    }
    settings::CIniFile file;
    if (file.Load(optionsFile) != settings::CIniFile::LoadStatus::Read) {
        return addresses;
    }
    // Each key falls back by itself: a file that sets HomeAddress alone keeps the default help
    // page.
    addresses.help = configured(file, kHelpAddressKey, addresses.help);
    addresses.home = configured(file, kHomeAddressKey, addresses.home);
    return addresses;
}

platform::MessageRequest NoHelpPageMessage() {
    std::u16string text(kNoHelpText);
    // These are the places LocalHelpAddress tries, from the same function, so the message and the
    // search stay in step.
    for (const QString& page : HelpPageCandidates(platform::programFolder())) {
        text += u"  " + page.toStdU16String() + u"\n";
    }
    text += kNoHelpHint;
    return {std::u16string(kNoHelpCaption), std::move(text), platform::MessageIcon::Warning};
}

} // namespace ui
