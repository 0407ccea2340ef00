// SPDX-License-Identifier: GPL-3.0-or-later
// The addresses of the help page (menu ヘルプ) and the home page (the about dialog's link):
// build-time defaults (DUSTRA_HELP_ADDRESS, DUSTRA_HOME_ADDRESS), each overridable by the keys
// HelpAddress and HomeAddress in the [Links] section of the options file "Dustra.ini". Without
// either help address the help page is the one installed with the program (help/index.html);
// without either home address there is none, and the about dialog shows no link.
#pragma once

#include "platform/MessageBox.h"

#include <QString>
#include <QStringList>
#include <string_view>

namespace ui {

inline constexpr std::u16string_view kLinksSection = u"Links";
inline constexpr std::u16string_view kHelpAddressKey = u"HelpAddress";
inline constexpr std::u16string_view kHomeAddressKey = u"HomeAddress";

struct LinkAddresses {
    QString help; // empty when no address is configured and no local page was found
    QString home; // empty when none is configured
};

// The places of the local help page (index.html) for a program in programFolder (ending with
// "/"), in the order they are tried: help/ beside the program (a portable copy), the data
// folder relative to the program (an installed copy at any prefix; the build tree has the
// same layout), then the data folder of the prefix the build was configured for.
QStringList HelpPageCandidates(std::string_view programFolder);
// The first of those places that holds a file, as a file:// address; empty when none does.
QString LocalHelpAddress(std::string_view programFolder);

// The addresses the build names; each empty when the build names none.
LinkAddresses BuildLinkAddresses();
// The build's addresses, with the local help page of the running program for a help address
// the build leaves empty.
LinkAddresses DefaultLinkAddresses();
// The defaults with what the [Links] section of optionsFile sets; an empty value or a file
// that cannot be read leaves the default.
LinkAddresses ConfiguredLinkAddresses(std::u16string_view optionsFile);

// What ヘルプ shows instead of opening a page when there is no help address: where the page
// was looked for, and how to name one.
platform::MessageRequest NoHelpPageMessage();

} // namespace ui
