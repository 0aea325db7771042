#pragma once
// The demo phone's notes (NoteStore.sqlite with a photo attachment, one note in Recently
// Deleted, one purged) and a WhatsApp chat and group with deleted messages.
#include <filesystem>

#include "demo/BackupBuilder.h"

namespace quillmar::demo {

inline constexpr const char* kNotesDomain = "AppDomainGroup-group.com.apple.notes";
inline constexpr const char* kNoteStoreRelativePath = "NoteStore.sqlite";
inline constexpr const char* kWhatsAppDomain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
inline constexpr const char* kChatStorageRelativePath = "ChatStorage.sqlite";
// The attachment's file in the notes domain.
inline constexpr const char* kDemoNotePhotoPath =
    "Accounts/LocalAccount/Media/5A1C0DE0-0000-4000-8000-00000000D3E0/IMG_0042.jpeg";

// Writes the two databases into `staging` and adds them (and the photo) to `builder`.
void addDemoNotesAndWhatsApp(BackupBuilder& builder, const std::filesystem::path& staging);

}  // namespace quillmar::demo
