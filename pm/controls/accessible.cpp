/*
 * accessible.cpp — what a screen reader learns of our windows, through Qt's
 * accessibility interfaces.
 *
 * Statics are labels (or group boxes, or pictures) with their text as the
 * name; an entry field is named after its label (see FieldName); the
 * children of a window come in the window's own order, which for a dialog
 * is its template (tab) order, whatever their stacking; a list box exposes
 * its rows as text items, a button its kind and check. Entry fields and
 * menus keep Qt's own interfaces, which already report disabled, read-only
 * and password states.
 * A window may ask for a role of its own through the "pmAccessibleRole"
 * property (message boxes are alerts).
 */
#include "pm/controls/accessible.h"

#include "pm/controls/button.h"
#include "pm/controls/entryfield.h"
#include "pm/controls/listbox.h"
#include "pm/controls/static.h"
#include "pm/controls/text.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <map>

namespace pm {
namespace {

bool IsClass(const Window* pwnd, const char* pszClass) {
    return pwnd && pwnd->cls && pwnd->cls->name == pszClass;
}

/* A static whose text can name the control beside it. */
bool IsLabel(const Window* pwnd) {
    return IsClass(pwnd, WC_STATIC) && StaticKind(pwnd->style) == SS_TEXT && !pwnd->text.empty();
}

QString LabelText(const Window* pwnd) {
    return FromPm(pwnd->text).remove(QLatin1Char('~')).trimmed();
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

namespace {

/* --------------------------------------------------------- interfaces */

/* The window w realises; a control knows it even while it is being made
 * (Qt may ask for its interface from inside its constructor). */
HWND WindowOf(QWidget* w) {
    if (auto* control = dynamic_cast<Control*>(w)) return control->Hwnd();
    HWND hwnd = WindowFromWidget(w);
    return WidgetOf(hwnd) == w ? hwnd : NULLHANDLE;
}

/* A window with children: they come in the window's order. */
class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* w, HWND hwnd, QAccessible::Role role)
        : QAccessibleWidget(w, role), hwnd_(hwnd) {}

    int childCount() const override { return int(Kids().size()); }
    QAccessibleInterface* child(int index) const override {
        std::vector<QWidget*> kids = Kids();
        if (index < 0 || size_t(index) >= kids.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(kids[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        std::vector<QWidget*> kids = Kids();
        auto it = std::find(kids.begin(), kids.end(), child ? child->object() : nullptr);
        return it == kids.end() ? -1 : int(it - kids.begin());
    }
    QString text(QAccessible::Text t) const override {
        const Window* pwnd = FindWindow(hwnd_);
        if (t == QAccessible::Name && pwnd && WidgetOf(hwnd_) == widget() && !pwnd->text.empty())
            return LabelText(pwnd);
        return QAccessibleWidget::text(t);
    }

protected:
    HWND Hwnd() const { return hwnd_; }

private:
    /* The widgets of the window's children that live in this widget, in the
     * window's order, then any other child widget (a frame's client area). */
    std::vector<QWidget*> Kids() const {
        std::vector<QWidget*> kids;
        const Window* pwnd = FindWindow(hwnd_);
        if (pwnd) {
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

    HWND hwnd_;
};

class StaticAccessible : public WindowAccessible {
public:
    StaticAccessible(QWidget* w, HWND hwnd) : WindowAccessible(w, hwnd, RoleOf(hwnd)) {}

private:
    static QAccessible::Role RoleOf(HWND hwnd) {
        const Window* pwnd = FindWindow(hwnd);
        switch (pwnd ? StaticKind(pwnd->style) : SS_TEXT) {
        case SS_GROUPBOX: return QAccessible::Grouping;
        case SS_ICON: return QAccessible::Graphic;
        default: return QAccessible::StaticText;
        }
    }
};

/* A button: our radio buttons clear their group themselves, so Qt's own
 * interface (which tells a radio button by Qt's exclusive groups) would
 * call them check boxes. */
class ButtonAccessible : public WindowAccessible {
public:
    ButtonAccessible(QAbstractButton* w, HWND hwnd) : WindowAccessible(w, hwnd, RoleOf(hwnd)) {}

    QAccessible::State state() const override {
        QAccessible::State s = WindowAccessible::state();
        const Window* pwnd = FindWindow(Hwnd());
        if (role() == QAccessible::Button) {
            s.defaultButton = pwnd && (pwnd->style & BS_DEFAULT);
            s.pressed = Button()->isDown();
        } else {
            s.checkable = true;
            s.checked = Button()->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override {
        return {role() == QAccessible::Button ? pressAction() : toggleAction()};
    }
    void doAction(const QString& action) override {
        if (!actionNames().contains(action) || !Button()->isEnabled()) return;
        Button()->click();  // notifies the owner as a click of the user's does
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
    static QAccessible::Role RoleOf(HWND hwnd) {
        const Window* pwnd = FindWindow(hwnd);
        if (IsRadioButton(pwnd)) return QAccessible::RadioButton;
        if (IsPushButton(pwnd)) return QAccessible::Button;
        return QAccessible::CheckBox;
    }
};

/* One row of a list box. */
class ListItemAccessible : public QAccessibleInterface {
public:
    ListItemAccessible(ListBox* list, int index) : list_(list), index_(index) {}

    bool isValid() const override { return list_ && list_->At(index_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const ListBox::Item* item = list_ ? list_->At(index_) : nullptr;
        if (!item || t != QAccessible::Name) return QString();
        return FromPm(item->text).simplified();  // the columns' blanks read as one
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        QRect rc = list_->RowRect(index_);
        return QRect(list_->viewport()->mapToGlobal(rc.topLeft()), rc.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!list_) return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = list_->Selection(LIT_FIRST) == index_;
        s.disabled = !list_->isEnabled();
        QRect rc = list_->RowRect(index_);
        s.invisible = !list_->isVisible() || !list_->viewport()->rect().intersects(rc);
        return s;
    }

private:
    QPointer<ListBox> list_;
    int index_;
};

class ListAccessible : public WindowAccessible {
public:
    ListAccessible(ListBox* w, HWND hwnd) : WindowAccessible(w, hwnd, QAccessible::List) {}
    ~ListAccessible() override {
        for (const auto& [index, id] : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(List()->Count()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto it = ids_.find(index);
        if (it != ids_.end()) return QAccessible::accessibleInterface(it->second);
        auto* item = new ListItemAccessible(List(), index);
        ids_[index] = QAccessible::registerAccessibleInterface(item);
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : ids_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }

private:
    ListBox* List() const { return static_cast<ListBox*>(widget()); }
    mutable std::map<int, QAccessible::Id> ids_;
};

QAccessibleInterface* Factory(const QString& cn, QObject* object) {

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
    if (IsClass(pwnd, WC_STATIC)) return new StaticAccessible(w, hwnd);
    if (auto* list = dynamic_cast<ListBox*>(w); list && IsClass(pwnd, WC_LISTBOX))
        return new ListAccessible(list, hwnd);
    if (auto* button = dynamic_cast<QAbstractButton*>(w); button && IsButton(pwnd))
        return new ButtonAccessible(button, hwnd);
    // Qt's own interfaces speak for entry fields (named by NameDialogFields)
    // and menus.
    if (IsClass(pwnd, WC_ENTRYFIELD) || IsClass(pwnd, WC_MENU)) return nullptr;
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
