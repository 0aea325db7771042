#pragma once
// Leaf controls: labels, buttons, options and check boxes, edits, rich text with links,
// combo boxes and progress bars.
#include "duilib/UIBase.h"

class QLineEdit;
class QComboBox;
class QTextBrowser;
class QLabel;

namespace DuiLib {

class CLabelUI : public CControlUI {
    Q_OBJECT
public:
    using CControlUI::CControlUI;
    QString GetClass() const override { return QStringLiteral("Label"); }
};

// A button sends "click" when the mouse is pressed and released over it (or on Activate).
class CButtonUI : public CLabelUI {
    Q_OBJECT
public:
    explicit CButtonUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Button"); }
    void SetAttribute(const QString& name, const QString& value) override;
    virtual bool Activate();
    QString GetNormalImage() const { return m_normalImage; }
    void SetNormalImage(const QString& v) { m_normalImage = v; update(); }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void PaintStatusImage(QPainter& p) override;
    void PaintText(QPainter& p) override;
    virtual QString CurrentImage() const;
    virtual QColor CurrentTextColor() const;

    bool m_hot = false, m_pushed = false;
    QString m_normalImage, m_hotImage, m_pushedImage, m_disabledImage;
    QColor m_hotTextColor, m_pushedTextColor, m_hotBkColor;
};

// A button with a selected state; options of one "group" exclude each other.
// Changing the state sends "selectchanged".
class COptionUI : public CButtonUI {
    Q_OBJECT
public:
    explicit COptionUI(QWidget* parent = nullptr);
    ~COptionUI() override;
    QString GetClass() const override { return QStringLiteral("Option"); }
    void SetAttribute(const QString& name, const QString& value) override;
    bool Activate() override;
    bool IsSelected() const { return m_selected; }
    void Selected(bool selected, bool notify = true);
    QString GetGroup() const { return m_group; }
    void SetGroup(const QString& group);

protected:
    QString CurrentImage() const override;
    QColor CurrentTextColor() const override;
    void PaintBkColor(QPainter& p) override;

    bool m_selected = false;
    QString m_group;
    QString m_selectedImage, m_selectedHotImage;
    QColor m_selectedTextColor, m_selectedBkColor;
};

class CCheckBoxUI : public COptionUI {
    Q_OBJECT
public:
    using COptionUI::COptionUI;
    QString GetClass() const override { return QStringLiteral("CheckBox"); }
    bool GetCheck() const { return IsSelected(); }
    void SetCheck(bool check, bool notify = true) { Selected(check, notify); }
};

// Single-line edit. Sends "textchanged" on every change and "return" on Enter.
class CEditUI : public CControlUI {
    Q_OBJECT
public:
    explicit CEditUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Edit"); }
    QString GetText() const override;
    void SetText(const QString& text) override;
    void SetAttribute(const QString& name, const QString& value) override;
    QLineEdit* editor() const { return m_edit; }
    void FontChanged() override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void PaintText(QPainter&) override {}  // the line edit draws the text

private:
    QLineEdit* m_edit;
};

// Text with link runs. In the skin and in SetText, "{a url}text{/a}" marks a link,
// "{b}...{/b}" bold, "{n}" a line break (when "showhtml" is set; otherwise plain text).
// A click on a link sends "link" with the url in sText and the run's index in wParam.
class CTextUI : public CLabelUI {
    Q_OBJECT
public:
    explicit CTextUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Text"); }
    void SetText(const QString& text) override;
    // Shows ready HTML (the caller escapes what it takes from records); GetText gives the
    // HTML's plain text.
    void SetHtml(const QString& html);
    void SetAttribute(const QString& name, const QString& value) override;
    QString GetLinkContent(int index) const;
    int GetLinkCount() const { return m_links.size(); }
    // Acts as if link `index` was clicked.
    void ClickLink(int index);
    // Converts the markup to HTML (escaping everything else).
    static QString MarkupToHtml(const QString& markup, QStringList* links);
    void FontChanged() override { Rebuild(); }
    // Height the text needs at the given width (for windows that grow to fit).
    int NeededHeight(int width) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void PaintText(QPainter&) override {}

private:
    void Rebuild();
    QLabel* m_label;
    QStringList m_links;
    bool m_html = false;
    bool m_rawHtml = false;
    QString m_rawHtmlText;
};

// Multi-line rich text: paragraphs of plain runs and link runs, read-only or editable.
class CRichEditUI : public CControlUI {
    Q_OBJECT
public:
    explicit CRichEditUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("RichEdit"); }
    QString GetText() const override;
    void SetText(const QString& text) override;
    void AppendText(const QString& text);
    void AppendLink(const QString& text, const QString& url);
    void SetAttribute(const QString& name, const QString& value) override;
    QTextBrowser* browser() const { return m_browser; }
    void FontChanged() override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QTextBrowser* m_browser;
};

// Drop-down list of text items; choosing one sends "itemselect" (wParam = new index,
// lParam = old index).
class CComboUI : public CControlUI {
    Q_OBJECT
public:
    explicit CComboUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Combo"); }
    int AddItem(const QString& text, const QString& name = {});
    void RemoveAll();
    int GetCount() const;
    int GetCurSel() const { return m_curSel; }
    bool SelectItem(int index, bool notify = true);
    QString GetItemText(int index) const;
    void SetItemText(int index, const QString& text);
    QString GetText() const override;
    QComboBox* combo() const { return m_combo; }
    void FontChanged() override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QComboBox* m_combo;
    int m_curSel = -1;
};

// Progress bar: "foreimage" (or "forecolor") is drawn over the part done.
class CProgressUI : public CLabelUI {
    Q_OBJECT
public:
    using CLabelUI::CLabelUI;
    QString GetClass() const override { return QStringLiteral("Progress"); }
    void SetAttribute(const QString& name, const QString& value) override;
    int GetValue() const { return m_value; }
    void SetValue(int v);
    int GetMaxValue() const { return m_max; }
    void SetMaxValue(int v) { m_max = v; update(); }
    int GetMinValue() const { return m_min; }
    void SetForeImage(const QString& image) { m_foreImage = image; update(); }

protected:
    void PaintStatusImage(QPainter& p) override;

private:
    int m_min = 0, m_max = 100, m_value = 0;
    QColor m_foreColor;
};

}  // namespace DuiLib
