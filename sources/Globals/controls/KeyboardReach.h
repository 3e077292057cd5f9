// How a clerk who works by keyboard reaches and presses the controls of a page: buttons that Tab
// stops at and Enter presses, lists that let Tab go on to the next control, and a focus that a
// command disabling its own button does not pass on into a box.
#pragma once

class QAbstractButton;
class QAbstractItemView;
class QToolBar;
class QWidget;

namespace KeyboardReach {

// Tab stops at the button, and Enter (either key) presses it as Space does. On a page (not a
// dialog) a button does nothing with Enter of its own; in a dialog Enter would press the
// dialog's default button instead of the one that has the focus.
void PressOnEnter(QAbstractButton *button);
// The same for every button the tool bar holds now (a tool bar's buttons take no focus of their
// own), each named for a screen reader by its action's text.
void PressOnEnter(QToolBar *toolBar);

// Tab, Shift+Tab and Ctrl+Tab leave the list for the next or previous control, also while a
// cell is being typed into (the typed text is kept); the arrows still move between the cells.
void PassTabOn(QAbstractItemView *view);

// A control of the page that has the focus and is disabled (a command greying its own button
// while it runs, or for good once done) would pass the focus on to the next control, which may be
// a box whose value a stray key then changes. The focus rests on `rest` instead (the page itself
// takes no key; a list takes its arrows), and goes back to the control when it is enabled again,
// unless the clerk has moved on meanwhile.
void KeepFocusOffBoxes(QWidget *page, QWidget *rest);

} // namespace KeyboardReach
