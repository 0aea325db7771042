#pragma once
// Base of the skin toolkit: the notification record, the control base class and the
// helpers that read skin attribute values (colours, rectangles, image descriptions).
#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

#include <map>

namespace DuiLib {

class CControlUI;
class CContainerUI;
class CPaintManagerUI;

// One notification delivered to a window's notify handler.
struct TNotifyUI {
    QString sType;                 // "click", "selectchanged", "itemselect", "textchanged", ...
    CControlUI* pSender = nullptr;
    quintptr wParam = 0;
    qintptr lParam = 0;
    QString sText;                 // extra text: the link target of "link", the item name of "menu"
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// --- attribute value parsing -------------------------------------------------------
QColor ParseColor(const QString& value);              // "#AARRGGBB", "#RRGGBB", "0xAARRGGBB"
QRect ParseRect(const QString& value);               // "l,t,r,b" as a rectangle from (l,t) to (r,b)
QMargins ParseMargins(const QString& value);         // "l,t,r,b" as margins
QSize ParseSize(const QString& value);               // "w,h"
bool ParseBool(const QString& value);

// An image description: either a bare file name or key='value' pairs:
// file='x.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b' fade='255'.
struct ImageDesc {
    QString file;
    QRect source;     // empty: the whole image
    QRect dest;       // empty: the whole target rectangle
    QMargins corner;  // nine-patch borders in image pixels (1x)
    int fade = 255;
    bool valid() const { return !file.isEmpty(); }
};
ImageDesc ParseImage(const QString& value);
// The text between "file='" and the next "'" (or the bare name) of an image attribute.
QString ImageFileOf(const QString& value);
// Draws an image description into rc. Returns false when the file cannot be loaded.

bool DrawImage(QPainter& p, const QRect& rc, const QString& value);

enum TextAlign : unsigned {
    DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_TOP = 0x0, DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_END_ELLIPSIS = 0x8000,
};

// Base of every control. A control is a Qt widget with a skin name; containers lay
// their children out by the skin's rules (fixed sizes first, the rest shared evenly).
class CControlUI : public QWidget {
    Q_OBJECT
public:
    explicit CControlUI(QWidget* parent = nullptr);
    ~CControlUI() override;

    virtual QString GetClass() const { return QStringLiteral("Control"); }
    QString GetName() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    virtual QString GetText() const { return m_sText; }
    virtual void SetText(const QString& text);
    QString GetToolTip() const { return toolTip(); }
    void SetToolTip(const QString& tip) { setToolTip(tip); }

    // Visibility of the control itself (not of its ancestors).
    bool IsVisible() const { return !isHidden(); }
    virtual void SetVisible(bool visible);
    bool IsEnabled() const { return isEnabled(); }
    virtual void SetEnabled(bool enabled);

    // Attributes as written in the skin; unknown ones are kept for later lookup.
    virtual void SetAttribute(const QString& name, const QString& value);
    QString GetAttribute(const QString& name) const;
    void ApplyAttributeList(const QString& list);  // name="value" name2="value2"

    int GetFixedWidth() const { return m_fixedW; }
    int GetFixedHeight() const { return m_fixedH; }
    void SetFixedWidth(int w);
    void SetFixedHeight(int h);
    int GetMinWidth() const { return m_minW; }
    int GetMaxWidth() const { return m_maxW; }
    int GetMinHeight() const { return m_minH; }
    int GetMaxHeight() const { return m_maxH; }
    QMargins GetPadding() const { return m_padding; }
    void SetPadding(const QMargins& m);

    QString GetBkImage() const { return m_bkImage; }
    void SetBkImage(const QString& image);
    void SetBkColor(const QColor& c);
    QColor GetTextColor() const { return m_textColor; }
    void SetTextColor(const QColor& c);
    void SetFont(int index);
    unsigned GetTextStyle() const { return m_textStyle; }

    QString GetUserData() const { return m_userData; }
    void SetUserData(const QString& d) { m_userData = d; }
    quintptr GetTag() const { return m_tag; }
    void SetTag(quintptr t) { m_tag = t; }

    CPaintManagerUI* GetManager() const;
    void SetManager(CPaintManagerUI* m) { m_pManager = m; }
    CContainerUI* GetParentContainer() const;

    // The manager's fonts changed: take the control's font again.
    virtual void FontChanged() { update(); }

    // Asks the parent container to place its children again.
    void NeedParentUpdate();
    // First descendant with the given skin name, or null.
    CControlUI* FindSubControl(const QString& name) const;

protected:
    void paintEvent(QPaintEvent*) override;
    virtual void PaintBkColor(QPainter& p);
    virtual void PaintBkImage(QPainter& p);
    virtual void PaintStatusImage(QPainter& p);
    virtual void PaintText(QPainter& p);
    virtual void PaintBorder(QPainter& p);
    QFont ControlFont() const;
    void DrawTextIn(QPainter& p, const QRect& rc, const QString& text, const QColor& color,
                    unsigned style) const;

    QString m_sText;
    QString m_userData;
    quintptr m_tag = 0;
    int m_fixedW = 0, m_fixedH = 0;
    int m_minW = 0, m_maxW = 9999, m_minH = 0, m_maxH = 9999;
    QMargins m_padding;
    QColor m_bkColor, m_bkColor2, m_borderColor, m_focusBorderColor;
    int m_borderSize = 0;
    QSize m_borderRound;
    QString m_bkImage, m_foreImage;
    QColor m_textColor, m_disabledTextColor;
    int m_font = -1;
    unsigned m_textStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    QMargins m_textPadding;
    std::map<QString, QString> m_attributes;
    CPaintManagerUI* m_pManager = nullptr;
};

}  // namespace DuiLib
