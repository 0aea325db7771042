/*
 * Declares the list family. CListUI keeps at most one header in its own stack and forwards every
 * row operation to an inner body, so row indices never count the header. Rows implement
 * IListItemUI so the list can set their owner, selection and deleted mark without knowing their
 * class, and rows read the list's public item fields when painting. Tree nodes are container rows
 * that also link to parent and child nodes; CTreeViewUI inserts them into the flat row sequence
 * below their parents.
 */
#pragma once
// Lists: an optional header row above a scrolled body of elements. Elements are plain
// text rows (ListLabelElement) or containers built from a row template
// (ListContainerElement). A click on an element sends "itemclick", then selecting it
// sends "itemselect" (wParam = new index, lParam = old index). Elements marked deleted
// draw their texts in the list's deleted colour (orange unless the skin says otherwise).
// Tree views hold tree nodes that expand and collapse.
#include "duilib/UIContainer.h"
#include "duilib/UIControls.h"

namespace DuiLib {

class CListUI;

class CListHeaderUI : public CHorizontalLayoutUI {
    Q_OBJECT
public:
    using CHorizontalLayoutUI::CHorizontalLayoutUI;
    QString GetClass() const override { return QStringLiteral("ListHeader"); }
};

class CListHeaderItemUI : public CLabelUI {
    Q_OBJECT
public:
    using CLabelUI::CLabelUI;
    QString GetClass() const override { return QStringLiteral("ListHeaderItem"); }
};

// Shared behaviour of list rows.
class IListItemUI {
public:
    // The list casts its rows to this interface; a control without it can sit in the body but
    // never be selected.
    virtual ~IListItemUI() = default;
    virtual CListUI* GetOwnerList() const = 0;
    // CListUI::AddAt sets this on every row it inserts.
    virtual void SetOwnerList(CListUI* list) = 0;
    virtual bool IsItemSelected() const = 0;
    virtual void SetItemSelected(bool selected) = 0;
    virtual bool IsDeleted() const = 0;
    virtual void SetDeleted(bool deleted) = 0;
};

// A text row whose unset colour, alignment, padding and font come from its list.
class CListLabelElementUI : public CLabelUI, public IListItemUI {
    Q_OBJECT
public:
    using CLabelUI::CLabelUI;
    QString GetClass() const override { return QStringLiteral("ListLabelElement"); }
    CListUI* GetOwnerList() const override { return m_owner; }
    void SetOwnerList(CListUI* list) override { m_owner = list; }
    bool IsItemSelected() const override { return m_selected; }
    void SetItemSelected(bool s) override { m_selected = s; update(); }
    bool IsDeleted() const override { return m_deleted; }
    void SetDeleted(bool d) override { m_deleted = d; update(); }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override { m_hot = true; update(); }
    void leaveEvent(QEvent*) override { m_hot = false; update(); }
    void PaintBkColor(QPainter& p) override;
    void PaintText(QPainter& p) override;

private:
    // Null until a list adds the row; painting then uses the row's own settings only.
    CListUI* m_owner = nullptr;
    // m_hot follows mouse enter and leave and only picks the background colour.
    bool m_selected = false, m_deleted = false, m_hot = false;
};

// A row of child controls; marking it deleted recolours every one of them.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
    Q_OBJECT
public:
    using CHorizontalLayoutUI::CHorizontalLayoutUI;
    QString GetClass() const override { return QStringLiteral("ListContainerElement"); }
    void SetAttribute(const QString& name, const QString& value) override;
    CListUI* GetOwnerList() const override { return m_owner; }
    void SetOwnerList(CListUI* list) override { m_owner = list; }
    bool IsItemSelected() const override { return m_selected; }
    void SetItemSelected(bool s) override { m_selected = s; update(); }
    bool IsDeleted() const override { return m_deleted; }
    void SetDeleted(bool d) override;
    bool m_vertical = false;  // "vertical" attribute: stack children top to bottom
    void DoLayout() override;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override { m_hot = true; update(); }
    void leaveEvent(QEvent*) override { m_hot = false; update(); }
    void PaintBkColor(QPainter& p) override;

private:
    CListUI* m_owner = nullptr;
    bool m_selected = false, m_deleted = false, m_hot = false;
};

class CListUI : public CVerticalLayoutUI {
    Q_OBJECT
public:
    explicit CListUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("List"); }

    // These act on the body, so index 0 is the first row below any header.
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    int GetCount() const override;
    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;
    CListHeaderUI* GetHeader() const { return m_header; }
    CVerticalLayoutUI* GetBody() const { return m_body; }

    int GetCurSel() const { return m_curSel; }
    // Returns false when nothing ends up selected.
    bool SelectItem(int index, bool notify = true);
    void EnsureVisible(int index);
    void SetAttribute(const QString& name, const QString& value) override;
    void DoLayout() override;

    // Called by elements.
    void ItemClicked(CControlUI* item);
    // Public so rows read them at paint time; an unset colour leaves rows with their own or none.
    QColor itemTextColor, itemSelectedTextColor, itemBkColor, itemHotBkColor, itemSelectedBkColor;
    QColor deletedTextColor{0xFF, 0x7F, 0x00};
    // Used by label rows with no "align" of their own; "itemalign" changes only the horizontal
    // bits.
    unsigned itemTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    // Applies when a row's own padding is all zero.
    QMargins itemTextPadding{6, 0, 6, 0};
    // -1 means rows keep their own font.
    int itemFont = -1;

private:
    CListHeaderUI* m_header = nullptr;
    // Created with the list and placed first in its stack; a header added later goes above it.
    CVerticalLayoutUI* m_body;
    // Index within the body, -1 when nothing is selected.
    int m_curSel = -1;
};

class CTreeViewUI;

// A tree node: a row whose child nodes are shown below it when expanded.
class CTreeNodeUI : public CListContainerElementUI {
    Q_OBJECT
public:
    explicit CTreeNodeUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("TreeNode"); }
    void SetAttribute(const QString& name, const QString& value) override;
    void SetText(const QString& text) override;
    bool AddChildNode(CTreeNodeUI* node);
    int GetCountChild() const { return m_children.size(); }
    // An out-of-range index gives null.
    CTreeNodeUI* GetChildNode(int i) const { return m_children.value(i); }
    CTreeNodeUI* GetParentNode() const { return m_parentNode; }
    int GetTreeLevel() const;
    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded);
    CTreeViewUI* GetTreeView() const { return m_view; }
    void SetTreeView(CTreeViewUI* v) { m_view = v; }
    CLabelUI* GetItemLabel() const { return m_label; }
    CTreeNodeUI* LastDescendant();

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void ApplyVisibility(bool parentShown);
    // Display order; LastDescendant follows the last entry.
    QList<CTreeNodeUI*> m_children;
    CTreeNodeUI* m_parentNode = nullptr;
    CTreeViewUI* m_view = nullptr;
    CButtonUI* m_toggle;
    CLabelUI* m_label;
    bool m_expanded = true;
};

class CTreeViewUI : public CListUI {
    Q_OBJECT
public:
    using CListUI::CListUI;
    QString GetClass() const override { return QStringLiteral("TreeView"); }
    bool Add(CControlUI* control) override;  // a top-level node (and its existing children)
    // The first argument is the row after which node goes; if it is not in the view, node is
    // appended.
    bool AddNodeBelow(CTreeNodeUI* parent, CTreeNodeUI* node);
};

}  // namespace DuiLib
