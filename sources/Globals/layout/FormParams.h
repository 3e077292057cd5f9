// Form layout persistence: every working window keeps the bounds of its widgets, its splitter
// panes and the widths and order of its grid columns in one XML file shared by all windows,
// "StorageQZ7.xml", read when the window is shown and written when it closes.
//
// The file: <ParamsOfForms> holds one element per saved window; an element is named after the
// widget's class (Qt's class name, "::" written as ".") and has the attributes Name, Height,
// Left, Top and Width. Below it stands one element for each named child widget, nested as the
// widgets are (an unnamed widget is passed through: its named children belong to the nearest
// named ancestor). Further children:
//   - item views (QTableView, QTreeView and their widgets): one <Col> per column of the
//     horizontal header. When the model names its columns' fields (kFieldNameRole), the columns are written in the order shown with Width, FieldName and Index
//     (the position), and restored by field name: moved back to their position, then sized.
//     Otherwise Width and Index (the column number) per column, restored by number.
//     A hidden column is written with the header's default width and never sized on restore.
//   - QSplitter: one <Col Width Index> (horizontal) or <Row Height Index> (vertical) per pane.
// Toolbars and tool buttons are neither written nor read, nor anything inside them; nor are
// widgets that are windows of their own (dialogs, menus), nor the inner parts of item views, nor
// widgets whose name begins with "qt_" (Qt's own). A widget with the dynamic property
// "qz7LayoutBoundsOnly" set to true keeps only its bounds (the data grid, whose columns are
// its own business). Bounds are restored on windows and on widgets that their parent does not
// place itself (no layout, splitter, main window or scroll area in charge of them).
//
// A page hosted inside a window that keeps its layout with these functions on its own (a widget
// that is not a window, passed to SaveFormParams or LoadFormParams) is a form of its own from
// then on: the window that hosts it neither writes it into its element nor applies anything to
// it, so each page's layout stands in one place. Older files kept such a page only inside its
// host's element: while the page has no element of its own, that copy is read instead.
//
// Where the file lives: read from the user's application-data folder
// (QStandardPaths::AppDataLocation) when it is there, otherwise from the first system-wide one
// that has it; always written to the user's, atomically. A file that cannot be parsed, or whose
// root is not ParamsOfForms, is renamed to "StorageQZ7.xml.damaged-<yyyyMMdd-hhmmsszzz>" before
// a save starts a new one, so that a damaged file is never silently thrown away.
#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

#include <pugixml.hpp>

class QWidget;

inline constexpr char kLayoutFileName[] = "StorageQZ7.xml";

// Header data role under which a model gives the field name of a column.
inline constexpr int kFieldNameRole = Qt::UserRole + 0x7F1;

// Dynamic property that limits a widget to its bounds.
inline constexpr char kLayoutBoundsOnlyProperty[] = "qz7LayoutBoundsOnly";

// Dynamic property of a page that keeps its layout as a form of its own (set by the functions).
inline constexpr char kLayoutOwnFormProperty[] = "qz7LayoutOwnForm";

// The user's layout file (written in every case); empty when there is no data folder.
QString UserLayoutFile();
// The first system-wide layout file that exists; empty when there is none.
QString SystemLayoutFile();
// The user's file when it exists, otherwise the system-wide one; empty when neither exists.
QString LayoutFileToRead();

// Writes the window's layout into the file (environment variables in the path are expanded),
// replacing its old element and keeping every other window's. Raises EFileError when the file
// cannot be read (it is then left as it is), when a damaged file cannot be set aside, or when
// the new file cannot be written. A null window does nothing.
void SaveFormParams(QWidget *form, const QString &path);
// The same to UserLayoutFile().
void SaveFormParams(QWidget *form);

// Applies the window's stored layout, if any. Never raises: a missing, unreadable or damaged
// file applies nothing.
void LoadFormParams(QWidget *form, const QString &path);
// The same from LayoutFileToRead().
void LoadFormParams(QWidget *form);

// Writes the widget's element below parent, replacing the first element of the same Name.
void WriteFormParams(QWidget *component, pugi::xml_node parent);
// Applies an element to the widget and its children; a bad value leaves only what it names.
void ApplyFormParams(QWidget *component, pugi::xml_node element);
