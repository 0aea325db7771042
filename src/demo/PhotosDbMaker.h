#pragma once
// Writes a photo library (Photos.sqlite) in the shape of an iOS release, and puts a
// camera roll's files into a backup: each photo or video under Media/DCIM/..., its
// thumbnail under Media/PhotoData/Thumbnails/V2/... and a video's poster frame under
// Media/PhotoData/Metadata/... (domain CameraRollDomain).
//
//   PhotosDbMaker lib(dir / "Photos.sqlite", PhotosShape::Ios14);
//   lib.add({.fileName = "IMG_0001.HEIC", .exifTime = "2021:01:02 10:00:00"});
//   lib.close();
//   addCameraRollFile(builder, "DCIM/100APPLE", "IMG_0001.HEIC", heicBytes, jpegThumb);
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillmar::demo {

class BackupBuilder;
class SqliteFileWriter;

enum class PhotosShape {
    Ios14,           // ZASSET + ZADDITIONALASSETATTRIBUTES
    Ios13,           // ZGENERICASSET + ZADDITIONALASSETATTRIBUTES
    AttributesOnly,  // ZADDITIONALASSETATTRIBUTES alone, without ZASSET (older libraries)
};

struct PhotoAsset {
    std::string directory = "DCIM/100APPLE";
    std::string fileName;            // ZFILENAME (the name in the folder)
    std::string originalName;        // ZORIGINALFILENAME; empty: fileName
    int kind = 0;                    // ZKIND: 0 photo, 1 video
    double dateCreated = 0;          // ZDATECREATED, seconds since 2001; 0: NULL
    std::string exifTime;            // ZEXIFTIMESTAMPSTRING ("2021:01:02 10:00:00"); empty: NULL
    int width = 0, height = 0;
    std::int64_t originalSize = 0;
    bool trashed = false;            // ZTRASHEDSTATE 1 (Recently Deleted)
};

class PhotosDbMaker {
public:
    PhotosDbMaker(const std::filesystem::path& file, PhotosShape shape);
    ~PhotosDbMaker();
    // Adds an asset; returns its Z_PK.
    std::int64_t add(const PhotoAsset& asset);
    void close();

private:
    PhotosShape shape_;
    std::unique_ptr<SqliteFileWriter> db_;
    std::int64_t next_ = 1;
};

// Puts one camera-roll file into the backup (CameraRollDomain): the file under
// Media/<directory>/<name>, and, when given, its thumbnail and (videos) poster frame.
void addCameraRollFile(BackupBuilder& backup, const std::string& directory, const std::string& name,
                       const std::string& bytes, const std::string& thumbnail = {},
                       const std::string& posterFrame = {}, std::int64_t mtime = 1609459200);

}  // namespace quillmar::demo
