// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's fixed splitter of two panes, result log above and execution list below,
// with the keyboard steps of a split window: F6 and Shift+F6 move the focus to the next and
// the previous pane, and 分割 lets the divider be moved with the keyboard.
#pragma once

#include <QList>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

namespace ui {

class PaneSplitter;

// The divider between the panes. While a keyboard split runs it holds the focus and is drawn
// in the highlight colour: Up and Down move it (by one pixel with Ctrl), Enter, Tab or a click
// elsewhere keep the new place, Escape puts it back where it was.
class PaneSplitterHandle final : public QSplitterHandle {
public:
    PaneSplitterHandle(Qt::Orientation orientation, PaneSplitter* parent);

    void BeginKeyboardSplit();
    bool isKeyboardSplitting() const { return splitting_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void moveBy(int delta);
    void endKeyboardSplit(bool keep);

    bool splitting_ = false;
    QList<int> sizesBefore_;
    QPointer<QWidget> focusBefore_;
};

class PaneSplitter final : public QSplitter {
public:
    explicit PaneSplitter(QWidget* parent = nullptr);

    // 分割: the divider below the first pane takes the keyboard focus.
    void BeginKeyboardSplit();
    PaneSplitterHandle* divider() const;

    // F6 and Shift+F6: the next or previous pane gets the focus; the first pane when none
    // has it.
    void FocusNextPane();
    void FocusPreviousPane();

protected:
    QSplitterHandle* createHandle() override;

private:
    void focusPaneAfter(int step);
};

} // namespace ui
