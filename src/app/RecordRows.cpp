/*
 * Turns analysed records into the texts of list rows and detail cards. A table indexed by category
 * number pairs each category with its row templates and a fill function. FillMainRow picks the
 * entry through rowsOf, which clamps the number into range, and hands the fill function the
 * output's own field list. FieldText is the common reader: it finds a named field and formats a
 * double as a date or number, a string view as QString, or a string list joined by "; ".
 * FillChatRow fills one message bubble, and FillCard builds an HTML table of the labelled,
 * non-empty fields, showing link and file actions only when they apply.
 */
#include "app/RecordRows.h"

#include "app/RowTexts.h"
#include "platform/LangText.h"
#include "records/TimeText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

namespace quillmar::app {

using namespace DuiLib;

namespace {

// Has no fallback: a key the table lacks shows whatever GetLangText returns for it.
QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// Only FriendItem records carry members. Any other record gives null, which every helper below
// treats as having no members.
const std::vector<BaseItem*>* membersOf(const BaseItem& record) {
    const auto* group = dynamic_cast<const FriendItem*>(&record);
    return group ? &group->members : nullptr;
}

// The newest member of a group (a conversation's last message), or null.
const BaseItem* newestMember(const BaseItem& record) {
    const auto* members = membersOf(record);
    if (!members || members->empty()) return nullptr;
    // Members are compared by time alone; among equal times max_element keeps the first.
    return *std::max_element(members->begin(), members->end(),
                             [](const BaseItem* a, const BaseItem* b) { return a->time < b->time; });
}

// Counts members whose deleted flag is exactly 1; a record without a member list gives 0.
std::size_t deletedMembers(const BaseItem& record) {
    const auto* members = membersOf(record);
    return members ? static_cast<std::size_t>(std::count_if(members->begin(), members->end(),
                                                            [](const BaseItem* m) { return m->deleted == 1; }))
                   : 0;
}

// A control the template lacks is skipped, so a row may leave out any of the names the fill
// functions set.
void set(CControlUI& row, const char* name, const QString& text) {
    if (CControlUI* c = row.FindSubControl(QString::fromLatin1(name))) c->SetText(text);
}

QString title(const BaseItem& r) { return QString::fromStdWString(r.title()); }
QString body(const BaseItem& r) { return QString::fromStdWString(r.body()); }

// A message text as the main list shows it: markup payloads of the messengers are left out.
QString lastText(const BaseItem* last) {
    if (!last) return {};
    const QString text = body(*last);
    // A body containing "<msg" or "<mmreader" anywhere shows as empty rather than as raw markup.
    // simplified folds line breaks and runs of spaces into single spaces.
    if (text.contains(QLatin1String("<msg")) || text.contains(QLatin1String("<mmreader"))) return {};
    return text.simplified();
}

// The name a WeChat contact is listed under: its remark (when it is not the alias), else
// its display name, else its user name; the display name follows in brackets when it
// says something else.
QString wxName(const BaseItem& r, FieldList f) {
    // Example: remark "Bo", alias "b1", display "Bobby" and user "u7" give "Bo[Bobby]". With the
    // remark equal to the alias the name is "Bobby", and no bracket follows because the display
    // name equals the name.
    const QString remark = FieldText(r, f, "remarkName"), alias = FieldText(r, f, "aliasName");
    const QString display = FieldText(r, f, "displayName"), user = FieldText(r, f, "userName");
    QString name = !remark.isEmpty() && remark != alias ? remark : display;
    if (name.isEmpty()) name = user;
    if (name.isEmpty()) name = title(r);
    if (!display.isEmpty() && display != user && display != name) name += QStringLiteral("[%1]").arg(display);
    return name;
}

using Fill = void (*)(CControlUI& row, const BaseItem& r, FieldList f, std::size_t members);

// Shared by the SMS and WhatsApp rows, which differ only in name width and control names. The time
// is the newest member's, or the group's own time when it has no members.
void fillConversation(CControlUI& row, const BaseItem& r, int nameWidth, std::size_t members, const char* id,
                      const char* last, const char* time) {
    const BaseItem* newest = newestMember(r);
    set(row, id, ShortenText(title(r), nameWidth));
    set(row, "IText_count", CountBadge(members, deletedMembers(r)));
    set(row, last, ShortenText(lastText(newest), 12));
    set(row, time, DateText(newest ? newest->time : r.time, 1));
}

// Same layout as fillConversation, but with fixed control names and narrower name and message
// widths of 5 and 6.
void fillMessenger(CControlUI& row, const BaseItem& r, FieldList, std::size_t members) {
    const BaseItem* newest = newestMember(r);
    set(row, "IText_id", ShortenText(title(r), 5));
    set(row, "IText_count", CountBadge(members, deletedMembers(r)));
    set(row, "IText_lastmsg", ShortenText(lastText(newest), 6));
    set(row, "IText_time", DateText(newest ? newest->time : r.time, 1));
}

void fillWxContact(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    set(row, "IText_id", ShortenText(wxName(r, f), 12));
}

// Call rows take name, number, place, time, duration and direction from the record's fields.
void fillCall(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    const QString name = FieldText(r, f, "Name");
    set(row, "IText_id", name);
    set(row, "IText_lastmsg", FieldText(r, f, "Address"));
    const QString place = FieldText(r, f, "Location");
    set(row, "IText_location", place.contains(QLatin1String("RecentsNumberLocationNotFound")) ? Lang("Unknown") : place);
    set(row, "IText_time", DateText(r.time, 0, toIndex(CategoryId::CallRecord)));
    // The duration is whole seconds given to CallDurationText, with localized words for no answer
    // and for each unit.
    const DurationUnits units{Lang("NoAnswer"), Lang("Hour"), Lang("Minute"), Lang("Second")};
    set(row, "IText_count",
        CallDurationText(static_cast<std::int64_t>(numberField(r, f, "Duration")), units));
    set(row, "IText_type", Lang(numberField(r, f, "Originated") != 0 ? "DialOut" : "DialIn"));
    // Nameless calls that are not deleted get every label recoloured; deleted ones are left to the
    // deleted marking FillMainRow applies afterwards.
    if (name.isEmpty() && r.deleted != 1)
        for (CControlUI* c : row.findChildren<CLabelUI*>()) c->SetTextColor(QColor::fromRgb(kUnnamedCallColour));
}

void fillContact(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    QString name = FieldText(r, f, "DisplayName");
    if (name.isEmpty()) name = title(r);
    set(row, "IText_id_addr", ShortenText(name, 6));
    set(row, "IText_lastmsg_addr", FieldText(r, f, "Phones").section(QStringLiteral("; "), 0, 0));
    set(row, "IText_time_addr", DateText(r.time, 1));
}

void fillSms(CControlUI& row, const BaseItem& r, FieldList, std::size_t members) {
    fillConversation(row, r, 7, members, "IText_id_sms", "IText_lastmsg_sms", "IText_time_sms");
}

void fillWhatsApp(CControlUI& row, const BaseItem& r, FieldList, std::size_t members) {
    fillConversation(row, r, 8, members, "IText_id", "IText_lastmsg", "IText_time");
}

// Serves both the calendar and the reminders entries of the table. The date is read with the
// calendar's epoch, which countsFrom2001 shares with reminders.
void fillCalendar(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    QString summary = FieldText(r, f, "Summary");
    if (summary.isEmpty()) summary = title(r);
    set(row, "IText_lastmsg_memo", summary.left(16));
    set(row, "IText_time_l_memo", DateText(r.time, 0, toIndex(CategoryId::Calendar)));
}

void fillSafari(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    set(row, "IText_id_safari", ShortenText(FieldText(r, f, "Title"), 12));
    set(row, "IText_lastmsg_safari", ShortenText(FieldText(r, f, "Url"), 36));
    set(row, "IText_time", DateText(r.time, 1));
}

void fillNote(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    QString text = FieldText(r, f, "Title");
    // Without a title, the first 16 characters of the body are used and then simplified and
    // shortened.
    if (text.isEmpty()) text = FieldText(r, f, "Body").left(16);
    set(row, "IText_lastmsg_memo", ShortenText(text.simplified(), 16));
    set(row, "IText_time_l_memo", DateText(r.time, 0));
}

void fillVoiceMemo(CControlUI& row, const BaseItem& r, FieldList f, std::size_t) {
    set(row, "IText_id", FieldText(r, f, "Label"));
    set(row, "IText_count", QStringLiteral("%1%2").arg(numberField(r, f, "Duration"), 0, 'f', 2).arg(Lang("Second")));
    const double recorded = numberField(r, f, "RecordDate");
    set(row, "IText_time", DateText(recorded > 0 ? recorded : r.time, 0, toIndex(CategoryId::VoiceMemo)));
    set(row, "IText_location", FormatFileSize(static_cast<std::int64_t>(numberField(r, f, "AudioSize"))));
}

// A day of files: the day of the month large, the month beside it, the number of files.
void fillFileDay(CControlUI& row, const BaseItem& r, FieldList, std::size_t members) {
    constexpr int kDayStart = 8, kMonthLength = 7, kShortestDay = 9;  // "YYYY-MM-DD"
    const QString day = title(r);
    // Expects a title in "YYYY-MM-DD" form: characters 8 and 9 are the day and the first seven are
    // year and month. A title under nine characters shows "--" and the unknown-date text.
    if (day.size() < kShortestDay) {
        set(row, "IText_id_photo", QStringLiteral("--"));
        set(row, "IText_time_photo", Lang("UnknownDate"));
    } else {
        set(row, "IText_id_photo", day.mid(kDayStart, 2));
        set(row, "IText_time_photo", day.left(kMonthLength));
    }
    set(row, "IText_count", QString::number(members));
}

// One table entry: the templates of the category's rows and the function that fills its main row.
struct CategoryRows {
    RowStyle style;
    Fill fill;
};

// Only its detail and sent templates are used, by the SMS and WhatsApp entries.
constexpr RowStyle kConversation{"", "Item_Chat.xml", "Item_Chat_R.xml", nullptr, 0};

// By category number: QQ, WeChat contacts, WeChat chats, calls, contacts, messages,
// calendar, Safari, notes, reminders, WhatsApp, voice memos, photos, videos and the
// four attachment categories.
const std::array<CategoryRows, kCategoryCount> kRows{{
    {{"item_friend.xml", "Item_Chat.xml", "Item_Chat_R.xml", nullptr, 0}, fillMessenger},
    {{"Item_WxAdrbook_L.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillWxContact},
    {{"item_friend.xml", "Item_Chat.xml", "Item_Chat_R.xml", nullptr, 0}, fillMessenger},
    {{"Item_CallRecord.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillCall},
    {{"Item_Contact_L.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillContact},
    {{"Item_Sms_L.xml", kConversation.detailTemplate, kConversation.sentTemplate, nullptr, 0}, fillSms},
    {{"Item_Memo_L.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillCalendar},
    {{"Item_safari.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillSafari},
    {{"Item_Memo_L.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillNote},
    {{"Item_Memo_L.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillCalendar},
    {{"Item_Whatsapp_L.xml", kConversation.detailTemplate, kConversation.sentTemplate, nullptr, 0}, fillWhatsApp},
    {{"Item_NoteVoice.xml", "Item_Card.xml", nullptr, nullptr, 0}, fillVoiceMemo},
    {{"Item_FileDay_L.xml", "Item_Photo.xml", nullptr, "Item_Photo_preview.xml", 5}, fillFileDay},
    {{"Item_FileDay_L.xml", "Item_Photo.xml", nullptr, "Item_Photo_preview.xml", 5}, fillFileDay},
    {{"Item_FileDay_L.xml", "Item_Attachment.xml", nullptr, "Item_Attachment_preview.xml", 6}, fillFileDay},
    {{"Item_FileDay_L.xml", "Item_Attachment.xml", nullptr, "Item_Attachment_preview.xml", 6}, fillFileDay},
    {{"Item_FileDay_L.xml", "Item_Attachment.xml", nullptr, "Item_Attachment_preview.xml", 6}, fillFileDay},
    {{"Item_FileDay_L.xml", "Item_Attachment.xml", nullptr, "Item_Attachment_preview.xml", 6}, fillFileDay},
}};

// Out-of-range numbers are clamped rather than rejected, so -1 reads entry 0 and 25 reads the last
// entry.
const CategoryRows& rowsOf(int category) { return kRows[static_cast<std::size_t>(std::clamp(category, 0, kCategoryCount - 1))]; }

// Grouped outputs use their group fields. Otherwise the record fields are used, or the base fields
// when the output has no recordFields function.
FieldList ownFields(const analysis::CategoryOutput& output) {
    if (output.grouped()) return output.groupFields();
    return output.recordFields ? output.recordFields() : baseFields();
}

// Categories whose dates count from 2001-01-01 (calls, calendar, reminders, voice memos).
bool countsFrom2001(int category) {
    switch (static_cast<CategoryId>(category)) {
        case CategoryId::CallRecord:
        case CategoryId::Calendar:
        case CategoryId::Reminder:
        case CategoryId::VoiceMemo: return true;
        default: return false;
    }
}

// Numeric fields that hold a date: `time` in the category's epoch, the others (dates of
// the address book, the calendar, the browser and the recorder) counting from 2001.
bool isDateField(std::string_view name) { return name == "time"; }
// These fields are always formatted through the call-record category, so they count from 2001
// whatever the record's own category.
bool isAppleDateField(std::string_view name) {
    return name == "EndDate" || name == "CompletionDate" || name == "RecordDate" || name == "CreationDate" ||
           name == "VisitTime";
}

// Fields a card leaves out: what the colour says, and the record's own texts under
// their generic names (its fields name them better).
bool hiddenOnCard(std::string_view name) {
    return name == "deleted" || name == "title" || name == "body";
}

}  // namespace

// Exposes the templates of a category, with the same clamping as the fill table.
const RowStyle& RowStyleOf(int category) { return rowsOf(category).style; }

// The language key is "Field" plus the field name, so "Phones" looks up "FieldPhones". An empty
// text makes FillCard leave the field out.
QString FieldLabel(const char* fieldName) {
    const std::string key = std::string("Field") + fieldName;
    return QString::fromStdWString(GetLangText(std::string_view(key)));
}

QString DateText(double time, int form, int category) {
    // Zero or negative times give empty text, so unset dates disappear from rows and cards.
    if (time <= 0) return {};
    if (countsFrom2001(category)) return QString::fromStdWString(FormatAppleTimeText(time, form)).trimmed();
    return QString::fromStdWString(FormatTimeText(static_cast<int64_t>(time), form)).trimmed();
}

// The category only decides the epoch of the "time" field; every other field formats the same in
// any category.
QString FieldText(const BaseItem& record, FieldList fields, const char* name, int category) {
    // A field the list lacks gives empty text, which callers treat as "no value".
    const Field* f = findField(fields, name);
    if (!f) return {};
    return std::visit(
        [&](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                if (isDateField(name)) return DateText(v, 0, category);
                if (isAppleDateField(name)) return DateText(v, 0, toIndex(CategoryId::CallRecord));
                // Whole values below the bound print without decimals: 42.0 gives "42" and 2.5
                // gives "2.5".
                return v == std::floor(v) && std::fabs(v) < 9.0e15 ? QString::number(static_cast<long long>(v))
                                                                  : QString::number(v);
            } else if constexpr (std::is_same_v<T, std::wstring_view>) {
                return QString::fromWCharArray(v.data(), static_cast<qsizetype>(v.size()));
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
            } else {
                // The remaining alternative is a pointer to a list of wide strings; null gives
                // empty text, otherwise the items are joined by "; ".
                QStringList parts;
                if (v)
                    for (const std::wstring& s : *v) parts << QString::fromStdWString(s);
                return parts.join(QStringLiteral("; "));
            }
        },
        f->get(record));
}

// Fills the main list row through the category's fill function, then fixes the avatar and the
// deleted marking that every category shares.
void FillMainRow(CControlUI& row, const BaseItem& record, int category, const analysis::CategoryOutput& output,
                 std::size_t members) {
    rowsOf(category).fill(row, record, ownFields(output), members);
    // No avatar of the person on this machine: the name takes the place.
    if (auto* head = qobject_cast<CButtonUI*>(row.FindSubControl(QStringLiteral("headimage"))))
        head->SetVisible(!head->GetNormalImage().isEmpty());
    // The row counts as deleted when the record or any of its members is, so a conversation with
    // one deleted message is marked.
    if (auto* item = dynamic_cast<IListItemUI*>(&row))
        item->SetDeleted(record.deleted == 1 || deletedMembers(record) > 0);
}

// The first of these fields the output defines decides: is_sent and IsFromMe mean sent when
// non-zero, direction when zero. An output with none of them counts every message as received.
bool IsSentMessage(const BaseItem& message, const analysis::CategoryOutput& output) {
    const FieldList f = output.recordFields ? output.recordFields() : baseFields();
    if (findField(f, "is_sent")) return numberField(message, f, "is_sent") != 0;
    if (findField(f, "IsFromMe")) return numberField(message, f, "IsFromMe") != 0;
    if (findField(f, "direction")) return numberField(message, f, "direction") == 0;  // 0: sent by the account
    return false;
}

void FillChatRow(CControlUI& row, const BaseItem& message, const BaseItem& conversation,
                 const analysis::CategoryOutput& output) {
    // Messages use the record fields, never the group fields of the conversation.
    const FieldList f = output.recordFields ? output.recordFields() : baseFields();
    QString sender;
    if (!IsSentMessage(message, output)) {
        // Tries sender fields in this order and takes the first non-empty one; the conversation's
        // title is the last fallback. Sent messages leave the name empty.
        for (const char* name : {"PushName", "sender", "senderUserName", "uncanonicalized_id", "id"}) {
            sender = FieldText(message, f, name);
            if (!sender.isEmpty()) break;
        }
        if (sender.isEmpty()) sender = title(conversation);
    }
    // Coloured first: a text control takes its colour when its text is set.
    if (auto* item = dynamic_cast<IListItemUI*>(&row)) item->SetDeleted(message.deleted == 1);
    set(row, "IText_name", sender);
    set(row, "IText_time", DateText(message.time, 0));
    // The message as the messenger renders it (a picture or voice note named, not its
    // markup), else its own text.
    QString text = FieldText(message, f, "text");
    if (text.isEmpty()) text = body(message);
    set(row, "rhEdit_msg", text);
}

QString RecordUrl(const BaseItem& record, FieldList fields) { return FieldText(record, fields, "Url"); }

QString RecordFile(const BaseItem& record, FieldList fields) {
    for (const char* name : {"diskPath", "AudioPath"}) {
        const QString path = FieldText(record, fields, name);
        if (!path.isEmpty()) return path;
    }
    return {};
}

// Fills a detail card: the deleted marking, a one-line title, a two-column table of fields and the
// link and file buttons.
void FillCard(CControlUI& card, const BaseItem& record, FieldList fields, int category) {
    if (auto* item = dynamic_cast<IListItemUI*>(&card)) item->SetDeleted(record.deleted == 1);
    // The title's first line (a note's title may run over several).
    QString name = title(record).trimmed();
    // A record with an empty title is named by its body.
    if (name.isEmpty()) name = body(record).trimmed();
    set(card, "IText_title", name.section(QLatin1Char('\n'), 0, 0));
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='2'>");
    for (const Field& f : fields) {
        if (hiddenOnCard(f.name)) continue;
        const QString label = FieldLabel(f.name);
        const QString value = FieldText(record, fields, f.name, category);
        // Fields without a language label or without a value get no table row.
        if (label.isEmpty() || value.isEmpty()) continue;
        // Label and value are HTML-escaped before markup is added, and line breaks in the value
        // become <br>.
        html += QStringLiteral("<tr><td style='color:#6B7785;padding-right:12px;white-space:nowrap'>%1</td><td>%2</td></tr>")
                    .arg(label.toHtmlEscaped(),
                         value.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    }
    html += QStringLiteral("</table>");
    if (auto* text = qobject_cast<CTextUI*>(card.FindSubControl(QStringLiteral("cardfields")))) text->SetHtml(html);
    // The browser's records always offer their link (a folder says it has none).
    const bool link = !RecordUrl(record, fields).isEmpty() || category == toIndex(CategoryId::Safari);
    // The file button shows only when diskPath or AudioPath holds a path, checked in that order by
    // RecordFile.
    const bool file = !RecordFile(record, fields).isEmpty();
    // Each action control gets its localized text and is shown or hidden; a template without the
    // control is skipped.
    const auto action = [&card](const char* control, const char* key, bool shown) {
        if (CControlUI* c = card.FindSubControl(QString::fromLatin1(control))) {
            c->SetText(Lang(key));
            c->SetVisible(shown);
        }
    };
    action("openurl", "OpenUrl", link);
    action("copyurl", "CopyUrl", link);
    action("btn_openfile", "OpenFile", file);
}

}  // namespace quillmar::app
