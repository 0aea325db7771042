// The camera roll: a phone whose library lists some files, forgot others and keeps only
// the thumbnail of one; library shapes of several releases (and none at all); videos;
// and the camera roll of a real iOS 14.3 backup.
#include <gtest/gtest.h>

#include <algorithm>

#include "apple/LangFixture.h"
#include "apple/PhotoDB.h"
#include "backup/FileListDB.h"
#include "demo/BackupBuilder.h"
#include "demo/PhotosDbMaker.h"
#include "extract/BackupDatabase.h"
#include "records/TextConv.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

constexpr int64_t kJan2 = 1609545600;  // 2021-01-02 00:00:00 UTC
const quillmar::extract::DatabaseRef kPhotos{"Photos.sqlite", "CameraRollDomain", "CameraRollDomain"};

const DBITEM_PhotoItem* findItem(const CPhotoDB& db, const std::wstring& name) {
    for (const BaseItem* day : db.records())
        for (const BaseItem* m : static_cast<const FriendItem*>(day)->members)
            if (static_cast<const DBITEM_PhotoItem*>(m)->FileName == name) return static_cast<const DBITEM_PhotoItem*>(m);
    return nullptr;
}
size_t fileCount(const CPhotoDB& db) {
    size_t n = 0;
    for (const BaseItem* day : db.records()) n += static_cast<const FriendItem*>(day)->members.size();
    return n;
}
std::vector<std::wstring> dayNames(const ItemList& days) {
    std::vector<std::wstring> names;
    for (const BaseItem* d : days) names.push_back(d->title());
    return names;
}

class PhotosTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Builds the backup and loads the category from it.
    std::unique_ptr<CPhotoDB> load(BackupBuilder& b, bool video = false) {
        b.write();
        index = std::make_unique<CFileListDB>();
        EXPECT_EQ(index->Open(b.folder().string()), 1);
        auto db = std::make_unique<CPhotoDB>(index.get(), video);
        const auto located = quillmar::extract::locateDatabase(*index, kPhotos, b.folder().string());
        EXPECT_EQ(db->load(located, {}), 1);
        return db;
    }
    std::unique_ptr<CFileListDB> index;
};

// The story: the library lists a HEIC with EXIF time, a PNG screenshot without (its
// creation date counts), a photo in Recently Deleted, and a photo whose file is gone;
// the backup also holds a file the library forgot and the thumbnail of a photo deleted
// for good.
TEST_F(PhotosTest, LibraryFilesThumbnailsAndRestoredFiles) {
    PhotosDbMaker lib(dir / "Photos.sqlite", PhotosShape::Ios14);
    lib.add({.fileName = "IMG_0001.HEIC", .exifTime = "2021:01:02 10:00:00", .width = 4032, .height = 3024,
             .originalSize = 1234567});
    lib.add({.fileName = "IMG_0002.PNG", .dateCreated = 631274400});  // 2021-01-02 10:00 UTC
    lib.add({.fileName = "IMG_0003.JPG", .exifTime = "2021:01:03 08:00:00", .trashed = true});
    lib.add({.fileName = "IMG_0004.JPG", .exifTime = "2021:01:03 09:00:00"});  // not in the backup
    // EXIF text without a date: the creation date names the day.
    lib.add({.fileName = "IMG_0006.JPG", .dateCreated = 631360800, .exifTime = "0000:00:00 00:00:00"});
    // Stored under another name than the original one.
    lib.add({.directory = "DCIM/101APPLE", .fileName = "IMG_E0005.JPG", .originalName = "IMG_0005.JPG",
             .exifTime = "2021:01:04 12:00:00"});
    lib.close();

    BackupBuilder b(dir / "backup");
    b.addFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", dir / "Photos.sqlite");
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0001.HEIC", "heic", "thumb1", {}, kJan2);
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0002.PNG", "png", {}, {}, kJan2);
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0003.JPG", "jpg", {}, {}, kJan2);
    addCameraRollFile(b, "DCIM/101APPLE", "IMG_E0005.JPG", "jpg5", {}, {}, kJan2);
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0006.JPG", "jpg6", {}, {}, kJan2);
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0009.jpeg", "forgotten", {}, {}, kJan2 - 86400);
    b.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0007.HEIC/5005.JPG", "t7",
              kJan2 - 2 * 86400);
    b.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0007.HEIC/5003.JPG", "t7s",
              kJan2 - 2 * 86400);
    b.addFile("HomeDomain", "Library/Other/picture.jpg", "not the camera's");
    const auto db = load(b);
    EXPECT_TRUE(db->libraryRead());

    const DBITEM_PhotoItem* heic = findItem(*db, L"IMG_0001.HEIC");
    ASSERT_NE(heic, nullptr);
    EXPECT_EQ(heic->deleted, 0);
    EXPECT_EQ(heic->Width, 4032);
    EXPECT_EQ(heic->OriginalSize, 1234567);
    EXPECT_EQ(heic->time, kJan2 + 10 * 3600);
    EXPECT_EQ(heic->Day, L"2021-01-02");
    EXPECT_EQ(heic->ThumbnailPath,
              utf8ToWide(b.diskPathOf("CameraRollDomain",
                                      "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.HEIC/5005.JPG")
                             .string()));
    const DBITEM_PhotoItem* png = findItem(*db, L"IMG_0002.PNG");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->ExifTime, L"2021-01-02 10:00:00");
    EXPECT_EQ(png->ThumbnailPath, png->diskPath);  // no thumbnail: the file itself
    EXPECT_EQ(findItem(*db, L"IMG_0003.JPG")->deleted, 1);  // in Recently Deleted
    EXPECT_EQ(findItem(*db, L"IMG_0004.JPG"), nullptr);     // its file is gone
    ASSERT_NE(findItem(*db, L"IMG_0005.JPG"), nullptr);
    EXPECT_EQ(findItem(*db, L"IMG_0005.JPG")->Pk, 6);

    const DBITEM_PhotoItem* forgotten = findItem(*db, L"IMG_0009.jpeg");
    ASSERT_NE(forgotten, nullptr);
    EXPECT_EQ(forgotten->deleted, 1);
    EXPECT_EQ(forgotten->Pk, 0);
    EXPECT_EQ(forgotten->Day, L"2021-01-01");
    // Only the thumbnail is left: the restored photo is the thumbnail (once, not per size),
    // exported under the original's name with the thumbnail's extension.
    const DBITEM_PhotoItem* gone = findItem(*db, L"IMG_0007.HEIC");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->deleted, 1);
    EXPECT_EQ(gone->fileName, L"IMG_0007.jpg");
    EXPECT_NE(gone->relativePath.find(L"Thumbnails/V2"), std::wstring::npos);
    EXPECT_EQ(fileCount(*db), 7u);
    EXPECT_EQ(findItem(*db, L"IMG_0006.JPG")->Day, L"2021-01-03");

    // Days newest first; a day holding restored files is not the camera roll's own,
    // yet its live files count there.
    EXPECT_EQ(dayNames(db->records()),
              (std::vector<std::wstring>{L"2021-01-04", L"2021-01-03", L"2021-01-02", L"2021-01-01", L"2020-12-31"}));
    EXPECT_EQ(dayNames(db->root(CPhotoDB::kCamera)->members),
              (std::vector<std::wstring>{L"2021-01-04", L"2021-01-02"}));
    EXPECT_EQ(dayNames(db->root(CPhotoDB::kRestored)->members),
              (std::vector<std::wstring>{L"2021-01-03", L"2021-01-01", L"2020-12-31"}));
    EXPECT_EQ(db->root(CPhotoDB::kAll)->counter, 7);
    EXPECT_EQ(db->root(CPhotoDB::kCamera)->counter, 4);
    EXPECT_EQ(db->root(CPhotoDB::kRestored)->counter, 3);
    const auto& jan3 = *static_cast<const DBITEM_PhotoFriend*>(db->records()[1]);
    EXPECT_EQ(jan3.kindLists[CPhotoDB::kRestored].size(), 1u);
    EXPECT_EQ(jan3.deletedCount, 1);
}

// Libraries of several releases are read by column name; one that is missing or not a
// database still gives the camera roll's files (live) and a note.
TEST_F(PhotosTest, LibraryShapesAndNoLibrary) {
    enum class Library { Ios14, Ios13, AttributesOnly, Garbage, Missing };
    for (Library kind : {Library::Ios14, Library::Ios13, Library::AttributesOnly, Library::Garbage, Library::Missing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto folder = dir / ("b" + std::to_string(static_cast<int>(kind)));
        std::filesystem::create_directories(folder);
        BackupBuilder b(folder / "backup");
        if (kind == Library::Garbage) {
            b.addFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", "this is no database");
        } else if (kind != Library::Missing) {
            const auto shape = kind == Library::Ios14   ? PhotosShape::Ios14
                               : kind == Library::Ios13 ? PhotosShape::Ios13
                                                        : PhotosShape::AttributesOnly;
            PhotosDbMaker lib(folder / "Photos.sqlite", shape);
            lib.add({.fileName = "IMG_0001.HEIC", .exifTime = "2021:01:02 10:00:00", .width = 8});
            lib.close();
            b.addFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", folder / "Photos.sqlite");
        }
        addCameraRollFile(b, "DCIM/100APPLE", "IMG_0001.HEIC", "heic", {}, {}, kJan2);
        addCameraRollFile(b, "DCIM/100APPLE", "IMG_0002.PNG", "png", {}, {}, kJan2);
        const auto db = load(b);
        const bool read = kind != Library::Garbage && kind != Library::Missing;
        EXPECT_EQ(db->libraryRead(), read);
        EXPECT_EQ(db->problems.empty(), read);
        ASSERT_EQ(fileCount(*db), 2u);
        EXPECT_EQ(findItem(*db, L"IMG_0001.HEIC")->deleted, 0);
        EXPECT_EQ(findItem(*db, L"IMG_0001.HEIC")->Width, read ? 8 : 0);
        // Without a library nothing says a camera-roll file was deleted.
        EXPECT_EQ(findItem(*db, L"IMG_0002.PNG")->deleted, read ? 1 : 0);
    }
}

// Videos: the library's kind decides (a lower-case .mov is a video too); poster frames
// are thumbnails, not photos; videos of other apps are listed as other videos.
TEST_F(PhotosTest, VideosWithPosterFramesAndOtherApps) {
    PhotosDbMaker lib(dir / "Photos.sqlite", PhotosShape::Ios14);
    lib.add({.fileName = "IMG_0010.MOV", .kind = 1, .exifTime = "2021:01:02 10:00:00"});
    lib.add({.fileName = "IMG_0011.mov", .kind = 1, .exifTime = "2021:01:02 11:00:00"});
    lib.add({.fileName = "IMG_0012.HEIC", .exifTime = "2021:01:02 11:00:00"});
    lib.close();
    BackupBuilder b(dir / "backup");
    b.addFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", dir / "Photos.sqlite");
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0010.MOV", "mov", {}, "poster", kJan2);
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0011.mov", "mov", {}, {}, kJan2);
    addCameraRollFile(b, "DCIM/100APPLE", "IMG_0012.HEIC", "heic", {}, {}, kJan2);
    b.addFile("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/x/clip.mp4", "mp4", kJan2);
    b.addFile("HomeDomain", "Library/Other/screen.m4v", "m4v", kJan2);
    const auto videos = load(b, true);
    EXPECT_EQ(fileCount(*videos), 4u);
    ASSERT_NE(findItem(*videos, L"IMG_0011.mov"), nullptr);
    const DBITEM_PhotoItem* mov = findItem(*videos, L"IMG_0010.MOV");
    ASSERT_NE(mov, nullptr);
    EXPECT_EQ(mov->fileKind, kPhotoKindVideo);
    EXPECT_NE(mov->ThumbnailPath, mov->diskPath);  // the poster frame
    EXPECT_EQ(findItem(*videos, L"clip.mp4")->fileKind, kPhotoKindOtherVideo);
    EXPECT_EQ(findItem(*videos, L"clip.mp4")->deleted, 1);
    EXPECT_EQ(findItem(*videos, L"screen.m4v")->fileKind, kPhotoKindVideo);

    CPhotoDB photos(index.get(), false);
    ASSERT_EQ(photos.load(quillmar::extract::locateDatabase(*index, kPhotos, b.folder().string()), {}), 1);
    EXPECT_EQ(fileCount(photos), 1u);  // the HEIC; the poster frame is no photo
    EXPECT_NE(findItem(photos, L"IMG_0012.HEIC"), nullptr);
}

// A real iOS 14.3 backup: its library file is listed in the index but not in the folder;
// the camera roll's PNG screenshots and its HEIC are still listed, as live files.
TEST_F(PhotosTest, RealIos14CameraRoll) {
    std::filesystem::path backup;
    for (const auto& base : {std::filesystem::path(QUILLMAR_SHARED_DATA),
                             std::filesystem::path(QUILLMAR_SOURCE_DIR) / ".." / ".." / "shared" / "data"})
        if (std::filesystem::exists(base / "mvt_ios_backup_ios14.3" / "Manifest.db"))
            backup = base / "mvt_ios_backup_ios14.3";
    if (backup.empty()) GTEST_SKIP() << "the shared iOS 14.3 backup is not present";
    CFileListDB realIndex;
    ASSERT_EQ(realIndex.Open(backup.string()), 1);
    CPhotoDB photos(&realIndex, false);
    ASSERT_EQ(photos.load(quillmar::extract::locateDatabase(realIndex, kPhotos, backup.string()), {}), 1);
    EXPECT_FALSE(photos.libraryRead());
    size_t dcim = 0, png = 0;
    for (const BaseItem* day : photos.records())
        for (const BaseItem* m : static_cast<const FriendItem*>(day)->members) {
            const auto& p = *static_cast<const DBITEM_PhotoItem*>(m);
            if (p.relativePath.rfind(L"Media/DCIM/", 0) != 0) continue;
            ++dcim;
            png += p.FileName.ends_with(L".PNG");
            EXPECT_EQ(p.deleted, 0) << wideToUtf8(p.relativePath);
            EXPECT_GT(p.size, 0u);
            EXPECT_EQ(p.Day.size(), 10u);
        }
    EXPECT_GE(png, 40u);
    EXPECT_EQ(dcim, png + 1);  // and IMG_0011.HEIC
    const DBITEM_PhotoItem* heic = findItem(photos, L"IMG_0011.HEIC");
    ASSERT_NE(heic, nullptr);
    EXPECT_NE(heic->ThumbnailPath, heic->diskPath);  // its thumbnail is in the backup

    CPhotoDB videos(&realIndex, true);
    ASSERT_EQ(videos.load(quillmar::extract::locateDatabase(realIndex, kPhotos, backup.string()), {}), 1);
    EXPECT_NE(findItem(videos, L"IMG_0011.MOV"), nullptr);  // the live photo's motion
}

}  // namespace
