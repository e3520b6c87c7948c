/*
 * accessible.cpp — what a screen reader learns of our windows, through Qt's
 * accessibility interfaces: the factory Qt asks first, the interface of
 * windows with children, and the names of a dialog's entry fields.
 *
 * Each control class gives its own interface beside the control
 * (Control::NewAccessible): statics are labels, group boxes or pictures
 * (static.cpp), buttons tell their kind and check (button.cpp), a list box
 * exposes its rows as text items (listbox.cpp). Entry fields and menus keep
 * Qt's own interfaces, which already report disabled, read-only and
 * password states; an entry field is named after its label (FieldName).
 * The children of a window come in the window's own order, which for a
 * dialog is its template (tab) order, whatever their stacking. A window may
 * ask for a role of its own through the "pmAccessibleRole" property
 * (message boxes are alerts).
 */
#include "pm/controls/accessible.h"

#include "pm/controls/entryfield.h"
#include "pm/controls/static.h"
#include "pm/controls/text.h"

#include <algorithm>

namespace pm {

QString LabelText(const Window* pwnd) {
    return FromPm(pwnd->text).remove(QLatin1Char('~')).trimmed();
}

namespace {

bool IsClass(const Window* pwnd, const char* pszClass) {
    return pwnd && pwnd->cls && pwnd->cls->name == pszClass;
}

/* A static whose text can name the control beside it. */
bool IsLabel(const Window* pwnd) {
    return IsClass(pwnd, WC_STATIC) && StaticKind(pwnd->style) == SS_TEXT && !pwnd->text.empty();
}


/* ---------------------------------------------------------- field names */

/* Geometry in the parent's coordinates, y up. */
LONG Right(const Window* w) { return w->x + w->cx; }
LONG Top(const Window* w) { return w->y + w->cy; }

/* The label on the field's row, left of it: the nearest one whose height
 * takes in the middle of the field. */
const Window* RowLabel(const Window* field, const std::vector<HWND>& sib) {
    const Window* best = nullptr;
    LONG mid = field->y + field->cy / 2;
    for (HWND h : sib) {
        const Window* c = FindWindow(h);
        if (!IsLabel(c) || Right(c) > field->x || mid < c->y || mid > Top(c)) continue;
        if (!best || Right(c) > Right(best)) best = c;
    }
    return best;
}

/* The nearest item before index i in template order that is not an entry
 * field, and how many entry fields stand between (i itself counted). */
const Window* LabelBefore(const std::vector<HWND>& sib, size_t i, int* pcFields) {
    *pcFields = 1;
    while (i-- > 0) {
        const Window* c = FindWindow(sib[i]);
        if (!IsClass(c, WC_ENTRYFIELD)) return IsLabel(c) ? c : nullptr;
        ++*pcFields;
    }
    return nullptr;
}

/* The heading of the field's column in a grid: the label just before the
 * fields of the column in template order, above the field and centred over
 * it. */
const Window* ColumnHeading(const Window* field, const Window* before) {
    if (!before || Top(field) > before->y) return nullptr;
    LONG centre = before->x + before->cx / 2;
    return centre >= field->x && centre <= Right(field) ? before : nullptr;
}

struct FieldLabels {
    const Window* row = nullptr;
    const Window* column = nullptr;
    const Window* before = nullptr; /* the label before it in template order */
    int cFields = 0;                /* its place among the fields after that label */
};

FieldLabels LabelsOf(const std::vector<HWND>& sib, size_t i) {
    FieldLabels l;
    const Window* field = FindWindow(sib[i]);
    l.row = RowLabel(field, sib);
    l.before = LabelBefore(sib, i, &l.cFields);
    if (l.before != l.row) l.column = ColumnHeading(field, l.before);
    return l;
}

/* Several fields under one label (the address lines) are its lines 1, 2 ... */
QString LineName(const Window* label, int iLine) {
    return LabelText(label) + QStringLiteral(" line %1").arg(iLine);
}

}  // namespace

/* An entry field is named by the label on its row, followed by the heading
 * of its column in a grid ("Winchester (OS/2) VSAM"). A field with neither
 * takes the label before it in template order, as one of its lines. */
QString FieldName(HWND hwnd) {
    const Window* field = FindWindow(hwnd);
    const Window* parent = field ? FindWindow(field->hwndParent) : nullptr;
    if (!parent) return QString();
    const auto& sib = parent->children;
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    if (it == sib.end()) return QString();
    size_t i = size_t(it - sib.begin());
    FieldLabels l = LabelsOf(sib, i);
    if (l.row && l.column) return LabelText(l.row) + QLatin1Char(' ') + LabelText(l.column);
    if (l.column) return LabelText(l.column);
    if (!l.row) {
        if (!l.before) return QString();
        return l.cFields > 1 ? LineName(l.before, l.cFields) : LabelText(l.before);
    }
    // The first of several lines under its label says so too.
    if (i + 1 < sib.size() && IsClass(FindWindow(sib[i + 1]), WC_ENTRYFIELD)) {
        FieldLabels next = LabelsOf(sib, i + 1);
        if (!next.row && !next.column && next.before == l.row) return LineName(l.row, 1);
    }
    return LabelText(l.row);
}

/* --------------------------------------------------------- interfaces */

/* The widgets of the window's children that live in this widget, in the
 * window's order, then any other child widget (a frame's client area). */
std::vector<QWidget*> WindowAccessible::Kids() const {
    std::vector<QWidget*> kids;
    if (const Window* pwnd = FindWindow(hwnd_)) {
        for (HWND h : pwnd->children) {
            QWidget* w = WidgetOf(h);
            if (w && w->parentWidget() == widget()) kids.push_back(w);
        }
    }
    for (QObject* o : widget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && std::find(kids.begin(), kids.end(), w) == kids.end() &&
            WindowFromWidget(w))
            kids.push_back(w);
    }
    return kids;
}

int WindowAccessible::childCount() const { return int(Kids().size()); }

QAccessibleInterface* WindowAccessible::child(int index) const {
    std::vector<QWidget*> kids = Kids();
    if (index < 0 || size_t(index) >= kids.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(kids[size_t(index)]);
}

int WindowAccessible::indexOfChild(const QAccessibleInterface* child) const {
    std::vector<QWidget*> kids = Kids();
    auto it = std::find(kids.begin(), kids.end(), child ? child->object() : nullptr);
    return it == kids.end() ? -1 : int(it - kids.begin());
}

QString WindowAccessible::text(QAccessible::Text t) const {
    const Window* pwnd = FindWindow(hwnd_);
    if (t == QAccessible::Name && pwnd && WidgetOf(hwnd_) == widget() && !pwnd->text.empty())
        return LabelText(pwnd);
    return QAccessibleWidget::text(t);
}

namespace {

/* The window w realises; a control knows it even while it is being made
 * (Qt may ask for its interface from inside its constructor). */
HWND WindowOf(QWidget* w) {
    if (auto* control = dynamic_cast<Control*>(w)) return control->Hwnd();
    HWND hwnd = WindowFromWidget(w);
    return WidgetOf(hwnd) == w ? hwnd : NULLHANDLE;
}

/* A control speaks through the interface it gives (null: Qt's own, as for
 * entry fields, named by NameDialogFields, and menus); frames and plain
 * windows through WindowAccessible. */
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (w->objectName() == QLatin1String("pmhost")) {  // a frame's client area
        HWND hwndFrame = WindowFromWidget(w);
        return hwndFrame ? new WindowAccessible(w, hwndFrame, QAccessible::Client) : nullptr;
    }
    HWND hwnd = WindowOf(w);
    const Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return nullptr;
    QVariant role = w->property("pmAccessibleRole");
    if (role.isValid()) return new WindowAccessible(w, hwnd, QAccessible::Role(role.toInt()));
    if (auto* control = dynamic_cast<Control*>(w)) return control->NewAccessible();
    if (IsClass(pwnd, WC_FRAME))
        return new WindowAccessible(w, hwnd,
                                    pwnd->dialog ? QAccessible::Dialog : QAccessible::Window);
    return new WindowAccessible(w, hwnd, QAccessible::Client);
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(Factory); }

void NameDialogFields(HWND hwndDlg) {
    const Window* dlg = FindWindow(hwndDlg);
    if (!dlg) return;
    for (HWND h : dlg->children)
        if (auto* field = dynamic_cast<EntryField*>(WidgetOf(h)))
            field->setAccessibleName(FieldName(h));
}

}  // namespace pm
