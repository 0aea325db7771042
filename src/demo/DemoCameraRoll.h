#pragma once
// The demo phone's camera roll and message attachments: a photo library (Photos.sqlite,
// iOS 14 shape) with HEIC, JPEG and PNG photos and a video, their thumbnails, a photo in
// Recently Deleted, a photo whose library row is gone (only its thumbnail survives), and
// two files attached to messages.
#include <filesystem>

namespace quillmar::demo {

class BackupBuilder;

// Adds the files to `backup`; the library is written into `staging` first.
void addDemoCameraRoll(BackupBuilder& backup, const std::filesystem::path& staging);

}  // namespace quillmar::demo
