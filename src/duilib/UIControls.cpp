/*
 * Implements the skin's leaf controls. Buttons and options paint from images and colours chosen by
 * their hot, pushed, disabled and selected state, and send "click" through Activate; options in a
 * group clear the group's other selected options through the manager. The edit, text, rich edit
 * and combo controls each wrap a Qt widget, resize it to their rectangle on every resize (minus
 * the text padding, except the combo), give it the control's font, and forward its signals as
 * notifications. Notifications go out only when a manager is set.
 */
#include "duilib/UIControls.h"

#include <QTextDocument>

#include "duilib/UIManager.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBrowser>

namespace DuiLib {

// --- CButtonUI ------------------------------------------------------------------------

CButtonUI::CButtonUI(QWidget* parent) : CLabelUI(parent) {
    // DT_LEFT is 0, so OR-ing DT_CENTER into the inherited style centres the text horizontally.
    m_textStyle |= DT_CENTER;
    setCursor(Qt::PointingHandCursor);
}

// The names are lowered for matching, and every attribute, including these, is passed on to
// CLabelUI.
void CButtonUI::SetAttribute(const QString& rawName, const QString& value) {
    const QString name = rawName.toLower();
    if (name == QLatin1String("normalimage")) m_normalImage = value;
    else if (name == QLatin1String("hotimage")) m_hotImage = value;
    else if (name == QLatin1String("pushedimage")) m_pushedImage = value;
    else if (name == QLatin1String("disabledimage")) m_disabledImage = value;
    else if (name == QLatin1String("hottextcolor")) m_hotTextColor = ParseColor(value);
    else if (name == QLatin1String("pushedtextcolor")) m_pushedTextColor = ParseColor(value);
    else if (name == QLatin1String("hotbkcolor")) m_hotBkColor = ParseColor(value);
    CLabelUI::SetAttribute(rawName, value);
}

// A disabled control, or one hidden itself, returns false without notifying. Without a manager it
// still returns true but sends nothing.
bool CButtonUI::Activate() {
    if (!isEnabled() || !IsVisible()) return false;
    if (m_pManager) m_pManager->SendNotify(this, QStringLiteral("click"));
    return true;
}

// Only the left button counts; the click itself waits for the release.
void CButtonUI::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_pushed = true;
    update();
}

// A click needs a left press on this button and a release inside its rectangle.
void CButtonUI::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_pushed) return;
    m_pushed = false;
    update();
    if (rect().contains(e->position().toPoint())) Activate();
}

void CButtonUI::enterEvent(QEnterEvent*) {
    m_hot = true;
    update();
}

// Leaving the button also clears the pushed state, so the pushed look does not stick.
void CButtonUI::leaveEvent(QEvent*) {
    m_hot = false;
    m_pushed = false;
    update();
}

// Disabled comes before pushed, then hot, then normal, and an empty image for a state falls
// through to the next one.
QString CButtonUI::CurrentImage() const {
    if (!isEnabled() && !m_disabledImage.isEmpty()) return m_disabledImage;
    if (m_pushed && !m_pushedImage.isEmpty()) return m_pushedImage;
    if (m_hot && !m_hotImage.isEmpty()) return m_hotImage;
    return m_normalImage;
}

// A disabled button falls back to a fixed grey when the skin gives no disabled text colour.
QColor CButtonUI::CurrentTextColor() const {
    if (!isEnabled()) return m_disabledTextColor.isValid() ? m_disabledTextColor : QColor(0xA0, 0xA0, 0xA0);
    if (m_pushed && m_pushedTextColor.isValid()) return m_pushedTextColor;
    if (m_hot && m_hotTextColor.isValid()) return m_hotTextColor;
    return m_textColor;
}

// The hot background is painted by swapping in m_hotBkColor around the base PaintBkColor and
// putting the saved colour back. The state image then covers the whole rectangle before CLabelUI's
// own status painting.
void CButtonUI::PaintStatusImage(QPainter& p) {
    if (m_hot && isEnabled() && m_hotBkColor.isValid()) {
        const QColor saved = m_bkColor;
        m_bkColor = m_hotBkColor;
        CControlUI::PaintBkColor(p);
        m_bkColor = saved;
    }
    const QString img = CurrentImage();
    if (!img.isEmpty()) DrawImage(p, rect(), img);
    CLabelUI::PaintStatusImage(p);
}

void CButtonUI::PaintText(QPainter& p) {
    DrawTextIn(p, rect() - m_textPadding, m_sText, CurrentTextColor(), m_textStyle);
}

// --- COptionUI ------------------------------------------------------------------------

COptionUI::COptionUI(QWidget* parent) : CButtonUI(parent) {}

// Leaves the manager's option group so the group holds no pointer to a destroyed option.
COptionUI::~COptionUI() {
    if (!m_group.isEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_group, this);
}

// Leaves the old group before joining the new one. Membership is only registered while a manager
// is set, so the manager has to be set before the group.
void COptionUI::SetGroup(const QString& group) {
    if (!m_group.isEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_group, this);
    m_group = group;
    if (!m_group.isEmpty() && m_pManager) m_pManager->AddOptionGroup(m_group, this);
}

// The selected attribute sets the flag directly; it neither clears the group nor notifies.
void COptionUI::SetAttribute(const QString& rawName, const QString& value) {
    const QString name = rawName.toLower();
    if (name == QLatin1String("group")) SetGroup(value);
    else if (name == QLatin1String("selected")) m_selected = ParseBool(value);
    else if (name == QLatin1String("selectedimage")) m_selectedImage = value;
    else if (name == QLatin1String("selectedhotimage")) m_selectedHotImage = value;
    else if (name == QLatin1String("selectedtextcolor")) m_selectedTextColor = ParseColor(value);
    else if (name == QLatin1String("selectedbkcolor")) m_selectedBkColor = ParseColor(value);
    CButtonUI::SetAttribute(rawName, value);
}

// Setting the current state again does nothing, so no notification. Selecting clears every other
// selected option in the group with the same notify flag, so their selectchanged notifications go
// out before this one's.
void COptionUI::Selected(bool selected, bool notify) {
    if (m_selected == selected) return;
    m_selected = selected;
    if (m_selected && !m_group.isEmpty() && m_pManager) {
        for (COptionUI* other : m_pManager->GetOptionGroup(m_group))
            if (other != this && other->IsSelected()) other->Selected(false, notify);
    }
    update();
    if (notify && m_pManager) m_pManager->SendNotify(this, QStringLiteral("selectchanged"));
}

// The click notification goes out first, then the selection change.
bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // An option of a group stays selected when clicked again; a lone option toggles.
    if (!m_group.isEmpty()) Selected(true);
    else Selected(!m_selected);
    return true;
}

// The selected images take precedence, with selectedhotimage first while hot; otherwise the
// button's state images apply.
QString COptionUI::CurrentImage() const {
    if (m_selected) {
        if (m_hot && !m_selectedHotImage.isEmpty()) return m_selectedHotImage;
        if (!m_selectedImage.isEmpty()) return m_selectedImage;
    }
    return CButtonUI::CurrentImage();
}

// The selected text colour applies only while enabled, so a disabled selected option still shows
// the disabled colour.
QColor COptionUI::CurrentTextColor() const {
    if (m_selected && m_selectedTextColor.isValid() && isEnabled()) return m_selectedTextColor;
    return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(QPainter& p) {
    if (m_selected && m_selectedBkColor.isValid()) {
        const QColor saved = m_bkColor;
        m_bkColor = m_selectedBkColor;
        CControlUI::PaintBkColor(p);
        m_bkColor = saved;
        return;
    }
    CControlUI::PaintBkColor(p);
}

// --- CEditUI --------------------------------------------------------------------------

CEditUI::CEditUI(QWidget* parent) : CControlUI(parent), m_edit(new QLineEdit(this)) {
    // The line edit is frameless and transparent, so the control's own background and border show
    // through it.
    m_edit->setFrame(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0 6px}"));
    // QLineEdit emits textChanged for changes made in code as well as by typing, so SetText also
    // produces a "textchanged" notification.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_sText = t;
        if (m_pManager) m_pManager->SendNotify(this, QStringLiteral("textchanged"));
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_pManager) m_pManager->SendNotify(this, QStringLiteral("return"));
    });
}

QString CEditUI::GetText() const { return m_edit->text(); }

void CEditUI::SetText(const QString& text) {
    m_sText = text;
    if (m_edit->text() != text) m_edit->setText(text);
}

// The font and textcolor values reach the line edit only after CControlUI::SetAttribute has run,
// using ControlFont() and m_textColor as they are then.
void CEditUI::SetAttribute(const QString& rawName, const QString& value) {
    const QString name = rawName.toLower();
    if (name == QLatin1String("password")) m_edit->setEchoMode(ParseBool(value) ? QLineEdit::Password : QLineEdit::Normal);
    else if (name == QLatin1String("readonly")) m_edit->setReadOnly(ParseBool(value));
    else if (name == QLatin1String("maxchar")) m_edit->setMaxLength(value.toInt());
    else if (name == QLatin1String("prompttext") || name == QLatin1String("tipvalue")) m_edit->setPlaceholderText(value);
    CControlUI::SetAttribute(rawName, value);
    // The font is taken only while a manager is set.
    if (name == QLatin1String("font") && m_pManager) m_edit->setFont(ControlFont());
    if (name == QLatin1String("textcolor")) {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Text, m_textColor);
        m_edit->setPalette(pal);
    }
}

void CEditUI::FontChanged() { m_edit->setFont(ControlFont()); }

// The font is applied again on each resize, so a font that changes between resizes is picked up.
void CEditUI::resizeEvent(QResizeEvent*) {
    m_edit->setFont(ControlFont());
    m_edit->setGeometry(rect() - m_textPadding);
}

// --- CTextUI --------------------------------------------------------------------------

CTextUI::CTextUI(QWidget* parent) : CLabelUI(parent), m_label(new QLabel(this)) {
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::RichText);
    // The label takes mouse events, so clicks on its links reach linkActivated.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_textStyle = DT_LEFT | DT_TOP | DT_WORDBREAK;
    // Link targets are indexes into m_links set by MarkupToHtml; a target that is not a number is
    // ignored.
    connect(m_label, &QLabel::linkActivated, this, [this](const QString& href) {
        bool ok = false;
        const int index = href.toInt(&ok);
        if (ok) ClickLink(index);
    });
}

// Turns the brace markup into rich text: {a target}…{/a} is a link, {b}…{/b} is bold, {n} and a
// newline are line breaks, and \r is dropped. Any other brace text is escaped and shown as
// written. Each link's href is its index, and its target is appended to links, which must not be
// null. Example: "{a page1}go{/a}" gives <a href="0">go</a> and links ["page1"].
QString CTextUI::MarkupToHtml(const QString& markup, QStringList* links) {
    QString html;
    int i = 0;
    const int n = markup.size();
    int openLinks = 0;
    while (i < n) {
        const QChar ch = markup[i];
        if (ch == '{') {
            // Without a closing brace indexOf returns -1, so the '{' is kept as ordinary text.
            const int close = markup.indexOf('}', i);
            if (close > i) {
                const QString tag = markup.mid(i + 1, close - i - 1);
                if (tag.startsWith(QLatin1String("a ")) || tag == QLatin1String("a")) {
                    const QString url = tag.mid(2).trimmed();
                    html += QStringLiteral("<a href=\"%1\">").arg(links->size());
                    links->push_back(url);
                    ++openLinks;
                    i = close + 1;
                    continue;
                }
                // A {/a} with no open link falls through and is shown as text.
                if (tag == QLatin1String("/a") && openLinks > 0) { html += QStringLiteral("</a>"); --openLinks; i = close + 1; continue; }
                if (tag == QLatin1String("b")) { html += QStringLiteral("<b>"); i = close + 1; continue; }
                if (tag == QLatin1String("/b")) { html += QStringLiteral("</b>"); i = close + 1; continue; }
                if (tag == QLatin1String("n")) { html += QStringLiteral("<br/>"); i = close + 1; continue; }
            }
        }
        if (ch == '\n') html += QStringLiteral("<br/>");
        else if (ch != '\r') html += QString(ch).toHtmlEscaped();
        ++i;
    }
    while (openLinks-- > 0) html += QStringLiteral("</a>");
    return html;
}

// HTML set through SetHtml comes first, then markup when showhtml is on, then escaped plain text
// with line breaks. m_links is cleared each time, so link indexes start again at 0. DT_LEFT and
// DT_TOP are 0, so they are the default alignments.
void CTextUI::Rebuild() {
    m_links.clear();
    QString html;
    if (m_rawHtml) {
        html = m_rawHtmlText;
    } else if (m_html) {
        html = MarkupToHtml(m_sText, &m_links);
    } else {
        html = m_sText.toHtmlEscaped();
        html.replace('\n', QStringLiteral("<br/>"));
    }
    // Without a text colour the text is drawn in dark grey.
    const QColor c = m_textColor.isValid() ? m_textColor : QColor(0x33, 0x33, 0x33);
    m_label->setText(QStringLiteral("<div style=\"color:%1\">%2</div>").arg(c.name(), html));
    Qt::Alignment a = (m_textStyle & DT_CENTER) ? Qt::AlignHCenter : (m_textStyle & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (m_textStyle & DT_VCENTER) ? Qt::AlignVCenter : (m_textStyle & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    m_label->setAlignment(a);
    m_label->setFont(ControlFont());
}

// Plain text ends the raw HTML mode that SetHtml turned on.
void CTextUI::SetText(const QString& text) {
    m_sText = text;
    m_rawHtml = false;
    Rebuild();
}

// m_sText keeps the plain-text form for GetText, and the HTML is shown unchanged. m_links stays
// empty in this mode, so ClickLink sends nothing for any link.
void CTextUI::SetHtml(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    m_sText = doc.toPlainText();
    m_rawHtmlText = html;
    m_rawHtml = true;
    Rebuild();
}

// Rebuilding after every attribute makes changes to the text, colour or alignment show at once.
void CTextUI::SetAttribute(const QString& rawName, const QString& value) {
    if (rawName.compare(QLatin1String("showhtml"), Qt::CaseInsensitive) == 0) m_html = ParseBool(value);
    CLabelUI::SetAttribute(rawName, value);
    Rebuild();
}

QString CTextUI::GetLinkContent(int index) const { return m_links.value(index); }

// The notification carries the link index in wParam and its target in sText.
void CTextUI::ClickLink(int index) {
    if (index < 0 || index >= m_links.size() || !m_pManager) return;
    m_pManager->SendNotify(this, QStringLiteral("link"), static_cast<quintptr>(index), 0, m_links[index]);
}

// Example: width 200 with 10px text padding on each side asks the label for its height at 180px,
// then adds 20.
int CTextUI::NeededHeight(int width) const {
    return m_label->heightForWidth(width - m_textPadding.left() - m_textPadding.right()) + m_textPadding.top() +
           m_textPadding.bottom();
}

void CTextUI::resizeEvent(QResizeEvent*) {
    m_label->setFont(ControlFont());
    m_label->setGeometry(rect() - m_textPadding);
}

// --- CRichEditUI ----------------------------------------------------------------------

CRichEditUI::CRichEditUI(QWidget* parent) : CControlUI(parent), m_browser(new QTextBrowser(this)) {
    // The browser opens no links itself; anchorClicked is forwarded as a "link" notification with
    // the URL in sText.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setFrameShape(QFrame::NoFrame);
    m_browser->setStyleSheet(QStringLiteral("QTextBrowser{background:transparent}"));
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (m_pManager) m_pManager->SendNotify(this, QStringLiteral("link"), 0, 0, url.toString());
    });
    // Changes notify only while the browser is editable, so text added to a read-only browser is
    // silent.
    connect(m_browser, &QTextBrowser::textChanged, this, [this] {
        if (!m_browser->isReadOnly() && m_pManager) m_pManager->SendNotify(this, QStringLiteral("textchanged"));
    });
}

QString CRichEditUI::GetText() const { return m_browser->toPlainText(); }

// m_sText is updated, but GetText reads the browser's current text.
void CRichEditUI::SetText(const QString& text) {
    m_sText = text;
    m_browser->setPlainText(text);
}

// An empty character format keeps appended text from taking on the link format left by AppendLink.
void CRichEditUI::AppendText(const QString& text) {
    QTextCursor c(m_browser->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text, QTextCharFormat());
}

void CRichEditUI::AppendLink(const QString& text, const QString& url) {
    QTextCursor c(m_browser->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(url);
    f.setForeground(QColor(0x1E, 0x6F, 0xD9));
    f.setFontUnderline(true);
    c.insertText(text, f);
}

// readonly is applied before the base call; text and vscrollbar are applied after it.
void CRichEditUI::SetAttribute(const QString& rawName, const QString& value) {
    const QString name = rawName.toLower();
    if (name == QLatin1String("readonly")) m_browser->setReadOnly(ParseBool(value));
    CControlUI::SetAttribute(rawName, value);
    if (name == QLatin1String("text")) m_browser->setPlainText(value);
    if (name == QLatin1String("vscrollbar")) m_browser->setVerticalScrollBarPolicy(ParseBool(value) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void CRichEditUI::FontChanged() { m_browser->setFont(ControlFont()); }

void CRichEditUI::resizeEvent(QResizeEvent*) {
    m_browser->setFont(ControlFont());
    m_browser->setGeometry(rect() - m_textPadding);
}

// --- CComboUI -------------------------------------------------------------------------

CComboUI::CComboUI(QWidget* parent) : CControlUI(parent), m_combo(new QComboBox(this)) {
    m_combo->setStyleSheet(QStringLiteral(
        "QComboBox{border:1px solid #D5DAE1;border-radius:4px;padding:0 8px;background:white}"));
    // Only user picks emit activated; they are routed through SelectItem.
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this](int index) { SelectItem(index); });
}

// The first item added is selected without a notification; the return value is the new item's
// index.
int CComboUI::AddItem(const QString& text, const QString& name) {
    m_combo->addItem(text, name);
    if (m_curSel < 0) {
        m_curSel = 0;
        m_combo->setCurrentIndex(0);
    }
    return m_combo->count() - 1;
}

// -1 stands for no selection until the next AddItem.
void CComboUI::RemoveAll() {
    m_combo->clear();
    m_curSel = -1;
}

int CComboUI::GetCount() const { return m_combo->count(); }

// An out-of-range index returns false. wParam carries the new index and lParam the previous one,
// and choosing the same item again still notifies.
bool CComboUI::SelectItem(int index, bool notify) {
    if (index < 0 || index >= m_combo->count()) return false;
    const int old = m_curSel;
    m_curSel = index;
    m_combo->setCurrentIndex(index);
    if (notify && m_pManager) m_pManager->SendNotify(this, QStringLiteral("itemselect"), static_cast<quintptr>(index), old);
    return true;
}

QString CComboUI::GetItemText(int index) const { return m_combo->itemText(index); }
void CComboUI::SetItemText(int index, const QString& text) { m_combo->setItemText(index, text); }
// With no selection the index is -1, and QComboBox returns an empty string for it.
QString CComboUI::GetText() const { return m_combo->itemText(m_curSel); }

void CComboUI::FontChanged() { m_combo->setFont(ControlFont()); }

void CComboUI::resizeEvent(QResizeEvent*) {
    m_combo->setFont(ControlFont());
    // The combo fills the whole rectangle and ignores the text padding.
    m_combo->setGeometry(rect());
}

// --- CProgressUI ----------------------------------------------------------------------

void CProgressUI::SetAttribute(const QString& rawName, const QString& value) {
    // min, max and value are stored as given, without the clamping that SetValue applies.
    const QString name = rawName.toLower();
    if (name == QLatin1String("min")) m_min = value.toInt();
    else if (name == QLatin1String("max")) m_max = value.toInt();
    else if (name == QLatin1String("value")) m_value = value.toInt();
    else if (name == QLatin1String("forecolor")) m_foreColor = ParseColor(value);
    CLabelUI::SetAttribute(rawName, value);
}

// Example: with min 0 and max 100, SetValue(150) stores 100.
void CProgressUI::SetValue(int v) {
    m_value = std::clamp(v, m_min, m_max);
    update();
}

// An empty or inverted range draws nothing, which avoids dividing by zero. The product is computed
// in 64 bits: width 200, range 0..100, value 25 gives 50px.
void CProgressUI::PaintStatusImage(QPainter& p) {
    if (m_max <= m_min) return;
    const int w = static_cast<int>(static_cast<qint64>(width()) * (m_value - m_min) / (m_max - m_min));
    if (w <= 0) return;
    const QRect done(0, 0, w, height());
    if (!m_foreImage.isEmpty()) {
        p.save();
        // The fore image is laid over the full rectangle and clipped to the done part, so it is
        // revealed rather than squeezed.
        p.setClipRect(done);
        DrawImage(p, rect(), m_foreImage);
        p.restore();
    } else if (m_foreColor.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_foreColor);
        // The corner radius is half the borderround height; without one the bar is drawn with
        // square corners.
        const qreal r = m_borderRound.isEmpty() ? 0 : m_borderRound.height() / 2.0;
        p.drawRoundedRect(QRectF(done), r, r);
    }
}

}  // namespace DuiLib
