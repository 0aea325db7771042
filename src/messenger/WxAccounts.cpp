/*
 * Finds WeChat accounts in a backup's file index and loads each account's databases. Discovery
 * runs in passes: settings archives give named accounts, contact databases in MD5-named folders
 * add any others, and a loose folder holding only a message database gets one unknown account.
 * LoadAccount lists an account's files, runs CTencentWXDB over contact, index, message and brand
 * databases in a fixed order, reading media and session files in between and reporting progress as
 * it goes; finishLoad then builds the contact and conversation lists. Afterwards, accounts found
 * in one another's friend lists take their names from those entries.
 */
#include "messenger/WxAccounts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "backup/FileListDB.h"
#include "backup/Plist.h"
#include "extract/BackupDatabase.h"
#include "messenger/WxBlobs.h"
#include "messenger/WxDatabase.h"
#include "messenger/WxLocalUser.h"
#include "platform/LangText.h"
#include "platform/Paths.h"
#include "records/TextConv.h"

namespace quillmar::messenger {

namespace {

namespace fs = std::filesystem;
using extract::BackupDatabase;
using extract::ExtractContext;

// Open mode 2 means the files are a loose folder on disk rather than a backup index; isLoose tests
// for it.
constexpr int kFolderMode = 2;
constexpr const char* kSettingsArchive = "mmsetting.archive";
constexpr const char* kKeyValueSettings = "mmsetting.archive.";
constexpr const char* kContactDbSuffix = "/DB/WCDB_Contact.sqlite";
constexpr const char* kContactDb = "DB/WCDB_Contact.sqlite";
constexpr const char* kLooseMessageDb = "DB/MM.sqlite";
constexpr const char* kBrandDb = "brandTimelineMsg/message.db";
constexpr const char* kIndexDb = "fts/fts_message.db";
constexpr const char* kSessionFolder = "session/data/";
constexpr const char* kSessionSkipped = ".000000";
constexpr const char* kNoAccountFolder = "000000000000000000";  // eighteen zeros: never an account
constexpr const char* kUnknownLocalUser = "本地登录未知用户";
constexpr const char* kAliasToSkip = "a3a0a1d40d920668522";
constexpr const char* kWalSuffix = "-wal";

// Positions in the settings archive's object list.
constexpr std::size_t kArchiveMinObjects = 7;
constexpr std::size_t kArchiveUserName = 2;
constexpr std::size_t kArchiveNickname = 3;
constexpr std::size_t kArchiveValue4 = 4;
constexpr std::size_t kArchiveAliasScanFrom = 15;
constexpr std::size_t kArchiveAliasScanTo = 24;  // inclusive
constexpr std::size_t kArchiveAliasMinObjects = 26;
constexpr std::size_t kArchiveUrlsFrom = 40;

// Shares of an account's progress.
constexpr float kShareContacts = 0.02f, kShareMedia = 0.11f, kShareIndexUsers = 0.08f, kShareMessages = 0.5f,
                kShareBrand = 0.01f, kShareIndexContent = 0.1f, kShareSessions = 0.08f;

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool isFile(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

std::string archiveText(const Plist::Array& objects, std::size_t i) {
    // An index past the end, or an object that is not a string, reads as empty text.
    if (i >= objects.size() || objects[i].type() != typeid(std::string)) return {};
    return std::any_cast<const std::string&>(objects[i]);
}

bool isLoose(const CFileListDB& index) { return index.openMode == kFolderMode; }

// Relies on the list holding CWxLocalUser objects, as addAccount adds them.
CWxLocalUser* accountOf(const std::unique_ptr<FriendItem>& a) { return static_cast<CWxLocalUser*>(a.get()); }

void addAccount(AccountList& accounts, std::unique_ptr<CWxLocalUser> account) {
    // The account's position in the list, which findWxAccount also accepts as decimal text.
    account->accountIndex = static_cast<int>(accounts.size());
    account->RegisterSelf();
    accounts.push_back(std::move(account));
}

const CWxLocalUser* findByMd5(const AccountList& accounts, const std::string& md5) {
    // Searches from the end, so with a repeated MD5 the account added last is found.
    for (auto it = accounts.rbegin(); it != accounts.rend(); ++it)
        if (accountOf(*it)->md5Name == md5) return accountOf(*it);
    return nullptr;
}

// First pass: the settings archives.
void discoverFromArchives(CFileListDB& index, AccountList& accounts) {
    std::vector<std::string> paths;
    index.findFilePaths(kSettingsArchive, kWxDomainPattern, paths, 1);
    for (const std::string& path : paths) {
        if (!isFile(path)) continue;
        Plist::Dictionary top;
        // A file that fails to parse is skipped, not reported.
        try {
            Plist::readFile(path, top);
        } catch (...) {
            continue;  // not a property list: no account
        }
        auto it = top.find("$objects");
        if (it == top.end() || it->second.type() != typeid(Plist::Array)) continue;
        const auto& objects = std::any_cast<const Plist::Array&>(it->second);
        // Fewer than seven objects cannot hold the user name, nickname and value at positions 2 to
        // 4.
        if (objects.size() < kArchiveMinObjects) continue;
        auto a = std::make_unique<CWxLocalUser>();
        a->userName = utf8ToAnsi(archiveText(objects, kArchiveUserName));
        // The hex MD5 of the user name, compared with folder names in the contact-database pass.
        a->md5Name = md5Hex(a->userName);
        a->displayName = utf8ToWide(archiveText(objects, kArchiveNickname));
        a->settingValue4 = utf8ToAnsi(archiveText(objects, kArchiveValue4));
        // Needing at least 26 objects keeps objects[i + 1] in range for i up to 24.
        if (a->displayName.empty() && objects.size() >= kArchiveAliasMinObjects) {
            for (std::size_t i = kArchiveAliasScanFrom; i <= kArchiveAliasScanTo; ++i) {
                const std::string here = archiveText(objects, i), next = archiveText(objects, i + 1);
                // Takes the first string beginning with '0' that is followed by a string; the
                // string after it becomes the alias unless it contains kAliasToSkip, and the scan
                // stops either way.
                if (here.empty() || here[0] != '0' || objects[i + 1].type() != typeid(std::string)) continue;
                if (next.find(kAliasToSkip) == std::string::npos) a->aliasName = utf8ToWide(next);
                break;
            }
        }
        if (a->displayName.empty()) a->displayName = utf8ToWide(a->userName);
        for (std::size_t i = kArchiveUrlsFrom; i < objects.size(); ++i) {
            const std::string url = archiveText(objects, i);
            // The "http" prefix is matched case-insensitively; a URL ending in '0' is the big head
            // and one ending in '2' the small head, with later matches replacing earlier ones.
            if (url.size() < 4 || lower(url.substr(0, 4)) != "http") continue;
            if (url.back() == '0') a->bigHeadUrl = url;
            else if (url.back() == '2') a->smallHeadUrl = url;
        }
        if (isLoose(index)) {
            a->looseFolder = true;
            // In a loose folder, the folder holding the archive is taken as the account folder,
            // with a trailing slash.
            a->accountFolder = fs::path(path).parent_path().string() + "/";
        }
        addAccount(accounts, std::move(a));
    }
}

// Second pass: contact databases in folders named by an MD5.
void discoverFromContactDbs(CFileListDB& index, AccountList& accounts) {
    std::vector<std::string> namesOfKeyValueSettings;
    {
        FileRecords owned;
        // Every file with "mmsetting.archive." in its path; the part of the file name after that
        // prefix is a user name.
        index.findFileRecords(0, kWxDomainPattern, std::string("%") + kKeyValueSettings + "%", owned, 1);
        for (const auto& r : owned) {
            const std::string path = slashes(wideToUtf8(r->relativePath));
            const std::string file = path.substr(path.rfind('/') + 1);
            // rfind(prefix, 0) is a prefix test, and a bare prefix with nothing after it is
            // ignored.
            if (file.rfind(kKeyValueSettings, 0) == 0 && file.size() > std::strlen(kKeyValueSettings))
                namesOfKeyValueSettings.push_back(file.substr(std::strlen(kKeyValueSettings)));
        }
    }
    FileRecords records;
    index.findFileRecords(0, kWxDomainPattern, kContactDbSuffix, records, 1);
    for (const auto& r : records) {
        const std::string disk = wideToUtf8(r->diskPath);
        if (!isFile(disk)) continue;
        // A loose folder uses the disk path, a backup the relative path, both with forward
        // slashes.
        const std::string path = slashes(isLoose(index) ? disk : wideToUtf8(r->relativePath));
        const std::size_t suffix = path.rfind(kContactDbSuffix);
        if (suffix == std::string::npos || suffix == 0) continue;
        // For "x/abc/DB/WCDB_Contact.sqlite", suffix points at "/DB" and sep at the slash before
        // "abc", so the name is "abc".
        const std::size_t sep = path.rfind('/', suffix - 1);
        if (sep == std::string::npos) continue;
        const std::string name = lower(path.substr(sep + 1, suffix - sep - 1));
        // Folders containing kNoAccountFolder are skipped, and so are MD5s the archive pass
        // already found.
        if (name.empty() || name.find(kNoAccountFolder) != std::string::npos || findByMd5(accounts, name)) continue;
        auto a = std::make_unique<CWxLocalUser>();
        a->md5Name = name;
        // A fixed name plus the current account count, so unknown accounts stay distinct.
        a->userName = kUnknownLocalUser + std::to_string(accounts.size());
        a->displayName = utf8ToWide(a->userName);
        // Current versions keep the settings as MMappedKV/mmsetting.archive.<user name>:
        // the name whose MD5 is the folder's names the account.
        for (const std::string& user : namesOfKeyValueSettings)
            if (md5Hex(user) == name) {
                // If several user names hash to the folder name, the last one wins.
                a->userName = user;
                a->displayName = utf8ToWide(user);
            }
        if (isLoose(index)) {
            a->looseFolder = true;
            // substr(0, suffix + 1) keeps the slash before "DB", so the folder path ends in '/'.
            a->accountFolder = path.substr(0, suffix + 1);
        }
        addAccount(accounts, std::move(a));
    }
}

// The files of an account's folder, paths below the folder.
std::vector<AccountFile> accountFiles(CFileListDB& index, const CWxLocalUser& a) {
    std::vector<AccountFile> files;
    // Loose files are found by walking the account folder on disk; backup files are found through
    // index records.
    if (a.looseFolder || isLoose(index)) {
        if (a.accountFolder.empty()) return files;
        std::vector<std::string> paths;
        std::vector<std::uint64_t> sizes;
        CFileListDB::walkFolder(a.accountFolder, "", false, paths, sizes);
        for (const std::string& p : paths) {
            AccountFile f;
            f.diskPath = p;
            // std::min keeps substr in range for a path shorter than the folder path.
            f.inAccount = slashes(p.substr(std::min(p.size(), a.accountFolder.size())));
            if (isFile(p + kWalSuffix)) f.walPath = p + kWalSuffix;
            files.push_back(std::move(f));
        }
    } else {
        FileRecords records;
        index.findFileRecords(0, kWxDomainPattern, a.md5Name + "/%", records, 1);
        const std::string marker = a.md5Name + "/";
        for (const auto& r : records) {
            const std::string relative = wideToUtf8(r->relativePath);
            const std::size_t at = relative.find(marker);
            // The MD5 must start the path or follow a '/', so a folder whose name only ends in it
            // is not taken.
            if (at == std::string::npos || (at > 0 && relative[at - 1] != '/')) continue;
            AccountFile f;
            f.inAccount = relative.substr(at + marker.size());
            f.diskPath = index.diskPathForId(r->fileID);
            f.fileID = r->fileID;
            // The WAL is found by computing the file id its relative path would have in the same
            // domain.
            const std::string wal = index.diskPathForId(CFileListDB::fileIdFor(r->domain, relative + kWalSuffix));
            if (isFile(wal)) f.walPath = wal;
            files.push_back(std::move(f));
        }
    }
    // Sorting by in-account path fixes the order in which message databases are read within each
    // extension group.
    std::sort(files.begin(), files.end(), [](const AccountFile& x, const AccountFile& y) { return x.inAccount < y.inAccount; });
    return files;
}

BackupDatabase databaseOf(const AccountFile& f) {
    BackupDatabase db;
    // Built straight from the file's paths and marked as found, with no lookup.
    db.lookupOk = true;
    db.path = f.diskPath;
    db.walPath = f.walPath;
    return db;
}

const AccountFile* fileNamed(const std::vector<AccountFile>& files, const char* inAccount) {
    for (const AccountFile& f : files)
        if (f.inAccount == inAccount && isFile(f.diskPath)) return &f;
    return nullptr;
}

}  // namespace

bool discoverWxAccounts(CFileListDB& index, AccountList& accounts) {
    // Archives go first so the contact pass can skip the MD5s they already named.
    discoverFromArchives(index, accounts);
    discoverFromContactDbs(index, accounts);
    // The fallback applies only when both passes found nothing and the index is a loose folder.
    if (accounts.empty() && isLoose(index)) {
        const std::string root = index.searchRoot("");
        if (isFile(root + kLooseMessageDb)) {
            auto a = std::make_unique<CWxLocalUser>();
            a->displayName = GetLangText("LocalUnknownUser");
            if (a->displayName.empty()) a->displayName = L"Unknown local user";
            a->userName = wideToUtf8(a->displayName);
            a->looseFolder = true;
            a->accountFolder = root;
            addAccount(accounts, std::move(a));
        }
    }
    return !accounts.empty();
}

}  // namespace quillmar::messenger

using namespace quillmar::messenger;

bool CWxLocalUser::LoadAccount(CFileListDB& index, const quillmar::extract::ExtractContext& ctx, float from, float to) {
    // Progress runs from `from` to `to`; step adds part × (to − from), so from 10 to 40 the
    // contacts step reports 10 + 0.02 × 30 = 10.6.
    const float share = to - from;
    float done = from;
    auto step = [&](float part) {
        done += part * share;
        ctx.report(done);
    };
    auto run = [&](CTencentWXDB::Role role, const AccountFile& file) {
        CTencentWXDB db(*this, role);
        // Each database's problems are appended to the account's own.
        const int ok = db.load(databaseOf(file), ctx);
        for (auto& p : db.problems) problems.push_back(p);
        return ok;
    };
    if (cacheFolder.empty()) cacheFolder = quillmar::platform::imageCacheDir().string();
    if (index.openMode == kFolderMode) looseFolder = true;
    const std::vector<AccountFile> files = accountFiles(index, *this);
    const AccountFile* contactDb = fileNamed(files, kContactDb);
    const AccountFile* indexDb = fileNamed(files, kIndexDb);
    // Message databases: the ".db" files, then the ".sqlite" ones.
    std::vector<const AccountFile*> messageDbs;
    // ".db" files come before ".sqlite" files; the contact, index and brand databases are
    // excluded, the first two by comparing pointers into `files`.
    for (const char* ext : {".db", ".sqlite"})
        for (const AccountFile& f : files)
            if (endsWith(f.inAccount, ext) && &f != contactDb && &f != indexDb && f.inAccount != kBrandDb)
                messageDbs.push_back(&f);
    // Without a contact database the messages are still read (their conversations are
    // then named by their tables); without either there is nothing to read.
    if (!contactDb && messageDbs.empty()) return false;
    if (contactDb) run(CTencentWXDB::Role::Contacts, *contactDb);
    else problems.push_back(quillmar::extract::Problem::note("no contact database: conversations are not named"));
    step(kShareContacts);
    // A stop here returns true without finishLoad, so the account is not marked loaded.
    if (ctx.stopRequested()) return true;

    ScanMedia(files);
    step(kShareMedia);
    if (indexDb) run(CTencentWXDB::Role::IndexUsers, *indexDb);
    step(kShareIndexUsers);
    for (const AccountFile* f : messageDbs) {
        if (ctx.stopRequested()) return true;
        run(CTencentWXDB::Role::Messages, *f);
        // The messages share is split evenly: with four databases each adds 0.125.
        step(kShareMessages / static_cast<float>(messageDbs.size()));
    }
    // Keeps the progress total the same when there are no message databases.
    if (messageDbs.empty()) step(kShareMessages);
    if (const AccountFile* brand = fileNamed(files, kBrandDb)) run(CTencentWXDB::Role::Brand, *brand);
    step(kShareBrand);
    if (indexDb && !ctx.stopRequested()) run(CTencentWXDB::Role::IndexContent, *indexDb);
    step(kShareIndexContent);

    // Session files are those under session/data/ whose path does not contain ".000000".
    for (const AccountFile& f : files)
        if (f.inAccount.rfind(kSessionFolder, 0) == 0 && f.inAccount.find(kSessionSkipped) == std::string::npos)
            RegisterSessionFile(f.diskPath);
    ReadSessionFiles();
    step(kShareSessions);
    ReconcileCarvedIndex();
    finishLoad();
    // The step shares add up to 0.9 of the range; this report covers the rest.
    ctx.report(to);
    return true;
}

void CWxLocalUser::finishLoad() {
    contacts.clear();
    conversations.clear();
    for (DBITEM_WxFriend* f : friends) {
        f->deletedCount = 0;
        // Deleted counts and member names are rebuilt on each call, so repeating it does not add
        // them up twice.
        for (const BaseItem* m : f->members) f->deletedCount += m->deleted ? 1 : 0;
        f->roomMemberNames.clear();
        for (const DBITEM_WxFriend* m : f->roomMembers) f->roomMemberNames.push_back(m->displayName);
        // The account itself is left out of contacts, and only friends with members become
        // conversations.
        if (f != this) contacts.push_back(f);
        if (!f->members.empty()) conversations.push_back(f);
    }
    loaded = true;
}

namespace quillmar::messenger {

void loadWxAccounts(CFileListDB& index, AccountList& accounts, const ExtractContext& ctx) {
    // The range 10 to 100 is split evenly: three accounts get about 10–40, 40–70 and 70–100. The
    // 1e-7 avoids dividing by zero when the list is empty.
    const float base = 10, span = 90;
    const float share = span / (static_cast<float>(accounts.size()) + 1e-7f);
    std::vector<CWxLocalUser*> all;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // A stop skips the remaining accounts and the cross-naming step.
        if (ctx.stopRequested()) return;
        CWxLocalUser* a = accountOf(accounts[i]);
        all.push_back(a);
        const float from = base + share * static_cast<float>(i);
        a->LoadAccount(index, ctx, from, from + share);
    }
    if (all.size() >= 2) nameAccountsAcross(all);
}

void nameAccountsAcross(const std::vector<CWxLocalUser*>& accounts) {
    for (CWxLocalUser* a : accounts) {
        // Accounts that already have a small head URL are left as they are.
        if (!a->smallHeadUrl.empty()) continue;
        for (CWxLocalUser* b : accounts) {
            if (b == a) continue;
            auto it = b->friendsByMd5.find(a->md5Name);
            // b's friend entry keyed by a's MD5 describes account a as b sees it.
            if (it == b->friendsByMd5.end() || !it->second) continue;
            const DBITEM_WxFriend& c = *it->second;
            const std::wstring preferred =
                !c.remarkName.empty() && c.remarkName != c.aliasName ? c.remarkName : c.displayName;
            // A display name that differs from the user name is kept in brackets, as in
            // "Remark[Nick]".
            if (!a->displayName.empty() && a->displayName != utf8ToWide(a->userName))
                a->displayName = preferred + L"[" + a->displayName + L"]";
            else
                a->displayName = preferred;
            // The friend's display name becomes the alias unless it already appears in the new
            // display name; otherwise the alias or user name is used.
            if (!c.displayName.empty() && a->displayName.find(c.displayName) == std::wstring::npos)
                a->aliasName = c.displayName;
            else
                a->aliasName = !c.aliasName.empty() ? c.aliasName : utf8ToWide(c.userName);
            a->bigHeadUrl = c.bigHeadUrl;
            // The small head falls back to the big head URL when the friend has no small one.
            if (a->smallHeadUrl.empty()) a->smallHeadUrl = !c.smallHeadUrl.empty() ? c.smallHeadUrl : c.bigHeadUrl;
        }
    }
}

ItemList wxAccountRecords(const FriendItem& account, CategoryId category) {
    const auto* a = dynamic_cast<const CWxLocalUser*>(&account);
    if (!a) return {};
    // The lists come from finishLoad: contacts for the address category, conversations for chat
    // records, and an empty list for any other category.
    if (category == CategoryId::WxAddr) return a->contacts;
    if (category == CategoryId::WxChatRecord) return a->conversations;
    return {};
}

const FriendItem* findWxAccount(const AccountList& accounts, const std::string& key) {
    for (const auto& item : accounts) {
        const auto* a = dynamic_cast<const CWxLocalUser*>(item.get());
        // A key matches an account's user name, its MD5 compared in lowercase, or its index
        // written as decimal text.
        if (a && (a->userName == key || a->md5Name == lower(key) || std::to_string(a->accountIndex) == key)) return a;
    }
    return nullptr;
}

}  // namespace quillmar::messenger
