/*
 * Writes a notes database and a WhatsApp chat database into staging and adds both to the backup,
 * plus a short byte string at the note attachment's path. The notes use a normal folder and a
 * trash folder, and one note is deleted right after it is added. The WhatsApp messages come from
 * two lambdas that fill the sent or the received fields, and two of them are deleted after all six
 * are written.
 */
#include "demo/DemoNotesWhatsApp.h"

#include "demo/ChatStorageMaker.h"
#include "demo/NoteStoreMaker.h"

namespace quillmar::demo {

namespace {

// created is always one hour before modified; 731800000 gives 731796400.
NoteSpec demoNote(std::string title, std::string text, std::string snippet, double modified) {
    NoteSpec n;
    n.title = std::move(title);
    n.text = std::move(text);
    n.snippet = std::move(snippet);
    n.modified = modified;
    n.created = modified - 3600;
    return n;
}

void writeNotes(const std::filesystem::path& file) {
    NoteStoreMaker m(file, NoteStoreShape::Ios17);
    const auto notes = m.addFolder("Notes");
    const auto trash = m.addFolder("Recently Deleted", true);
    // The body repeats the title on its first line and ends with U+FFFC, the object replacement
    // character, for the attachment added next.
    const auto trip = m.addNote(demoNote("杭州周末行程", "杭州周末行程\n周六：西湖、灵隐寺\n周日：龙井村喝茶\n\uFFFC",
                                         "周六：西湖、灵隐寺", 731800000), notes);
    // The second identifier is the media folder named in kDemoNotePhotoPath, tying the note to the
    // photo file added to the backup.
    m.addAttachment(trip, "5A1C0DE0-0000-4000-8000-00000000A77A", "5A1C0DE0-0000-4000-8000-00000000D3E0");
    m.addNote(demoNote("Wi-Fi", "Wi-Fi\nguest network: Lin-Home-5G, password on the fridge", "guest network", 731700000),
              notes);
    m.addNote(demoNote("旧的购物清单", "旧的购物清单\n牛奶、鸡蛋、面包", "牛奶、鸡蛋、面包", 731600000), trash);
    const auto purged = m.addNote(
        demoNote("给妈妈的生日礼物", "给妈妈的生日礼物\n围巾（深蓝色），生日前一周下单", "围巾（深蓝色）", 731500000), notes);
    m.deleteNote(purged);
}

void writeWhatsApp(const std::filesystem::path& file) {
    const std::string owner = "8613912345678@s.whatsapp.net";
    const std::string anna = "491701234567@s.whatsapp.net";
    const std::string group = "120363040000000042@g.us";
    ChatStorageMaker m(file);
    const auto annaChat = m.addSession(anna, "Anna Schmidt");
    const auto groupChat = m.addSession(group, "Hiking Club");
    // Sent messages leave fromJid empty and put the partner or group in toJid.
    auto send = [&](std::int64_t chat, const std::string& to, double date, const char* text) {
        WaMessage w;
        w.session = chat;
        w.fromMe = true;
        w.toJid = to;
        w.date = date;
        w.text = std::string(text);
        return m.addMessage(w);
    };
    // Received messages carry the author in fromJid and the owner in toJid; in the group the
    // author given is the group's JID.
    auto receive = [&](std::int64_t chat, const std::string& from, double date, const char* text) {
        WaMessage w;
        w.session = chat;
        w.fromJid = from;
        w.toJid = owner;
        w.date = date;
        w.text = std::string(text);
        return m.addMessage(w);
    };
    receive(annaChat, anna, 731900000, "Hi Lin, are we still on for Friday?");
    send(annaChat, anna, 731900060, "Yes! 7 pm at the usual place.");
    // Ids are kept so that deletion happens only after all six messages exist.
    const auto gone = receive(annaChat, anna, 731900120, "Don't tell Tom about the surprise, ok?");
    send(annaChat, anna, 731900180, "Promise.");
    receive(groupChat, group, 731950000, "Saturday: meet at the trailhead at 8");
    const auto goneGroup = send(groupChat, group, 731950060, "I'll bring the map");
    m.deleteMessage(gone);
    m.deleteMessage(goneGroup);
}

}  // namespace

// Both databases share staging; the notes files get one time and the chat database a later one.
void addDemoNotesAndWhatsApp(BackupBuilder& builder, const std::filesystem::path& staging) {
    writeNotes(staging / "NoteStore.sqlite");
    writeWhatsApp(staging / "ChatStorage.sqlite");
    builder.addFile(kNotesDomain, kNoteStoreRelativePath, staging / "NoteStore.sqlite", 1709980000);
    builder.addFile(kNotesDomain, kDemoNotePhotoPath, std::string_view("\xFF\xD8\xFF\xE0 demo photo"), 1709980000);
    builder.addFile(kWhatsAppDomain, kChatStorageRelativePath, staging / "ChatStorage.sqlite", 1709985000);
}

}  // namespace quillmar::demo
