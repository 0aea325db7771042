/*
 * Parses the string attributes of layout files into colors, rectangles, margins, sizes, flags and
 * image descriptions, and draws images with optional nine-piece stretching. It also implements the
 * base control widget. CControlUI keeps every attribute by lowercased name and maps the known ones
 * onto fields through SetAttribute. Its setters repaint the control, and the size setters also
 * tell the parent container to lay out again. paintEvent paints in a fixed order, each layer over
 * the last: background color, background image, fore image, text, then border.
 */
#include "duilib/UIBase.h"

#include "duilib/UIContainer.h"
#include "duilib/UIManager.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace DuiLib {

// Accepts an optional # or 0x prefix. Up to six hex digits give an opaque color; more digits put
// the alpha in the top byte, so "#80FF0000" is red at alpha 0x80. Text that is not hex gives an
// invalid QColor, which the paint code treats as unset.
QColor ParseColor(const QString& value) {
    QString v = value.trimmed();
    if (v.startsWith('#')) v = v.mid(1);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = v.mid(2);
    bool ok = false;
    const quint32 n = v.toUInt(&ok, 16);
    if (!ok) return {};
    if (v.size() <= 6) return QColor((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
    return QColor((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, (n >> 24) & 0xFF);
}

// Parts that are not numbers become 0, so "1,x,3" gives 1, 0, 3.
static QList<int> ParseInts(const QString& value) {
    QList<int> out;
    for (const QString& part : value.split(',')) out.push_back(part.trimmed().toInt());
    return out;
}

// Values are left, top, right and bottom, with right and bottom exclusive: "0,0,10,20" becomes a
// 10 by 20 rectangle. Fewer than four values give a null rectangle.
QRect ParseRect(const QString& value) {
    const QList<int> v = ParseInts(value);
    if (v.size() < 4) return {};
    return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

QMargins ParseMargins(const QString& value) {
    const QList<int> v = ParseInts(value);
    if (v.size() < 4) return {};
    return QMargins(v[0], v[1], v[2], v[3]);
}

// Fewer than two values give an empty size, which the background and border code treat as square
// corners.
QSize ParseSize(const QString& value) {
    const QList<int> v = ParseInts(value);
    if (v.size() < 2) return {};
    return QSize(v[0], v[1]);
}

// Only "true" in any case, or "1", is true; "yes" or an empty string is false.
bool ParseBool(const QString& value) {
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

// A value without = is a bare file name. Otherwise key='value' pairs are read, and the closing
// quote must match the opening one. Keys ignore case, res works the same as file, and unknown keys
// are ignored.
ImageDesc ParseImage(const QString& value) {
    ImageDesc d;
    const QString v = value.trimmed();
    if (!v.contains('=')) {
        d.file = v;
        return d;
    }
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*(['\"])(.*?)\\2"));
    for (auto it = pair.globalMatch(v); it.hasNext();) {
        const auto m = it.next();
        const QString key = m.captured(1).toLower();
        const QString val = m.captured(3);
        if (key == QLatin1String("file") || key == QLatin1String("res")) d.file = val;
        else if (key == QLatin1String("source")) d.source = ParseRect(val);
        else if (key == QLatin1String("dest")) d.dest = ParseRect(val);
        else if (key == QLatin1String("corner")) d.corner = ParseMargins(val);
        else if (key == QLatin1String("fade")) d.fade = val.toInt();
    }
    return d;
}

QString ImageFileOf(const QString& value) {
    // Reads only a single-quoted file key: "file='a.png' corner='2,2,2,2'" gives a.png, where 6 is
    // the length of file='. A value with = but no such key gives an empty string, and a missing
    // closing quote takes the rest of the string.
    const int at = value.indexOf(QLatin1String("file='"));
    if (at < 0) return value.contains('=') ? QString() : value.trimmed();
    const int start = at + 6;
    const int end = value.indexOf('\'', start);
    return end < 0 ? value.mid(start) : value.mid(start, end - start);
}

// Draws `src` of the pixmap into `dst`, as nine pieces when corners are given.
static void DrawNinePatch(QPainter& p, const QPixmap& pm, QRectF src, const QRectF& dst, QMarginsF c) {
    // Source coordinates are logical pixels; they are multiplied by the device pixel ratio to
    // address the pixmap.
    const qreal r = pm.devicePixelRatio();
    if (c.isNull()) {
        p.drawPixmap(dst, pm, QRectF(src.topLeft() * r, src.size() * r));
        return;
    }
    // Corner sizes are the same in source and destination, so corners keep their size and only the
    // edges and centre stretch. A 30-wide source with corners of 10, drawn into 100, maps columns
    // 0-10, 10-20 and 20-30 onto 0-10, 10-90 and 90-100.
    const qreal xs[4] = {src.left(), src.left() + c.left(), src.right() - c.right(), src.right()};
    const qreal ys[4] = {src.top(), src.top() + c.top(), src.bottom() - c.bottom(), src.bottom()};
    const qreal xd[4] = {dst.left(), dst.left() + c.left(), dst.right() - c.right(), dst.right()};
    const qreal yd[4] = {dst.top(), dst.top() + c.top(), dst.bottom() - c.bottom(), dst.bottom()};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const QRectF s(QPointF(xs[i], ys[j]) * r, QPointF(xs[i + 1], ys[j + 1]) * r);
            const QRectF d(QPointF(xd[i], yd[j]), QPointF(xd[i + 1], yd[j + 1]));
            // Pieces of zero or negative size, such as a side whose corner is 0, are skipped.
            if (s.width() > 0 && s.height() > 0 && d.width() > 0 && d.height() > 0) p.drawPixmap(d, pm, s);
        }
    }
}

bool DrawImage(QPainter& p, const QRect& rc, const QString& value) {
    const ImageDesc d = ParseImage(value);
    if (!d.valid()) return false;
    const QPixmap pm = CPaintManagerUI::GetImage(d.file);
    if (pm.isNull()) return false;
    const qreal r = pm.devicePixelRatio();
    // An empty source takes the whole pixmap at its logical size. A dest is an offset and size
    // relative to the control's rectangle.
    QRectF src = d.source.isEmpty() ? QRectF(0, 0, pm.width() / r, pm.height() / r) : QRectF(d.source.topLeft(), QSizeF(d.source.width(), d.source.height()));
    QRectF dst = d.dest.isEmpty() ? QRectF(rc) : QRectF(rc.topLeft() + d.dest.topLeft(), QSizeF(d.dest.width(), d.dest.height()));
    // save/restore keep the opacity and smoothing hint from reaching later layers.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A fade of 255 or more leaves opacity alone; 128 draws at about half.
    if (d.fade < 255) p.setOpacity(d.fade / 255.0);
    DrawNinePatch(p, pm, src, dst, QMarginsF(d.corner));
    p.restore();
    return true;
}

// ---------------------------------------------------------------------------------------

CControlUI::CControlUI(QWidget* parent) : QWidget(parent) {}
CControlUI::~CControlUI() = default;

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

CContainerUI* CControlUI::GetParentContainer() const {
    // Walks every ancestor, so widgets between a control and its container are passed over.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* c = qobject_cast<CContainerUI*>(w)) return c;
    return nullptr;
}

void CControlUI::NeedParentUpdate() {
    // Only the direct parent is told, and only when it is a container.
    if (auto* c = qobject_cast<CContainerUI*>(parentWidget())) c->NeedUpdate();
}

CControlUI* CControlUI::FindSubControl(const QString& name) const {
    return findChild<CControlUI*>(name);
}

void CControlUI::SetText(const QString& text) {
    // Unchanged text returns early, so no repaint is queued.
    if (text == m_sText) return;
    m_sText = text;
    update();
}

void CControlUI::SetVisible(bool visible) {
    // Returning early when nothing changes also skips the relayout below.
    if (visible == IsVisible()) return;
    setVisible(visible);
    // Placed at once: a page that appears must not show one frame of stale geometry.
    if (auto* c = qobject_cast<CContainerUI*>(parentWidget())) c->DoLayout();
}

void CControlUI::SetEnabled(bool enabled) {
    setEnabled(enabled);
    update();
}

void CControlUI::SetFixedWidth(int w) {
    // Fixed sizes and padding change the parent's layout, so the parent is told instead of only
    // this control being repainted.
    m_fixedW = w;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int h) {
    m_fixedH = h;
    NeedParentUpdate();
}

void CControlUI::SetPadding(const QMargins& m) {
    m_padding = m;
    NeedParentUpdate();
}

void CControlUI::SetBkImage(const QString& image) {
    m_bkImage = image;
    update();
}

void CControlUI::SetBkColor(const QColor& c) {
    m_bkColor = c;
    update();
}

void CControlUI::SetTextColor(const QColor& c) {
    m_textColor = c;
    update();
}

void CControlUI::SetFont(int index) {
    m_font = index;
    update();
}

QString CControlUI::GetAttribute(const QString& name) const {
    // Names are lowercased both when stored and when looked up, so lookups ignore case. A missing
    // name gives an empty string.
    const auto it = m_attributes.find(name.toLower());
    return it == m_attributes.end() ? QString() : it->second;
}

void CControlUI::ApplyAttributeList(const QString& list) {
    // Reads only double-quoted values, and names may contain hyphens: 'name="ok" width="80"' sets
    // two attributes, in order.
    static const QRegularExpression pair(QStringLiteral("([\\w-]+)\\s*=\\s*\"([^\"]*)\""));
    for (auto it = pair.globalMatch(list); it.hasNext();) {
        const auto m = it.next();
        SetAttribute(m.captured(1), m.captured(2));
    }
}

void CControlUI::SetAttribute(const QString& rawName, const QString& value) {
    const QString name = rawName.toLower();
    // Every value is stored, known or not, before it is applied.
    m_attributes[name] = value;
    // width, height, visible and enabled set the field or the Qt state directly, without the
    // parent notice or relayout that SetFixedWidth and SetVisible perform. bkcolor and bkcolor1
    // set the same field.
    if (name == QLatin1String("name")) SetName(value);
    else if (name == QLatin1String("text")) SetText(value);
    else if (name == QLatin1String("tooltip")) SetToolTip(value);
    else if (name == QLatin1String("width")) m_fixedW = value.toInt();
    else if (name == QLatin1String("height")) m_fixedH = value.toInt();
    else if (name == QLatin1String("minwidth")) m_minW = value.toInt();
    else if (name == QLatin1String("maxwidth")) m_maxW = value.toInt();
    else if (name == QLatin1String("minheight")) m_minH = value.toInt();
    else if (name == QLatin1String("maxheight")) m_maxH = value.toInt();
    else if (name == QLatin1String("padding")) m_padding = ParseMargins(value);
    else if (name == QLatin1String("bkcolor") || name == QLatin1String("bkcolor1")) m_bkColor = ParseColor(value);
    else if (name == QLatin1String("bkcolor2")) m_bkColor2 = ParseColor(value);
    else if (name == QLatin1String("bordercolor")) m_borderColor = ParseColor(value);
    else if (name == QLatin1String("focusbordercolor")) m_focusBorderColor = ParseColor(value);
    else if (name == QLatin1String("bordersize")) m_borderSize = value.toInt();
    else if (name == QLatin1String("borderround")) m_borderRound = ParseSize(value);
    else if (name == QLatin1String("bkimage")) m_bkImage = value;
    else if (name == QLatin1String("foreimage")) m_foreImage = value;
    else if (name == QLatin1String("textcolor")) m_textColor = ParseColor(value);
    else if (name == QLatin1String("disabledtextcolor")) m_disabledTextColor = ParseColor(value);
    else if (name == QLatin1String("font")) m_font = value.toInt();
    else if (name == QLatin1String("textpadding")) m_textPadding = ParseMargins(value);
    else if (name == QLatin1String("visible")) setVisible(ParseBool(value));
    else if (name == QLatin1String("enabled")) setEnabled(ParseBool(value));
    else if (name == QLatin1String("userdata")) m_userData = value;
    else if (name == QLatin1String("align")) {
        // Horizontal bits are cleared first so the last align wins; center is tested before right.
        m_textStyle &= ~(DT_CENTER | DT_RIGHT);
        if (value.contains(QLatin1String("center"))) m_textStyle |= DT_CENTER;
        else if (value.contains(QLatin1String("right"))) m_textStyle |= DT_RIGHT;
        // top only clears vertical centring and leaves any DT_BOTTOM set earlier in place.
        if (value.contains(QLatin1String("top"))) m_textStyle &= ~DT_VCENTER;
        if (value.contains(QLatin1String("bottom"))) m_textStyle = (m_textStyle & ~DT_VCENTER) | DT_BOTTOM;
    } else if (name == QLatin1String("valign")) {
        // "center" also matches inside "vcenter", so both centre vertically; a value with neither
        // keeps the top default.
        m_textStyle &= ~(DT_VCENTER | DT_BOTTOM);
        if (value.contains(QLatin1String("vcenter")) || value.contains(QLatin1String("center"))) m_textStyle |= DT_VCENTER;
        else if (value.contains(QLatin1String("bottom"))) m_textStyle |= DT_BOTTOM;
    } else if (name == QLatin1String("endellipsis")) {
        if (ParseBool(value)) m_textStyle |= DT_END_ELLIPSIS; else m_textStyle &= ~DT_END_ELLIPSIS;
    } else if (name == QLatin1String("multiline") || name == QLatin1String("wordbreak")) {
        // Word breaking and single line are kept mutually exclusive.
        if (ParseBool(value)) m_textStyle = (m_textStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
        else m_textStyle = (m_textStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
    } else if (name == QLatin1String("cursor")) {
        // Only hand is recognized; any other cursor value changes nothing.
        if (value == QLatin1String("hand")) setCursor(Qt::PointingHandCursor);
    }
}

QFont CControlUI::ControlFont() const {
    // A negative font index means the manager's default font; without a manager the widget's own
    // Qt font is used.
    if (m_pManager) return m_font >= 0 ? m_pManager->GetFont(m_font) : m_pManager->GetDefaultFont();
    return font();
}

void CControlUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    PaintBkColor(p);
    PaintBkImage(p);
    PaintStatusImage(p);
    PaintText(p);
    PaintBorder(p);
}

void CControlUI::PaintBkColor(QPainter& p) {
    // An invalid or fully transparent color paints nothing, even when bkcolor2 is set.
    if (!m_bkColor.isValid() || m_bkColor.alpha() == 0) return;
    QBrush brush(m_bkColor);
    if (m_bkColor2.isValid()) {
        // Vertical gradient from bkcolor at the top to bkcolor2 at the bottom.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_bkColor);
        g.setColorAt(1, m_bkColor2);
        brush = QBrush(g);
    }
    if (!m_borderRound.isEmpty()) {
        QPainterPath path;
        // borderround holds the corner diameters, so "8,8" gives radii of 4.
        path.addRoundedRect(QRectF(rect()), m_borderRound.width() / 2.0, m_borderRound.height() / 2.0);
        p.fillPath(path, brush);
    } else {
        p.fillRect(rect(), brush);
    }
}

void CControlUI::PaintBkImage(QPainter& p) {
    if (!m_bkImage.isEmpty()) DrawImage(p, rect(), m_bkImage);
}

void CControlUI::PaintStatusImage(QPainter& p) {
    if (!m_foreImage.isEmpty()) DrawImage(p, rect(), m_foreImage);
}

void CControlUI::DrawTextIn(QPainter& p, const QRect& rc, const QString& text, const QColor& color,
                            unsigned style) const {
    if (text.isEmpty()) return;
    p.setFont(ControlFont());
    // An invalid color falls back to dark grey 0x333333.
    p.setPen(color.isValid() ? color : QColor(0x33, 0x33, 0x33));
    int flags = 0;
    // Centre wins over right, and vertical centre over bottom. With neither set, the text sits at
    // the left and top.
    flags |= (style & DT_CENTER) ? Qt::AlignHCenter : (style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (style & DT_VCENTER) ? Qt::AlignVCenter : (style & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    if (style & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    QString shown = text;
    if (style & DT_SINGLELINE) {  // single lines never spill out of their control
        shown = p.fontMetrics().elidedText(text, Qt::ElideRight, rc.width());
    }
    p.drawText(rc, flags, shown);
}

void CControlUI::PaintText(QPainter& p) {
    // Disabled controls use disabledtextcolor, or light grey when it is unset.
    const QColor c = isEnabled() ? m_textColor : (m_disabledTextColor.isValid() ? m_disabledTextColor : QColor(0xA0, 0xA0, 0xA0));
    DrawTextIn(p, rect() - m_textPadding, m_sText, c, m_textStyle);
}

void CControlUI::PaintBorder(QPainter& p) {
    if (m_borderSize <= 0 || !m_borderColor.isValid()) return;
    QPen pen(m_borderColor, m_borderSize);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so insetting by half the width keeps the stroke inside the
    // widget: a size of 2 insets by 1.
    const qreal half = m_borderSize / 2.0;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    if (!m_borderRound.isEmpty()) p.drawRoundedRect(r, m_borderRound.width() / 2.0, m_borderRound.height() / 2.0);
    else p.drawRect(r);
}

}  // namespace DuiLib
