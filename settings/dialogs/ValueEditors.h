// The five small editors of one setting of the folder entry open in the function-settings
// dialog: a switch, a switch with a level number, a number or a text, a folder path, and a size
// with unit and comparison. Each reads its value from the working copy when it opens and writes
// it back on OK; cancel writes nothing.
#pragma once

#include "settings/SettingsData.h"

#include <QDialog>
#include <QString>

namespace core {
class CVimoLibrary;
}

namespace settings::dialogs {

// The command index the function-settings dialog passes: 0 the folder's own items, 1 WF, 2 FF,
// 3 EM, 4 EX, 5 BL, 6 SZ, 7 TR, 8 PK, 9 SW.
using CommandIndex = int;

// What every editor works on: the entry being edited (the working copy) and the binder (its
// error box, and the folder browser for the path editor).
struct EditorContext {
    FolderEntry& entry;
    core::CVimoLibrary& library;
};

class CCheckDialog : public QDialog {
public:
    CCheckDialog(EditorContext context, const QString& itemName, CommandIndex index,
                 QWidget* parent = nullptr);
};

class CCheckEditDialog : public QDialog {
public:
    CCheckEditDialog(EditorContext context, const QString& itemName, CommandIndex index,
                     QWidget* parent = nullptr);
};

class CEditDialog : public QDialog {
public:
    CEditDialog(EditorContext context, const QString& itemName, CommandIndex index,
                QWidget* parent = nullptr);
};

class CPathDialog : public QDialog {
public:
    CPathDialog(EditorContext context, const QString& itemName, CommandIndex index,
                QWidget* parent = nullptr);
};

class CSizeDialog : public QDialog {
public:
    CSizeDialog(EditorContext context, const QString& itemName, CommandIndex index,
                QWidget* parent = nullptr);
};

} // namespace settings::dialogs
