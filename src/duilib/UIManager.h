#pragma once
// Per-window state of the skin toolkit: the control tree, the notify handlers, fonts,
// default attributes and option groups; plus the process-wide skin folder and image cache.
#include "duilib/UIBase.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>

namespace DuiLib {

class COptionUI;

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // The skin folder: skin files and images are resolved against it.
    static void SetResourcePath(const QString& path);
    static QString GetResourcePath();
    // Loads an image of the skin folder (cached). "name@2x.png" beside "name.png" is used
    // on high-density screens, with its device pixel ratio set to 2.
    static QPixmap GetImage(const QString& file);
    static void ClearImageCache();

    void Init(QWidget* host) { m_host = host; }
    QWidget* GetHost() const { return m_host; }
    void AttachRoot(CControlUI* root);
    CControlUI* GetRoot() const { return m_root; }
    CControlUI* FindControl(const QString& name) const;
    template <class T> T* Find(const QString& name) const { return qobject_cast<T*>(FindControl(name)); }

    void AddNotifier(INotifyUI* n);
    void RemoveNotifier(INotifyUI* n);
    void SendNotify(CControlUI* sender, const QString& type, quintptr w = 0, qintptr l = 0,
                    const QString& text = {});

    void AddFont(int id, const QFont& f, bool isDefault);
    void ClearFonts();
    QFont GetFont(int id) const;
    QFont GetDefaultFont() const;

    void AddDefaultAttributeList(const QString& controlClass, const QString& list);
    QString GetDefaultAttributeList(const QString& controlClass) const;

    void AddOptionGroup(const QString& group, COptionUI* option);
    void RemoveOptionGroup(const QString& group, COptionUI* option);
    QList<COptionUI*> GetOptionGroup(const QString& group) const;

    // Window-level attributes from the skin root element.
    QSize initSize{800, 600};
    QSize minSize;
    QRect caption;  // caption area: l,t,r,b (b = height from the top)
    QMargins sizeBox;  // borders that resize the window: l,t,r,b

private:
    QWidget* m_host = nullptr;
    CControlUI* m_root = nullptr;
    QList<INotifyUI*> m_notifiers;
    QHash<int, QFont> m_fonts;
    int m_defaultFont = -1;
    QHash<QString, QString> m_defaults;
    QHash<QString, QList<COptionUI*>> m_groups;
};

}  // namespace DuiLib
