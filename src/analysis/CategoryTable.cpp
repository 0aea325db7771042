#include "analysis/CategoryTable.h"

#include <array>

#include "apple/AddressBookDB.h"
#include "analysis/TencentAccounts.h"
#include "apple/MessageDB.h"
#include "backup/FileListDB.h"
#include "messenger/WxAccounts.h"
#include "records/ContactRecords.h"
#include "records/MessageRecords.h"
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
const DatabaseRef kPhotos{"Photos.sqlite", "CameraRollDomain", "CameraRollDomain"};
const DatabaseRef kNoteStore{"NoteStore.sqlite", "AppDomainGroup-group.com.apple.notes"};

template <class T>
T* earlierOf(const Extractors& earlier) {
    for (const auto& e : earlier)
        if (auto* found = dynamic_cast<T*>(e.get())) return found;
    return nullptr;
}

std::unique_ptr<extract::Extractor> makeAddressBook(CFileListDB& index, const Extractors&) {
    return std::make_unique<CAddressBookDB>(&index);
}
std::unique_ptr<extract::Extractor> makeMessages(CFileListDB& index, const Extractors& earlier) {
    return std::make_unique<CMessageDB>(&index, earlierOf<CAddressBookDB>(earlier));
}

const ExtractorStep kNamesFromAddressBook{kAddressBook, Role::Names, makeAddressBook};

// WeChat: the accounts of the backup, discovered and loaded once an hour at most.
bool loadWeChat(CTencentAccounts& holder, CFileListDB& index, CategoryId category,
                const extract::ExtractContext& ctx, std::int64_t now) {
    if (category == CategoryId::QQChatRecord) return false;
    constexpr std::int64_t kReuseSeconds = 3600;
    if (!holder.wxAccounts.empty() && holder.wxLoadTime != 0 && now - holder.wxLoadTime < kReuseSeconds) return true;
    holder.wxAccounts.clear();
    if (!messenger::discoverWxAccounts(index, holder.wxAccounts)) return false;
    ctx.report(10);
    messenger::loadWxAccounts(index, holder.wxAccounts, ctx);
    return !ctx.stopRequested();
}

std::array<CategoryRow, kCategoryCount> makeTable() {
    using C = CategoryId;
    std::array<CategoryRow, kCategoryCount> t;
    constexpr const char* kNameKeys[kCategoryCount] = {
        "QQ/TM",     "WxAddrExt", "Wx",    "CallRecord", "AddrBook", "ShortMessage", "Calendar",
        "Safari",    "Memo",      "Reminder", "WhatsApp", "VoiceMemo", "Photo",        "Video",
        "MemoAnnex", "MessageAnnex", "WxAnnex", "WhatsAppAnnex"};
    for (int i = 0; i < kCategoryCount; ++i) {
        t[static_cast<size_t>(i)].id = static_cast<C>(i);
        t[static_cast<size_t>(i)].nameKey = kNameKeys[i];
    }
    auto row = [&t](C id) -> CategoryRow& { return t[static_cast<size_t>(toIndex(id))]; };

    row(C::CallRecord).steps = {kNamesFromAddressBook};
    row(C::CallRecord).locatedOnly = {kCallHistory};

    row(C::AddrBook).steps = {{kAddressBook, Role::Content, makeAddressBook}};
    row(C::AddrBook).output = {WriteContactRows, nullptr, contactFields, nullptr, "records"};

    row(C::ShortMessage).steps = {kNamesFromAddressBook, {kSms, Role::Content, makeMessages}};
    row(C::ShortMessage).output = {WriteMessageRows, conversationFields, messageFields, "conversations", "messages"};

    row(C::WxAddr).output = {WriteWxContactRows, nullptr, wxContactFields, nullptr, "contacts"};
    row(C::WxChatRecord).output = {WriteWxChatRows, wxConversationFields, wxMessageFields, "conversations", "messages"};
    CTencentAccounts::setDefaultAccountLoader(loadWeChat, messenger::wxAccountRecords);

    row(C::Calendar).locatedOnly = {kCalendar};
    row(C::Reminder).locatedOnly = {kCalendar};
    row(C::WhatsApp).locatedOnly = {kWhatsApp};
    row(C::VoiceMemo).locatedOnly = {kRecordings};
    row(C::Photo).locatedOnly = {kPhotos};
    row(C::Video).locatedOnly = {kPhotos};
    row(C::MemoAnnex).locatedOnly = {kNoteStore};
    row(C::MessageAnnex).locatedOnly = {kSms};
    // Safari, notes and the messenger categories find their own files.
    return t;
}

}  // namespace

const CategoryRow& categoryRow(CategoryId id) {
    static const std::array<CategoryRow, kCategoryCount> kTable = makeTable();
    return kTable[static_cast<size_t>(toIndex(id))];
}

}  // namespace quillmar::analysis
