/*
 * Builds the camera roll. The photo library is written into staging while each photo's generated
 * bytes and the shared thumbnail go into the backup through addCameraRollFile. The closed library
 * is then added, followed by a thumbnail that has no library row and two message attachments.
 * Seeds give each image different pixels.
 */
#include "demo/DemoCameraRoll.h"

#include "demo/BackupBuilder.h"
#include "demo/ImageMaker.h"
#include "demo/PhotosDbMaker.h"

namespace quillmar::demo {

namespace {
constexpr const char* kFolder = "DCIM/100APPLE";
// 2024-03-02 08:30:00 UTC, seconds since 2001 and since 1970.
constexpr double kShot = 731061000;
// The same instant as kShot in seconds since 1970; the two differ by 978307200, the seconds
// between the two epochs.
constexpr std::int64_t kShotUnix = 1709368200;
constexpr std::int64_t kDay = 86400;
}  // namespace

void addDemoCameraRoll(BackupBuilder& backup, const std::filesystem::path& staging) {
    const std::filesystem::path library = staging / "Photos.sqlite";
    PhotosDbMaker photos(library, PhotosShape::Ios14);
    // One 80×60 thumbnail is reused for every photo and the video.
    const std::string thumb = makeImage(ImageFormat::Jpeg, 80, 60, 1);

    struct Shot {
        const char* name;
        ImageFormat format;
        const char* exif;
        int day;
        bool trashed;
    };
    const Shot shots[] = {
        {"IMG_0101.HEIC", ImageFormat::Heic, "2024:03:02 16:30:00", 0, false},
        {"IMG_0102.JPG", ImageFormat::Jpeg, "2024:03:02 17:05:12", 0, false},
        {"IMG_0103.PNG", ImageFormat::Png, "", 1, false},  // a screenshot: no EXIF
        {"IMG_0104.HEIC", ImageFormat::Heic, "2024:03:04 09:12:40", 2, true},
    };
    // The four shots get seeds 10 to 13; the other images use their own seeds (99, 21).
    std::uint32_t seed = 10;
    for (const Shot& s : shots) {
        const std::string bytes = makeImage(s.format, 96, 72, seed++);
        PhotoAsset a;
        a.fileName = s.name;
        a.exifTime = s.exif;
        // One day offset moves both the library date and the file time; day 2 gives kShot + 172800
        // and kShotUnix + 172800.
        a.dateCreated = kShot + s.day * kDay;
        a.width = 96;
        a.height = 72;
        a.originalSize = static_cast<std::int64_t>(bytes.size());
        a.trashed = s.trashed;
        photos.add(a);
        addCameraRollFile(backup, kFolder, s.name, bytes, thumb, {}, kShotUnix + s.day * kDay);
    }
    PhotoAsset video;
    video.fileName = "IMG_0105.MOV";
    video.kind = 1;
    video.dateCreated = kShot + 3 * kDay;
    video.width = 1920;
    video.height = 1080;
    photos.add(video);
    addCameraRollFile(backup, kFolder, video.fileName, makeMovie(5), thumb, thumb, kShotUnix + 3 * kDay);
    // The library is closed before addFile is given its path.
    photos.close();
    // The library's time is four days after the first shot, later than every asset in it.
    backup.addFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", library, kShotUnix + 4 * kDay);

    // Deleted on the phone: its library row and file are gone, its thumbnail is not.
    backup.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0099.HEIC/5005.JPG",
                   std::string_view(makeImage(ImageFormat::Jpeg, 80, 60, 99)), kShotUnix - 2 * kDay);

    // Files attached to messages.
    backup.addFile("MediaDomain", "Library/SMS/Attachments/4a/10/A1B2C3D4-0001/IMG_2001.HEIC",
                   std::string_view(makeImage(ImageFormat::Heic, 64, 48, 21)), kShotUnix + kDay);
    backup.addFile("MediaDomain", "Library/SMS/Attachments/4a/11/A1B2C3D4-0002/clip.mov",
                   std::string_view(makeMovie(22)), kShotUnix + 2 * kDay);
}

}  // namespace quillmar::demo
