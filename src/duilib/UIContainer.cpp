/*
 * Places the children of container controls. The base container stretches each visible child over
 * its content rectangle, the vertical and horizontal layouts set children one after another using
 * sizes from Distribute, and the tab layout shows a single child. Adding, removing, inset and
 * spacing changes go through NeedUpdate, which merges requests into one DoLayout on the next
 * event-loop turn, while resize and show lay out at once. Every layout ends in FinishScroll, which
 * shows or hides the optional vertical scroll bar, and any scroll value change runs DoLayout
 * again.
 */
#include "duilib/UIContainer.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace DuiLib {

namespace {
// Width kept free on the right of the content while the scroll bar shows, and the bar's own width;
// it matches the 8px in the bar's style sheet.
constexpr int kScrollBarWidth = 8;

// One child's share along the layout direction.
struct Slot {
    // The child being sized; Distribute reads its minimum and maximum through this pointer.
    CControlUI* c;
    int fixed;  // 0: takes a share of the free space
};
}  // namespace

CContainerUI::CContainerUI(QWidget* parent) : CControlUI(parent) {}

// Appends by inserting at an index equal to the count, which AddAt accepts.
bool CContainerUI::Add(CControlUI* control) { return AddAt(control, m_items.size()); }

// A null control or an index outside 0..count returns false and changes nothing.
bool CContainerUI::AddAt(CControlUI* control, int index) {
    if (!control || index < 0 || index > m_items.size()) return false;
    // setParent hides a widget, so this records first whether the caller hid the control
    // explicitly; the visibility is restored after reparenting.
    const bool hidden = control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
    control->setParent(this);
    // A control that already has a manager keeps it; otherwise it takes this container's.
    if (!control->GetManager()) control->SetManager(GetManager());
    m_items.insert(index, control);
    // A newly parented child stacks above its siblings, so the scroll bar is raised to stay on
    // top.
    if (m_vscroll) m_vscroll->raise();
    control->setVisible(!hidden);
    NeedUpdate();
    return true;
}

// Returns false, deleting nothing, when the control is not a child; it leaves the list before
// deletion so m_items never holds a freed pointer.
bool CContainerUI::Remove(CControlUI* control) {
    if (!m_items.removeOne(control)) return false;
    delete control;
    NeedUpdate();
    return true;
}

// The caller owns the control afterwards; it has already left the list, so layouts no longer place
// it.
bool CContainerUI::Detach(CControlUI* control) {
    if (!m_items.removeOne(control)) return false;
    control->hide();
    control->setParent(nullptr);
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    // The list is copied and cleared first, so m_items is already empty while the children are
    // destroyed.
    const auto items = m_items;
    m_items.clear();
    qDeleteAll(items);
    // Scrolls back to the top; with a bar, setValue also triggers a layout through the
    // valueChanged connection.
    if (m_vscroll) m_vscroll->setValue(0);
    NeedUpdate();
}

CControlUI* CContainerUI::GetItemAt(int index) const { return m_items.value(index, nullptr); }

// Names match without regard to case, and every attribute is passed on to CControlUI as well;
// vscrollbar="false" leaves an existing bar in place.
void CContainerUI::SetAttribute(const QString& name, const QString& value) {
    const QString n = name.toLower();
    if (n == QLatin1String("inset")) m_inset = ParseMargins(value);
    else if (n == QLatin1String("childpadding")) m_childPadding = value.toInt();
    else if (n == QLatin1String("vscrollbar")) { if (ParseBool(value)) EnableScrollBar(true); }
    CControlUI::SetAttribute(name, value);
}

void CContainerUI::SetInset(const QMargins& m) {
    m_inset = m;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int p) {
    m_childPadding = p;
    NeedUpdate();
}

// Only a vertical bar is supported, and a second call does nothing. The bar starts hidden until
// FinishScroll finds the content too tall.
void CContainerUI::EnableScrollBar(bool vertical) {
    if (!vertical || m_vscroll) return;
    m_vscroll = new QScrollBar(Qt::Vertical, this);
    m_vscroll->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:8px;margin:0}"
        "QScrollBar::handle:vertical{background:#C8CDD4;border-radius:4px;min-height:24px}"
        "QScrollBar::handle:vertical:hover{background:#A9B0BA}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:none}"));
    m_vscroll->hide();
    connect(m_vscroll, &QScrollBar::valueChanged, this, [this] { DoLayout(); });
}

int CContainerUI::GetScrollPos() const { return m_vscroll ? m_vscroll->value() : 0; }
void CContainerUI::SetScrollPos(int pos) {
    if (m_vscroll) m_vscroll->setValue(pos);
}
int CContainerUI::GetScrollRange() const { return m_vscroll ? m_vscroll->maximum() : 0; }

// Many calls in one event-loop turn produce a single DoLayout. The flag is cleared before the
// layout runs, so the layout itself may ask for another.
void CContainerUI::NeedUpdate() {
    if (m_layoutPending) return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        DoLayout();
    });
}

void CContainerUI::resizeEvent(QResizeEvent*) { DoLayout(); }
void CContainerUI::showEvent(QShowEvent*) { DoLayout(); }

// Each wheel step moves the content by half the angle delta, and a positive delta (wheel away from
// the user) lowers the value. Without a visible bar the event is ignored so a parent can take it.
void CContainerUI::wheelEvent(QWheelEvent* e) {
    if (m_vscroll && !m_vscroll->isHidden()) {
        m_vscroll->setValue(m_vscroll->value() - e->angleDelta().y() / 2);
        e->accept();
        return;
    }
    e->ignore();
}

// Example: a 200px-wide container with a 10px inset on each side gives a 180px-wide content
// rectangle, or 172px while the scroll bar shows.
QRect CContainerUI::ContentRect() const {
    QRect rc = rect() - m_inset;
    if (m_vscroll && !m_vscroll->isHidden()) rc.setRight(rc.right() - kScrollBarWidth);
    return rc;
}

// When the needed visibility differs from the current one, the bar is toggled and the layout runs
// again with the new content width; that second pass reaches the range setup below. Example:
// content 500, available 300 gives a range of 0..200 and a page step of 300.
void CContainerUI::FinishScroll(int contentExtent, int available) {
    if (!m_vscroll) return;
    const bool need = contentExtent > available;
    if (need != !m_vscroll->isHidden()) {
        m_vscroll->setVisible(need);
        DoLayout();  // the content width changed
        return;
    }
    m_vscroll->setRange(0, need ? contentExtent - available : 0);
    m_vscroll->setPageStep(std::max(1, available));
    m_vscroll->setSingleStep(24);
    const QRect r = rect() - m_inset;
    // QRect::right() is left+width-1, so adding 1 puts the bar's last column on the inset
    // rectangle's right edge.
    m_vscroll->setGeometry(r.right() - kScrollBarWidth + 1, r.top(), kScrollBarWidth, r.height());
}

// Base container: every visible child covers the content rectangle (minus its padding).
void CContainerUI::DoLayout() {
    // Each visible child gets the content rectangle less its padding; a fixed width or height
    // replaces that size and keeps the top-left corner. An extent of 0 means the scroll bar is
    // never needed.
    const QRect rc = ContentRect();
    for (CControlUI* c : m_items) {
        if (c->isHidden()) continue;
        QRect r = rc - c->GetPadding();
        if (c->GetFixedWidth() > 0) r.setWidth(c->GetFixedWidth());
        if (c->GetFixedHeight() > 0) r.setHeight(c->GetFixedHeight());
        c->setGeometry(r);
    }
    FinishScroll(0, rc.height());
}

// Shares `available` among the parts: fixed sizes first, the rest evenly within limits.
template <class MinFn, class MaxFn>
static std::vector<int> Distribute(const std::vector<Slot>& parts, int available, int spacing,
                                   MinFn minOf, MaxFn maxOf, int* total) {
    // Fixed parts take their size without min/max checks, and the gaps are spacing*(count-1).
    // Flexible parts share the rest; a share below a part's minimum or above its maximum pins it
    // there and takes it out of the pool. Example: available 300, spacing 10, a fixed 50 and two
    // flexible parts, the second with max 80: free is 230, the share 115 pins the second at 80,
    // and the first then gets 150.
    std::vector<int> sizes(parts.size(), 0);
    int fixedSum = 0, flexible = 0;
    for (const Slot& s : parts) {
        if (s.fixed > 0) fixedSum += s.fixed;
        else ++flexible;
    }
    const int gaps = parts.empty() ? 0 : spacing * static_cast<int>(parts.size() - 1);
    int free = std::max(0, available - fixedSum - gaps);
    // Repeatedly clamp: a flexible child held by its min or max leaves the pool.
    std::vector<bool> settled(parts.size(), false);
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].fixed > 0) { sizes[i] = parts[i].fixed; settled[i] = true; }
    bool changed = true;
    while (changed && flexible > 0) {
        changed = false;
        // The share is computed once per round, so all parts checked in one round compare against
        // the same value.
        const int share = free / flexible;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (settled[i]) continue;
            const int lo = minOf(parts[i].c), hi = maxOf(parts[i].c);
            if (share < lo || share > hi) {
                sizes[i] = share < lo ? lo : hi;
                settled[i] = true;
                free = std::max(0, free - sizes[i]);
                --flexible;
                changed = true;
            }
        }
    }
    if (flexible > 0) {
        const int share = free / flexible;
        // The remainder goes one pixel at a time to the first unsettled parts: free 10 over 3
        // parts gives 4, 3, 3.
        int rest = free - share * flexible;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (settled[i]) continue;
            sizes[i] = share + (rest > 0 ? 1 : 0);
            if (rest > 0) --rest;
        }
    }
    // The total can exceed available when fixed sizes or minimums do not fit, and the scroll range
    // is taken from it.
    int sum = gaps;
    for (int s : sizes) sum += s;
    *total = sum;
    return sizes;
}

void CContainerUI::LayoutLinear(bool vertical) {
    const QRect rc = ContentRect();
    const auto along = [vertical](CControlUI* c) { return vertical ? c->GetFixedHeight() : c->GetFixedWidth(); };
    const auto padBefore = [vertical](const QMargins& m) { return vertical ? m.top() : m.left(); };
    const auto padAfter = [vertical](const QMargins& m) { return vertical ? m.bottom() : m.right(); };
    std::vector<Slot> parts;
    int paddingSum = 0;
    for (CControlUI* c : m_items) {
        if (c->isHidden()) continue;
        parts.push_back({c, along(c)});
        paddingSum += padBefore(c->GetPadding()) + padAfter(c->GetPadding());
    }
    int total = 0;
    // Child padding is taken off first because Distribute only knows sizes and spacing.
    const int available = (vertical ? rc.height() : rc.width()) - paddingSum;
    const auto sizes = vertical
        ? Distribute(parts, available, m_childPadding, [](CControlUI* c) { return c->GetMinHeight(); },
                     [](CControlUI* c) { return c->GetMaxHeight(); }, &total)
        : Distribute(parts, available, m_childPadding, [](CControlUI* c) { return c->GetMinWidth(); },
                     [](CControlUI* c) { return c->GetMaxWidth(); }, &total);
    total += paddingSum;
    // Vertical content starts above the top by the scroll position, which is how scrolling moves
    // the children.
    int pos = (vertical ? rc.top() : rc.left()) - (vertical ? GetScrollPos() : 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        CControlUI* c = parts[i].c;
        const QMargins pad = c->GetPadding();
        pos += padBefore(pad);
        if (vertical) {
            int w = c->GetFixedWidth() > 0 ? c->GetFixedWidth() : rc.width() - pad.left() - pad.right();
            // The lower bound is kept no higher than the maximum, as std::clamp requires.
            w = std::clamp(w, std::min(c->GetMinWidth(), c->GetMaxWidth()), c->GetMaxWidth());
            c->setGeometry(rc.left() + pad.left(), pos, std::max(0, w), sizes[i]);
        } else {
            const int room = rc.height() - pad.top() - pad.bottom();
            int h = c->GetFixedHeight() > 0 ? c->GetFixedHeight() : room;
            h = std::clamp(h, std::min(c->GetMinHeight(), c->GetMaxHeight()), c->GetMaxHeight());
            // A child of fixed height is centred vertically in the row.
            const int y = rc.top() + pad.top() + (c->GetFixedHeight() > 0 ? std::max(0, (room - h) / 2) : 0);
            c->setGeometry(pos, y, sizes[i], std::max(0, h));
        }
        pos += sizes[i] + padAfter(pad) + m_childPadding;
    }
    // The padding added to total lets the scroll range cover it too; horizontal layouts pass 0,
    // which keeps the bar hidden.
    FinishScroll(vertical ? total : 0, rc.height());
}

void CVerticalLayoutUI::DoLayout() { LayoutLinear(true); }
void CHorizontalLayoutUI::DoLayout() { LayoutLinear(false); }

bool CTabLayoutUI::Add(CControlUI* control) { return AddAt(control, m_items.size()); }

// The base call restores the control's visibility; then only the child at the current selection
// index stays visible.
bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index)) return false;
    control->setVisible(m_items.indexOf(control) == m_curSel);
    return true;
}

// The index is not range-checked: a value outside the item range hides every child. Children are
// shown or hidden here but not laid out.
void CTabLayoutUI::SetAttribute(const QString& name, const QString& value) {
    if (name.compare(QLatin1String("selectedid"), Qt::CaseInsensitive) == 0) {
        m_curSel = value.toInt();
        for (int i = 0; i < m_items.size(); ++i) m_items[i]->setVisible(i == m_curSel);
    }
    CContainerUI::SetAttribute(name, value);
}

// An out-of-range index returns false and keeps the selection. Laying out at once gives the newly
// shown child its geometry.
bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= m_items.size()) return false;
    m_curSel = index;
    for (int i = 0; i < m_items.size(); ++i) m_items[i]->setVisible(i == index);
    DoLayout();
    return true;
}

}  // namespace DuiLib
