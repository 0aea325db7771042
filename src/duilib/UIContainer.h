#pragma once
// Containers: children are placed by the skin's sizing rules. A child with a fixed size
// along the layout direction gets it; the others share what is left evenly (within their
// minimum and maximum). "padding" adds space around a child, "inset" inside a container,
// "childpadding" between children. A container with "vscrollbar" scrolls its content.
#include "duilib/UIBase.h"

#include <QList>

class QScrollBar;

namespace DuiLib {

class CContainerUI : public CControlUI {
    Q_OBJECT
public:
    explicit CContainerUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Container"); }

    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    virtual bool Remove(CControlUI* control);  // deletes the control
    virtual void RemoveAll();                  // deletes every child
    // Takes a child out without deleting it: it has no parent afterwards and is hidden.
    bool Detach(CControlUI* control);
    virtual int GetCount() const { return m_items.size(); }
    virtual CControlUI* GetItemAt(int index) const;
    virtual int GetItemIndex(CControlUI* control) const { return m_items.indexOf(control); }

    void SetAttribute(const QString& name, const QString& value) override;
    QMargins GetInset() const { return m_inset; }
    void SetInset(const QMargins& m);
    int GetChildPadding() const { return m_childPadding; }
    void SetChildPadding(int p);
    void EnableScrollBar(bool vertical);
    int GetScrollPos() const;
    void SetScrollPos(int pos);
    int GetScrollRange() const;

    // Places the children; called on resize and when a child changes size or visibility.
    void NeedUpdate();
    virtual void DoLayout();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    QRect ContentRect() const;  // inner rectangle minus inset and scroll bar
    void FinishScroll(int contentExtent, int available);
    void LayoutLinear(bool vertical);

    QList<CControlUI*> m_items;
    QMargins m_inset;
    int m_childPadding = 0;
    QScrollBar* m_vscroll = nullptr;
    bool m_layoutPending = false;
};

class CVerticalLayoutUI : public CContainerUI {
    Q_OBJECT
public:
    using CContainerUI::CContainerUI;
    QString GetClass() const override { return QStringLiteral("VerticalLayout"); }
    void DoLayout() override;
};

class CHorizontalLayoutUI : public CContainerUI {
    Q_OBJECT
public:
    using CContainerUI::CContainerUI;
    QString GetClass() const override { return QStringLiteral("HorizontalLayout"); }
    void DoLayout() override;
};

// Shows exactly one child at a time ("selectedid" in the skin).
class CTabLayoutUI : public CContainerUI {
    Q_OBJECT
public:
    using CContainerUI::CContainerUI;
    QString GetClass() const override { return QStringLiteral("TabLayout"); }
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    void SetAttribute(const QString& name, const QString& value) override;
    int GetCurSel() const { return m_curSel; }
    bool SelectItem(int index);
    bool SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

private:
    int m_curSel = 0;
};

}  // namespace DuiLib
