/*
 * Builds, once, the table that gives each category the backup databases it reads, the factories
 * that make its extractors and its export settings, and serves rows from it through categoryRow().
 * Some DatabaseRefs chain through their last argument to another reference, so one category can
 * look in several places. A factory receives the file list and the extractors the run made before
 * it, which is how a later step picks up an earlier one such as the address book. Building the
 * table also installs the default messenger account loader.
 */
#include "analysis/CategoryTable.h"

#include <array>

#include "apple/AddressBookDB.h"
#include "analysis/TencentAccounts.h"
#include "apple/AttachmentDB.h"
#include "apple/CalendarDB.h"
#include "apple/CallHistoryDB.h"
#include "apple/MessageDB.h"
#include "apple/NoteDB.h"
#include "apple/NoteVoiceDB.h"
#include "apple/PhotoDB.h"
#include "apple/SafariDB.h"
#include "apple/WhatsAppDB.h"
#include "backup/FileListDB.h"
#include "platform/Paths.h"
#include "messenger/VoiceConverter.h"
#include "messenger/WxAccounts.h"
#include "messenger/WxAnnex.h"
#include "records/CalendarRecords.h"
#include "records/CallRecords.h"
#include "records/ContactRecords.h"
#include "records/MediaRecords.h"
#include "records/MessageRecords.h"
#include "records/NoteRecords.h"
#include "records/SafariRecords.h"
#include "records/VoiceMemoRecords.h"
#include "records/WhatsAppRecords.h"
#include "records/WxRecords.h"

namespace quillmar::analysis {

namespace {

using extract::DatabaseRef;
using Role = ExtractorStep::Role;

// The databases of the built-in apps.
const DatabaseRef kAddressBook{"AddressBook.sqlitedb", "HomeDomain"};
const DatabaseRef kSms{"sms.db", "HomeDomain"};
const DatabaseRef kCallHistory{"CallHistory.storedata", "HomeDomain"};
const DatabaseRef kCalendar{"Calendar.sqlitedb", "HomeDomain"};
const DatabaseRef kWhatsApp{"ChatStorage.sqlite", "AppDomainGroup-group.net.whatsapp.WhatsApp.shared", nullptr, true};
const DatabaseRef kRecordings{"Recordings.db", "MediaDomain", "MediaDomain"};
// Current phones: CloudRecordings.db in the voice-memo app's group domain or (iOS 14)
// beside the recordings in MediaDomain; older ones: Recordings.db.
const DatabaseRef kMediaCloudRecordings{"CloudRecordings.db", "MediaDomain", "MediaDomain", false, &kRecordings};
// The chain runs through the last argument: this reference leads to kMediaCloudRecordings, and
// that one leads to kRecordings.
const DatabaseRef kCloudRecordings{"CloudRecordings.db", "AppDomainGroup-group.com.apple.VoiceMemos.shared",
                                   nullptr, false, &kMediaCloudRecordings};
// The browser's history: in its app domain, or (since iOS 13) in HomeDomain; in a folder
// of loose copies, any History.db.
const DatabaseRef kLooseSafariHistory{"History.db", "%.apple.mobilesafari"};
const DatabaseRef kHomeSafariHistory{"Library/Safari/History.db", "HomeDomain", nullptr, true, &kLooseSafariHistory};
// Chained the same way: the app domain first, then the HomeDomain copy, then a loose History.db.
const DatabaseRef kSafariHistory{"Library/Safari/History.db", "%.apple.mobilesafari", nullptr, true,
                                 &kHomeSafariHistory};
const DatabaseRef kLooseSafariBookmarks{"Bookmarks.db", "HomeDomain"};
const DatabaseRef kSafariBookmarks{"Library/Safari/Bookmarks.db", "HomeDomain", nullptr, true, &kLooseSafariBookmarks};
const DatabaseRef kPhotos{"Photos.sqlite", "CameraRollDomain", "CameraRollDomain"};
const DatabaseRef kNoteStore{"NoteStore.sqlite", "AppDomainGroup-group.com.apple.notes", nullptr, true};
const DatabaseRef kNotesSqlite{"notes.sqlite", "HomeDomain"};

// Returns the first extractor in `earlier` whose dynamic type is T, or null when the run made
// none, so a missing Names step reaches the factory as a null pointer rather than an error.
template <class T>
T* earlierOf(const Extractors& earlier) {
    for (const auto& e : earlier)
        if (auto* found = dynamic_cast<T*>(e.get())) return found;
    return nullptr;
}

std::unique_ptr<extract::Extractor> makeAddressBook(CFileListDB& index, const Extractors&) {
    return std::make_unique<CAddressBookDB>(&index);
}
// The address book arrives only when its step ran earlier in the same row, which is why
// ShortMessage and CallRecord list kNamesFromAddressBook first.
std::unique_ptr<extract::Extractor> makeMessages(CFileListDB& index, const Extractors& earlier) {
    return std::make_unique<CMessageDB>(&index, earlierOf<CAddressBookDB>(earlier));
}

std::unique_ptr<extract::Extractor> makeCalls(CFileListDB& index, const Extractors& earlier) {
    return std::make_unique<CCallHistoryDB>(&index, earlierOf<CAddressBookDB>(earlier));
}
std::unique_ptr<extract::Extractor> makeCalendarEvents(CFileListDB& index, const Extractors&) {
    return std::make_unique<CCalendarDB>(&index, kCalendarEventEntity);
}
std::unique_ptr<extract::Extractor> makeReminders(CFileListDB& index, const Extractors&) {
    return std::make_unique<CCalendarDB>(&index, kReminderEntity);
}
std::unique_ptr<extract::Extractor> makeSafari(CFileListDB& index, const Extractors&) {
    return std::make_unique<CSafariDB>(&index, &kSafariBookmarks);
}
std::unique_ptr<extract::Extractor> makeVoiceMemos(CFileListDB& index, const Extractors&) {
    return std::make_unique<CNoteVoiceDB>(&index);
}
std::unique_ptr<extract::Extractor> makeLegacyNotes(CFileListDB& index, const Extractors&) {
    return std::make_unique<CNoteDB>(&index, CNoteDB::Generation::NotesSqlite, nullptr);
}
// Receives the notes.sqlite extractor from the Memo row's Part step, which is listed before this
// one, so notes of both generations come out together; without that step it receives null.
std::unique_ptr<extract::Extractor> makeNoteStore(CFileListDB& index, const Extractors& earlier) {
    return std::make_unique<CNoteDB>(&index, CNoteDB::Generation::NoteStore, earlierOf<CNoteDB>(earlier));
}
std::unique_ptr<extract::Extractor> makeWhatsApp(CFileListDB& index, const Extractors&) {
    return std::make_unique<CWhatsAppDB>(&index);
}
std::unique_ptr<extract::Extractor> makePhotos(CFileListDB& index, const Extractors&) {
    return std::make_unique<CPhotoDB>(&index, false);
}
std::unique_ptr<extract::Extractor> makeVideos(CFileListDB& index, const Extractors&) {
    return std::make_unique<CPhotoDB>(&index, true);
}
// A template because ExtractorStep::make is a plain function pointer and cannot capture; each
// instantiation bakes its category in as a distinct function.
template <CategoryId C>
std::unique_ptr<extract::Extractor> makeAttachments(CFileListDB& index, const Extractors&) {
    return std::make_unique<CAttachmentDB>(&index, C);
}

const ExtractorStep kNamesFromAddressBook{kAddressBook, Role::Names, makeAddressBook};

// WeChat's files: one file list per account folder.
const DatabaseRef kWxContacts{"WCDB_Contact.sqlite", messenger::kWxDomainPattern};
// The lambda captures `index` by reference to make one attachment extractor per account folder, so
// the file list must outlive the returned extractor.
std::unique_ptr<extract::Extractor> makeWxAnnex(CFileListDB& index, const Extractors&) {
    return std::make_unique<CWxAnnexFiles>(index, [&index](const std::string& folder) {
        return std::make_unique<CAttachmentDB>(&index, CategoryId::WxAnnex, folder);
    });
}
// Voice notes go out as the WAVs converted by then (the queue finishes its work first).
FileCopyOutcome copyWxAnnexFiles(ExportJob& job, const ItemList& days, RecordFilter members) {
    messenger::WxVoiceQueue::instance().drain();
    RecordStore substitutes;
    return CopyDayGroupFiles(job, messenger::convertedVoiceDays(days, substitutes, platform::imageCacheDir().string()),
                             members);
}

// WeChat: the accounts of the backup, discovered and loaded once an hour at most.
bool loadWeChat(CTencentAccounts& holder, CFileListDB& index, CategoryId category,
                const extract::ExtractContext& ctx, std::int64_t now) {
    // QQ is declined here, so DiscoverAccounts fails for QQChatRecord and stamps no time.
    if (category == CategoryId::QQChatRecord) return false;
    constexpr std::int64_t kReuseSeconds = 3600;
    // Reuse needs accounts, a stamped time and an age under an hour. For example, after a load at
    // 1000 s, a call at 4599 s reuses the accounts (3599 < 3600) and one at 4600 s reloads.
    // DiscoverAccounts stamps wxLoadTime after a true return.
    if (!holder.wxAccounts.empty() && holder.wxLoadTime != 0 && now - holder.wxLoadTime < kReuseSeconds) return true;
    // Cleared first, so a failed discovery leaves no accounts from an earlier load.
    holder.wxAccounts.clear();
    if (!messenger::discoverWxAccounts(index, holder.wxAccounts)) return false;
    ctx.report(10);
    messenger::loadWxAccounts(index, holder.wxAccounts, ctx);
    // A stopped run returns false, so DiscoverAccounts stamps no new load time.
    return !ctx.stopRequested();
}

std::array<CategoryRow, kCategoryCount> makeTable() {
    using C = CategoryId;
    std::array<CategoryRow, kCategoryCount> t;
    // Entry i names the category static_cast<C>(i), so this order must follow the numbering of
    // CategoryId.
    constexpr const char* kNameKeys[kCategoryCount] = {
        "QQ/TM",     "WxAddrExt", "Wx",    "CallRecord", "AddrBook", "ShortMessage", "Calendar",
        "Safari",    "Memo",      "Reminder", "WhatsApp", "VoiceMemo", "Photo",        "Video",
        "MemoAnnex", "MessageAnnex", "WxAnnex", "WhatsAppAnnex"};
    for (int i = 0; i < kCategoryCount; ++i) {
        t[static_cast<size_t>(i)].id = static_cast<C>(i);
        t[static_cast<size_t>(i)].nameKey = kNameKeys[i];
    }
    auto row = [&t](C id) -> CategoryRow& { return t[static_cast<size_t>(toIndex(id))]; };

    row(C::CallRecord).steps = {kNamesFromAddressBook, {kCallHistory, Role::Content, makeCalls}};
    // The values follow member order: row writer, group fields, record fields, group noun, record
    // noun. A null group-field function makes the category ungrouped.
    row(C::CallRecord).output = {WriteCallRows, nullptr, callFields, nullptr, "calls"};

    row(C::AddrBook).steps = {{kAddressBook, Role::Content, makeAddressBook}};
    row(C::AddrBook).output = {WriteContactRows, nullptr, contactFields, nullptr, "records"};
    row(C::AddrBook).output.letterBar = true;

    row(C::ShortMessage).steps = {kNamesFromAddressBook, {kSms, Role::Content, makeMessages}};
    row(C::ShortMessage).output = {WriteMessageRows, conversationFields, messageFields, "conversations", "messages"};

    row(C::WxAddr).output = {WriteWxContactRows, nullptr, wxContactFields, nullptr, "contacts"};
    row(C::WxChatRecord).output = {WriteWxChatRows, wxConversationFields, wxMessageFields, "conversations", "messages"};
    // The messenger rows (QQChatRecord, WxAddr, WxChatRecord) get no steps; their records come
    // through CTencentAccounts. This loader is installed only when none is yet, and because the
    // table is built once, this runs once per process.
    CTencentAccounts::setDefaultAccountLoader(loadWeChat, messenger::wxAccountRecords);


    row(C::Calendar).steps = {{kCalendar, Role::Content, makeCalendarEvents}};
    row(C::Calendar).output = {WriteCalendarRows, nullptr, calendarFields, nullptr, "events"};
    row(C::Reminder).steps = {{kCalendar, Role::Content, makeReminders}};
    row(C::Reminder).output = {WriteReminderRows, nullptr, calendarFields, nullptr, "reminders"};
    row(C::Safari).steps = {{kSafariHistory, Role::Content, makeSafari}};
    row(C::Safari).output = {WriteSafariRows, nullptr, safariFields, nullptr, "pages"};
    row(C::VoiceMemo).steps = {{kCloudRecordings, Role::Content, makeVoiceMemos}};
    row(C::VoiceMemo).output = {WriteVoiceMemoRows, nullptr, voiceMemoFields, nullptr, "voice memos"};

    // Older phones keep notes.sqlite, current ones NoteStore.sqlite; a phone updated
    // across both may have both: every note of either is listed.
    row(C::Memo).steps = {{kNotesSqlite, Role::Part, makeLegacyNotes}, {kNoteStore, Role::Content, makeNoteStore}};
    row(C::Memo).output = {WriteNoteRows, nullptr, noteFields, nullptr, "notes"};

    row(C::WhatsApp).steps = {{kWhatsApp, Role::Content, makeWhatsApp}};
    row(C::WhatsApp).output = {WriteWhatsAppRows, whatsAppChatFields, whatsAppFields, "chats", "messages"};
    // The file categories: the photo library or the app's database, and the files.
    const CategoryOutput photoOutput{nullptr, photoDayFields, photoFields, "days", "files", CopyDayGroupFiles};
    // Neither output has a row writer, so these file categories have no table export; their files
    // go out through CopyDayGroupFiles.
    const CategoryOutput attachmentOutput{nullptr, attachmentDayFields, attachmentFields, "days", "files",
                                          CopyDayGroupFiles};
    row(C::Photo).steps = {{kPhotos, Role::Content, makePhotos, true}};
    row(C::Photo).output = photoOutput;
    row(C::Video).steps = {{kPhotos, Role::Content, makeVideos, true}};
    row(C::Video).output = photoOutput;
    row(C::MemoAnnex).steps = {{kNoteStore, Role::Content, makeAttachments<C::MemoAnnex>, true}};
    row(C::MemoAnnex).output = attachmentOutput;
    row(C::MessageAnnex).steps = {{kSms, Role::Content, makeAttachments<C::MessageAnnex>, true}};
    row(C::MessageAnnex).output = attachmentOutput;
    row(C::WhatsAppAnnex).steps = {{kWhatsApp, Role::Content, makeAttachments<C::WhatsAppAnnex>, true}};
    row(C::WhatsAppAnnex).output = attachmentOutput;
    row(C::WxAnnex).steps = {{kWxContacts, Role::Content, makeWxAnnex, true}};
    row(C::WxAnnex).output = attachmentOutput;
    // WxAnnex keeps the shared attachment output but swaps the file writer for one that waits on
    // voice conversion first.
    row(C::WxAnnex).output.writeFiles = copyWxAnnexFiles;
    // The messenger categories find their own files.
    return t;
}

}  // namespace

// A function-local static, initialized once even when first calls run at the same time;
// toIndex(id) must be below kCategoryCount.
const CategoryRow& categoryRow(CategoryId id) {
    static const std::array<CategoryRow, kCategoryCount> kTable = makeTable();
    return kTable[static_cast<size_t>(toIndex(id))];
}

}  // namespace quillmar::analysis
