/*
 * Lists WeChat attachments per account. Open asks discovery for the accounts, has the caller's
 * maker build one file list per account folder, and loads each list in turn with its own slice of
 * the progress range. It then joins their day groups into days_. Voice notes in those days are
 * either pointed in place at a WAV already in the cache folder or handed to the voice queue.
 * convertedVoiceDays later checks the cache again and returns substitute days for WAVs made since,
 * leaving the listed records untouched.
 */
#include "messenger/WxAnnex.h"

#include <cwctype>
#include <filesystem>

#include "messenger/VoiceConverter.h"
#include "messenger/WxAccounts.h"
#include "messenger/WxLocalUser.h"
#include "platform/Paths.h"
#include "records/MediaRecords.h"
#include "records/TextConv.h"

namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view kVoiceExtension = L".aud";
constexpr std::wstring_view kWavExtension = L".wav";

// Only the text's characters are lowered, so the suffix must be given in lower case, as both
// extension constants are; a text shorter than the suffix never matches.
bool endsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[text.size() - suffix.size() + i]))) != suffix[i])
            return false;
    return true;
}

// A voice note not yet pointed at its WAV (in a backup, the file on disk has no extension).
bool isVoiceNote(const DBITEM_Attachment& file) {
    // The diskPath test keeps a note already pointed at its WAV from matching again, so it is
    // neither repointed nor queued a second time.
    return file.fileKind == kAttachmentVoice && endsWithNoCase(file.relativePath, kVoiceExtension) &&
           !endsWithNoCase(file.diskPath, kWavExtension);
}

// The WAV the voice queue made of a voice note, or "" while there is none.
std::wstring convertedWav(const DBITEM_Attachment& file, const std::string& cacheFolder) {
    // The WAV path is derived from the note's file on disk, and it counts only once a regular file
    // exists there, so a WAV not yet written yields "" as well.
    if (cacheFolder.empty() || !isVoiceNote(file)) return {};
    const std::string wav = quillmar::messenger::WxVoiceQueue::wavPathFor(wideToUtf8(file.diskPath), cacheFolder);
    std::error_code ec;
    return fs::is_regular_file(wav, ec) ? utf8ToWide(wav) : std::wstring();
}

// "4.aud" -> "4.wav".
std::wstring wavName(const std::wstring& name) {
    if (!endsWithNoCase(name, kVoiceExtension)) return name + std::wstring(kWavExtension);
    return name.substr(0, name.size() - kVoiceExtension.size()) + std::wstring(kWavExtension);
}

void pointAtWav(DBITEM_Attachment& file, const std::wstring& wav) {
    file.diskPath = wav;
    file.fileName = wavName(file.fileName);
    std::error_code ec;
    // When the size can't be read, the record keeps its previous size.
    const auto size = fs::file_size(fs::path(wideToUtf8(wav)), ec);
    if (!ec) file.size = size;
}

}  // namespace

CWxAnnexFiles::CWxAnnexFiles(CFileListDB& index, FileListMaker makeFileList, std::string cacheFolder)
    : index_(index), makeFileList_(std::move(makeFileList)), cacheFolder_(std::move(cacheFolder)) {}

CWxAnnexFiles::~CWxAnnexFiles() = default;

void CWxAnnexFiles::GetTableName(std::string& text, int) { text.clear(); }

int CWxAnnexFiles::Open(const std::string& path, int) {
    beginOpen(path);
    // Both lists are cleared so that a second Open starts afresh instead of appending another set
    // of accounts and days.
    accounts.clear();
    days_.clear();
    // Once filled, the cache folder is kept for later opens and for takeConvertedVoice.
    if (cacheFolder_.empty()) cacheFolder_ = quillmar::platform::imageCacheDir().string();
    // Discovery only reads where the accounts are (their settings and folders).
    quillmar::messenger::AccountList found;
    quillmar::messenger::discoverWxAccounts(index_, found);
    for (const auto& item : found) {
        const auto* a = static_cast<const CWxLocalUser*>(item.get());
        // An account known only as a loose folder's own databases has no folder name:
        // every file is its.
        accounts.push_back({a->userName, a->md5Name, a->displayName, nullptr});
    }
    // With no account found, one entry with an empty folder stands for every WeChat file, so the
    // loop always runs and share never divides by zero.
    if (accounts.empty()) accounts.push_back({{}, {}, {}, nullptr});

    int listed = 0;
    // Each account gets an equal slice of 0-100: with 4 accounts share is 25, and the third (i =
    // 2) reports 50 + percent * 0.25, running from 50 to 75.
    const float share = 100.0f / static_cast<float>(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // A stop ends the loop, and accounts not reached keep a null files pointer, which readers
        // of accounts must allow for; a maker returning null likewise leaves its account unlisted.
        if (context().stopRequested()) break;
        AccountFiles& a = accounts[i];
        a.files = makeFileList_(a.folder);
        if (!a.files) continue;
        const float from = share * static_cast<float>(i);
        // The part context shares the stop flag and rescales load's own 0-100 progress into this
        // account's slice; it captures this and is used only while load runs.
        const quillmar::extract::ExtractContext part{context().stop,
                                                      [this, from, share](float percent) {
                                                          context().report(from + percent * share / 100.0f);
                                                      }};
        listed += a.files->load(quillmar::extract::BackupDatabase{}, part);
        for (const auto& p : a.files->problems) problems.push_back(p);
        // Voice notes are resolved before the days are copied into days_, and the copy holds the
        // same record pointers, so the change shows in both lists.
        takeConvertedVoice(a.files->records());
        days_.insert(days_.end(), a.files->records().begin(), a.files->records().end());
    }
    return listed > 0 ? 1 : 0;
}

void CWxAnnexFiles::takeConvertedVoice(const ItemList& days) {
    for (const BaseItem* day : days)
        for (BaseItem* member : static_cast<const FriendItem*>(day)->members) {
            auto& file = *static_cast<DBITEM_Attachment*>(member);
            if (!isVoiceNote(file)) continue;
            const std::wstring wav = convertedWav(file, cacheFolder_);
            if (!wav.empty()) {
                pointAtWav(file, wav);
            } else {
                quillmar::messenger::WxVoiceQueue::instance().queueVoiceFile(file, cacheFolder_);
            }
        }
}

namespace quillmar::messenger {

// Copy on write: a day is copied only when one of its notes has a WAV, and the copy first shares
// every member pointer and then has only those notes replaced. Thus a day with a picture and a
// converted note comes back as a new day with the same picture and a new note ending in ".wav",
// while the output keeps the input's order and length.
ItemList convertedVoiceDays(const ItemList& days, RecordStore& substitutes, const std::string& cacheFolder) {
    ItemList out;
    out.reserve(days.size());
    for (BaseItem* item : days) {
        const auto& day = *static_cast<const DBITEM_AttachmentFriend*>(item);
        DBITEM_AttachmentFriend* copy = nullptr;
        for (std::size_t i = 0; i < day.members.size(); ++i) {
            const auto& file = *static_cast<const DBITEM_Attachment*>(day.members[i]);
            const std::wstring wav = convertedWav(file, cacheFolder);
            if (wav.empty()) continue;
            if (!copy) {
                copy = substitutes.make<DBITEM_AttachmentFriend>();
                copy->GroupName = day.GroupName;
                copy->time = day.time;
                copy->deleted = day.deleted;
                copy->selected = day.selected;
                copy->members = day.members;
            }
            auto* converted = substitutes.make<DBITEM_Attachment>();
            converted->fileID = file.fileID;
            converted->domain = file.domain;
            converted->relativePath = file.relativePath;
            converted->flags = file.flags;
            converted->diskPath = file.diskPath;
            converted->fileName = file.fileName;
            converted->fileKind = file.fileKind;
            converted->subKind = file.subKind;
            converted->lastModified = file.lastModified;
            converted->lastStatusChange = file.lastStatusChange;
            converted->birth = file.birth;
            converted->size = file.size;
            converted->time = file.time;
            converted->TimeSeconds = file.TimeSeconds;
            converted->Day = file.Day;
            converted->deleted = file.deleted;
            converted->selected = file.selected;
            pointAtWav(*converted, wav);
            copy->members[i] = converted;
        }
        out.push_back(copy ? copy : item);
    }
    return out;
}

}  // namespace quillmar::messenger
