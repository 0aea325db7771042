/*
 * Maps each category to one of seven panel layouts and gives each panel its captions and kind
 * options. Build creates every panel once from its layout file through the paint manager, keeps it
 * hidden and owns it until destruction. Show moves the category's panel into a host container,
 * detaching the panel shown before. ApplyLanguage sets captions by control name: first the ones
 * every panel shares, then the panel's own.
 */
#include "app/ResultsPanels.h"

#include "platform/LangText.h"
#include "records/Categories.h"
#include "records/MediaRecords.h"

#include <algorithm>

namespace quillmar::app {

using namespace DuiLib;

namespace {

// Fetches the language text for a key and returns it as a QString.
QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// The array is indexed by panel number; PanelFile and Build read it.
constexpr const char* kPanelFiles[kPanelCount] = {
    "sdtListContainer.xml", "CallRecord.xml",   "safari.xml",           "NoteVoice.xml",
    "Item_Photo_L.xml",     "videoListContainer.xml", "Item_Attachment_L.xml"};

// By category number (see records/Categories.h).
constexpr int kPanelOfCategory[kCategoryCount] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6, 6, 6, 6};

// A control name and the language key of its text.
struct Caption {
    const char* control;
    const char* key;
};

// Captions by panel, set by control name ("opt_all" of every panel is "All").
constexpr Caption kCallCaptions[] = {{"header_contact", "Contact"},   {"header_number", "Number"},
                                     {"header_time", "CallTime"},     {"header_type", "CallType"},
                                     {"header_interval", "CallInterval"}, {"header_location", "CallLocation"}};
constexpr Caption kSafariCaptions[] = {{"opt_safari_all", "All"},         {"opt_safari_history", "History"},
                                       {"opt_safari_bookmarks", "Bookmark"}, {"header_device_choice", "Title"},
                                       {"header_device_name", "Address"}};
constexpr Caption kVoiceCaptions[] = {{"header_contact", "Title"}, {"header_interval", "Duration"},
                                      {"header_time", "Date"},     {"header_size", "Size"}};
constexpr Caption kPhotoCaptions[] = {{"allphoto", "AllPhoto"}, {"camera", "Camera"}, {"restored", "Restored"}};
constexpr Caption kVideoCaptions[] = {{"allvideo", "AllVideo"}, {"camera", "Camera"}, {"othervideo", "OtherVideo"}};
constexpr Caption kFileCaptions[] = {
    {"allfile", "AllFiles"},        {"photo", "Photo"},           {"video", "Video"},
    {"voice", "Voice"},             {"other", "Other"},           {"select_item_0", "ShowAll"},
    {"select_item_1", "ChatAnnex"}, {"select_item_2", "Expression"}, {"select_item_3", "MyFavorites"},
    {"select_item_4", "FriendshipAnnex"}, {"select_item_5", "OtherAnnex"}};
// Every panel: the messenger kinds and the pager.
constexpr Caption kCommonCaptions[] = {
    {"opt_all", "All"},         {"opt_friend", "Friend"},     {"opt_chat", "Chat"},
    {"opt_public", "PublicNumber"}, {"opt_unknow", "UnknownFriend"}, {"btn_PY", "PinYinAll"},
    {"label_page1", "ToPage"},  {"label_page2", "Page"},      {"btn_gotopage", "OK"}};

// Panel 0 has no captions of its own, only the common ones.
std::span<const Caption> captionsOf(int panel) {
    switch (panel) {
        case 1: return kCallCaptions;
        case 2: return kSafariCaptions;
        case 3: return kVoiceCaptions;
        case 4: return kPhotoCaptions;
        case 5: return kVideoCaptions;
        case 6: return kFileCaptions;
        default: return {};
    }
}

// Each option is a control name, the numeric field it filters on (null means every kind) and the
// value that field must have. The last number is -1 here.
constexpr KindOption kMessengerKinds[] = {{"opt_all", nullptr, 0, -1},         {"opt_friend", "friendKind", 1, -1},
                                          {"opt_chat", "friendKind", 2, -1},     {"opt_public", "friendKind", 4, -1},
                                          {"opt_unknow", "friendKind", 5, -1}};
// Bookmarks and history are told apart by the "IsBookmark" value 1 or 0.
constexpr KindOption kSafariKinds[] = {{"opt_safari_all", nullptr, 0, -1},
                                       {"opt_safari_history", "IsBookmark", 0, -1},
                                       {"opt_safari_bookmarks", "IsBookmark", 1, -1}};
// Photos: the camera roll is what the library still lists, the rest was recovered.
constexpr KindOption kPhotoKinds[] = {{"allphoto", nullptr, 0, 0}, {"camera", nullptr, 0, 2}, {"restored", nullptr, 0, 1}};
// The videos filter on "fileKind".
constexpr KindOption kVideoKinds[] = {{"allvideo", nullptr, 0, -1},
                                      {"camera", "fileKind", kPhotoKindVideo, -1},
                                      {"othervideo", "fileKind", kPhotoKindOtherVideo, -1}};
constexpr KindOption kFileKinds[] = {{"allfile", nullptr, 0, -1},
                                     {"photo", "fileKind", kAttachmentPicture, -1},
                                     {"video", "fileKind", kAttachmentVideo, -1},
                                     {"voice", "fileKind", kAttachmentVoice, -1},
                                     {"other", "fileKind", kAttachmentOther, -1}};

}  // namespace

// Out-of-range numbers are clamped to the nearest end: category -1 uses category 0's panel, and a
// category past the end uses the last one.
int PanelOf(int category) { return kPanelOfCategory[std::clamp(category, 0, kCategoryCount - 1)]; }
const char* PanelFile(int panel) { return kPanelFiles[std::clamp(panel, 0, kPanelCount - 1)]; }

std::span<const KindOption> KindOptionsOf(int panel) {
    switch (panel) {
        case 0: return kMessengerKinds;
        case 2: return kSafariKinds;
        case 4: return kPhotoKinds;
        case 5: return kVideoKinds;
        case 6: return kFileKinds;
        default: return {};
    }
}

ResultsPanels::ResultsPanels(CPaintManagerUI& manager) : manager_(manager) {}

// Once panel 0 exists, Build just returns true. It returns false until the window has a root
// control. The panels are named "panel0" to "panel6", start hidden and get their captions straight
// away.
bool ResultsPanels::Build() {
    if (panels_[0]) return true;
    if (!manager_.GetRoot()) return false;  // the window's skin is not loaded yet
    for (int i = 0; i < kPanelCount; ++i) {
        CControlUI* panel = CDialogBuilder::Create(QString::fromLatin1(kPanelFiles[i]), &manager_);
        panel->SetName(QStringLiteral("panel%1").arg(i));
        panel->hide();
        panels_[static_cast<std::size_t>(i)] = panel;
    }
    ApplyLanguage();
    return true;
}

// The shown panel is detached from its host before every panel is deleted.
ResultsPanels::~ResultsPanels() {
    Hide();
    for (CControlUI* p : panels_) delete p;
}

// Returns null when the panels cannot be built, or when the host is null (the shown panel is then
// detached). Asking again for the same panel in the same host returns it without detaching it.
CControlUI* ResultsPanels::Show(CContainerUI* host, int category) {
    if (!Build()) return nullptr;
    const int index = PanelOf(category);
    if (index == current_ && host == host_) return current();
    Hide();
    if (!host) return nullptr;
    CControlUI* panel = panels_[static_cast<std::size_t>(index)];
    host->Add(panel);
    panel->SetVisible(true);
    host_ = host;
    current_ = index;
    return panel;
}

// Clearing host_ and current_ makes the next Show add the panel again.
void ResultsPanels::Hide() {
    if (host_ && current_ >= 0) host_->Detach(panels_[static_cast<std::size_t>(current_)]);
    host_ = nullptr;
    current_ = -1;
}

// Panels that are not built are skipped, and so are controls a panel lacks. A panel's own caption
// is set after the common ones, so it would win for a shared control name.
void ResultsPanels::ApplyLanguage() {
    for (int i = 0; i < kPanelCount; ++i) {
        CControlUI* panel = panels_[static_cast<std::size_t>(i)];
        if (!panel) continue;
        const auto set = [panel](const Caption& c) {
            if (CControlUI* control = panel->FindSubControl(QString::fromLatin1(c.control))) control->SetText(Lang(c.key));
        };
        for (const Caption& c : kCommonCaptions) set(c);
        for (const Caption& c : captionsOf(i)) set(c);
    }
}

}  // namespace quillmar::app
