// SPDX-License-Identifier: GPL-3.0-or-later
// The help page installed with the program: where ヘルプ looks for it and in which order, the
// build tree's copy the program finds without a configured address, an address in Dustra.ini
// winning over it, the message when there is no page, the about dialog without a home page, and
// the page itself (UTF-8, well-formed, in Japanese, every command, only local links).
#include "ui/LinkAddresses.h"

#include "TempTree.h"
#include "platform/SharedLibrary.h"
#include "settings/CommandId.h"
#include "settings/IniFile.h"
#include "ui/AboutDialog.h"
#include "ui/ReportListView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::TempTree;
using ui::toQString;

QString pageOfAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// ---- Where the page is looked for ------------------------------------------------------------

// A program in app/bin/ of a temporary tree.
std::string programFolderIn(const TempTree& tree) { return tree.native("app/bin") + "/"; }

// A place as a path below the tree, or nothing when it lies elsewhere.
std::optional<std::string> belowTree(const TempTree& tree, const QString& place) {
    const std::string path = QFile::encodeName(place).toStdString();
    const std::string root = tree.native() + "/";
    if (!path.starts_with(root)) {
        return std::nullopt;
    }
    return path.substr(root.size());
}

TEST(HelpPagePlaces, BesideTheProgramThenTheInstalledLayoutThenThePrefix) {
    TempTree tree;
    tree.folder("app/bin");
    const QStringList places = ui::HelpPageCandidates(programFolderIn(tree));
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places[0], toQString(tree.path("app/bin/help/index.html")));
    // The installed layout lies outside the program's own folder, and the prefix's place is
    // the same whichever folder the program runs from.
    EXPECT_FALSE(places[1].startsWith(toQString(tree.path("app/bin/"))));
    EXPECT_TRUE(belowTree(tree, places[1])) << places[1].toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(places[2]));
    EXPECT_EQ(ui::HelpPageCandidates("/elsewhere/bin/")[2], places[2]);
}

TEST(HelpPagePlaces, TheFirstPlaceHoldingAFileIsOpened) {
    struct Case {
        const char* name;
        bool beside;                 // a page in help/ beside the program
        bool besideIsFolder;         // help/index.html there is a folder instead
        bool installedLayout;        // a page in the data folder relative to the program
        std::optional<int> expected; // the place opened; nothing: neither of these two
    };
    const Case cases[] = {
        {"both", true, false, true, 0},
        {"only beside", true, false, false, 0},
        {"only the installed layout", false, false, true, 1},
        {"a folder beside", false, true, true, 1},
        {"neither", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.folder("app/bin");
        const QStringList places = ui::HelpPageCandidates(programFolderIn(tree));
        const std::optional<std::string> beside = belowTree(tree, places[0]);
        const std::optional<std::string> installed = belowTree(tree, places[1]);
        ASSERT_TRUE(beside && installed) << c.name;
        if (c.beside) {
            tree.file(*beside, "<html></html>");
        }
        if (c.besideIsFolder) {
            tree.folder(*beside);
        }
        if (c.installedLayout) {
            tree.file(*installed, "<html></html>");
        }

        const QString page = pageOfAddress(ui::LocalHelpAddress(programFolderIn(tree)));
        if (c.expected) {
            EXPECT_EQ(page, places[*c.expected]) << c.name;
        } else {
            // Only the prefix's page, if this machine has one installed there, is left.
            EXPECT_EQ(page, QFileInfo(places[2]).isFile() ? places[2] : QString()) << c.name;
        }
    }
}

TEST(HelpPagePlaces, AFolderNameThatReadsAsPartOfAnAddressStaysInThePath) {
    TempTree tree;
    // "#" and "%" would end the path or start an escape if the address were not encoded whole.
    tree.file("app/b#in %41/help/index.html", "<html></html>");
    const std::string folder = tree.native("app/b#in %41") + "/";
    const QString address = ui::LocalHelpAddress(folder);
    EXPECT_EQ(pageOfAddress(address), toQString(tree.path("app/b#in %41/help/index.html")));
}

TEST(HelpPageMissing, TheMessageNamesEveryPlaceAndTheSettingThatNamesAPage) {
    const platform::MessageRequest message = ui::NoHelpPageMessage();
    const QString text = toQString(message.text);
    EXPECT_EQ(message.icon, platform::MessageIcon::Warning);
    EXPECT_EQ(message.buttons, platform::MessageButtons::Ok);
    for (const QString& place : ui::HelpPageCandidates(platform::programFolder())) {
        EXPECT_TRUE(text.contains(place)) << place.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("[Links]")));
    EXPECT_TRUE(text.contains(QStringLiteral("HelpAddress")));
}

// ---- The addresses the program uses ----------------------------------------------------------

TEST(HelpAddress, WithoutAConfiguredAddressItIsThePageInTheBuildTree) {
    if (!ui::BuildLinkAddresses().help.isEmpty()) {
        GTEST_SKIP() << "this build names a help address: "
                     << ui::BuildLinkAddresses().help.toStdString();
    }
    const QString address = ui::DefaultLinkAddresses().help;
    const QString page = pageOfAddress(address);
    ASSERT_FALSE(page.isEmpty()) << "no local help page: \"" << address.toStdString() << "\"";
    EXPECT_TRUE(QFileInfo(page).isFile());
    EXPECT_EQ(QFileInfo(page).fileName(), QStringLiteral("index.html"));
    // The test program lies in the build tree's bin/, beside the window program.
    const QString buildTree =
        QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(platform::programFolder())) +
                        QStringLiteral("/.."));
    EXPECT_TRUE(page.startsWith(buildTree + u'/')) << page.toStdString();
    EXPECT_EQ(ui::ConfiguredLinkAddresses(u"").help, address);
}

TEST(HelpAddress, TheOptionsFileNamesThePagesInsteadOfTheDefaults) {
    struct Case {
        const char* name;
        std::optional<std::u16string> help; // the [Links] values written; nothing: no key
        std::optional<std::u16string> home;
        QString expectedHelp; // empty: the default
        QString expectedHome;
    };
    const ui::LinkAddresses defaults = ui::DefaultLinkAddresses();
    const Case cases[] = {
        {"no keys", std::nullopt, std::nullopt, {}, {}},
        {"both", u"https://help.test/dustra", u"https://home.test/",
         QStringLiteral("https://help.test/dustra"), QStringLiteral("https://home.test/")},
        {"a help page of one's own",
         u"file:///srv/manual/dustra.html",
         std::nullopt,
         QStringLiteral("file:///srv/manual/dustra.html"),
         {}},
        {"empty values", u"", u"", {}, {}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        const std::u16string file = tree.path("Dustra.ini");
        // Another section keeps the file readable when no [Links] key is written.
        ASSERT_TRUE(settings::WriteProfileString(file, u"Options", u"TIMER", u"0"));
        if (c.help) {
            ASSERT_TRUE(settings::WriteProfileString(file, ui::kLinksSection, ui::kHelpAddressKey,
                                                     *c.help));
        }
        if (c.home) {
            ASSERT_TRUE(settings::WriteProfileString(file, ui::kLinksSection, ui::kHomeAddressKey,
                                                     *c.home));
        }
        const ui::LinkAddresses addresses = ui::ConfiguredLinkAddresses(file);
        EXPECT_EQ(addresses.help, c.expectedHelp.isEmpty() ? defaults.help : c.expectedHelp)
            << c.name;
        EXPECT_EQ(addresses.home, c.expectedHome.isEmpty() ? defaults.home : c.expectedHome)
            << c.name;
    }
}

// ---- The about dialog -----------------------------------------------------------------------

TEST(AboutDialogLink, IsShownOnlyForAHomeAddress) {
    struct Case {
        const char* name;
        QString address;
        bool shown;
    };
    const Case cases[] = {
        {"none", QString(), false},
        {"the default", ui::DefaultLinkAddresses().home,
         !ui::DefaultLinkAddresses().home.isEmpty()},
        {"configured", QStringLiteral("https://home.test/"), true},
    };
    for (const Case& c : cases) {
        int opened = 0;
        ui::AboutDialog dialog(c.address, [&](const QUrl&) {
            ++opened;
            return true;
        });
        dialog.show();
        auto* link = dialog.findChild<QLabel*>(QStringLiteral("aboutLink"));
        ASSERT_NE(link, nullptr) << c.name;
        EXPECT_EQ(link->isVisible(), c.shown) << c.name;
        // No placeholder address anywhere the dialog shows.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_FALSE(label->text().contains(QStringLiteral("example.")))
                    << c.name << ": " << label->text().toStdString();
            }
        }
        if (!c.shown) {
            // Even reached by the keyboard, a link without an address opens nothing.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(link, &enter);
            EXPECT_EQ(opened, 0) << c.name;
        }
    }
}

// ---- The page itself ------------------------------------------------------------------------

// The build tree's page as the program finds it, read and parsed.
class HelpPage : public testing::Test {
protected:
    void SetUp() override {
        path = pageOfAddress(ui::LocalHelpAddress(platform::programFolder()));
        ASSERT_FALSE(path.isEmpty()) << "no help page in the build tree";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }

    QString path;
    QByteArray bytes;
};

TEST_F(HelpPage, IsUtf8DeclaredAsSuch) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    EXPECT_FALSE(decoder.hasError());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "a byte-order mark";
    EXPECT_TRUE(text.contains(QStringLiteral("<meta charset=\"utf-8\"")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<!DOCTYPE html>")));
}

// Walks the page as XML (it is written well-formed), noting what the checks below need.
struct PageOutline {
    QString error;
    QString rootName;
    QString rootLanguage;
    QSet<QString> ids;
    std::vector<QString> links;      // every href and src
    std::vector<QString> scripts;    // elements that would run code
    std::map<QString, QString> rows; // a table row's first cell → its second
    QString text;                    // all character data
};

PageOutline outline(const QByteArray& bytes) {
    PageOutline page;
    QXmlStreamReader reader(bytes);
    QStringList cells;
    QString cell;
    bool inCell = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (page.rootName.isEmpty()) {
                page.rootName = name;
                page.rootLanguage = attributes.value(QStringLiteral("lang")).toString();
            }
            if (attributes.hasAttribute(QStringLiteral("id"))) {
                page.ids.insert(attributes.value(QStringLiteral("id")).toString());
            }
            for (const char* attribute : {"href", "src"}) {
                if (attributes.hasAttribute(QLatin1StringView(attribute))) {
                    page.links.push_back(attributes.value(QLatin1StringView(attribute)).toString());
                }
            }
            for (const QXmlStreamAttribute& attribute : attributes) {
                if (attribute.name().startsWith(QStringLiteral("on"))) {
                    page.scripts.push_back(attribute.name().toString());
                }
            }
            if (name == QStringLiteral("script") || name == QStringLiteral("iframe") ||
                name == QStringLiteral("object") || name == QStringLiteral("embed")) {
                page.scripts.push_back(name);
            }
            if (name == QStringLiteral("tr")) {
                cells.clear();
            }
            if (name == QStringLiteral("td") || name == QStringLiteral("th")) {
                cell.clear();
                inCell = true;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (reader.name() == QStringLiteral("td") || reader.name() == QStringLiteral("th")) {
                cells.push_back(cell.simplified());
                inCell = false;
            }
            if (reader.name() == QStringLiteral("tr") && cells.size() >= 2) {
                page.rows.emplace(cells[0], cells[1]);
            }
            break;
        case QXmlStreamReader::Characters:
            page.text += reader.text();
            if (inCell) {
                cell += reader.text();
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        page.error =
            QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    }
    return page;
}

TEST_F(HelpPage, IsAWellFormedJapanesePageWithoutScripts) {
    const PageOutline page = outline(bytes);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    EXPECT_EQ(page.rootName, QStringLiteral("html"));
    EXPECT_EQ(page.rootLanguage, QStringLiteral("ja"));
    for (const QString& script : page.scripts) {
        ADD_FAILURE() << "runs code: " << script.toStdString();
    }
}

TEST_F(HelpPage, NamesEveryCommandByItsCodeAndItsName) {
    const PageOutline page = outline(bytes);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    int commands = 0;
    for (std::int32_t command = 0; command < 32; ++command) {
        if (!settings::IsCommand(command)) {
            continue;
        }
        ++commands;
        const QString code = toQString(settings::CommandCode(command));
        const auto row = page.rows.find(code);
        ASSERT_NE(row, page.rows.end()) << "no row for " << code.toStdString();
        EXPECT_EQ(row->second, toQString(settings::CommandName(command))) << code.toStdString();
    }
    EXPECT_EQ(commands, 9);
    // The places a user is sent to.
    for (const char16_t* named : {u"機能設定", u"Ctrl", u"man dustra-cli", u"ゴミ箱", u"元に戻す",
                                  u"実行前に確認", u"Dustra.ini"}) {
        EXPECT_TRUE(page.text.contains(QString::fromUtf16(named)))
            << QString::fromUtf16(named).toStdString();
    }
}

TEST_F(HelpPage, LinksOnlyToItsOwnSectionsAndFilesBesideIt) {
    const PageOutline page = outline(bytes);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    ASSERT_FALSE(page.links.empty());
    const QDir folder = QFileInfo(path).dir();
    bool styleSheet = false;
    for (const QString& link : page.links) {
        if (link.startsWith(u'#')) {
            EXPECT_TRUE(page.ids.contains(link.mid(1))) << "no section " << link.toStdString();
            continue;
        }
        const QUrl url(link, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << link.toStdString();
        EXPECT_TRUE(url.isRelative() && !link.startsWith(u'/') && !link.startsWith(u'.'))
            << "not a file beside the page: " << link.toStdString();
        EXPECT_TRUE(QFileInfo(folder.filePath(url.path())).isFile())
            << "missing beside the page: " << link.toStdString();
        styleSheet = styleSheet || link.endsWith(QStringLiteral(".css"));
    }
    EXPECT_TRUE(styleSheet);
}

} // namespace
