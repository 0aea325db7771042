/*
 * Keeps the state that a skin window's controls share: a process-wide skin folder with a pixmap
 * cache, and, per instance, the control root, notify handlers, fonts by id, default attribute
 * strings per control class and named option groups. Changing the folder empties the image cache,
 * so cached images are resolved again against the new folder. Lookups fall back instead of
 * failing: an unknown font id gives the default font, an unknown class an empty attribute list,
 * and an unknown group an empty list.
 */
#include "duilib/UIManager.h"

#include "duilib/UIControls.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QRegularExpression>
#include <QScreen>

namespace DuiLib {

namespace {
QString g_resourcePath;
QHash<QString, QPixmap>& ImageCache() {
    static QHash<QString, QPixmap> cache;
    return cache;
}
}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;
CPaintManagerUI::~CPaintManagerUI() = default;

void CPaintManagerUI::SetResourcePath(const QString& path) {
    g_resourcePath = path;
    ClearImageCache();
}

QString CPaintManagerUI::GetResourcePath() { return g_resourcePath; }

void CPaintManagerUI::ClearImageCache() { ImageCache().clear(); }

// Cached under the name as passed, not the resolved path. On a screen with a ratio above 1 the
// "@2x" sibling is tried first. Otherwise the plain file is loaded, and the "@2x" file is tried if
// that fails. A failed load is also cached, as a null pixmap, so it is not retried until the cache
// is cleared.
QPixmap CPaintManagerUI::GetImage(const QString& file) {
    auto& cache = ImageCache();
    const auto it = cache.constFind(file);
    if (it != cache.constEnd()) return *it;
    const QString path = QFileInfo(file).isAbsolute() ? file : QDir(g_resourcePath).filePath(file);
    QPixmap pm;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QFileInfo fi(path);
    const QString hiDpi = fi.path() + '/' + fi.completeBaseName() + QStringLiteral("@2x.") + fi.suffix();
    if (ratio > 1.0 && QFileInfo::exists(hiDpi) && pm.load(hiDpi)) {
        pm.setDevicePixelRatio(2.0);
    } else if (!pm.load(path) && QFileInfo::exists(hiDpi) && pm.load(hiDpi)) {
        pm.setDevicePixelRatio(2.0);
    }
    cache.insert(file, pm);
    return pm;
}

void CPaintManagerUI::AttachRoot(CControlUI* root) { m_root = root; }

CControlUI* CPaintManagerUI::FindControl(const QString& name) const {
    if (!m_root || name.isEmpty()) return nullptr;
    // The root is tested on its own because findChild searches only its descendants, recursively.
    if (m_root->objectName() == name) return m_root;
    return m_root->findChild<CControlUI*>(name);
}

void CPaintManagerUI::AddNotifier(INotifyUI* n) {
    // A handler is kept once, so SendNotify calls it once per message.
    if (!m_notifiers.contains(n)) m_notifiers.push_back(n);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* n) { m_notifiers.removeAll(n); }

void CPaintManagerUI::SendNotify(CControlUI* sender, const QString& type, quintptr w, qintptr l,
                                 const QString& text) {
    TNotifyUI msg{type, sender, w, l, text};
    const auto notifiers = m_notifiers;  // a handler may add or remove notifiers
    for (INotifyUI* n : notifiers) n->Notify(msg);
}

void CPaintManagerUI::AddFont(int id, const QFont& f, bool isDefault) {
    m_fonts.insert(id, f);
    // The first font added becomes the default until a later one is flagged default. A later
    // flagged font replaces it.
    if (isDefault || m_defaultFont < 0) m_defaultFont = id;
}

void CPaintManagerUI::ClearFonts() {
    m_fonts.clear();
    m_defaultFont = -1;
}

QFont CPaintManagerUI::GetFont(int id) const {
    const auto it = m_fonts.constFind(id);
    return it == m_fonts.constEnd() ? GetDefaultFont() : *it;
}

QFont CPaintManagerUI::GetDefaultFont() const {
    const auto it = m_fonts.constFind(m_defaultFont);
    if (it != m_fonts.constEnd()) return *it;
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(13);
    return f;
}

void CPaintManagerUI::AddDefaultAttributeList(const QString& controlClass, const QString& list) {
    // Lowercased here and in the getter, so "Button" and "button" share one entry.
    m_defaults.insert(controlClass.toLower(), list);
}

QString CPaintManagerUI::GetDefaultAttributeList(const QString& controlClass) const {
    return m_defaults.value(controlClass.toLower());
}

void CPaintManagerUI::AddOptionGroup(const QString& group, COptionUI* option) {
    // operator[] creates an empty group on first use.
    auto& list = m_groups[group];
    if (!list.contains(option)) list.push_back(option);
}

void CPaintManagerUI::RemoveOptionGroup(const QString& group, COptionUI* option) {
    const auto it = m_groups.find(group);
    if (it != m_groups.end()) it->removeAll(option);
}

QList<COptionUI*> CPaintManagerUI::GetOptionGroup(const QString& group) const { return m_groups.value(group); }

}  // namespace DuiLib
