#pragma once
// The phone's voice memos: one record per recording of the recordings database
// (CloudRecordings.db, table ZCLOUDRECORDING, on current phones; Recordings.db, table
// ZRECORDING, on older ones), each with its audio file located in the backup so that it
// can be played and copied out. Deleted recordings are not restored.
#include <string>
#include <unordered_map>

#include "extract/Columns.h"
#include "extract/Extractor.h"
#include "records/VoiceMemoRecords.h"

class CFileListDB;

class CNoteVoiceDB : public quillmar::extract::Extractor {
public:
    explicit CNoteVoiceDB(CFileListDB* fileIndex);
    ~CNoteVoiceDB() override;

    enum TableIndex { kRecordings = 0 };

    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Reads the recordings table the database has. 0 when it cannot be opened.
    int Open(const std::string& path, int mode) override;

    const ItemList& records() const override { return voiceMemos; }

    ItemList voiceMemos;  // in table order, views into the store
    std::string table;    // the recordings table read ("ZCLOUDRECORDING" or "ZRECORDING")
    std::size_t missingAudio = 0;  // memos whose recording is not in the backup

private:
    // The recordings the backup holds, by file name (one look-up per domain).
    void indexRecordings();
    void locateAudio(DBITEM_NoteVoice& memo);

    struct AudioFile {
        std::wstring path;
        int64_t size = 0;
    };
    std::unordered_map<std::wstring, AudioFile> audioByName_;

    CFileListDB* fileIndex_;
    const void* statement_ = nullptr;
    quillmar::extract::ColumnMap liveColumns_;
};
