#pragma once
// Windows built from skin files, the skin file parser, menus and message windows.
#include "duilib/UIList.h"
#include "duilib/UIManager.h"

#include <QDialog>
#include <QDomElement>
#include <QEvent>
#include <QHash>
#include <QMenu>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace DuiLib {

// A skin file that cannot be read or holds an error: the message names file and line.
class SkinError : public std::runtime_error {
public:
    SkinError(const QString& file, int line, const QString& what);
    QString file;
    int line;
};

// Builds controls from a skin file. Parsed files are cached, so a row template is read
// once and instantiated many times. Unknown elements are an error (a typo in a skin
// must not silently lose a control).
class CDialogBuilder {
public:
    using CreateControlFn = std::function<CControlUI*(const QString& cls)>;

    // Builds the file's root control. For a window file (root element "Window") the
    // fonts, defaults and window attributes go to `manager`. Throws SkinError.
    static CControlUI* Create(const QString& file, CPaintManagerUI* manager,
                              CContainerUI* parent = nullptr, CreateControlFn custom = {});
    static CControlUI* CreateFromText(const QString& xml, const QString& nameForErrors,
                                      CPaintManagerUI* manager, CContainerUI* parent = nullptr,
                                      CreateControlFn custom = {});
    static void ClearCache();
    static CControlUI* NewControl(const QString& cls);
    // Replaces the manager's fonts with the <Font> elements of a font file
    // (<Window><Font id=".." .../></Window>). Throws SkinError.
    static void LoadFonts(const QString& file, CPaintManagerUI* manager);

private:
    static CControlUI* Build(const QDomElement& root, const QString& file, CPaintManagerUI* manager,
                             CContainerUI* parent, const CreateControlFn& custom);
    static void BuildChildren(const QDomElement& e, const QString& file, CPaintManagerUI* manager,
                              CContainerUI* parent, const CreateControlFn& custom,
                              QList<CControlUI*>* out);
};

// Event that carries a posted window message (msg, wParam, lParam).
class CMessageEvent : public QEvent {
public:
    static QEvent::Type eventType();
    CMessageEvent(unsigned msg, quintptr w, qintptr l) : QEvent(eventType()), msg(msg), wParam(w), lParam(l) {}
    unsigned msg;
    quintptr wParam;
    qintptr lParam;
};

// A top-level window whose content comes from a skin file. Subclasses name the skin,
// receive notifications in Notify, posted messages in HandleCustomMessage and timers
// in OnTimer. The caption area moves the window; a right-button release on it posts
// kCaptionMenuMessage.
class WindowImplBase : public QWidget, public INotifyUI {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionMenuMessage = 0x816F;
    explicit WindowImplBase(QWidget* parent = nullptr);
    ~WindowImplBase() override;

    // Loads the skin and calls InitWindow. Throws SkinError.
    void Create(const QString& title);
    CPaintManagerUI& Manager() { return m_pm; }
    CControlUI* FindControl(const QString& name) const { return m_pm.FindControl(name); }
    template <class T> T* Find(const QString& name) const { return m_pm.Find<T>(name); }

    // Thread-safe: queues a message for HandleCustomMessage on the window thread.
    void PostMessage(unsigned msg, quintptr w = 0, qintptr l = 0);
    // One-shot or repeating timers by id; SetTimer on a running id restarts it.
    void SetTimer(int id, int ms);
    void KillTimer(int id);
    bool HasTimer(int id) const { return m_timers.contains(id); }
    QList<int> ActiveTimers() const { return m_timers.keys(); }

    void Notify(TNotifyUI& msg) override;
    // Takes the fonts of a font file of the skin folder and redraws every control.
    // Throws SkinError.
    void ReloadFonts(const QString& fontFile);

protected:
    virtual QString GetSkinFile() const = 0;
    virtual CControlUI* CreateControl(const QString& cls) { return nullptr; }
    virtual void InitWindow() {}
    virtual void HandleCustomMessage(unsigned msg, quintptr w, qintptr l) {}
    virtual void OnTimer(int id) {}

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool InCaption(const QPoint& p) const;
    Qt::Edges ResizeEdges(const QPoint& p) const;

    CPaintManagerUI m_pm;
    QHash<int, int> m_timers;  // our id -> Qt timer id
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// A popup menu from a skin file:
//   <Menu><MenuElement name="About" text="..."/><MenuElement name="Lang" text="...">
//     <MenuElement name="Language_english"/></MenuElement></Menu>
// Choosing an entry sends "menu" to the manager with the entry name in sText.
class CMenuWnd : public QMenu {
    Q_OBJECT
public:
    CMenuWnd(const QString& file, CPaintManagerUI* notifyTo, QWidget* parent);
    QStringList EntryNames() const;
    QAction* Entry(const QString& name) const;
    void SetEntryText(const QString& name, const QString& text);
    // Sets an image attribute (e.g. a check mark) as the entry's icon; empty clears it.
    void SetEntryImage(const QString& name, const QString& image);
    // Entries in file order, top level first then each sub-menu's, as texts are numbered.
    QList<QAction*> TopEntries() const { return m_top; }
    QList<QAction*> SubEntries() const { return m_sub; }
    void Trigger(const QString& name);

private:
    void Fill(QMenu* menu, const QDomElement& e, bool top);
    CPaintManagerUI* m_notify;
    QHash<QString, QAction*> m_entries;
    QList<QAction*> m_top, m_sub;
};

// A modal message window built from "MessageBox.xml": a title, a text and up to three
// buttons ("btn_1".."btn_3"); "btn_close" closes it. Exec returns the index of the button
// pressed (0-based) or -1 when closed otherwise.
class CMessageWnd : public QDialog, public INotifyUI {
    Q_OBJECT
public:
    CMessageWnd(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
                bool stayOnTop = false);
    ~CMessageWnd() override;
    static int Show(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
                    bool stayOnTop = false);
    void Notify(TNotifyUI& msg) override;
    CPaintManagerUI& Manager() { return m_pm; }
    QString GetMessageText() const { return m_text; }

    void reject() override { done(-1); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    CPaintManagerUI m_pm;
    QString m_text;
};

}  // namespace DuiLib
