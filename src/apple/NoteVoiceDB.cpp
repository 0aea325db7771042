#include "apple/NoteVoiceDB.h"

#include <memory>
#include <vector>

#include "backup/FileListDB.h"
#include "records/TextConv.h"

using namespace quillmar::extract;

namespace {

constexpr const char* kCloudTable = "ZCLOUDRECORDING";
constexpr const char* kClassicTable = "ZRECORDING";
// Where the recordings lie: the media domain of older phones, the voice-memo app's
// group domain of current ones (LIKE patterns of the file index).
constexpr const char* kAudioDomains[] = {"%MediaDomain%", "%VoiceMemos%"};
// The folder they are kept in (a contains-pattern of the file index).
constexpr const char* kRecordingsFolder = "Recordings/%";

enum MemoColumn { cDate, cDuration, cLabel, cTitle, cPath };
constexpr Column kMemoColumns[] = {
    {cDate, "ZDATE"},
    {cDuration, "ZDURATION"},
    {cLabel, "ZCUSTOMLABEL"},
    {cTitle, "ZENCRYPTEDTITLE"},  // current phones: the plain title despite its name
    {cPath, "ZPATH"},
};

// The last component of a phone path ("/var/mobile/Media/Recordings/x.m4a" gives
// "x.m4a"), whichever separator it uses.
std::string lastComponent(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

CNoteVoiceDB::CNoteVoiceDB(CFileListDB* fileIndex) : fileIndex_(fileIndex) {}

CNoteVoiceDB::~CNoteVoiceDB() = default;

void CNoteVoiceDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode == 0 && index == kRecordings) text = table;
}

BaseItem* CNoteVoiceDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex != kRecordings) return CDbSqlite::ReadRow(tableIndex, q);
    if (statement_ != q.statement()) {
        statement_ = q.statement();
        liveColumns_ = ColumnMap::fromQuery(q, kMemoColumns);
    }
    const LiveRowSource row(q, liveColumns_);
    auto* memo = new DBITEM_NoteVoice;
    memo->RecordDate = static_cast<int32_t>(row.integer(kMemoColumns[cDate]));
    memo->Duration = static_cast<float>(row.real(kMemoColumns[cDuration]));
    memo->Label = utf8ToWide(row.text(kMemoColumns[cLabel]));
    if (memo->Label.empty()) memo->Label = utf8ToWide(row.text(kMemoColumns[cTitle]));
    memo->AudioName = utf8ToWide(lastComponent(row.text(kMemoColumns[cPath])));
    locateAudio(*memo);
    return memo;
}

void CNoteVoiceDB::indexRecordings() {
    audioByName_.clear();
    if (!fileIndex_) return;
    for (const char* domain : kAudioDomains) {
        FileRecords owned;
        fileIndex_->findFileRecords(1, domain, kRecordingsFolder, owned, 1);
        for (const auto& file : owned)
            if (!file->diskPath.empty())
                audioByName_.emplace(file->fileName, AudioFile{file->diskPath, static_cast<int64_t>(file->size)});
    }
}

void CNoteVoiceDB::locateAudio(DBITEM_NoteVoice& memo) {
    if (!fileIndex_ || memo.AudioName.empty()) return;
    if (auto it = audioByName_.find(memo.AudioName); it != audioByName_.end()) {
        memo.AudioPath = it->second.path;
        memo.AudioSize = it->second.size;
        return;
    }
    // Not in a recordings folder: looked up by its name alone.
    const std::string name = wideToUtf8(memo.AudioName);
    for (const char* domain : kAudioDomains) {
        FileRecords owned;
        fileIndex_->findFileRecords(1, domain, "/" + name, owned, 1);
        for (const auto& file : owned) {
            if (file->diskPath.empty()) continue;
            memo.AudioPath = file->diskPath;
            memo.AudioSize = static_cast<int64_t>(file->size);
            return;
        }
    }
}

int CNoteVoiceDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    voiceMemos.clear();
    store.clear();
    missingAudio = 0;
    // Current phones keep the recordings in ZCLOUDRECORDING (ZRECORDING may be there and
    // empty); older ones in ZRECORDING alone.
    table = !tableColumns(kCloudTable).empty() ? kCloudTable : !tableColumns(kClassicTable).empty() ? kClassicTable : "";
    if (table.empty()) {
        problems.push_back(Problem::blocking("the recordings database has no recordings table (not a voice memo database)"));
        return 1;
    }
    indexRecordings();
    OwnedItems live;
    statement_ = nullptr;
    ReadTable(kRecordings, live);
    audioByName_.clear();
    for (auto& owned : live) {
        auto* memo = static_cast<DBITEM_NoteVoice*>(store.adopt(std::move(owned)));
        if (memo->AudioPath.empty()) ++missingAudio;
        voiceMemos.push_back(memo);
    }
    if (missingAudio)
        problems.push_back(Problem::note(std::to_string(missingAudio) +
                                         " voice memo recordings are not in the backup; they are listed without audio"));
    return 1;
}
