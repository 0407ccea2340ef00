// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainMenus.h"

#include "ui/ReportListView.h"
#include "ui/resources/Resources.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <array>

namespace ui {
namespace {

using namespace command;

constexpr std::array<CommandItem, 37> kCommandItems{{
    {kNew, u"新規作成(&N)\tCtrl+N", u"新規にファイルを作成\n新規ファイル"},
    {kOpen, u"開く(&O)...\tCtrl+O", u"既存のファイルを開く\n開く"},
    {kSave, u"上書き保存(&S)\tCtrl+S", u"作業中のファイルを上書きして保存する\n保存"},
    {kSaveAs, u"名前を付けて保存(&A)...",
     u"作業中のファイルを新しい名前で保存する\n名前をつけて保存"},
    {kExit, u"アプリケーションの終了(&X)", u"アプリケーションを終了する\n終了"},
    {kStandardToolBar, u"ﾂｰﾙﾊﾞｰ(&T)", u"ツール バーの 表示/非表示\nツール バーの表示切り替え",
     true},
    {kCommandToolBar, u"ｺﾏﾝﾄﾞﾂｰﾙﾊﾞｰ(&C)",
     u"コマンドツール バーの 表示/非表示\nコマンドツール バーの表示切り替え", true},
    {kOptionsToolBar, u"ｵﾌﾟｼｮﾝﾂｰﾙﾊﾞｰ(&O)",
     u"オプションツール バーの 表示/非表示\nオプションツール バーの表示切り替え", true},
    {kStatusBar, u"ｽﾃｰﾀｽﾊﾞｰ(&S)", u"ステータス バーの 表示/非表示\nステータス バーの表示切り替え",
     true},
    {kSplit, u"分割(&P)", u"作業中のウィンドウを分割\n分割"},
    {kQueueWF, u"WF：重複ファイル削除(&W)", u"中身が同一のファイルを削除する"},
    {kQueueFF, u"FF：同一フォルダ⇔ファイル名削除(&F)",
     u"存在するフォルダ名と同名のファイルを削除する"},
    {kQueueEM, u"EM：空フォルダ削除(&M)", u"中身が空のフォルダを削除する"},
    {kQueueEX, u"EX：拡張子別ファイル削除(&X)", u"登録されていない拡張子のファイルを削除する"},
    {kQueueBL, u"BL：ブラックリストファイル削除(&B)",
     u"登録されている文字列を含むファイルを削除する"},
    {kQueueSZ, u"SZ：サイズ指定削除(&S)", u"指定したサイズに該当するファイルを削除する"},
    {kQueueTR, u"TR：ファイル移動(&T)", u"指定した文字列や拡張子毎にファイルを移動する"},
    {kQueuePK, u"PK：日付別一括削除(&P)", u"指定した日数以前のファイルを削除する"},
    {kQueueSW, u"SW：サブフォルダ重複ファイル削除(&D)",
     u"サブフォルダ以下の全ファイルに対し中身が同一のファイルを削除する"},
    {kClearQueue, u"処理待ちリストを一括クリア(&C)",
     u"現在の処理待ちになっているリストを全てクリアする"},
    {kStopTask, u"処理を中断(&A)", u"実行中の処理を中断する\n処理を中断"},
    {kUndoLastRun, u"元に戻す(&U)",
     u"最後に行った処理でゴミ箱に入れた項目と移動した項目を元に戻す"},
    {kPreviewFirst, u"実行前に確認(&R)",
     u"手動で実行する前に削除または移動する項目を一覧にし、選んだ項目だけを処理する", true},
    {kExtensionList, u"EXs：拡張子別設定(&X)...", u"拡張子別削除で削除したくない拡張子を登録する"},
    {kBlacklist, u"BLs：ブラックリスト設定(&B)...",
     u"ブラックリスト削除で削除したい文字列を登録する"},
    {kMusicKeywords, u"音楽系(&M)...", u"全データ共通キーワードを登録する"},
    {kImageKeywords, u"画像系(&P)...", u"全データ共通キーワードを登録する"},
    {kVideoKeywords, u"動画系(&V)...", u"全データ共通キーワードを登録する"},
    {kOtherKeywords, u"他系(&O)...", u"全データ共通キーワードを登録する"},
    {kWriteLog, u"削除した項目のみ履歴に出力(&D)", u"削除した項目がある場合だけリストに表示する",
     true},
    {kDateLog, u"日付毎にログを自動保存(&A)", u"日付毎にログを自動で保存する", true},
    {kColor, u"機能ごとにログを色分けする(&C)", u"処理毎に色分けする", true},
    {kFunctionSettings, u"機能設定(&K)...\tCtrl+U", u"処理を行うフォルダを設定する"},
    {kOptions, u"オプション(&O)...", u"詳細情報を設定する"},
    {kHelp, u"ヘルプ(&H)\tF1", u"ヘルプを表示する\nヘルプ"},
    {kAbout, u"バージョン情報(&A)...",
     u"プログラム情報、バージョン、著作権を表示する\nバージョン情報"},
    {kDownload, u"最新版をダウンロード(&D)", u"最新版のアプリケーションをダウンロードする"},
}};

// A named array because the submenu entry in kToolsMenu keeps only a span of it; it has to outlive
// that entry and be declared before it.
constexpr int kKeywordCommands[] = {kMusicKeywords, kImageKeywords, kVideoKeywords, kOtherKeywords};

// The submenu entry in kToolsMenu has command 0 too, so code that walks a menu must look at
// submenuCommands before it takes an entry with command 0 for a separator.
constexpr MenuEntry kSeparator{};

// The five menus below, with the keyword submenu, name each row of kCommandItems exactly once. A
// number listed here without a row there would make FindCommandItem return nullptr.
constexpr MenuEntry kFileMenu[] = {{kNew}, {kOpen}, {kSave}, {kSaveAs}, kSeparator, {kExit}};
constexpr MenuEntry kViewMenu[] = {
    {kStandardToolBar}, {kCommandToolBar}, {kOptionsToolBar}, {kStatusBar}, {kSplit}};
// The groups up to kQueueSW are repeated in kCommandButtons, so a change to the grouping here
// usually belongs there too.
constexpr MenuEntry kOperationMenu[] = {
    {kQueueWF},    {kQueueFF},  {kQueueEM}, {kQueueEX},     {kQueueBL},     kSeparator,
    {kQueueSZ},    {kQueueTR},  {kQueuePK}, kSeparator,     {kQueueSW},     kSeparator,
    {kClearQueue}, {kStopTask}, kSeparator, {kUndoLastRun}, {kPreviewFirst}};
// The fourth entry is the only submenu: command 0, a title, an object name and the numbers of its
// commands.
constexpr MenuEntry kToolsMenu[] = {
    {kExtensionList}, {kBlacklist},
    kSeparator,       {0, u"全データ共通キーワード(&A)", u"menuCommonKeywords", kKeywordCommands},
    kSeparator,       {kWriteLog},
    {kDateLog},       {kColor},
    kSeparator,       {kFunctionSettings},
    {kOptions}};
constexpr MenuEntry kHelpMenu[] = {{kHelp}, kSeparator, {kAbout}, {kDownload}};

// The object names are plain identifiers for finding a menu in code; the titles carry the
// mnemonics, as in "(&F)".
constexpr MenuPopup kMenuBar[] = {
    {u"ファイル(&F)", u"menuFile", kFileMenu},       {u"表示(&V)", u"menuView", kViewMenu},
    {u"操作(&S)", u"menuOperation", kOperationMenu}, {u"ツール(&T)", u"menuTools", kToolsMenu},
    {u"ヘルプ(&H)", u"menuHelp", kHelpMenu},
};

// Putting a number in one of these button lists also makes hasButton true for it, and with that
// MakeCommandAction gives the action a picture. The number should therefore be known to
// kButtonPictures, desktopIcon or kBadges, or the button gets a null icon.
constexpr int kStandardButtons[] = {kNew, kOpen, kSave, 0, kAbout};
constexpr int kCommandButtons[] = {kQueueWF, kQueueFF, kQueueEM, kQueueEX, kQueueBL,
                                   0,        kQueueSZ, kQueueTR, kQueuePK, 0,
                                   kQueueSW, 0,        kStopTask};
constexpr int kOptionsButtons[] = {
    kExtensionList, kBlacklist, 0,         kMusicKeywords, kImageKeywords, kVideoKeywords,
    kOtherKeywords, 0,          kWriteLog, kDateLog,       kColor};

// The toolbars' window titles are the 表示 menu's texts that show and hide them.
constexpr ToolBarLayout kToolBars[] = {
    {kStandardToolBar, u"standardToolBar", u"ﾂｰﾙﾊﾞｰ", kStandardButtons},
    {kCommandToolBar, u"commandToolBar", u"ｺﾏﾝﾄﾞﾂｰﾙﾊﾞｰ", kCommandButtons},
    {kOptionsToolBar, u"optionsToolBar", u"ｵﾌﾟｼｮﾝﾂｰﾙﾊﾞｰ", kOptionsButtons},
};

// hasButton does not look at this list, so a command that appears only here and in the menus gets
// no picture.
constexpr int kTrayMenu[] = {kFunctionSettings, kOptions, 0, kAbout, kDownload, 0, kExit};

// Returns the text up to the first separator, or all of it when there is none: find then gives
// npos, the largest value, and min turns that into the text's length. "開く(&O)...\tCtrl+O" gives
// "開く(&O)...".
std::u16string_view before(std::u16string_view text, char16_t separator) {
    return text.substr(0, std::min(text.find(separator), text.size()));
}

// The counterpart of before: the part behind the first separator, or an empty view without one.
// The same text gives "Ctrl+O". A separator at the very end is harmless, since substr accepts a
// start equal to the length.
std::u16string_view after(std::u16string_view text, char16_t separator) {
    const std::size_t at = text.find(separator);
    return at == std::u16string_view::npos ? std::u16string_view{} : text.substr(at + 1);
}

// A picture drawn at run time for a button without one among the program's resources: the
// command's letters on the colour its result rows have, so that the buttons stay apart.
struct BadgeStyle {
    int id;
    // One or two characters; badgeIcon picks the font size by this length.
    std::u16string_view letters;
    // The base colour, from which badgeIcon derives a darker border and a lighter fill.
    QRgb colour;
};

// Rows whose command also has an entry in kButtonPictures are used only when that file is absent
// from the resources. kFunctionSettings and kOptions have no such entry, so CommandIcon always
// draws theirs.
constexpr std::array<BadgeStyle, 20> kBadges{{
    {kQueueWF, u"WF", qRgb(120, 200, 210)},          {kQueueFF, u"FF", qRgb(210, 130, 210)},
    {kQueueEM, u"EM", qRgb(210, 200, 90)},           {kQueueEX, u"EX", qRgb(130, 130, 220)},
    {kQueueBL, u"BL", qRgb(220, 110, 110)},          {kQueueSZ, u"SZ", qRgb(110, 190, 110)},
    {kQueueTR, u"TR", qRgb(90, 140, 220)},           {kQueuePK, u"PK", qRgb(220, 110, 150)},
    {kQueueSW, u"SW", qRgb(140, 200, 80)},           {kExtensionList, u"拡", qRgb(130, 130, 220)},
    {kBlacklist, u"黒", qRgb(220, 110, 110)},        {kMusicKeywords, u"音", qRgb(90, 140, 220)},
    {kImageKeywords, u"画", qRgb(90, 140, 220)},     {kVideoKeywords, u"動", qRgb(90, 140, 220)},
    {kOtherKeywords, u"他", qRgb(90, 140, 220)},     {kWriteLog, u"削", qRgb(150, 150, 150)},
    {kDateLog, u"日", qRgb(150, 150, 150)},          {kColor, u"色", qRgb(230, 150, 60)},
    {kFunctionSettings, u"設", qRgb(150, 150, 150)}, {kOptions, u"オ", qRgb(150, 150, 150)},
}};

// Paints the badge once for each size instead of scaling one picture, so that the letters stay
// sharp. Needs a running QApplication, for the pixmaps and for the font.
QIcon badgeIcon(const BadgeStyle& badge) {
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined; without this the corners outside the rounded
        // rectangle would show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Measures are given for 16 pixels and multiplied: the scale is 1 at size 16 and 2 at size
        // 32.
        const qreal scale = size / 16.0;
        const QColor colour(badge.colour);
        painter.setPen(QPen(colour.darker(160), scale));
        painter.setBrush(colour.lighter(140));
        // A pen is centred on the outline, hence the half-pixel inset: at size 16 the outline runs
        // from 0.5 to 15.5, and a pen one pixel wide fills exactly the outermost pixels.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3 * scale, 3 * scale);
        QFont font = QApplication::font();
        font.setBold(true);
        // Two letters get 7 pixels and a single character 11 at size 16, which makes 14 and 22 at
        // size 32.
        font.setPixelSize(static_cast<int>((badge.letters.size() > 1 ? 7 : 11) * scale));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, toQString(badge.letters));
        // Painting has to be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The program's own toolbar pictures (ui/resources).
struct ButtonPicture {
    int id;
    std::u16string_view path;
};
// kStopTask has a button but no row here, so its picture comes from desktopIcon.
constexpr ButtonPicture kButtonPictures[] = {
    {kNew, u":/icons/toolbar/new.png"},
    {kOpen, u":/icons/toolbar/open.png"},
    {kSave, u":/icons/toolbar/save.png"},
    {kAbout, u":/icons/toolbar/about.png"},
    {kQueueWF, u":/icons/toolbar/wf.png"},
    {kQueueFF, u":/icons/toolbar/ff.png"},
    {kQueueEM, u":/icons/toolbar/em.png"},
    {kQueueEX, u":/icons/toolbar/ex.png"},
    {kQueueBL, u":/icons/toolbar/bl.png"},
    {kQueueSZ, u":/icons/toolbar/sz.png"},
    {kQueueTR, u":/icons/toolbar/tr.png"},
    {kQueuePK, u":/icons/toolbar/pk.png"},
    {kQueueSW, u":/icons/toolbar/sw.png"},
    {kExtensionList, u":/icons/toolbar/exs.png"},
    {kBlacklist, u":/icons/toolbar/bls.png"},
    {kMusicKeywords, u":/icons/toolbar/keyword-music.png"},
    {kImageKeywords, u":/icons/toolbar/keyword-image.png"},
    {kVideoKeywords, u":/icons/toolbar/keyword-video.png"},
    {kOtherKeywords, u":/icons/toolbar/keyword-other.png"},
    {kWriteLog, u":/icons/toolbar/write-log.png"},
    {kDateLog, u":/icons/toolbar/date-log.png"},
    {kColor, u":/icons/toolbar/color.png"},
};

// One picture in several sizes; resourceIcon puts those it finds into a single QIcon, and Qt picks
// the fitting one when drawing.
constexpr std::u16string_view kProgramPictures[] = {
    u":/icons/app/dustra-16.png", u":/icons/app/dustra-32.png",  u":/icons/app/dustra-48.png",
    u":/icons/app/dustra-64.png", u":/icons/app/dustra-128.png", u":/icons/app/dustra-256.png",
};
constexpr std::u16string_view kTrayPictures[] = {
    u":/icons/tray/dustra-16.png",
    u":/icons/tray/dustra-22.png",
    u":/icons/tray/dustra-24.png",
};

// The resources live in a static library and are registered by hand; registering them again
// (the start-up does it too) changes nothing.
void registerResources() {
    // A static local is initialised once, even when several threads arrive together, so later
    // calls cost only a check.
    static const bool registered = [] {
        InitResources();
        return true;
    }();
    (void)registered;
}

// All sizes of a picture that the resources hold; a null icon when they hold none.
QIcon resourceIcon(std::span<const std::u16string_view> paths) {
    // Has to come first: until the resources are registered, QFile::exists fails for the ":/"
    // paths and the icon would stay null.
    registerResources();
    QIcon icon;
    for (const std::u16string_view path : paths) {
        // A missing file is skipped, so the icon stays null when none exists. CommandIcon,
        // ProgramIcon and TrayIcon test for that to move on to their fallback.
        if (const QString file = toQString(path); QFile::exists(file)) {
            icon.addFile(file);
        }
    }
    return icon;
}

// Wraps the command's single path in a span of length one for the overload above. A command
// without a row gives a null icon, just like one whose file is missing.
QIcon resourceIcon(int id) {
    for (const ButtonPicture& picture : kButtonPictures) {
        if (picture.id == id) {
            return resourceIcon(std::span(&picture.path, 1));
        }
    }
    return {};
}

// Where the resources lack a picture: the desktop theme's, or one drawn here.
QIcon desktopIcon(int id) {
    // The style's icons are the second choice, for desktops whose theme lacks the named icon or
    // that have no icon theme.
    QStyle* style = QApplication::style();
    switch (id) {
    case kNew:
        return QIcon::fromTheme(QStringLiteral("document-new"),
                                style->standardIcon(QStyle::SP_FileIcon));
    case kOpen:
        return QIcon::fromTheme(QStringLiteral("document-open"),
                                style->standardIcon(QStyle::SP_DialogOpenButton));
    case kSave:
        return QIcon::fromTheme(QStringLiteral("document-save"),
                                style->standardIcon(QStyle::SP_DialogSaveButton));
    case kAbout:
        return QIcon::fromTheme(QStringLiteral("help-about"),
                                style->standardIcon(QStyle::SP_MessageBoxInformation));
    case kStopTask:
        return QIcon::fromTheme(QStringLiteral("process-stop"),
                                style->standardIcon(QStyle::SP_BrowserStop));
    default:
        break;
    }
    const auto badge = std::find_if(kBadges.begin(), kBadges.end(),
                                    [id](const BadgeStyle& b) { return b.id == id; });
    // A command with neither a case above nor a badge ends with a null icon.
    return badge == kBadges.end() ? QIcon() : badgeIcon(*badge);
}

// Separators are stored as 0 in the button lists, so 0 would count as having a button; callers
// pass real command numbers.
bool hasButton(int id) {
    return std::any_of(std::begin(kToolBars), std::end(kToolBars), [id](const ToolBarLayout& bar) {
        return std::find(bar.buttons.begin(), bar.buttons.end(), id) != bar.buttons.end();
    });
}

} // namespace

std::span<const CommandItem> CommandItems() { return kCommandItems; }

// Keeps the "&" and the "...", which belong in a menu.
QString ItemText(const CommandItem& item) { return toQString(before(item.item, u'\t')); }

// The order of the steps matters: the dots go first, because the mnemonic is cut only when the
// name ends with ")". "開く(&O)...\tCtrl+O" becomes "開く(&O)...", then "開く(&O)", then "開く". The last
// step removes an "&" that stands outside such parentheses.
QString ItemName(const CommandItem& item) {
    QString name = ItemText(item);
    if (name.endsWith(QStringLiteral("..."))) {
        name.chop(3);
    }
    // The mnemonic in parentheses after the name, "(&X)".
    if (const qsizetype mnemonic = name.lastIndexOf(QStringLiteral("(&"));
        mnemonic >= 0 && name.endsWith(u')')) {
        name.truncate(mnemonic);
    }
    return name.remove(u'&');
}

// Without a tab the text is empty, and so is the key sequence, which leaves the action without a
// shortcut. The portable form reads "Ctrl+N" the same way in every interface language.
QKeySequence ItemShortcut(const CommandItem& item) {
    return QKeySequence(toQString(after(item.item, u'\t')), QKeySequence::PortableText);
}

// A prompt without a line break is returned whole.
QString StatusTip(const CommandItem& item) { return toQString(before(item.prompt, u'\n')); }

QString ToolTip(const CommandItem& item) { return toQString(after(item.prompt, u'\n')); }

// kNew gives "action57600". Code that finds actions by name depends on this form.
QString ActionObjectName(int id) { return QStringLiteral("action%1").arg(id); }

std::span<const MenuPopup> MenuBarPopups() { return kMenuBar; }

std::span<const ToolBarLayout> ToolBars() { return kToolBars; }

std::span<const int> TrayMenuCommands() { return kTrayMenu; }

// The parent owns the new action; with a null parent the caller does. The action comes back
// unconnected and, if checkable, unchecked, so the caller attaches the handler and sets the
// initial state.
QAction* MakeCommandAction(const CommandItem& item, QObject* parent) {
    auto* action = new QAction(ItemText(item), parent);
    action->setObjectName(ActionObjectName(item.id));
    action->setShortcut(ItemShortcut(item));
    action->setStatusTip(StatusTip(item));
    // Without a tooltip part the button shows the item's name, which tells more than nothing.
    const QString toolTip = ToolTip(item);
    // For example, kQueueWF has no tooltip part and shows "WF：重複ファイル削除".
    action->setToolTip(toolTip.isEmpty() ? ItemName(item) : toolTip);
    action->setCheckable(item.checkable);
    // Menus show no pictures, as the desktop's menus usually do not.
    action->setIconVisibleInMenu(false);
    if (hasButton(item.id)) {
        action->setIcon(CommandIcon(item.id));
    }
    return action;
}

QIcon CommandIcon(int id) {
    if (QIcon icon = resourceIcon(id); !icon.isNull()) {
        return icon;
    }
    return desktopIcon(id);
}

QIcon ProgramIcon() {
    if (QIcon icon = resourceIcon(kProgramPictures); !icon.isNull()) {
        return icon;
    }
    return QIcon::fromTheme(QStringLiteral("dustra"),
                            QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
}

// Falls back in steps: the tray pictures, then the program's own, then whatever ProgramIcon finds
// in the theme or style.
QIcon TrayIcon() {
    if (QIcon icon = resourceIcon(kTrayPictures); !icon.isNull()) {
        return icon;
    }
    return ProgramIcon();
}

} // namespace ui
