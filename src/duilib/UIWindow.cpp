/*
 * Turns skin XML into control trees and hosts them in windows, menus and message dialogs.
 * LoadDocument parses each file once into a cache keyed by resolved path. Create and
 * CreateFromText pass the root element to Build, which sends window attributes to the manager and
 * recurses through BuildChildren, reaching Include files through Create again. WindowImplBase and
 * CMessageWnd each own a CPaintManagerUI, register as its notifier, build their skin into it and
 * keep the root control sized to the window. CMenuWnd reads a Menu file into nested QMenus and
 * reports choices as "menu" notifications.
 */
#include "duilib/UIWindow.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWindow>

#include <memory>

namespace DuiLib {

// The message reads "file:line: what" when the line is positive, else "file: what". A line of 0 is
// used for errors that belong to no line, such as an unreadable file.
SkinError::SkinError(const QString& f, int l, const QString& what)
    : std::runtime_error((l > 0 ? QStringLiteral("%1:%2: %3").arg(f).arg(l).arg(what) : QStringLiteral("%1: %2").arg(f, what))
                             .toStdString()),
      file(f),
      line(l) {}

namespace {

// Holds shared pointers, so ClearCache can drop an entry while a caller still walks a document it
// got earlier.
QHash<QString, std::shared_ptr<QDomDocument>>& DocCache() {
    static QHash<QString, std::shared_ptr<QDomDocument>> cache;
    return cache;
}

std::shared_ptr<QDomDocument> ParseText(const QByteArray& text, const QString& name) {
    auto doc = std::make_shared<QDomDocument>();
    QString error;
    int line = 0, column = 0;
    // The parse error, line and column from setContent all go into the message.
    if (!doc->setContent(text, &error, &line, &column))
        throw SkinError(name, line, QStringLiteral("column %1: %2").arg(column).arg(error));
    return doc;
}

// Parses a skin file once; later calls reuse the parsed document.
std::shared_ptr<QDomDocument> LoadDocument(const QString& file) {
    const QString path = QFileInfo(file).isAbsolute() ? file : QDir(CPaintManagerUI::GetResourcePath()).filePath(file);
    auto& cache = DocCache();
    // A file that failed to read or parse is never inserted, so the next call tries it again.
    if (auto it = cache.constFind(path); it != cache.constEnd()) return *it;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw SkinError(path, 0, QStringLiteral("cannot be read: %1").arg(f.errorString()));
    auto doc = ParseText(f.readAll(), path);
    cache.insert(path, doc);
    return doc;
}

QString SkinPath(const QString& file) {
    return QFileInfo(file).isAbsolute() ? file : QDir(CPaintManagerUI::GetResourcePath()).filePath(file);
}

void ApplyFont(const QDomElement& e, const QString& file, CPaintManagerUI* manager) {
    QFont font;
    const QString family = e.attribute(QStringLiteral("name"), QStringLiteral("Noto Sans CJK SC"));
    font.setFamilies({family, QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    // Defaults to 12 when size is absent. Values below 6, and text that toInt cannot read (read as
    // 0), become 6.
    font.setPixelSize(std::max(6, e.attribute(QStringLiteral("size"), QStringLiteral("12")).toInt()));
    font.setBold(ParseBool(e.attribute(QStringLiteral("bold"))));
    font.setItalic(ParseBool(e.attribute(QStringLiteral("italic"))));
    font.setUnderline(ParseBool(e.attribute(QStringLiteral("underline"))));
    bool ok = false;
    // The id is required; a Font without it stops the whole build instead of landing under id 0.
    const int id = e.attribute(QStringLiteral("id")).toInt(&ok);
    if (!ok) throw SkinError(file, e.lineNumber(), QStringLiteral("Font without a numeric id"));
    manager->AddFont(id, font, ParseBool(e.attribute(QStringLiteral("default"))));
}

void ApplyWindowElement(const QDomElement& win, const QString& file, CPaintManagerUI* manager) {
    // CreateFromText and Create accept a null manager. In that case window attributes, fonts and
    // defaults are skipped.
    if (!manager) return;
    const auto attrs = win.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        // Attribute names are matched case-insensitively, so "minInfo" and "mininfo" are the same
        // attribute.
        const QString n = a.name().toLower();
        if (n == QLatin1String("size")) manager->initSize = ParseSize(a.value());
        else if (n == QLatin1String("mininfo")) manager->minSize = ParseSize(a.value());
        else if (n == QLatin1String("caption")) manager->caption = ParseRect(a.value());
        else if (n == QLatin1String("sizebox")) manager->sizeBox = ParseMargins(a.value());
    }
    for (QDomElement e = win.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Font")) {
            ApplyFont(e, file, manager);
        } else if (tag == QLatin1String("Default")) {
            manager->AddDefaultAttributeList(e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("value")));
        }
    }
}

// These tags belong only to the window element. BuildChildren skips them wherever they appear, so
// they never reach NewControl as unknown controls.
bool IsWindowOnlyElement(const QString& tag) {
    return tag == QLatin1String("Font") || tag == QLatin1String("Default") || tag == QLatin1String("Image");
}

}  // namespace

// Maps a tag name, matched case-sensitively, to a new control. nullptr means the tag is not a
// control, and BuildChildren reports that as an error.
CControlUI* CDialogBuilder::NewControl(const QString& cls) {
    if (cls == QLatin1String("Control")) return new CControlUI();
    if (cls == QLatin1String("Container")) return new CContainerUI();
    if (cls == QLatin1String("VerticalLayout")) return new CVerticalLayoutUI();
    if (cls == QLatin1String("HorizontalLayout")) return new CHorizontalLayoutUI();
    if (cls == QLatin1String("TabLayout")) return new CTabLayoutUI();
    if (cls == QLatin1String("Label")) return new CLabelUI();
    if (cls == QLatin1String("Button")) return new CButtonUI();
    if (cls == QLatin1String("Option")) return new COptionUI();
    if (cls == QLatin1String("CheckBox")) return new CCheckBoxUI();
    if (cls == QLatin1String("Edit")) return new CEditUI();
    if (cls == QLatin1String("Text")) return new CTextUI();
    if (cls == QLatin1String("RichEdit")) return new CRichEditUI();
    if (cls == QLatin1String("Combo")) return new CComboUI();
    if (cls == QLatin1String("Progress")) return new CProgressUI();
    if (cls == QLatin1String("List")) return new CListUI();
    if (cls == QLatin1String("ListHeader")) return new CListHeaderUI();
    if (cls == QLatin1String("ListHeaderItem")) return new CListHeaderItemUI();
    if (cls == QLatin1String("ListLabelElement")) return new CListLabelElementUI();
    if (cls == QLatin1String("ListContainerElement")) return new CListContainerElementUI();
    if (cls == QLatin1String("TreeView")) return new CTreeViewUI();
    if (cls == QLatin1String("TreeNode")) return new CTreeNodeUI();
    return nullptr;
}

CControlUI* CDialogBuilder::Create(const QString& file, CPaintManagerUI* manager, CContainerUI* parent,
                                   CreateControlFn custom) {
    const auto doc = LoadDocument(file);
    // SkinPath gives error messages the same resolved path that LoadDocument uses.
    return Build(doc->documentElement(), SkinPath(file), manager, parent, custom);
}

CControlUI* CDialogBuilder::CreateFromText(const QString& xml, const QString& nameForErrors,
                                           CPaintManagerUI* manager, CContainerUI* parent,
                                           CreateControlFn custom) {
    const auto doc = ParseText(xml.toUtf8(), nameForErrors);
    return Build(doc->documentElement(), nameForErrors, manager, parent, custom);
}

void CDialogBuilder::ClearCache() { DocCache().clear(); }

void CDialogBuilder::LoadFonts(const QString& file, CPaintManagerUI* manager) {
    const auto doc = LoadDocument(file);
    const QDomElement root = doc->documentElement();
    // A file with any other root, or with no Font child, is rejected before ClearFonts runs, so
    // the old fonts stay in place.
    if (root.tagName() != QLatin1String("Window") || root.firstChildElement(QStringLiteral("Font")).isNull())
        throw SkinError(SkinPath(file), root.lineNumber(), QStringLiteral("a font file holds <Window> with <Font> elements"));
    manager->ClearFonts();
    for (QDomElement e = root.firstChildElement(QStringLiteral("Font")); !e.isNull(); e = e.nextSiblingElement(QStringLiteral("Font")))
        ApplyFont(e, SkinPath(file), manager);
}

CControlUI* CDialogBuilder::Build(const QDomElement& root, const QString& file, CPaintManagerUI* manager,
                                  CContainerUI* parent, const CreateControlFn& custom) {
    if (root.isNull()) throw SkinError(file, 0, QStringLiteral("no root element"));
    QList<CControlUI*> built;
    // In a window file only the first top-level control is returned; other built controls are only
    // added to parent when one is given.
    if (root.tagName() == QLatin1String("Window")) {
        ApplyWindowElement(root, file, manager);
        BuildChildren(root, file, manager, parent, custom, &built);
        if (built.isEmpty()) throw SkinError(file, root.lineNumber(), QStringLiteral("window without a control"));
        return built.front();
    }
    // A template file: its root element is the control itself.
    QDomDocument holder;
    // Wraps the root in a throwaway element so that BuildChildren, which walks children, also
    // handles the root itself.
    QDomElement wrap = holder.createElement(QStringLiteral("Template"));
    wrap.appendChild(holder.importNode(root, true));
    BuildChildren(wrap, file, manager, parent, custom, &built);
    if (built.isEmpty()) throw SkinError(file, root.lineNumber(), QStringLiteral("no control"));
    return built.front();
}

void CDialogBuilder::BuildChildren(const QDomElement& e, const QString& file, CPaintManagerUI* manager,
                                   CContainerUI* parent, const CreateControlFn& custom,
                                   QList<CControlUI*>* out) {
    for (QDomElement child = e.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (IsWindowOnlyElement(tag)) continue;
        if (tag == QLatin1String("Include")) {
            const QString source = child.attribute(QStringLiteral("source"));
            // count defaults to 1, and anything below 1 or unreadable becomes 1. A value of "3"
            // builds three separate copies from the one cached document.
            const int count = std::max(1, child.attribute(QStringLiteral("count"), QStringLiteral("1")).toInt());
            for (int i = 0; i < count; ++i) {
                CControlUI* c = nullptr;
                try {
                    c = Create(source, manager, nullptr, custom);
                } catch (const SkinError& inner) {
                    // Adds the including file and line in front of the inner message, so nested
                    // includes give a chain like "main.xml:12: row.xml:4: ...".
                    throw SkinError(file, child.lineNumber(), QString::fromStdString(inner.what()));
                }
                if (parent) parent->Add(c);
                out->push_back(c);
            }
            continue;
        }
        // The subclass factory gets the first chance at each tag, so it can replace built-in
        // classes or add new ones.
        CControlUI* control = custom ? custom(tag) : nullptr;
        if (!control) control = NewControl(tag);
        if (!control) throw SkinError(file, child.lineNumber(), QStringLiteral("unknown element <%1>").arg(tag));
        // Deletes the control if an attribute or a child build throws. It is released only after
        // the subtree is complete.
        std::unique_ptr<CControlUI> guard(control);
        control->SetManager(manager);
        if (manager) {
            const QString defaults = manager->GetDefaultAttributeList(tag);
            // Class defaults come before the element's own attributes, so an explicit attribute
            // overrides a default.
            if (!defaults.isEmpty()) control->ApplyAttributeList(defaults);
        }
        const auto attrs = child.attributes();
        // "name" first so that later attributes can rely on it; "text" last so that
        // formatting attributes are known when the text is laid out.
        if (child.hasAttribute(QStringLiteral("name"))) control->SetAttribute(QStringLiteral("name"), child.attribute(QStringLiteral("name")));
        for (int i = 0; i < attrs.count(); ++i) {
            const QDomAttr a = attrs.item(i).toAttr();
            if (a.name() == QLatin1String("name") || a.name() == QLatin1String("text")) continue;
            control->SetAttribute(a.name(), a.value());
        }
        if (child.hasAttribute(QStringLiteral("text"))) control->SetAttribute(QStringLiteral("text"), child.attribute(QStringLiteral("text")));

        if (auto* combo = qobject_cast<CComboUI*>(control)) {
            // The child elements of a Combo become list items from their text and name attributes,
            // not controls.
            for (QDomElement item = child.firstChildElement(); !item.isNull(); item = item.nextSiblingElement())
                combo->AddItem(item.attribute(QStringLiteral("text")), item.attribute(QStringLiteral("name")));
        } else if (auto* node = qobject_cast<CTreeNodeUI*>(control)) {
            QList<CControlUI*> kids;
            // Built with no parent and then attached through AddChildNode. Any built kid that is
            // not a TreeNode is deleted and the build fails.
            BuildChildren(child, file, manager, nullptr, custom, &kids);
            for (CControlUI* k : kids) {
                auto* kidNode = qobject_cast<CTreeNodeUI*>(k);
                if (!kidNode) {
                    delete k;
                    throw SkinError(file, child.lineNumber(), QStringLiteral("a TreeNode holds only TreeNode elements"));
                }
                node->AddChildNode(kidNode);
            }
        } else if (auto* container = qobject_cast<CContainerUI*>(control)) {
            QList<CControlUI*> kids;
            BuildChildren(child, file, manager, container, custom, &kids);
        } else if (!child.firstChildElement().isNull()) {
            throw SkinError(file, child.firstChildElement().lineNumber(),
                            QStringLiteral("<%1> cannot hold other controls").arg(tag));
        }
        guard.release();
        if (parent) parent->Add(control);
        out->push_back(control);
    }
}

// --- posted messages and windows ------------------------------------------------------

QEvent::Type CMessageEvent::eventType() {
    // Registered once on first use, so every CMessageEvent carries the same type id.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowImplBase::WindowImplBase(QWidget* parent) : QWidget(parent) {
    m_pm.Init(this);
    // The window registers as the manager's notifier, so controls' notifications reach its Notify
    // override.
    m_pm.AddNotifier(this);
}

WindowImplBase::~WindowImplBase() {
    // Controls unregister from the manager when destroyed: delete them while it lives.
    delete m_pm.GetRoot();
    // Clears the manager's pointer to the root that was just deleted.
    m_pm.AttachRoot(nullptr);
}

void WindowImplBase::Create(const QString& title) {
    CControlUI* root = CDialogBuilder::Create(GetSkinFile(), &m_pm, nullptr,
                                              [this](const QString& cls) { return CreateControl(cls); });
    root->setParent(this);
    root->show();
    m_pm.AttachRoot(root);
    setWindowTitle(title);
    // An empty minInfo leaves Qt's minimum size unchanged.
    if (!m_pm.minSize.isEmpty()) setMinimumSize(m_pm.minSize);
    resize(m_pm.initSize);
    root->setGeometry(rect());
    // Runs last, so InitWindow sees the built controls and the final size.
    InitWindow();
}

void WindowImplBase::PostMessage(unsigned msg, quintptr w, qintptr l) {
    // Queued and delivered later through event(); the event object is handed to the Qt event
    // queue.
    QCoreApplication::postEvent(this, new CMessageEvent(msg, w, l));
}

void WindowImplBase::SetTimer(int id, int ms) {
    // Killing first keeps an id from holding two Qt timers. startTimer repeats until it is killed.
    KillTimer(id);
    m_timers.insert(id, startTimer(ms));
}

void WindowImplBase::KillTimer(int id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    killTimer(*it);
    m_timers.erase(it);
}

void WindowImplBase::Notify(TNotifyUI&) {}

void WindowImplBase::ReloadFonts(const QString& fontFile) {
    CDialogBuilder::LoadFonts(fontFile, &m_pm);
    if (CControlUI* root = m_pm.GetRoot()) {
        root->FontChanged();
        // LoadFonts replaced the manager's fonts, so the root and every descendant control is told
        // to refresh.
        for (CControlUI* c : root->findChildren<CControlUI*>()) c->FontChanged();
    }
}

bool WindowImplBase::event(QEvent* e) {
    if (e->type() == CMessageEvent::eventType()) {
        auto* m = static_cast<CMessageEvent*>(e);
        HandleCustomMessage(m->msg, m->wParam, m->lParam);
        // Consumed here; message events never reach QWidget::event.
        return true;
    }
    return QWidget::event(e);
}

void WindowImplBase::timerEvent(QTimerEvent* e) {
    // Linear reverse lookup from the Qt timer id to the window's own id. Timers this map does not
    // know go to QWidget.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (*it == e->timerId()) {
            OnTimer(it.key());
            return;
        }
    }
    QWidget::timerEvent(e);
}

void WindowImplBase::resizeEvent(QResizeEvent*) {
    if (m_pm.GetRoot()) m_pm.GetRoot()->setGeometry(rect());
}

bool WindowImplBase::InCaption(const QPoint& p) const {
    const QRect& c = m_pm.caption;
    // A bottom of 0 or less means the skin set no caption, so nothing drags the window.
    if (c.bottom() <= 0) return false;
    // Only the top and left are tested. With a bottom of 32 and a left of 0, a press at y 20 is in
    // the caption anywhere across the width.
    return p.y() <= c.bottom() && p.x() >= c.left();
}

Qt::Edges WindowImplBase::ResizeEdges(const QPoint& p) const {
    const QMargins& box = m_pm.sizeBox;
    Qt::Edges edges;
    // A maximized window, or a zero sizeBox, never resizes from its borders.
    if (isMaximized() || box.isNull()) return edges;
    if (p.x() < box.left()) edges |= Qt::LeftEdge;
    // With a sizeBox of 4 on each side and a width of 800, x from 796 gives RightEdge. A corner
    // sets two edges at once.
    if (p.x() >= width() - box.right()) edges |= Qt::RightEdge;
    if (p.y() < box.top()) edges |= Qt::TopEdge;
    if (p.y() >= height() - box.bottom()) edges |= Qt::BottomEdge;
    return edges;
}

void WindowImplBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && windowHandle()) {
        const Qt::Edges edges = ResizeEdges(e->position().toPoint());
        // Border resize comes before caption drag. If the platform refuses a system resize, the
        // press falls through to the drag test.
        if (edges && windowHandle()->startSystemResize(edges)) return;
    }
    if (e->button() == Qt::LeftButton && InCaption(e->position().toPoint()) && !isMaximized()) {
        m_dragging = true;
        // The offset from the frame's top-left corner is kept so that mouseMoveEvent moves the
        // window by the cursor without a jump.
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void WindowImplBase::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) move(e->globalPosition().toPoint() - m_dragOffset);
}

void WindowImplBase::mouseReleaseEvent(QMouseEvent* e) {
    m_dragging = false;
    // The caption menu message is posted, not called, so the handler runs after the mouse event
    // finishes.
    if (e->button() == Qt::RightButton && InCaption(e->position().toPoint())) PostMessage(kCaptionMenuMessage);
}

// --- menus ----------------------------------------------------------------------------

CMenuWnd::CMenuWnd(const QString& file, CPaintManagerUI* notifyTo, QWidget* parent) : QMenu(parent), m_notify(notifyTo) {
    const auto doc = LoadDocument(file);
    const QDomElement root = doc->documentElement();
    // Any root other than Menu is rejected before the menu is filled.
    if (root.tagName() != QLatin1String("Menu")) throw SkinError(SkinPath(file), root.lineNumber(), QStringLiteral("the root element must be <Menu>"));
    setStyleSheet(QStringLiteral(
        "QMenu{background:#FFFFFF;border:1px solid #D9DEE5;padding:4px 0}"
        "QMenu::item{padding:6px 28px 6px 30px;color:#2B3440}"
        "QMenu::item:selected{background:#EAF2FE;color:#1565D8}"
        "QMenu::icon{padding-left:6px}"));
    Fill(this, root, true);
}

void CMenuWnd::Fill(QMenu* menu, const QDomElement& e, bool top) {
    for (QDomElement item = e.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        // Tags other than MenuSeparator and MenuElement are skipped quietly, unlike BuildChildren,
        // which raises an error on unknown tags.
        if (item.tagName() == QLatin1String("MenuSeparator")) {
            menu->addSeparator();
            continue;
        }
        if (item.tagName() != QLatin1String("MenuElement")) continue;
        const QString name = item.attribute(QStringLiteral("name"));
        QAction* action = nullptr;
        // An element that has MenuElement children becomes a sub-menu, and its own action is
        // recorded. Only leaves are connected to send notifications.
        if (!item.firstChildElement(QStringLiteral("MenuElement")).isNull()) {
            QMenu* sub = menu->addMenu(item.attribute(QStringLiteral("text")));
            // Sub-menus are separate widgets, so each one copies the parent's style sheet.
            sub->setStyleSheet(styleSheet());
            action = sub->menuAction();
            (top ? m_top : m_sub).push_back(action);
            Fill(sub, item, false);
        } else {
            action = menu->addAction(item.attribute(QStringLiteral("text")));
            (top ? m_top : m_sub).push_back(action);
            connect(action, &QAction::triggered, this, [this, name] {
                // The sender is null and the entry name travels in the text field of the "menu"
                // notification.
                if (m_notify) m_notify->SendNotify(nullptr, QStringLiteral("menu"), 0, 0, name);
            });
        }
        action->setObjectName(name);
        // Keys are lowercased so Entry is case-insensitive. A later entry with the same name
        // replaces the earlier one in this map.
        m_entries.insert(name.toLower(), action);
        if (item.hasAttribute(QStringLiteral("icon"))) SetEntryImage(name, item.attribute(QStringLiteral("icon")));
    }
}

QStringList CMenuWnd::EntryNames() const {
    QStringList out;
    for (QAction* a : m_top) out << a->objectName();
    // All top-level names come first, then all sub-menu names, matching TopEntries and SubEntries.
    for (QAction* a : m_sub) out << a->objectName();
    return out;
}

QAction* CMenuWnd::Entry(const QString& name) const { return m_entries.value(name.toLower(), nullptr); }

void CMenuWnd::SetEntryText(const QString& name, const QString& text) {
    if (QAction* a = Entry(name)) a->setText(text);
}

void CMenuWnd::SetEntryImage(const QString& name, const QString& image) {
    QAction* a = Entry(name);
    if (!a) return;
    // The image string is kept as a property on the action, including when it is empty.
    a->setProperty("skinImage", image);
    if (image.isEmpty()) {
        a->setIcon(QIcon());
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The pixmap is 21×21 logical pixels. At a ratio of 2 it holds 42×42 device pixels, so the
    // icon stays sharp.
    QPixmap pm(QSize(21, 21) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawImage(p, QRect(0, 0, 21, 21), image);
    p.end();
    a->setIcon(QIcon(pm));
}

void CMenuWnd::Trigger(const QString& name) {
    if (QAction* a = Entry(name)) a->trigger();
}

// --- message windows ------------------------------------------------------------------

CMessageWnd::CMessageWnd(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
                         bool stayOnTop)
    : QDialog(parent), m_text(text) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
    setModal(true);
    setObjectName(QStringLiteral("MessageWnd"));
    m_pm.Init(this);
    m_pm.AddNotifier(this);
    CControlUI* root = CDialogBuilder::Create(QStringLiteral("MessageBox.xml"), &m_pm);
    root->setParent(this);
    root->show();
    m_pm.AttachRoot(root);
    setWindowTitle(title);
    // Controls named "title" and "text" are optional in the skin; a missing one is skipped.
    if (auto* t = m_pm.FindControl(QStringLiteral("title"))) t->SetText(title);
    if (auto* t = m_pm.FindControl(QStringLiteral("text"))) t->SetText(text);
    for (int i = 0; i < 3; ++i) {
        if (auto* b = m_pm.FindControl(QStringLiteral("btn_%1").arg(i + 1))) {
            // With two button labels, btn_1 and btn_2 show them and btn_3 is hidden.
            b->SetVisible(i < buttons.size());
            if (i < buttons.size()) b->SetText(buttons[i]);
        }
    }
    resize(m_pm.initSize);
    root->setGeometry(rect());
    // A long text makes the window taller instead of being cut off.
    if (auto* t = m_pm.Find<CTextUI>(QStringLiteral("text"))) {
        // The root and every nested container are laid out first, so the text control has its real
        // width before its needed height is measured.
        if (auto* c = qobject_cast<CContainerUI*>(root)) c->DoLayout();
        for (auto* c : root->findChildren<CContainerUI*>()) c->DoLayout();
        // For example, text that needs 120 pixels in a 60-pixel control makes the window 60 pixels
        // taller.
        const int extra = t->NeededHeight(t->width()) - t->height();
        if (extra > 0) resize(width(), height() + extra);
    }
}

CMessageWnd::~CMessageWnd() {
    // The root is deleted in the body, while m_pm is still alive.
    delete m_pm.GetRoot();
    m_pm.AttachRoot(nullptr);
}

void CMessageWnd::resizeEvent(QResizeEvent*) {
    if (m_pm.GetRoot()) m_pm.GetRoot()->setGeometry(rect());
}

void CMessageWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != QLatin1String("click") || !msg.pSender) return;
    const QString name = msg.pSender->GetName();
    if (name == QLatin1String("btn_close")) done(-1);
    else if (name.startsWith(QLatin1String("btn_"))) {
        bool ok = false;
        // "btn_2" gives "2" and closes with 1. A name whose suffix is not a number is ignored.
        const int n = name.mid(4).toInt(&ok);
        if (ok) done(n - 1);
    }
}

int CMessageWnd::Show(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
                      bool stayOnTop) {
    CMessageWnd wnd(parent, text, title, buttons, stayOnTop);
    // Centers the dialog over the parent's geometry before the modal loop starts.
    if (parent) wnd.move(parent->geometry().center() - wnd.rect().center());
    return wnd.exec();
}

}  // namespace DuiLib
