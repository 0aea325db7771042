#pragma once
// Writes backup folders for tests, the demo and the benchmarks:
//  - Layout::ManifestDb: Info.plist, Manifest.db (table Files with keyed-archive metadata
//    blobs) and every file under <first two hex digits of its ID>/<ID>;
//  - Layout::Mbdb: Info.plist, Manifest.mbdb and every file under <ID> (no sub-folder);
//  - Layout::Loose: no index; every file at <folder>/<relativePath>.
// Layouts may be combined (ManifestDb | Mbdb writes both indexes and both stores).
//
//   BackupBuilder b(dir, Layout::ManifestDb);
//   b.setInfo("Anna's iPhone", "iPhone10,3", "14.3", 1600000000);
//   b.addFile("HomeDomain", "Library/SMS/sms.db", smsDbPath, 1600000000);
//   b.write();
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::demo {

enum class Layout : unsigned { ManifestDb = 1, Mbdb = 2, Loose = 4 };
constexpr Layout operator|(Layout a, Layout b) {
    return static_cast<Layout>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasLayout(Layout set, Layout one) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

// Values of Info.plist. Empty texts are left out of the file.
struct BackupInfo {
    std::string deviceName = "Test iPhone";
    std::string displayName;  // defaults to deviceName
    std::string productType = "iPhone10,3";
    std::string productVersion = "14.3";
    std::string buildVersion = "18C66";
    std::string serialNumber = "F00000000000";
    std::string uniqueIdentifier = "0000000000000000000000000000000000000000";
    std::string phoneNumber;
    std::string iTunesVersion = "12.10.10";
    int64_t lastBackupDate = 1609459200;  // Unix seconds (2021-01-01 00:00:00 UTC)
};

// One entry of the index.
struct BackupEntry {
    enum class Kind { File, Folder, Link };
    Kind kind = Kind::File;
    std::string domain;
    std::string relativePath;       // "/"-separated, no leading slash
    std::string bytes;              // content of a File (ignored when `source` is set)
    std::filesystem::path source;   // copy the content from this file instead
    bool writeContent = true;       // false: listed in the index only, no file on disk
    int64_t mtime = 1609459200;     // LastModified, LastStatusChange and Birth
    int64_t birth = -1;             // -1: same as mtime
    int64_t sizeOverride = -1;      // -1: the content's size
    std::string linkTarget;         // Link only
    std::string rawMetadata;        // non-empty: stored as the `file` blob unchanged
    std::vector<std::pair<std::string, std::string>> properties;  // Manifest.mbdb extras
};

class BackupBuilder {
public:
    explicit BackupBuilder(std::filesystem::path folder, Layout layout = Layout::ManifestDb);

    BackupBuilder& setInfo(const BackupInfo& info);
    BackupBuilder& setInfo(std::string deviceName, std::string productType,
                           std::string productVersion, int64_t lastBackupDate);
    // No Info.plist at all (discovery tests).
    BackupBuilder& omitInfo();

    BackupBuilder& addFile(std::string domain, std::string relativePath, std::string_view bytes,
                           int64_t mtime = 1609459200);
    BackupBuilder& addFile(std::string domain, std::string relativePath, const char* bytes,
                           int64_t mtime = 1609459200) {
        return addFile(std::move(domain), std::move(relativePath), std::string_view(bytes), mtime);
    }
    BackupBuilder& addFile(std::string domain, std::string relativePath,
                           const std::filesystem::path& source, int64_t mtime = 1609459200);
    BackupBuilder& addFolder(std::string domain, std::string relativePath,
                             int64_t mtime = 1609459200);
    BackupBuilder& addLink(std::string domain, std::string relativePath, std::string target);
    BackupBuilder& addEntry(BackupEntry entry);
    // Reserves room for many entries (benchmarks).
    void reserve(size_t n) { entries_.reserve(n); }

    // Writes the folder (created when missing; files already there are overwritten).
    // Throws std::runtime_error on an I/O or SQLite failure. Returns the folder.
    std::filesystem::path write() const;

    const std::filesystem::path& folder() const { return folder_; }
    Layout layout() const { return layout_; }
    const std::vector<BackupEntry>& entries() const { return entries_; }

    // SHA-1 of "domain-relativePath" as 40 lowercase hex digits.
    static std::string fileIdFor(std::string_view domain, std::string_view relativePath);
    // Where write() puts an entry's content for the builder's first layout in the order
    // ManifestDb, Mbdb, Loose.
    std::filesystem::path diskPathOf(std::string_view domain, std::string_view relativePath) const;

private:
    void writeManifestDb() const;
    void writeMbdb() const;
    void writeContent(const BackupEntry& e, const std::filesystem::path& to) const;
    void writeInfo() const;

    std::filesystem::path folder_;
    Layout layout_;
    BackupInfo info_;
    bool writeInfo_ = true;
    std::vector<BackupEntry> entries_;
};

}  // namespace quillmar::demo
