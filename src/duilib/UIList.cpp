/*
 * Implements list rows, the list and the tree built on it. CListUI keeps every row in an inner
 * scrolled body, keeps the selected index in step with inserts and removals, and turns row clicks
 * into "itemclick" then "itemselect". Rows paint with their own settings first and fall back to
 * the owning list's public item fields, so a row shows list styling only once its owner is set.
 * Tree nodes keep their own parent/child links, while CTreeViewUI places them into the flat row
 * sequence in depth-first order; expanding or collapsing changes only visibility.
 */
#include "duilib/UIList.h"

#include "duilib/UIManager.h"

#include <QMouseEvent>
#include <QPainter>

namespace DuiLib {

namespace {
// Null for controls that are not rows, such as a header or a plain control placed in the body.
IListItemUI* AsItem(CControlUI* c) { return dynamic_cast<IListItemUI*>(c); }

// Selected beats hot, which beats the plain item colour, and an unset choice draws nothing; e.g. a
// selected row with no itemSelectedBkColor but an itemBkColor gets itemBkColor.
void PaintRowBackground(QPainter& p, const QRect& rc, CListUI* owner, bool selected, bool hot) {
    if (!owner) return;
    QColor c = owner->itemBkColor;
    if (selected && owner->itemSelectedBkColor.isValid()) c = owner->itemSelectedBkColor;
    else if (hot && owner->itemHotBkColor.isValid()) c = owner->itemHotBkColor;
    if (c.isValid()) p.fillRect(rc, c);
}
}  // namespace

// --- elements -------------------------------------------------------------------------

void CListLabelElementUI::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_owner) m_owner->ItemClicked(this);
}

void CListLabelElementUI::PaintBkColor(QPainter& p) {
    // The control's own background goes first so the list's row colour covers it.
    CControlUI::PaintBkColor(p);
    PaintRowBackground(p, rect(), m_owner, m_selected, m_hot);
}

void CListLabelElementUI::PaintText(QPainter& p) {
    QColor c = m_textColor;
    unsigned style = m_textStyle;
    QMargins pad = m_textPadding;
    if (m_owner) {
        // Colour precedence: own colour, else the list's; selection overrides that, and the
        // deleted mark overrides everything.
        if (!c.isValid()) c = m_owner->itemTextColor;
        if (m_selected && m_owner->itemSelectedTextColor.isValid()) c = m_owner->itemSelectedTextColor;
        if (m_deleted) c = m_owner->deletedTextColor;
        // The list's alignment applies only when the skin gave this element no "align" of its own.
        if (!m_attributes.count(QStringLiteral("align"))) style = m_owner->itemTextStyle;
        if (pad.isNull()) pad = m_owner->itemTextPadding;
        // The list font is swapped in for this one draw and the element's value restored, so the
        // element still reports having no font of its own.
        if (m_font < 0 && m_owner->itemFont >= 0) {
            const int saved = m_font;
            m_font = m_owner->itemFont;
            DrawTextIn(p, rect() - pad, m_sText, c, style);
            m_font = saved;
            return;
        }
    } else if (m_deleted) {
        // Without an owner there is no list colour to read, so the fixed deleted colour is used.
        c = QColor(0xFF, 0x7F, 0x00);
    }
    DrawTextIn(p, rect() - pad, m_sText, c, style);
}

void CListContainerElementUI::SetAttribute(const QString& name, const QString& value) {
    if (name.compare(QLatin1String("vertical"), Qt::CaseInsensitive) == 0) m_vertical = ParseBool(value);
    CHorizontalLayoutUI::SetAttribute(name, value);
}

void CListContainerElementUI::DoLayout() {
    LayoutLinear(m_vertical);
}

void CListContainerElementUI::SetDeleted(bool d) {
    m_deleted = d;
    // The fixed colour is used while the row has no list; CListUI::AddAt calls this again after
    // setting the owner.
    const QColor orange = m_owner ? m_owner->deletedTextColor : QColor(0xFF, 0x7F, 0x00);
    // Every text of the row takes the deleted colour; the skin's own colour comes back
    // when the mark is removed.
    for (CControlUI* c : findChildren<CControlUI*>()) {
        if (d) {
            // Saved only on the first marking, so marking twice never stores the deleted colour as
            // the one to restore.
            if (!c->property("liveTextColor").isValid()) c->setProperty("liveTextColor", c->GetTextColor());
            c->SetTextColor(orange);
        } else if (c->property("liveTextColor").isValid()) {
            c->SetTextColor(c->property("liveTextColor").value<QColor>());
        }
    }
    update();
}

void CListContainerElementUI::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_owner) m_owner->ItemClicked(this);
}

void CListContainerElementUI::PaintBkColor(QPainter& p) {
    CControlUI::PaintBkColor(p);
    PaintRowBackground(p, rect(), m_owner, m_selected, m_hot);
}

// --- CListUI --------------------------------------------------------------------------

CListUI::CListUI(QWidget* parent) : CVerticalLayoutUI(parent), m_body(new CVerticalLayoutUI()) {
    // Rows live only in this body, which scrolls; the list's own stack holds just the body and an
    // optional header.
    m_body->EnableScrollBar(true);
    CVerticalLayoutUI::AddAt(m_body, 0);
}

bool CListUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CListUI::AddAt(CControlUI* control, int index) {
    // A header goes to the top of the outer stack, above the body; a second header is refused.
    if (auto* header = qobject_cast<CListHeaderUI*>(control)) {
        if (m_header) return false;
        m_header = header;
        return CVerticalLayoutUI::AddAt(header, 0);
    }
    if (!control) return false;
    // Rows built from a template may lack a manager; they share the list's.
    if (!control->GetManager()) control->SetManager(GetManager());
    if (IListItemUI* item = AsItem(control)) {
        // The owner is set before SetDeleted so a row marked before insertion takes this list's
        // deleted colour.
        item->SetOwnerList(this);
        if (item->IsDeleted()) item->SetDeleted(true);  // apply the list's colour
    }
    if (!m_body->AddAt(control, index)) return false;
    // Inserting at or before the selected row moves the selection down one: selection 3, insert at
    // 2 gives 4; insert at 5 leaves 3.
    if (m_curSel >= index && m_curSel >= 0 && index <= m_curSel) ++m_curSel;
    return true;
}

bool CListUI::Remove(CControlUI* control) {
    const int index = m_body->GetItemIndex(control);
    if (index < 0) return false;
    // Removing the selected row clears the selection; removing a row above it shifts the index up,
    // e.g. selection 4, remove row 1 gives 3.
    if (index == m_curSel) m_curSel = -1;
    else if (index < m_curSel) --m_curSel;
    return m_body->Remove(control);
}

void CListUI::RemoveAll() {
    m_curSel = -1;
    m_body->RemoveAll();
}

int CListUI::GetCount() const { return m_body->GetCount(); }
CControlUI* CListUI::GetItemAt(int index) const { return m_body->GetItemAt(index); }
int CListUI::GetItemIndex(CControlUI* control) const { return m_body->GetItemIndex(control); }

bool CListUI::SelectItem(int index, bool notify) {
    // Reselecting the current row succeeds without notifying again.
    if (index == m_curSel) return true;
    const int old = m_curSel;
    // The old row is cleared first, so any failure below leaves nothing selected.
    if (old >= 0) {
        if (IListItemUI* prev = AsItem(GetItemAt(old))) prev->SetItemSelected(false);
        m_curSel = -1;
    }
    // A negative index only clears the selection and sends nothing.
    if (index < 0) return false;
    IListItemUI* item = AsItem(GetItemAt(index));
    if (!item) return false;
    item->SetItemSelected(true);
    m_curSel = index;
    EnsureVisible(index);
    // lParam is the previous index, -1 when nothing was selected.
    if (notify && m_pManager) m_pManager->SendNotify(this, QStringLiteral("itemselect"), static_cast<quintptr>(index), old);
    return true;
}

void CListUI::EnsureVisible(int index) {
    CControlUI* c = GetItemAt(index);
    if (!c || m_body->GetScrollRange() == 0) return;
    const QRect view = m_body->rect();
    const QRect r = c->geometry();
    // Scrolls by just the overhang: a row 20 pixels above the view's top lowers the scroll
    // position by 20; one 20 below the bottom raises it by 20.
    if (r.top() < view.top()) m_body->SetScrollPos(m_body->GetScrollPos() + r.top() - view.top());
    else if (r.bottom() > view.bottom()) m_body->SetScrollPos(m_body->GetScrollPos() + r.bottom() - view.bottom());
}

void CListUI::ItemClicked(CControlUI* item) {
    const int index = GetItemIndex(item);
    if (index < 0) return;
    // The row is the sender, and itemclick always comes first; clicking the already selected row
    // gives itemclick but no itemselect.
    if (m_pManager) m_pManager->SendNotify(item, QStringLiteral("itemclick"), static_cast<quintptr>(index));
    SelectItem(index, true);
}

void CListUI::SetAttribute(const QString& rawName, const QString& value) {
    // Matching is case-insensitive; the original spelling still reaches the base.
    const QString name = rawName.toLower();
    if (name == QLatin1String("itemtextcolor")) itemTextColor = ParseColor(value);
    else if (name == QLatin1String("itemselectedtextcolor")) itemSelectedTextColor = ParseColor(value);
    else if (name == QLatin1String("itembkcolor")) itemBkColor = ParseColor(value);
    else if (name == QLatin1String("itemhotbkcolor")) itemHotBkColor = ParseColor(value);
    else if (name == QLatin1String("itemselectedbkcolor")) itemSelectedBkColor = ParseColor(value);
    else if (name == QLatin1String("deletedtextcolor")) deletedTextColor = ParseColor(value);
    else if (name == QLatin1String("itemfont")) itemFont = value.toInt();
    else if (name == QLatin1String("itemtextpadding")) itemTextPadding = ParseMargins(value);
    else if (name == QLatin1String("itemalign")) {
        // Clears the horizontal bits first; "left" or any unknown value leaves left alignment.
        itemTextStyle &= ~(DT_CENTER | DT_RIGHT);
        if (value == QLatin1String("center")) itemTextStyle |= DT_CENTER;
        else if (value == QLatin1String("right")) itemTextStyle |= DT_RIGHT;
    } else if (name == QLatin1String("vscrollbar")) {
        // Recorded but not passed on, so the outer stack gets no scroll bar of its own.
        m_attributes[name] = value;  // the body always scrolls
        return;
    } else if (name == QLatin1String("inset") || name == QLatin1String("childpadding")) {
        // Spacing goes to the body that holds the rows, not to the outer stack.
        if (name == QLatin1String("childpadding")) m_body->SetChildPadding(value.toInt());
        else m_body->SetInset(ParseMargins(value));
        m_attributes[name] = value;
        return;
    }
    CVerticalLayoutUI::SetAttribute(rawName, value);
}

void CListUI::DoLayout() {
    // The body was created before the list had a manager, so it is handed the current one on each
    // layout.
    if (m_body) m_body->SetManager(GetManager());
    CVerticalLayoutUI::DoLayout();
}

// --- tree -----------------------------------------------------------------------------

CTreeNodeUI::CTreeNodeUI(QWidget* parent)
    : CListContainerElementUI(parent), m_toggle(new CButtonUI()), m_label(new CLabelUI()) {
    // Rows are 30 pixels high; the toggle stays hidden until a child node is added.
    m_fixedH = 30;
    m_toggle->SetFixedWidth(18);
    m_toggle->SetText(QStringLiteral("\u25BE"));
    m_toggle->SetVisible(false);
    CHorizontalLayoutUI::Add(m_toggle);
    CHorizontalLayoutUI::Add(m_label);
    // Presses pass through the label so clicking the text still reaches the row and selects it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CTreeNodeUI::SetAttribute(const QString& name, const QString& value) {
    // The base handles the attribute first; text, colour and font are then copied to the inner
    // label, which shows them. "expanded" only sets the flag that later AddChildNode calls follow.
    CListContainerElementUI::SetAttribute(name, value);
    const QString n = name.toLower();
    if (n == QLatin1String("text")) m_label->SetText(value);
    else if (n == QLatin1String("itemtextcolor") || n == QLatin1String("textcolor")) m_label->SetTextColor(ParseColor(value));
    else if (n == QLatin1String("font")) m_label->SetFont(value.toInt());
    else if (n == QLatin1String("expanded")) m_expanded = ParseBool(value);
}

void CTreeNodeUI::SetText(const QString& text) {
    CListContainerElementUI::SetText(text);
    m_label->SetText(text);
}

int CTreeNodeUI::GetTreeLevel() const {
    int level = 0;
    // Counts ancestors: a top-level node is level 0, its grandchild level 2.
    for (CTreeNodeUI* p = m_parentNode; p; p = p->m_parentNode) ++level;
    return level;
}

CTreeNodeUI* CTreeNodeUI::LastDescendant() {
    CTreeNodeUI* n = this;
    while (!n->m_children.isEmpty()) n = n->m_children.back();
    return n;
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* node) {
    if (!node || node->m_parentNode) return false;
    // Taken before the new child is recorded, so it is the end of the existing subtree and the new
    // node lands after all of it.
    CTreeNodeUI* after = LastDescendant();
    node->m_parentNode = this;
    m_children.push_back(node);
    m_toggle->SetVisible(true);
    // 14 pixels per level: a level-2 node gets 28 pixels of left padding.
    node->SetPadding(QMargins(14 * node->GetTreeLevel(), 0, 0, 0));
    // Only nodes already in a view insert rows here; otherwise CTreeViewUI::Add inserts a node's
    // existing descendants when it joins.
    if (m_view) m_view->AddNodeBelow(after, node);
    node->ApplyVisibility(IsVisible() && m_expanded);
    return true;
}

void CTreeNodeUI::ApplyVisibility(bool parentShown) {
    // A collapsed ancestor hides all descendants while their own expanded flags are kept for
    // reopening.
    SetVisible(parentShown);
    for (CTreeNodeUI* c : m_children) c->ApplyVisibility(parentShown && m_expanded);
}

void CTreeNodeUI::SetExpanded(bool expanded) {
    m_expanded = expanded;
    m_toggle->SetText(expanded ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
    // Only the children change; this node's own visibility stays.
    for (CTreeNodeUI* c : m_children) c->ApplyVisibility(IsVisible() && expanded);
}

void CTreeNodeUI::mouseDoubleClickEvent(QMouseEvent*) { SetExpanded(!m_expanded); }

bool CTreeViewUI::Add(CControlUI* control) {
    auto* node = qobject_cast<CTreeNodeUI*>(control);
    if (!node) return CListUI::Add(control);
    node->SetTreeView(this);
    if (!CListUI::Add(node)) return false;
    // Children added before the node joined the view follow it.
    QList<CTreeNodeUI*> pending;
    // Seeds with the direct children, which may have been attached before the node had a view.
    for (int i = 0; i < node->GetCountChild(); ++i) pending.push_back(node->GetChildNode(i));
    CTreeNodeUI* after = node;
    // Depth-first: each node's children are pushed to the front in reverse, so they come out in
    // order right after it; A with children B (child D) and C inserts A, B, D, C.
    while (!pending.isEmpty()) {
        CTreeNodeUI* c = pending.takeFirst();
        AddNodeBelow(after, c);
        after = c;
        for (int i = c->GetCountChild() - 1; i >= 0; --i) pending.push_front(c->GetChildNode(i));
    }
    return true;
}

bool CTreeViewUI::AddNodeBelow(CTreeNodeUI* after, CTreeNodeUI* node) {
    node->SetTreeView(this);
    const int at = GetItemIndex(after);
    // When `after` is not in the list the node is appended at the end.
    return CListUI::AddAt(node, at < 0 ? GetCount() : at + 1);
}

}  // namespace DuiLib
