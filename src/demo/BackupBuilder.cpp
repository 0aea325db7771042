/*
 * Collects backup entries through chainable setters, then write() lays them out on disk in one or
 * more layouts chosen by flags. Manifest.db is a SQLite Files table whose contents are stored
 * under folder/id[0:2]/id. Manifest.mbdb is one binary record per entry, with its contents under
 * folder/id. Loose copies each file to its relative path. The id is the SHA-1 hex of
 * "domain-relativePath". File contents from a source path are read or copied only when write()
 * runs, and Info.plist comes from the info set by setInfo unless omitInfo was called.
 */
#include "demo/BackupBuilder.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "demo/PlistWriter.h"

namespace quillmar::demo {

namespace fs = std::filesystem;

namespace {

// A birth of -1 means "use the mtime" (see resolve).
constexpr int64_t kNoValue = -1;

// Creates missing parent folders and truncates any existing file. A failed write throws, naming
// the path.
void writeBytes(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("BackupBuilder: cannot write " + p.string());
}

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("BackupBuilder: cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Treats the time as Unix seconds. Failures are dropped into `ec`, so a file whose time cannot be
// set keeps its current one.
void setMtime(const fs::path& p, int64_t unixSeconds) {
    std::error_code ec;
    auto sys = std::chrono::sys_seconds(std::chrono::seconds(unixSeconds));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys), ec);
}

// Everything the index and the stores need of one entry.
struct Resolved {
    std::string content;
    uint64_t size = 0;
    int64_t birth = 0;
    int mode = 0;
};

// A file takes its inline bytes unless a source path is given, in which case the whole file is
// read. The modes are 0100644 for files, 040755 for folders and 0120755 for links. A sizeOverride
// of 0 or more replaces the real size, so a folder or link otherwise records size 0.
Resolved resolve(const BackupEntry& e) {
    Resolved r;
    if (e.kind == BackupEntry::Kind::File) {
        r.content = e.source.empty() ? e.bytes : readBytes(e.source);
        r.mode = 0100644;
    } else {
        r.mode = e.kind == BackupEntry::Kind::Folder ? 040755 : 0120755;
    }
    r.size = e.sizeOverride >= 0 ? static_cast<uint64_t>(e.sizeOverride) : r.content.size();
    r.birth = e.birth == kNoValue ? e.mtime : e.birth;
    return r;
}

// Treats SQLITE_DONE and SQLITE_ROW as success too, so step results can pass through it.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("BackupBuilder: ") + what + ": " + sqlite3_errmsg(db));
}

// Writes the low `bytes` bytes, most significant first: v = 0x1234 with bytes = 2 gives 0x12 0x34,
// and any higher bytes are dropped.
void putBigEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A null string is written as the length 0xFFFF with no bytes. Otherwise a 2-byte length comes
// first, so "ab" becomes 00 02 'a' 'b'.
void putMbdbString(std::string& out, const std::string* s) {
    if (!s) {
        out += "\xFF\xFF";
        return;
    }
    putBigEndian(out, s->size(), 2);
    out += *s;
}

}  // namespace

BackupBuilder::BackupBuilder(fs::path folder, Layout layout)
    : folder_(std::move(folder)), layout_(layout) {}

BackupBuilder& BackupBuilder::setInfo(const BackupInfo& info) {
    info_ = info;
    writeInfo_ = true;
    return *this;
}

// Sets only these four fields and keeps every other field of info_.
BackupBuilder& BackupBuilder::setInfo(std::string deviceName, std::string productType,
                                      std::string productVersion, int64_t lastBackupDate) {
    info_.deviceName = std::move(deviceName);
    info_.productType = std::move(productType);
    info_.productVersion = std::move(productVersion);
    info_.lastBackupDate = lastBackupDate;
    writeInfo_ = true;
    return *this;
}

BackupBuilder& BackupBuilder::omitInfo() {
    writeInfo_ = false;
    return *this;
}

BackupBuilder& BackupBuilder::addFile(std::string domain, std::string relativePath,
                                      std::string_view bytes, int64_t mtime) {
    BackupEntry e;
    e.domain = std::move(domain);
    e.relativePath = std::move(relativePath);
    e.bytes = std::string(bytes);
    e.mtime = mtime;
    return addEntry(std::move(e));
}

BackupBuilder& BackupBuilder::addFile(std::string domain, std::string relativePath,
                                      const fs::path& source, int64_t mtime) {
    BackupEntry e;
    e.domain = std::move(domain);
    e.relativePath = std::move(relativePath);
    e.source = source;
    e.mtime = mtime;
    return addEntry(std::move(e));
}

BackupBuilder& BackupBuilder::addFolder(std::string domain, std::string relativePath, int64_t mtime) {
    BackupEntry e;
    e.kind = BackupEntry::Kind::Folder;
    e.domain = std::move(domain);
    e.relativePath = std::move(relativePath);
    e.mtime = mtime;
    return addEntry(std::move(e));
}

BackupBuilder& BackupBuilder::addLink(std::string domain, std::string relativePath, std::string target) {
    BackupEntry e;
    e.kind = BackupEntry::Kind::Link;
    e.domain = std::move(domain);
    e.relativePath = std::move(relativePath);
    e.linkTarget = std::move(target);
    return addEntry(std::move(e));
}

BackupBuilder& BackupBuilder::addEntry(BackupEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

// Hashes "domain-relativePath" with SHA-1 and returns 40 lowercase hex digits, two per byte, high
// nibble first.
std::string BackupBuilder::fileIdFor(std::string_view domain, std::string_view relativePath) {
    std::string text = std::string(domain) + "-" + std::string(relativePath);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("BackupBuilder: SHA-1 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

fs::path BackupBuilder::diskPathOf(std::string_view domain, std::string_view relativePath) const {
    // ManifestDb wins when several layout flags are set, so an id starting "ab" maps to
    // folder/ab/<id>.
    if (hasLayout(layout_, Layout::ManifestDb)) {
        std::string id = fileIdFor(domain, relativePath);
        return folder_ / id.substr(0, 2) / id;
    }
    if (hasLayout(layout_, Layout::Mbdb)) return folder_ / fileIdFor(domain, relativePath);
    return folder_ / fs::path(std::string(relativePath));
}

void BackupBuilder::writeContent(const BackupEntry& e, const fs::path& to) const {
    // Folders, links and entries with writeContent off get no content file here.
    if (e.kind != BackupEntry::Kind::File || !e.writeContent) return;
    if (e.source.empty()) {
        writeBytes(to, e.bytes);
    } else {
        fs::create_directories(to.parent_path());
        fs::copy_file(e.source, to, fs::copy_options::overwrite_existing);
    }
    // The mtime is set after the copy or write, since either one leaves the file with the current
    // time.
    setMtime(to, e.mtime);
}

void BackupBuilder::writeInfo() const {
    using P = PlistValue;
    P d = P::makeDict();
    auto text = [&](const char* key, const std::string& v) {
        // Empty values leave their key out of the plist.
        if (!v.empty()) d.set(key, P::makeString(v));
    };
    text("Build Version", info_.buildVersion);
    text("Device Name", info_.deviceName);
    text("Display Name", info_.displayName.empty() ? info_.deviceName : info_.displayName);
    // GUID holds the first 32 characters of the unique identifier, or fewer when it is shorter.
    text("GUID", info_.uniqueIdentifier.substr(0, 32));
    // Last Backup Date is always written, even when it was never set.
    d.set("Last Backup Date", P::makeDateUnix(info_.lastBackupDate));
    text("Phone Number", info_.phoneNumber);
    text("Product Name", "iPhone");
    text("Product Type", info_.productType);
    text("Product Version", info_.productVersion);
    text("Serial Number", info_.serialNumber);
    text("Target Identifier", info_.uniqueIdentifier);
    text("Target Type", "Device");
    text("Unique Identifier", info_.uniqueIdentifier);
    text("iTunes Version", info_.iTunesVersion);
    writeBytes(folder_ / "Info.plist", writeXmlPlist(d));
}

void BackupBuilder::writeManifestDb() const {
    fs::path dbPath = folder_ / "Manifest.db";
    // Removes any older Manifest.db, since CREATE TABLE would fail on an existing Files table.
    fs::remove(dbPath);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("BackupBuilder: cannot create Manifest.db: " + msg);
    }
    sqlite3_stmt* insert = nullptr;
    try {
        // The trailing BEGIN puts every insert into one transaction, which the COMMIT below ends.
        check(sqlite3_exec(db,
                           "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                           "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT,"
                           " flags INTEGER, file BLOB);"
                           "CREATE INDEX FilesDomainIdx ON Files(domain);"
                           "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
                           "CREATE INDEX FilesFlagsIdx ON Files(flags);"
                           "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);"
                           "BEGIN;",
                           nullptr, nullptr, nullptr),
              db, "schema");
        // With OR REPLACE, two entries with the same domain and path, and so the same fileID,
        // leave only the later row.
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Files VALUES (?, ?, ?, ?, ?)", -1, &insert,
                                 nullptr),
              db, "prepare");
        for (const BackupEntry& e : entries_) {
            Resolved r = resolve(e);
            std::string id = fileIdFor(e.domain, e.relativePath);
            // A non-empty rawMetadata is stored as the blob unchanged; otherwise the metadata is
            // archived from the entry.
            std::string blob = e.rawMetadata;
            if (blob.empty()) {
                FileMetadata m;
                m.lastModified = e.mtime;
                m.lastStatusChange = e.mtime;
                m.birth = r.birth;
                m.size = r.size;
                m.mode = r.mode;
                m.relativePath = e.relativePath;
                blob = archiveFileMetadata(m);
            }
            // Flags are 1 for a file, 2 for a folder and 4 for a link.
            int flags = e.kind == BackupEntry::Kind::File ? 1 : e.kind == BackupEntry::Kind::Folder ? 2 : 4;
            // SQLITE_TRANSIENT makes SQLite copy each value, because these strings go out of scope
            // at the end of the iteration.
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, e.domain.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, e.relativePath.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, flags);
            sqlite3_bind_blob(insert, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(insert), db, "insert");
            // The reset lets the same statement take the next entry's bindings.
            sqlite3_reset(insert);
            writeContent(e, folder_ / id.substr(0, 2) / id);
        }
        sqlite3_finalize(insert);
        // Clearing the pointer stops the catch block from finalizing the statement a second time
        // if the COMMIT throws.
        insert = nullptr;
        check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    } catch (...) {
        sqlite3_finalize(insert);
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

void BackupBuilder::writeMbdb() const {
    // The six header bytes are "mbdb" followed by 0x05 0x00.
    std::string out("mbdb\x05\x00", 6);
    // Inodes count up from 1000, one per entry, in the order the entries were added.
    uint64_t inode = 1000;
    for (const BackupEntry& e : entries_) {
        Resolved r = resolve(e);
        putMbdbString(out, &e.domain);
        putMbdbString(out, &e.relativePath);
        // Only links carry a target string; all other entries write the null marker.
        putMbdbString(out, e.kind == BackupEntry::Kind::Link ? &e.linkTarget : nullptr);
        putMbdbString(out, nullptr);  // data hash
        putMbdbString(out, nullptr);  // encryption key
        putBigEndian(out, static_cast<uint64_t>(r.mode), 2);
        putBigEndian(out, inode++, 8);
        putBigEndian(out, 501, 4);
        putBigEndian(out, 501, 4);
        // The mtime is written twice, matching lastModified and lastStatusChange in Manifest.db,
        // and then the birth time follows. Each is cut to 32 bits.
        putBigEndian(out, static_cast<uint32_t>(e.mtime), 4);
        putBigEndian(out, static_cast<uint32_t>(e.mtime), 4);
        putBigEndian(out, static_cast<uint32_t>(r.birth), 4);
        putBigEndian(out, r.size, 8);
        // The byte is 3 for a file and 0 for anything else, followed by a one-byte count of the
        // name/value property pairs.
        out.push_back(static_cast<char>(e.kind == BackupEntry::Kind::File ? 3 : 0));
        out.push_back(static_cast<char>(e.properties.size()));
        for (auto& [name, value] : e.properties) {
            putMbdbString(out, &name);
            putMbdbString(out, &value);
        }
        writeContent(e, folder_ / fileIdFor(e.domain, e.relativePath));
    }
    writeBytes(folder_ / "Manifest.mbdb", out);
}

fs::path BackupBuilder::write() const {
    fs::create_directories(folder_);
    // The test is an exact match, so a layout that combines Loose with another flag still gets
    // Info.plist.
    if (writeInfo_ && layout_ != Layout::Loose) writeInfo();
    if (hasLayout(layout_, Layout::ManifestDb)) writeManifestDb();
    if (hasLayout(layout_, Layout::Mbdb)) writeMbdb();
    if (hasLayout(layout_, Layout::Loose)) {
        for (const BackupEntry& e : entries_) {
            fs::path to = folder_ / fs::path(e.relativePath);
            // In the loose layout, folders are created here, while a link produces nothing because
            // writeContent skips it.
            if (e.kind == BackupEntry::Kind::Folder)
                fs::create_directories(to);
            else
                writeContent(e, to);
        }
    }
    return folder_;
}

}  // namespace quillmar::demo
