// The addresses of the help page (menu ヘルプ) and the home page (the about dialog's link):
// build-time defaults (DUSTRA_HELP_ADDRESS, DUSTRA_HOME_ADDRESS), each overridable by the keys
// HelpAddress and HomeAddress in the [Links] section of the options file "Dustra.ini".
#pragma once

#include <QString>
#include <string_view>

namespace ui {

inline constexpr std::u16string_view kLinksSection = u"Links";
inline constexpr std::u16string_view kHelpAddressKey = u"HelpAddress";
inline constexpr std::u16string_view kHomeAddressKey = u"HomeAddress";

struct LinkAddresses {
    QString help;
    QString home;
};

LinkAddresses DefaultLinkAddresses();
// The defaults with what the [Links] section of optionsFile sets; an empty value or a file
// that cannot be read leaves the default.
LinkAddresses ConfiguredLinkAddresses(std::u16string_view optionsFile);

} // namespace ui
