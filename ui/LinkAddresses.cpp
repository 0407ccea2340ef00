#include "ui/LinkAddresses.h"

#include "settings/IniFile.h"
#include "ui/ReportListView.h"

namespace ui {
namespace {

QString configured(const settings::CIniFile& file, std::u16string_view key,
                   const QString& fallback) {
    const std::optional<std::u16string> value = file.GetString(kLinksSection, key);
    return value && !value->empty() ? toQString(*value) : fallback;
}

} // namespace

LinkAddresses DefaultLinkAddresses() {
    return {QStringLiteral(DUSTRA_HELP_ADDRESS), QStringLiteral(DUSTRA_HOME_ADDRESS)};
}

LinkAddresses ConfiguredLinkAddresses(std::u16string_view optionsFile) {
    LinkAddresses addresses = DefaultLinkAddresses();
    if (optionsFile.empty()) {
        return addresses;
    }
    settings::CIniFile file;
    if (file.Load(optionsFile) != settings::CIniFile::LoadStatus::Read) {
        return addresses;
    }
    addresses.help = configured(file, kHelpAddressKey, addresses.help);
    addresses.home = configured(file, kHomeAddressKey, addresses.home);
    return addresses;
}

} // namespace ui
