// The results page's state on large lists: filling (search texts folded once), the show
// filter, a search, a name order and one detail page, for 100,000 contacts and for a
// conversation of 100,000 messages. Each step runs on the window thread, so each one's
// time is what the window waits.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "analysis/CategoryTable.h"
#include "app/ResultsModel.h"
#include "app/ResultsView.h"
#include "records/ContactRecords.h"
#include "records/MessageRecords.h"

using namespace quillmar::app;
using quillmar::analysis::categoryRow;

namespace {

// Serves as the contact count, the length of the long chat, and the message count of each of the
// ten chats in MillionMessages.
constexpr int kRecords = 100000;

struct Contacts {
    Contacts() {
        for (int i = 0; i < kRecords; ++i) {
            auto& p = store.emplace_back(std::make_unique<DBITEM_AdrBFriend>());
            // Names are scattered out of index order, so sorting by name has to reorder them. For
            // example, i = 1 gives "Person 7919" and i = 2 gives "Person 15838".
            p->DisplayName = L"Person " + std::to_wstring((i * 7919) % kRecords);
            p->Phones = {L"+86 138 " + std::to_wstring(10000000 + i)};
            p->Email = L"person" + std::to_wstring(i) + L"@example.com";
            // Every tenth contact is marked deleted, which is 10,000 in all.
            p->deleted = i % 10 == 0;
            records.push_back(p.get());
        }
    }
    std::vector<std::unique_ptr<DBITEM_AdrBFriend>> store;
    std::vector<const BaseItem*> records;
};

// A single chat record holds all 100,000 messages as members, so records has one entry. Every
// twentieth message is deleted (5,000 in all), and message times are one second apart.
struct LongChat {
    LongChat() {
        chat.displayName = L"王芳";
        for (int i = 0; i < kRecords; ++i) {
            auto& m = messages.emplace_back(std::make_unique<DBITEM_Message>());
            m->text = L"第" + std::to_wstring(i) + L"条消息, see you at the station with some water";
            m->time = 1.7e9 + i;
            m->deleted = i % 20 == 0;
            addMember(chat, m.get());
        }
        records.push_back(&chat);
    }
    DBITEM_MsgFriend chat;
    std::vector<std::unique_ptr<DBITEM_Message>> messages;
    std::vector<const BaseItem*> records;
};

// Built on the first call, then shared read-only by every benchmark that uses it.
const Contacts& contacts() {
    static const Contacts c;
    return c;
}
const LongChat& longChat() {
    static const LongChat c;
    return c;
}

// A fresh model each iteration, so the whole Reset fill, including folding the search texts, is
// timed every time.
void BM_ContactsFill(benchmark::State& state) {
    for (auto _ : state) {
        ResultsModel m;
        m.Reset(contacts().records, categoryRow(CategoryId::AddrBook).output);
        benchmark::DoNotOptimize(m.PageRecords().data());
    }
}
BENCHMARK(BM_ContactsFill)->Unit(benchmark::kMillisecond);

void BM_ContactsFilterSearchOrder(benchmark::State& state) {
    ResultsModel m;
    m.Reset(contacts().records, categoryRow(CategoryId::AddrBook).output);
    // The filter, search and order are each set and then restored to All, empty and Default, so
    // every iteration starts from the same model state.
    for (auto _ : state) {
        m.SetShowFilter(ShowFilter::OnlyKept);
        m.SetSearch(QStringLiteral("person4242"));
        m.SetSearch({});
        m.SetOrder(SortOrder::NameAsce);
        m.SetShowFilter(ShowFilter::All);
        m.SetOrder(SortOrder::Default);
        benchmark::DoNotOptimize(m.PageRecords().data());
    }
}
BENCHMARK(BM_ContactsFilterSearchOrder)->Unit(benchmark::kMillisecond);

void BM_LongChatFill(benchmark::State& state) {
    for (auto _ : state) {
        ResultsModel m;
        m.Reset(longChat().records, categoryRow(CategoryId::ShortMessage).output);
        benchmark::DoNotOptimize(m.ShownCount());
    }
}
BENCHMARK(BM_LongChatFill)->Unit(benchmark::kMillisecond);

void BM_LongChatDeletedPage(benchmark::State& state) {
    ResultsModel m;
    m.Reset(longChat().records, categoryRow(CategoryId::ShortMessage).output);
    for (auto _ : state) {
        m.SetShowFilter(ShowFilter::OnlyDeleted);
        benchmark::DoNotOptimize(m.DetailMembers(longChat().chat).size());
        m.SetShowFilter(ShowFilter::All);
    }
}
BENCHMARK(BM_LongChatDeletedPage)->Unit(benchmark::kMillisecond);

// "第99999条" occurs only in the text of message 99999, because no other index has five digits
// starting with 99999. The search is cleared at the end so the next iteration starts unfiltered.
void BM_LongChatSearch(benchmark::State& state) {
    ResultsModel m;
    m.Reset(longChat().records, categoryRow(CategoryId::ShortMessage).output);
    for (auto _ : state) {
        m.SetSearch(QStringLiteral("第99999条"));
        benchmark::DoNotOptimize(m.DetailMembers(longChat().chat).size());
        m.SetSearch({});
    }
}
BENCHMARK(BM_LongChatSearch)->Unit(benchmark::kMillisecond);

// The first paint of the results page after the page message: the view takes 100,000
// contacts (or the conversation of 100,000 messages), builds the first page of rows and
// the first record's detail. Offscreen, with the program's own skin.
struct Application {
    // argc and argv are static because QApplication keeps references to them for its whole life.
    // The platform variable is set before the application is constructed so that no display is
    // needed. The qApp check means only one application is ever created.
    Application() {
        static int argc = 1;
        static char name[] = "bench_results_view";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qApp) new QApplication(argc, argv);
    }
};

// Inheriting Application makes the base constructor run before the QWidget member is built, so a
// QApplication exists before any widget does.
struct Page : Application {
    Page() {
        // The resource path is set before CDialogBuilder::Create loads FrameWnd.xml.
        DuiLib::CPaintManagerUI::SetResourcePath(QStringLiteral(QUILLMAR_SOURCE_DIR "/skin"));
        manager.Init(&host);
        root = DuiLib::CDialogBuilder::Create(QStringLiteral("FrameWnd.xml"), &manager);
        root->setParent(&host);
        manager.AttachRoot(root);
        host.resize(980, 660);
        root->resize(980, 660);
        view = std::make_unique<ResultsView>(&host, manager, ResultsView::Hooks{});
    }
    QWidget host;
    DuiLib::CPaintManagerUI manager;
    DuiLib::CControlUI* root = nullptr;
    std::unique_ptr<ResultsView> view;
};

// One page is shared by both first-paint benchmarks, so each Show call replaces whatever the
// previous benchmark displayed.
Page& page() {
    static Page p;
    return p;
}

void BM_FirstPaintContacts(benchmark::State& state) {
    for (auto _ : state) page().view->Show(toIndex(CategoryId::AddrBook), contacts().records);
}
BENCHMARK(BM_FirstPaintContacts)->Unit(benchmark::kMillisecond);

void BM_FirstPaintLongChat(benchmark::State& state) {
    for (auto _ : state) page().view->Show(toIndex(CategoryId::ShortMessage), longChat().records);
}
BENCHMARK(BM_FirstPaintLongChat)->Unit(benchmark::kMillisecond);

// A search of 1,000,000 messages (ten conversations of 100,000): the worker's part
// (PrepareSearch) and the window thread's part (ApplySearch).
struct MillionMessages {
    // Ten chats of kRecords messages make 1,000,000 in total. Each text ends with its chat number,
    // so "第99999条" matches one message in each of the ten chats, ten in all. No message is marked
    // deleted.
    MillionMessages() {
        for (int c = 0; c < 10; ++c) {
            auto& chat = chats.emplace_back(std::make_unique<DBITEM_MsgFriend>());
            chat->displayName = L"会话 " + std::to_wstring(c);
            for (int i = 0; i < kRecords; ++i) {
                auto& m = messages.emplace_back(std::make_unique<DBITEM_Message>());
                m->text = L"第" + std::to_wstring(i) + L"条消息 in chat " + std::to_wstring(c);
                m->time = 1.7e9 + i;
                addMember(*chat, m.get());
            }
            records.push_back(chat.get());
        }
    }
    std::vector<std::unique_ptr<DBITEM_MsgFriend>> chats;
    std::vector<std::unique_ptr<DBITEM_Message>> messages;
    std::vector<const BaseItem*> records;
};

const MillionMessages& millionMessages() {
    static const MillionMessages m;
    return m;
}

void BM_MillionMessagesSearchOnWorker(benchmark::State& state) {
    ResultsModel m;
    m.Reset(millionMessages().records, categoryRow(CategoryId::ShortMessage).output);
    // Only the worker's part is timed. The Prepared result is discarded without being applied.
    for (auto _ : state) benchmark::DoNotOptimize(m.PrepareSearch(QStringLiteral("第99999条")).shown.size());
}
BENCHMARK(BM_MillionMessagesSearchOnWorker)->Unit(benchmark::kMillisecond);

void BM_MillionMessagesSearchTakenOnWindowThread(benchmark::State& state) {
    ResultsModel m;
    m.Reset(millionMessages().records, categoryRow(CategoryId::ShortMessage).output);
    bool hit = true;
    // PrepareSearch runs paused, so only ApplySearch is timed. hit alternates between the search
    // term and an empty search, so each applied result differs from the one applied before it.
    // With Iterations(10), that is five of each.
    for (auto _ : state) {
        state.PauseTiming();
        ResultsModel::Prepared p = m.PrepareSearch(hit ? QStringLiteral("第99999条") : QString());
        hit = !hit;
        state.ResumeTiming();
        benchmark::DoNotOptimize(m.ApplySearch(std::move(p)));
    }
}
BENCHMARK(BM_MillionMessagesSearchTakenOnWindowThread)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
