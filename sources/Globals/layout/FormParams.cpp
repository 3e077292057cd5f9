// Form layout persistence: the XML file's reading, setting aside and atomic writing, and the
// mapping of its elements onto Qt widgets, splitters and item-view headers.
#include "Globals/layout/FormParams.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/text/TobrinWin.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// The name parseLayout checks and startAfresh writes: if the two ever differed, each saved file
// would count as damaged at the next reading.
const char kRoot[] = "ParamsOfForms";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

QByteArray utf8(const QString &s) { return s.toUtf8(); }

// The cast also matches classes derived from these two. Collecting, writing and applying all ask
// here, so a toolbar passed in directly is left out as well.
bool isSkipped(const QWidget *w)
{
    return qobject_cast<const QToolBar *>(w) || qobject_cast<const QToolButton *>(w);
}

// Stored children are matched by their Name attribute and a missing attribute reads as empty text,
// so a widget without a name could not be told from an entry without one.
bool isNamed(const QWidget *w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QStringLiteral("qt_"));
}

// The name a widget is stored under; a window without a name goes by its class.
QString layoutName(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QByteArray elementName(const QWidget *w)
{
    // A class Ns::Page gives the element Ns.Page, since a colon in an XML name marks a namespace.
    // Children are matched by Name alone; this tag matters again only when LoadFormParams looks
    // for a page nested in an older file.
    return QByteArray(w->metaObject()->className()).replace("::", ".");
}

bool boundsOnly(const QWidget *w) { return w->property(kLayoutBoundsOnlyProperty).toBool(); }

bool isOwnForm(const QWidget *w) { return w->property(kLayoutOwnFormProperty).toBool(); }

// A page that keeps its layout itself leaves the window hosting it for good.
void markOwnForm(QWidget *form)
{
    // The mark stays on the widget, and collectNamedChildren reads it. The host's element is
    // rebuilt from that list at its next save, so the host's old copy of the page goes then.
    if (!form->isWindow())
        form->setProperty(kLayoutOwnFormProperty, true);
}

// The named widgets that belong to w in the file: its child widgets, looking through unnamed
// ones, never into other windows, toolbars or an item view's own parts.
void collectNamedChildren(const QWidget *w, std::vector<QWidget *> &out)
{
    // A named view is still listed by its parent; stopping here keeps out its viewport, headers
    // and cell editors, whether the view is named or was reached as an unnamed widget.
    if (qobject_cast<const QAbstractItemView *>(w))
        return;
    for (QObject *o : w->children()) {
        auto *child = qobject_cast<QWidget *>(o);
        // children() also returns layouts, actions and other objects that are no widgets, for
        // which the cast gives null. Skipping a widget here drops its whole subtree, because the
        // recursion is not entered.
        if (!child || child->isWindow() || isSkipped(child) || isOwnForm(child))
            continue;
        if (isNamed(child))
            out.push_back(child);
        else
            collectNamedChildren(child, out);
    }
}

std::vector<QWidget *> namedChildren(const QWidget *w)
{
    std::vector<QWidget *> out;
    collectNamedChildren(w, out);
    return out;
}

// Whether the widget's parent sets its geometry (so a stored one would only fight it).
bool isPlacedByParent(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    if (w->isWindow() || !parent)
        return false;
    if (qobject_cast<const QSplitter *>(parent) || qobject_cast<const QMainWindow *>(parent))
        return true;
    // The content of a scroll area is a child of its viewport, not of the area, so the area is
    // looked for two levels up.
    if (const QWidget *area = parent->parentWidget())
        if (auto *scroll = qobject_cast<const QAbstractScrollArea *>(area); scroll && scroll->viewport() == parent)
            return true;
    // indexOf gives -1 for a widget the layout does not hold, so a child placed by hand on a
    // parent that has a layout still gets its stored geometry.
    return parent->layout() && parent->layout()->indexOf(const_cast<QWidget *>(w)) >= 0;
}

QRect storedBounds(const QWidget *w)
{
    if (w->isWindow()) {
        // The bounds from before maximising are taken, so that the file does not keep the size of
        // the full screen as the window's own.
        if (w->isMaximized() || w->isFullScreen())
            return w->normalGeometry();
        // pos() includes the window frame and size() does not, the same pair that move() and
        // resize() take in applyBounds. With geometry() the window would creep by the frame's
        // thickness at each save and restore.
        return QRect(w->pos(), w->size());
    }
    return w->geometry();
}

QHeaderView *columnHeader(QWidget *w)
{
    // QTableWidget and QTreeWidget pass these casts by inheritance. Null means that the widget has
    // no columns to store, as with a list view.
    if (auto *table = qobject_cast<QTableView *>(w))
        return table->horizontalHeader();
    if (auto *tree = qobject_cast<QTreeView *>(w))
        return tree->header();
    return nullptr;
}

QString fieldNameOf(const QHeaderView *header, int logical)
{
    const QAbstractItemModel *model = header->model();
    if (!model)
        return {};
    return model->headerData(logical, Qt::Horizontal, kFieldNameRole).toString();
}

// A header whose model names its fields belongs to a data-bound grid.
bool hasFieldNames(const QHeaderView *header)
{
    // One named field is enough. Writing and applying both ask the live model, so a grid needs its
    // model and columns before its layout is applied; with no columns, each stored Col fails the
    // range check in applyColumn.
    for (int i = 0; i < header->count(); ++i)
        if (!fieldNameOf(header, i).isEmpty())
            return true;
    return false;
}

int sizeToStore(const QHeaderView *header, int logical)
{
    // A hidden section reports 0; its own width is not to be had, and 0 would hide it for good.
    return header->isSectionHidden(logical) ? header->defaultSectionSize() : header->sectionSize(logical);
}

void writeColumns(QHeaderView *header, pugi::xml_node element)
{
    const bool bound = hasFieldNames(header);
    // For a bound grid i is the position on screen, otherwise the model's column number. Fields A,
    // B, C dragged into the order C, A, B are written as C with Index 0, A with 1 and B with 2,
    // and applyColumn relies on this rising order.
    for (int i = 0; i < header->count(); ++i) {
        pugi::xml_node col = element.append_child("Col");
        if (bound) {
            const int logical = header->logicalIndex(i);
            col.append_attribute("Width") = sizeToStore(header, logical);
            col.append_attribute("FieldName") = utf8(fieldNameOf(header, logical)).constData();
        } else {
            col.append_attribute("Width") = sizeToStore(header, i);
        }
        col.append_attribute("Index") = i;
    }
}

void writePanes(QSplitter *splitter, pugi::xml_node element)
{
    const bool across = splitter->orientation() == Qt::Horizontal;
    // A collapsed or hidden pane reports 0, which is written as it is; ApplyFormParams accepts 0
    // for a pane, unlike the width of a widget.
    const QList<int> sizes = splitter->sizes();
    for (int i = 0; i < sizes.size(); ++i) {
        pugi::xml_node pane = element.append_child(across ? "Col" : "Row");
        pane.append_attribute(across ? "Width" : "Height") = sizes.at(i);
        pane.append_attribute("Index") = i;
    }
}

// Leaves out untouched on failure, so callers can keep a default in it. " 12 " is read as 12,
// while "12.5", empty text and a number beyond int are refused.
bool intAttribute(pugi::xml_node node, const char *name, int &out)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return false;
    bool ok = false;
    const int v = QString::fromUtf8(a.value()).trimmed().toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

// The screen a window's stored place lies on, else the one it is on now.
QScreen *screenOf(const QWidget *w, QPoint place)
{
    // Only a window's place is in screen coordinates; a child's is relative to its parent and
    // would pick a screen by chance. screenAt gives null for a point on no screen.
    if (QScreen *screen = w->isWindow() ? QGuiApplication::screenAt(place) : nullptr)
        return screen;
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

// A stored window is kept whole on a screen there now: the file may come from a larger screen,
// or one no longer attached, or be spoilt; a window larger than the screen costs memory for
// pixels nobody sees and is written back so at the exit. A widget inside a window is kept no
// larger than the screen and no further out than one screen's length.
QRect withinScreen(const QWidget *w, QPoint place, QSize size)
{
    const QScreen *screen = screenOf(w, place);
    if (!screen)
        return QRect(place, size);
    const QRect area = screen->availableGeometry();
    // The minimum is itself cut to the screen, so the result never exceeds it. On a 1920x1080 area
    // with a minimum of 300x200, a stored 4000x20 becomes 1920x20 and then 1920x200.
    size = size.boundedTo(area.size()).expandedTo(w->minimumSize().boundedTo(area.size()));
    if (!w->isWindow())
        return QRect(QPoint(std::clamp(place.x(), -area.width(), area.width()),
                            std::clamp(place.y(), -area.height(), area.height())),
                     size);
    // QRect's right() is left + width - 1, hence the + 1. On an area from 0 to 1919 a window 800
    // wide may start at 1120 at most, so a stored 1500 becomes 1120. The size has to be cut first:
    // a wider window would put the upper limit below the lower, which std::clamp does not allow.
    return QRect(QPoint(std::clamp(place.x(), area.left(), area.right() + 1 - size.width()),
                        std::clamp(place.y(), area.top(), area.bottom() + 1 - size.height())),
                 size);
}

void applyBounds(QWidget *w, pugi::xml_node element)
{
    if (!w->isWindow() && isPlacedByParent(w))
        return;
    // The present bounds are the starting values, so an attribute that is missing or unreadable
    // changes nothing. Left and Top may be negative, as on a screen left of the main one; Width
    // and Height must be above 0.
    const QRect stored = storedBounds(w);
    QPoint place = stored.topLeft();
    QSize size = stored.size();
    int v = 0;
    // Each value on its own: a bad one leaves only that side as it was.
    if (intAttribute(element, "Left", v))
        place.setX(v);
    if (intAttribute(element, "Top", v))
        place.setY(v);
    if (intAttribute(element, "Width", v) && v > 0)
        size.setWidth(v);
    if (intAttribute(element, "Height", v) && v > 0)
        size.setHeight(v);
    const QRect r = withinScreen(w, place, size);
    if (w->isWindow()) {
        w->move(r.topLeft());
        w->resize(r.size());
    } else {
        w->setGeometry(r);
    }
}

void applyColumn(QHeaderView *header, bool bound, pugi::xml_node col)
{
    int width = 0;
    int index = 0;
    if (!intAttribute(col, "Width", width) || !intAttribute(col, "Index", index))
        return;
    if (index < 0 || index >= header->count() || width < 0)
        return;
    int logical = index;
    if (bound) {
        const pugi::xml_attribute field = col.attribute("FieldName");
        if (!field)
            return;
        const QString wanted = QString::fromUtf8(field.value());
        // The search starts at index because entries come in rising order and the positions before
        // it are already settled; a repeated field name thus cannot pull back a column placed
        // earlier. With A, B, C shown and C, A, B stored, C is found at 2 and moved to 0, after
        // which A already stands at 1.
        int from = -1;
        for (int v = index; v < header->count() && from < 0; ++v)
            if (fieldNameOf(header, header->logicalIndex(v)) == wanted)
                from = v;
        if (from < 0)
            return; // the field is no longer in the grid
        if (from != index)
            header->moveSection(from, index);
        // Read after the move, when the wanted column stands at index; the number taken before
        // would belong to another column.
        logical = header->logicalIndex(index);
    }
    // The stored width may be the header's default that sizeToStore wrote in place of the real
    // one, so a hidden column keeps its own.
    if (!header->isSectionHidden(logical))
        header->resizeSection(logical, width);
}

// Runs one step, ignoring its failure: one bad entry must not cost the rest of the layout.
void guarded(const std::function<void()> &step)
{
    // What the step changed before it threw stays changed; nothing is rolled back.
    try {
        step();
    } catch (...) {
    }
}

// What a layout file turned out to hold.
enum class FileState { Missing, Empty, Damaged, Good };

FileState parseLayout(const QByteArray &bytes, pugi::xml_document &doc)
{
    // A file of nothing but white space has nothing worth keeping, so it is told apart from a
    // damaged one and replaced without being set aside.
    if (bytes.trimmed().isEmpty())
        return FileState::Empty;
    const pugi::xml_parse_result result = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                                          pugi::parse_default, pugi::encoding_utf8);
    if (!result || std::strcmp(doc.document_element().name(), kRoot) != 0)
        return FileState::Damaged;
    return FileState::Good;
}

void startAfresh(pugi::xml_document &doc)
{
    // After a failed parse the document may still hold the part read before the error, which must
    // not reach the new file.
    doc.reset();
    doc.append_child(kRoot);
}

// Renames a damaged file out of the way, to a name no other file has.
void setAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmsszzz"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    // Two files set aside within the same millisecond would get one name; the second then ends in
    // "-1", the next in "-2".
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    // Throwing here stops SaveFormParams before it writes, so the damaged file stays under its old
    // name instead of being overwritten.
    if (!QFile::rename(path, target))
        throw EFileError(QStringLiteral("Не удаётся сохранить повреждённый файл настроек окон \"%1\" под именем \"%2\".")
                             .arg(path, target)
                             .toStdString());
    qWarning("Файл настроек окон \"%s\" не прочитан и сохранён как \"%s\"", qPrintable(path), qPrintable(target));
}

QByteArray serialise(const pugi::xml_document &doc)
{
    std::ostringstream out;
    // The parser's default options drop the declaration, and pugixml would write a shorter one of
    // its own; it is suppressed because kDeclaration already stands first.
    doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    QByteArray bytes(kDeclaration);
    bytes += '\n';
    bytes += QByteArray::fromStdString(out.str());
    return bytes;
}

QString layoutFileIn(const QString &folder)
{
    // An empty folder must give an empty path; joining it would name a file in the root directory.
    return folder.isEmpty() ? QString() : folder + u'/' + QLatin1String(kLayoutFileName);
}

} // namespace

QString UserLayoutFile()
{
    return layoutFileIn(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString SystemLayoutFile()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation)) {
        // The list of standard locations includes the user's own folder, which must not be
        // reported as a system-wide one.
        if (folder == user)
            continue;
        const QString path = layoutFileIn(folder);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString LayoutFileToRead()
{
    // One file is chosen whole and the two are not merged: once the user's file exists, a window
    // it lacks gets nothing from the system-wide one.
    const QString user = UserLayoutFile();
    if (!user.isEmpty() && QFileInfo::exists(user))
        return user;
    return SystemLayoutFile();
}

void WriteFormParams(QWidget *component, pugi::xml_node parent)
{
    if (!component || !parent)
        return;
    // Names need to be unique among the widgets stored under one parent: a second widget of the
    // same name would remove the element just written for the first.
    const QByteArray name = utf8(layoutName(component));
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (name == child.attribute("Name").value()) {
            parent.remove_child(child);
            // The loop must end here, as the removed node can no longer lead to its next sibling.
            break;
        }
    }
    if (isSkipped(component))
        return;

    // The element is built anew, so entries for columns, panes or children that no longer exist
    // disappear with the old one.
    pugi::xml_node element = parent.append_child(elementName(component).constData());
    const QRect r = storedBounds(component);
    element.append_attribute("Name") = name.constData();
    element.append_attribute("Height") = r.height();
    element.append_attribute("Left") = r.left();
    element.append_attribute("Top") = r.top();
    element.append_attribute("Width") = r.width();

    if (!boundsOnly(component)) {
        if (QHeaderView *header = columnHeader(component))
            writeColumns(header, element);
        else if (auto *splitter = qobject_cast<QSplitter *>(component))
            writePanes(splitter, element);
    }
    for (QWidget *child : namedChildren(component))
        WriteFormParams(child, element);
}

void ApplyFormParams(QWidget *component, pugi::xml_node element)
{
    if (!component || !element || isSkipped(component))
        return;
    guarded([&] { applyBounds(component, element); });

    const bool bounds = boundsOnly(component);
    QHeaderView *header = bounds ? nullptr : columnHeader(component);
    const bool bound = header && hasFieldNames(header);
    auto *splitter = bounds ? nullptr : qobject_cast<QSplitter *>(component);
    // Starting from the present sizes lets a pane without a valid entry keep its share when the
    // whole list is set at the end.
    QList<int> paneSizes = splitter ? splitter->sizes() : QList<int>();
    bool panesChanged = false;
    const std::vector<QWidget *> children = namedChildren(component);

    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        guarded([&] {
            const char *tag = child.name();
            const bool isCol = std::strcmp(tag, "Col") == 0;
            const bool isRow = std::strcmp(tag, "Row") == 0;
            if (isCol || isRow) {
                if (header && isCol) {
                    // Col serves both grids and horizontal splitters, so the widget decides its
                    // meaning. Entries written while the splitter had the other orientation are
                    // passed over, as a height says nothing about a width.
                    applyColumn(header, bound, child);
                } else if (splitter && isCol == (splitter->orientation() == Qt::Horizontal)) {
                    int size = 0;
                    int index = 0;
                    if (intAttribute(child, isCol ? "Width" : "Height", size) && intAttribute(child, "Index", index)
                        && index >= 0 && index < paneSizes.size() && size >= 0) {
                        paneSizes[index] = size;
                        panesChanged = true;
                    }
                }
                return;
            }
            const QByteArray name = child.attribute("Name").value();
            // The first widget of that name takes the entry. Each child runs inside guarded, so a
            // failure deep in one branch leaves its siblings to be restored.
            for (QWidget *w : children) {
                if (utf8(w->objectName()) == name) {
                    ApplyFormParams(w, child);
                    break;
                }
            }
        });
    }
    // The sizes are set together: the splitter shares out its whole length at each call, so
    // setting pane by pane would disturb those already done.
    if (panesChanged)
        guarded([&] { splitter->setSizes(paneSizes); });
}

void SaveFormParams(QWidget *form, const QString &path)
{
    if (!form)
        return;
    markOwnForm(form);
    const QString file = ExpandEnvVars(path);
    pugi::xml_document doc;
    FileState state = FileState::Missing;
    if (QFileInfo::exists(file))
        state = parseLayout(LoadFileToStr(file), doc); // an unreadable file raises and stays untouched
    // Has to come before the write below, which replaces whatever stands under this name.
    if (state == FileState::Damaged)
        setAside(file);
    if (state != FileState::Good)
        startAfresh(doc);

    // The root exists in either case, parsed or fresh. In a parsed file the other windows'
    // elements stay in the document and are written back with this one.
    WriteFormParams(form, doc.document_element());

    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("Не удаётся создать папку \"%1\".").arg(folder).toStdString());
    SaveStrToFile(serialise(doc), file);
}

void SaveFormParams(QWidget *form)
{
    const QString file = UserLayoutFile();
    if (file.isEmpty())
        throw EFileError("Не найдена папка данных программы для файла настроек окон.");
    SaveFormParams(form, file);
}

void LoadFormParams(QWidget *form, const QString &path)
{
    if (!form)
        return;
    markOwnForm(form);
    try {
        const QString file = ExpandEnvVars(path);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return;
        pugi::xml_document doc;
        if (parseLayout(LoadFileToStr(file), doc) != FileState::Good)
            return;
        const QByteArray name = utf8(layoutName(form));
        const pugi::xml_node root = doc.document_element();
        pugi::xml_node element;
        for (pugi::xml_node child = root.first_child(); child && !element; child = child.next_sibling())
            if (child.type() == pugi::node_element && name == child.attribute("Name").value())
                element = child;
        // A window is not searched for deeper down, where a mere child widget could bear its name.
        // For a page the class must match too, since names repeat between windows; elements
        // directly below the root were tried above. The first match in document order is used.
        if (!element && !form->isWindow()) {
            // Older files: the page stood only inside the element of the window hosting it.
            const QByteArray kind = elementName(form);
            element = root.find_node([&](pugi::xml_node n) {
                return n.parent() != root && n.type() == pugi::node_element && kind == n.name()
                       && name == n.attribute("Name").value();
            });
        }
        if (element)
            ApplyFormParams(form, element);
    } catch (...) {
        // Layout is a comfort: without it the window keeps its own bounds.
    }
}

void LoadFormParams(QWidget *form) { LoadFormParams(form, LayoutFileToRead()); }
