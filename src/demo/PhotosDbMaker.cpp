/*
 * Builds a Photos.sqlite library row by row and places camera-roll files into a backup. The
 * constructor creates the tables the chosen PhotosShape calls for and opens one transaction. Each
 * add() then inserts an asset row and its attributes row under one shared key, or only the
 * attributes row for AttributesOnly. close() commits and closes. addCameraRollFile does not touch
 * the database: it only derives the backup paths for a file, its thumbnail and its poster frame,
 * and adds the bytes under them.
 */
#include "demo/PhotosDbMaker.h"

#include "demo/BackupBuilder.h"
#include <cstdio>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

namespace {

constexpr const char* kCameraRollDomain = "CameraRollDomain";
// Core Data entity numbers of the two tables (as in the phone's Z_PRIMARYKEY).
constexpr std::int64_t kAssetEntity = 3;
// Written to Z_ENT of every attributes row, in both the old and the current layout; asset rows get
// kAssetEntity.
constexpr std::int64_t kAttributesEntity = 1;

// The columns the phone's tables have besides those read, so that lookups by name
// (not by position) are what finds them.
constexpr const char* kAssetTableSql =
    "CREATE TABLE %s (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZAVALANCHEPICKTYPE INTEGER,"
    " ZCLOUDLOCALSTATE INTEGER, ZCOMPLETE INTEGER, ZFAVORITE INTEGER, ZHIDDEN INTEGER, ZKIND INTEGER,"
    " ZKINDSUBTYPE INTEGER, ZORIENTATION INTEGER, ZTRASHEDSTATE INTEGER, ZHEIGHT INTEGER, ZWIDTH INTEGER,"
    " ZADDITIONALATTRIBUTES INTEGER, ZDATECREATED TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP, ZTRASHEDDATE TIMESTAMP,"
    " ZDURATION FLOAT, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR,"
    " ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR)";
// Unlike the old layout below, this table carries ZASSET, the link from each attributes row back
// to its asset row.
constexpr const char* kAttributesSql =
    "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
    " ZALLOWEDFORANALYSIS INTEGER, ZASSET INTEGER, ZORIGINALFILESIZE INTEGER, ZORIGINALHEIGHT INTEGER,"
    " ZORIGINALWIDTH INTEGER, ZORIGINALORIENTATION INTEGER, ZEXIFTIMESTAMPSTRING VARCHAR,"
    " ZORIGINALFILENAME VARCHAR, ZTIMEZONENAME VARCHAR, ZTITLE VARCHAR)";
// Libraries before the asset table kept the file's own values in the attributes.
constexpr const char* kOldAttributesSql =
    "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
    " ZORIGINALFILESIZE INTEGER, ZORIGINALHEIGHT INTEGER, ZORIGINALWIDTH INTEGER,"
    " ZEXIFTIMESTAMPSTRING VARCHAR, ZORIGINALFILENAME VARCHAR)";

// Only called for the two shapes that have an asset table; Ios14 and any other shape get ZASSET.
const char* assetTable(PhotosShape shape) { return shape == PhotosShape::Ios13 ? "ZGENERICASSET" : "ZASSET"; }

// An empty EXIF time is stored as NULL, as PhotoAsset documents, rather than as an empty string.
SqlValue textOrNull(const std::string& s) { return s.empty() ? SqlValue{} : SqlValue{s}; }

}  // namespace

PhotosDbMaker::PhotosDbMaker(const std::filesystem::path& file, PhotosShape shape)
    : shape_(shape), db_(std::make_unique<SqliteFileWriter>(file)) {
    if (shape_ == PhotosShape::AttributesOnly) {
        db_->exec(kOldAttributesSql);
    } else {
        // The template plus the longest table name, ZGENERICASSET, fits easily in 2048 bytes.
        char sql[2048];
        std::snprintf(sql, sizeof sql, kAssetTableSql, assetTable(shape_));
        db_->exec(sql);
        db_->exec(kAttributesSql);
    }
    // The transaction opened here stays open across every add() and ends only in close(), so all
    // rows are committed together.
    db_->begin();
}

// Defined here rather than in the header because the header only forward-declares
// SqliteFileWriter, and unique_ptr needs the complete type to destroy it.
PhotosDbMaker::~PhotosDbMaker() = default;

std::int64_t PhotosDbMaker::add(const PhotoAsset& a) {
    // Keys count up from 1, and one key is used for both rows of an asset. For example, the first
    // asset is Z_PK 1 in ZASSET, with ZADDITIONALATTRIBUTES 1, and Z_PK 1 in the attributes table,
    // with ZASSET 1.
    const std::int64_t pk = next_++;
    const std::string original = a.originalName.empty() ? a.fileName : a.originalName;
    if (shape_ == PhotosShape::AttributesOnly) {
        db_->run("INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, Z_ENT, Z_OPT, ZORIGINALFILESIZE, ZORIGINALHEIGHT,"
                 " ZORIGINALWIDTH, ZEXIFTIMESTAMPSTRING, ZORIGINALFILENAME) VALUES (?,?,?,?,?,?,?,?)",
                 {pk, kAttributesEntity, std::int64_t{1}, a.originalSize, std::int64_t{a.height},
                  std::int64_t{a.width}, textOrNull(a.exifTime), original});
        return pk;
    }
    // The table name varies with the shape, so it cannot be a bound parameter; it is spliced into
    // the statement text.
    const std::string insertAsset = std::string("INSERT INTO ") + assetTable(shape_) +
                                    " (Z_PK, Z_ENT, Z_OPT, ZKIND, ZTRASHEDSTATE, ZHEIGHT, ZWIDTH,"
                                    " ZADDITIONALATTRIBUTES, ZDATECREATED, ZDIRECTORY, ZFILENAME, ZUUID)"
                                    " VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
    // A zero creation date becomes NULL. The UUID is derived from the key, so the same sequence of
    // adds gives the same UUIDs on every run.
    db_->run(insertAsset, {pk, kAssetEntity, std::int64_t{1}, std::int64_t{a.kind}, std::int64_t{a.trashed ? 1 : 0},
                           std::int64_t{a.height}, std::int64_t{a.width}, pk,
                           a.dateCreated != 0 ? SqlValue{a.dateCreated} : SqlValue{}, a.directory, a.fileName,
                           uuidFromSeed(static_cast<std::uint64_t>(pk))});
    db_->run("INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, Z_ENT, Z_OPT, ZASSET, ZORIGINALFILESIZE,"
             " ZORIGINALHEIGHT, ZORIGINALWIDTH, ZEXIFTIMESTAMPSTRING, ZORIGINALFILENAME) VALUES (?,?,?,?,?,?,?,?,?)",
             {pk, kAttributesEntity, std::int64_t{1}, pk, a.originalSize, std::int64_t{a.height},
              std::int64_t{a.width}, textOrNull(a.exifTime), original});
    return pk;
}

// Rows added since the constructor are committed only here.
void PhotosDbMaker::close() {
    db_->commit();
    db_->close();
}

void addCameraRollFile(BackupBuilder& backup, const std::string& directory, const std::string& name,
                       const std::string& bytes, const std::string& thumbnail, const std::string& posterFrame,
                       std::int64_t mtime) {
    // For example, directory "DCIM/100APPLE" and name "IMG_0001.MOV" give
    // Media/DCIM/100APPLE/IMG_0001.MOV. Its thumbnail goes to
    // Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.MOV/5005.JPG.
    backup.addFile(kCameraRollDomain, "Media/" + directory + "/" + name, std::string_view(bytes), mtime);
    if (!thumbnail.empty())
        backup.addFile(kCameraRollDomain, "Media/PhotoData/Thumbnails/V2/" + directory + "/" + name + "/5005.JPG",
                       std::string_view(thumbnail), mtime);
    if (!posterFrame.empty()) {
        // The poster frame replaces the extension with .JPG, giving
        // Media/PhotoData/Metadata/DCIM/100APPLE/IMG_0001.JPG. A name without a dot makes rfind
        // return npos, so substr keeps the whole name.
        const auto dot = name.rfind('.');
        backup.addFile(kCameraRollDomain,
                       "Media/PhotoData/Metadata/" + directory + "/" + name.substr(0, dot) + ".JPG",
                       std::string_view(posterFrame), mtime);
    }
}

}  // namespace quillmar::demo
