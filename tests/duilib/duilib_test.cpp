// The skin toolkit: building from skin text, layout rules, notifications, images,
// menus, message windows and the errors a broken skin gives.
#include "duilib/UIlib.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace DuiLib;

namespace {

// One QApplication serves the whole test process; it is made on the first call and never deleted.
// argc and argv are static because QApplication keeps referring to them while it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "test_duilib";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Copies every notification into seen, in the order they arrive. The sender name is empty when a
// notification has no sender. count tallies the entries of one type.
struct Recorder : INotifyUI {
    struct Entry {
        QString type, sender, text;
        quintptr w;
        qintptr l;
    };
    std::vector<Entry> seen;
    void Notify(TNotifyUI& msg) override {
        seen.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : QString(), msg.sText, msg.wParam, msg.lParam});
    }
    int count(const QString& type) const {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Entry& e) { return e.type == type; }));
    }
};

// A skin folder of its own, written per test.
class SkinTest : public ::testing::Test {
protected:
    // App must run before any widget is made. The resource path points at this test's temporary
    // folder, so skin names resolve to the files Write makes. ClearCache makes each test build
    // from its own files and not from skins parsed earlier.
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        CPaintManagerUI::SetResourcePath(dir.path());
        CDialogBuilder::ClearCache();
        pm.AddNotifier(&rec);
    }
    // Only the root made by Build is deleted here. It is set back to null so a test that never
    // called Build deletes nothing.
    void TearDown() override {
        delete root;
        root = nullptr;
    }
    // An ASSERT inside this void helper returns only from Write, not from the test that called it.
    void Write(const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Builds a window skin into a host widget of the given size and lays it out.
    CControlUI* Build(const QByteArray& xml, QSize size = {400, 300}) {
        Write("w.xml", xml);
        root = CDialogBuilder::Create("w.xml", &pm);
        // The root is attached to the manager so FindControl and notifications reach the controls.
        // processEvents then lets the layout run before any geometry is read.
        pm.AttachRoot(root);
        root->resize(size);
        root->show();
        QCoreApplication::processEvents();
        return root;
    }
    QTemporaryDir dir;
    CPaintManagerUI pm;
    Recorder rec;
    CControlUI* root = nullptr;
};

TEST_F(SkinTest, LayoutGivesFixedSizesFirstAndSharesTheRest) {
    Build(R"(<Window size="400,300">
      <VerticalLayout name="root" inset="10,10,10,10" childpadding="5">
        <Label name="top" height="40"/>
        <HorizontalLayout name="row">
          <Button name="a" width="100" padding="4,0,6,0"/>
          <Button name="b"/>
          <Button name="c" maxwidth="50"/>
        </HorizontalLayout>
        <Label name="hidden" height="30" visible="false"/>
        <Label name="bottom" height="20"/>
      </VerticalLayout></Window>)");
    // The top label sits at the inset (10,10) with width 400 - 10 - 10 = 380 and its fixed height
    // of 40.
    EXPECT_EQ(pm.FindControl("top")->geometry(), QRect(10, 10, 380, 40));
    // 300 - 20 inset - 40 - 20 - 2 gaps of 5 (the hidden label takes no room) = 210
    EXPECT_EQ(pm.FindControl("row")->geometry(), QRect(10, 55, 380, 210));
    // y = 10 + 40 + 5 + 210 + 5 = 270.
    EXPECT_EQ(pm.FindControl("bottom")->geometry(), QRect(10, 270, 380, 20));
    // Geometry is relative to the row: x is the left padding of 4, and the button fills the row's
    // height of 210.
    EXPECT_EQ(pm.FindControl("a")->geometry(), QRect(4, 0, 100, 210));
    EXPECT_EQ(pm.FindControl("c")->width(), 50);
    // b takes what is left: 380 minus a's 4 + 100 + 6 and c's capped 50, which is 220.
    EXPECT_EQ(pm.FindControl("b")->width(), 380 - 110 - 50);

    // Showing the hidden label takes room from the flexible row.
    pm.FindControl("hidden")->SetVisible(true);
    QCoreApplication::processEvents();
    // The row gives up the label's 30 plus one more gap of 5: 210 - 35 = 175.
    EXPECT_EQ(pm.FindControl("row")->height(), 175);
}

TEST_F(SkinTest, ClicksOptionsAndEditsNotifyWithTheirSender) {
    Build(R"(<Window><VerticalLayout>
      <Button name="btn_go" height="30" text="Go"/>
      <Option name="o1" group="g" height="30" selected="true"/>
      <Option name="o2" group="g" height="30"/>
      <CheckBox name="chk" height="30"/>
      <Edit name="edit_search" height="30"/>
      <Button name="btn_off" height="30" enabled="false"/>
    </VerticalLayout></Window>)");
    // btn_off is disabled, so its click sends nothing and exactly one notification is expected.
    QTest::mouseClick(pm.FindControl("btn_go"), Qt::LeftButton);
    QTest::mouseClick(pm.FindControl("btn_off"), Qt::LeftButton);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].type, "click");
    EXPECT_EQ(rec.seen[0].sender, "btn_go");

    rec.seen.clear();
    QTest::mouseClick(pm.FindControl("o2"), Qt::LeftButton);
    EXPECT_FALSE(pm.Find<COptionUI>("o1")->IsSelected());
    EXPECT_TRUE(pm.Find<COptionUI>("o2")->IsSelected());
    EXPECT_EQ(rec.count("selectchanged"), 2);  // o1 lost it, o2 got it
    QTest::mouseClick(pm.FindControl("o2"), Qt::LeftButton);
    EXPECT_TRUE(pm.Find<COptionUI>("o2")->IsSelected()) << "an option of a group stays selected";

    QTest::mouseClick(pm.FindControl("chk"), Qt::LeftButton);
    // Two clicks toggle the box on and then off again.
    QTest::mouseClick(pm.FindControl("chk"), Qt::LeftButton);
    EXPECT_FALSE(pm.Find<CCheckBoxUI>("chk")->GetCheck());

    rec.seen.clear();
    auto* edit = pm.Find<CEditUI>("edit_search");
    QTest::keyClicks(edit->editor(), "abc");
    // keyClicks types one character at a time, and each one sends its own textchanged.
    EXPECT_EQ(rec.count("textchanged"), 3);
    EXPECT_EQ(edit->GetText(), "abc");
    EXPECT_EQ(rec.seen.back().sender, "edit_search");
}

TEST_F(SkinTest, ListRowsFromTemplatesSelectAndDrawDeletedInOrange) {
    // A row template whose cell has its own text colour; the deleted-row check later restores that
    // colour.
    Write("row.xml", R"(<ListContainerElement height="30"><Label name="cell" textcolor="#FF112233"/></ListContainerElement>)");
    Build(R"(<Window><VerticalLayout>
      <List name="lst" height="100">
        <ListHeader height="20"><ListHeaderItem name="h1" text="Name"/></ListHeader>
      </List></VerticalLayout></Window>)");
    auto* list = pm.Find<CListUI>("lst");
    for (int i = 0; i < 6; ++i) {
        CControlUI* row = CDialogBuilder::Create("row.xml", &pm);
        row->FindSubControl("cell")->SetText(QStringLiteral("row %1").arg(i));
        list->Add(row);
    }
    auto* plain = new CListLabelElementUI();
    plain->SetFixedHeight(30);
    plain->SetText("deleted one");
    plain->SetDeleted(true);
    list->Add(plain);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->GetCount(), 7);
    // The list's 100 pixels less the 20-pixel header leave 80 for rows, while the rows need 7 × 30
    // = 210.
    EXPECT_GT(list->GetBody()->GetScrollRange(), 0) << "7 rows of 30 overflow 80 pixels";

    QTest::mouseClick(list->GetItemAt(2), Qt::LeftButton);
    ASSERT_GE(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].type, "itemclick");
    EXPECT_EQ(rec.seen[1].type, "itemselect");
    // For itemselect, wParam carries the new index (2) and lParam the previous one (-1, since
    // nothing was selected).
    EXPECT_EQ(rec.seen[1].w, 2u);
    EXPECT_EQ(rec.seen[1].l, -1);
    EXPECT_EQ(list->GetCurSel(), 2);

    // Marking a template row deleted turns its texts orange; unmarking restores them.
    auto* row0 = dynamic_cast<CListContainerElementUI*>(list->GetItemAt(0));
    row0->SetDeleted(true);
    EXPECT_EQ(row0->FindSubControl("cell")->GetTextColor(), list->deletedTextColor);
    row0->SetDeleted(false);
    // Unmarking restores the colour from the template, not a default.
    EXPECT_EQ(row0->FindSubControl("cell")->GetTextColor(), QColor(0x11, 0x22, 0x33));

    // The plain row is drawn orange.
    list->EnsureVisible(6);
    QCoreApplication::processEvents();
    const QImage img = plain->grab().toImage();
    bool orange = false;
    // A pixel counts as orange when red > 200, 90 < green < 160 and blue < 60.
    for (int x = 0; x < img.width() && !orange; ++x)
        for (int y = 0; y < img.height() && !orange; ++y) {
            const QColor c = img.pixelColor(x, y);
            orange = c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 60;
        }
    EXPECT_TRUE(orange);

    list->Remove(list->GetItemAt(0));
    // Removing row 0 moves the selected row from index 2 to index 1.
    EXPECT_EQ(list->GetCurSel(), 1) << "the selection follows its row";
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(SkinTest, TabsCombosTreesProgressAndLinks) {
    Build(R"(<Window><VerticalLayout>
      <TabLayout name="tabs" selectedid="1" height="40">
        <Label name="t0"/><Label name="t1"/><Label name="t2"/>
      </TabLayout>
      <Combo name="cb" height="30"><ListLabelElement text="One"/><ListLabelElement text="Two"/></Combo>
      <TreeView name="tree" height="120">
        <TreeNode name="root1" text="Root"><TreeNode name="leaf" text="Leaf"/></TreeNode>
      </TreeView>
      <Progress name="bar" height="10" max="200" value="50" forecolor="#FF00FF00"/>
      <Text name="txt" showhtml="true" height="40" text="see {a https://example.org/x?a=1&amp;b=2}the page{/a} &lt;now&gt;"/>
    </VerticalLayout></Window>)");
    auto* tabs = pm.Find<CTabLayoutUI>("tabs");
    // selectedid picks the child by index, and the other children are hidden.
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_TRUE(pm.FindControl("t0")->isHidden());
    EXPECT_FALSE(pm.FindControl("t1")->isHidden());
    tabs->SelectItem(2);
    EXPECT_TRUE(pm.FindControl("t1")->isHidden());
    // With three children, index 3 is out of range, and SelectItem returns false.
    EXPECT_FALSE(tabs->SelectItem(3));

    auto* combo = pm.Find<CComboUI>("cb");
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetCurSel(), 0);
    combo->SelectItem(1);
    EXPECT_EQ(rec.seen.back().type, "itemselect");
    EXPECT_EQ(rec.seen.back().w, 1u);
    // As with lists, w is the new index and l the previous one.
    EXPECT_EQ(rec.seen.back().l, 0);
    EXPECT_EQ(combo->GetText(), "Two");

    auto* tree = pm.Find<CTreeViewUI>("tree");
    auto* node = pm.Find<CTreeNodeUI>("root1");
    // Nested nodes are flattened into rows of the view, each parent before its children.
    ASSERT_EQ(tree->GetCount(), 2) << "the child node is a row of the view below its parent";
    EXPECT_EQ(tree->GetItemAt(1)->GetName(), "leaf");
    node->SetExpanded(false);
    EXPECT_TRUE(pm.FindControl("leaf")->isHidden());
    node->SetExpanded(true);
    EXPECT_FALSE(pm.FindControl("leaf")->isHidden());
    EXPECT_EQ(pm.Find<CTreeNodeUI>("leaf")->GetTreeLevel(), 1);

    auto* bar = pm.Find<CProgressUI>("bar");
    EXPECT_EQ(bar->GetValue(), 50);
    bar->SetValue(500);
    // Values above max are clamped to 200.
    EXPECT_EQ(bar->GetValue(), 200);

    auto* text = pm.Find<CTextUI>("txt");
    ASSERT_EQ(text->GetLinkCount(), 1);
    // The skin's &amp; has been decoded to & by the time the link is stored.
    EXPECT_EQ(text->GetLinkContent(0), "https://example.org/x?a=1&b=2");
    text->ClickLink(0);
    EXPECT_EQ(rec.seen.back().type, "link");
    EXPECT_EQ(rec.seen.back().text, "https://example.org/x?a=1&b=2");
    QStringList links;
    // Literal angle brackets are escaped, {n} becomes <br/>, and a link's href is its index in
    // links. An unclosed {a} is closed at the end of the text.
    EXPECT_EQ(CTextUI::MarkupToHtml("<b>{n}{a u}x", &links), "&lt;b&gt;<br/><a href=\"0\">x</a>");
}

TEST(ImageAttribute, ParsesTheSkinSyntax) {
    // source and dest are read as left,top,right,bottom and turned into x,y,width,height:
    // 17,0,34,17 becomes QRect(17,0,17,17).
    const ImageDesc d = ParseImage("file='check.png' source='17,0,34,17' dest='2,2,19,19' corner='3,0,3,0' fade='128'");
    EXPECT_EQ(d.file, "check.png");
    EXPECT_EQ(d.source, QRect(17, 0, 17, 17));
    EXPECT_EQ(d.dest, QRect(2, 2, 17, 17));
    EXPECT_EQ(d.corner, QMargins(3, 0, 3, 0));
    EXPECT_EQ(d.fade, 128);
    EXPECT_EQ(ParseImage("plain.png").file, "plain.png");
    EXPECT_EQ(ImageFileOf("file='cat5.png' dest='1,2,3,4'"), "cat5.png");
    EXPECT_EQ(ImageFileOf("bare.png"), "bare.png");
    // Colours are #AARRGGBB; with an alpha of FF the colour equals the opaque QColor.
    EXPECT_EQ(ParseColor("#FF102030"), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(ParseColor("#80102030").alpha(), 0x80);
    EXPECT_FALSE(ParseColor("#zz").isValid());
}

TEST_F(SkinTest, DrawImageTakesTheSourceCellIntoTheDestination) {
    // A 4x2 image: left half red, right half blue.
    QImage src(4, 2, QImage::Format_ARGB32);
    src.fill(Qt::red);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) src.setPixelColor(x, y, Qt::blue);
    src.save(dir.filePath("two.png"));
    QImage out(10, 10, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    // The source cell 2..4 is the blue half, drawn into 5,5..9,9. Pixel (7,7) lies inside it, and
    // (2,2) stays white. A file that cannot be loaded makes DrawImage return false.
    EXPECT_TRUE(DrawImage(p, out.rect(), "file='two.png' source='2,0,4,2' dest='5,5,9,9'"));
    EXPECT_FALSE(DrawImage(p, out.rect(), "file='missing.png'"));
    p.end();
    EXPECT_EQ(out.pixelColor(7, 7), QColor(Qt::blue));
    EXPECT_EQ(out.pixelColor(2, 2), QColor(Qt::white));
}

TEST_F(SkinTest, BrokenSkinsNameTheFileAndLine) {
    struct Case {
        QByteArray xml;
        int line;
        const char* words;
    };
    const Case cases[] = {
        {"<Window>\n<VerticalLayout>\n<Lable name=\"x\"/>\n</VerticalLayout></Window>", 3, "unknown element <Lable>"},
        {"<Window>\n<VerticalLayout>\n<Label name=\"x\">\n</VerticalLayout></Window>", 4, ""},
        {"<Window>\n<Label name=\"x\"><Label/></Label></Window>", 2, "cannot hold"},
        {"<Window>\n<Font name=\"x\"/></Window>", 2, "numeric id"},
        {"<Window>\n<Include source=\"nowhere.xml\"/></Window>", 2, "cannot be read"},
    };
    for (const Case& c : cases) {
        Write("bad.xml", c.xml);
        // The same name is rewritten for every case, so the cache is cleared each time to parse
        // the new text.
        CDialogBuilder::ClearCache();
        try {
            delete CDialogBuilder::Create("bad.xml", &pm);
            ADD_FAILURE() << c.xml.constData();
        } catch (const SkinError& e) {
            const QString what = QString::fromUtf8(e.what());
            // Each message begins with the full file path, then :line:.
            EXPECT_TRUE(what.startsWith(dir.filePath("bad.xml") + QStringLiteral(":%1:").arg(c.line))) << what.toStdString();
            EXPECT_TRUE(what.contains(QLatin1String(c.words))) << what.toStdString();
        }
    }
    // A skin file that does not exist also throws SkinError.
    EXPECT_THROW(CDialogBuilder::Create("absent.xml", &pm), SkinError);
}

TEST_F(SkinTest, MenusNotifyTheChosenEntryAndCarryImages) {
    Write("m.xml", R"(<Menu><MenuElement name="About" text="About"/>
      <MenuElement name="Language"><MenuElement name="Language_chinese"/><MenuElement name="Language_english"/></MenuElement>
      </Menu>)");
    QImage check(34, 17, QImage::Format_ARGB32);
    check.fill(Qt::green);
    check.save(dir.filePath("check.png"));
    CMenuWnd menu("m.xml", &pm, nullptr);
    // Names are listed depth first, each parent before its children; TopEntries holds only the two
    // entries at the first level.
    EXPECT_EQ(menu.EntryNames(), QStringList({"About", "Language", "Language_chinese", "Language_english"}));
    EXPECT_EQ(menu.TopEntries().size(), 2);
    // Entry names match regardless of case, as "language_ENGLISH" finds Language_english.
    menu.SetEntryText("language_ENGLISH", "English");
    EXPECT_EQ(menu.Entry("Language_english")->text(), "English");
    menu.SetEntryImage("Language_english", "file='check.png' source='17,0,34,17' dest='2,2,19,19'");
    EXPECT_FALSE(menu.Entry("Language_english")->icon().isNull());
    // An empty image description clears the icon.
    menu.SetEntryImage("Language_english", QString());
    EXPECT_TRUE(menu.Entry("Language_english")->icon().isNull());
    // Trigger sends one "menu" notification whose text is the entry's name.
    menu.Trigger("Language_english");
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].type, "menu");
    EXPECT_EQ(rec.seen[0].text, "Language_english");
}

TEST_F(SkinTest, MessageWindowReturnsTheButtonPressed) {
    Write("MessageBox.xml", R"(<Window size="300,160"><VerticalLayout>
      <Label name="title" height="30"/><Text name="text"/>
      <HorizontalLayout height="40"><Button name="btn_1"/><Button name="btn_2"/><Button name="btn_3"/>
      <Button name="btn_close" width="20"/></HorizontalLayout></VerticalLayout></Window>)");
    for (const char* press : {"btn_1", "btn_2", "btn_close"}) {
        QString seenText;
        bool thirdHidden = false;
        // The zero-delay timer fires inside the modal loop that Show runs. It reads the open
        // window and clicks the button, and that click ends Show.
        QTimer::singleShot(0, [&] {
            auto* wnd = qobject_cast<CMessageWnd*>(QApplication::activeModalWidget());
            ASSERT_NE(wnd, nullptr);
            seenText = wnd->Manager().FindControl("text")->GetText();
            thirdHidden = wnd->Manager().FindControl("btn_3")->isHidden();
            QTest::mouseClick(wnd->Manager().FindControl(press), Qt::LeftButton);
        });
        // Two labels fill btn_1 and btn_2 and hide btn_3. The result is the index of the button
        // pressed, and btn_close gives -1.
        const int result = CMessageWnd::Show(nullptr, "Really?", "Question", {"Yes", "No"});
        EXPECT_EQ(result, QString(press) == "btn_1" ? 0 : QString(press) == "btn_2" ? 1 : -1);
        EXPECT_EQ(seenText, "Really?");
        EXPECT_TRUE(thirdHidden);
    }
    // A long text makes the window taller.
    const QString longText = QString("word ").repeated(300);
    // Constructing the window without showing it is enough to size it for the text.
    CMessageWnd tall(nullptr, longText, "Long", {"OK"});
    EXPECT_GT(tall.height(), 160);
}

// OnTimer kills its own timer, so each timer fires once. Custom messages are only recorded.
class TimerWindow : public WindowImplBase {
public:
    std::vector<int> fired;
    std::vector<std::tuple<unsigned, quintptr, qintptr>> messages;

protected:
    QString GetSkinFile() const override { return "w.xml"; }
    void OnTimer(int id) override {
        fired.push_back(id);
        KillTimer(id);
    }
    void HandleCustomMessage(unsigned m, quintptr w, qintptr l) override { messages.emplace_back(m, w, l); }
};

TEST_F(SkinTest, WindowsRunTimersAndPostedMessages) {
    Write("w.xml", R"(<Window size="200,100" caption="0,0,0,30"><VerticalLayout name="body"/></Window>)");
    TimerWindow w;
    w.Create("t");
    EXPECT_EQ(w.size(), QSize(200, 100));
    EXPECT_NE(w.FindControl("body"), nullptr);
    w.SetTimer(7, 5);
    // The message is posted from a second thread and reaches HandleCustomMessage when the event
    // loop runs in QTRY_COMPARE.
    std::thread poster([&w] { w.PostMessage(0x816D, 0, 42); });
    poster.join();
    QTRY_COMPARE(w.fired.size(), size_t(1));
    // 30 ms is six intervals of 5 ms, so a timer still running would fire again.
    QTest::qWait(30);
    EXPECT_EQ(w.fired.size(), 1u) << "a killed timer stays quiet";
    EXPECT_FALSE(w.HasTimer(7));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0], std::make_tuple(0x816Du, quintptr(0), qintptr(42)));

    // A font file replaces the window's fonts.
    Write("EN.xml", R"(<Window><Font id="0" size="17" default="true"/><Font id="3" size="30" bold="true"/></Window>)");
    // The font file replaces the default font and adds font id 3.
    w.ReloadFonts("EN.xml");
    EXPECT_EQ(w.Manager().GetDefaultFont().pixelSize(), 17);
    EXPECT_TRUE(w.Manager().GetFont(3).bold());
    // A font file holding a control instead of fonts throws SkinError.
    Write("bad.xml", R"(<Window><Label/></Window>)");
    EXPECT_THROW(w.ReloadFonts("bad.xml"), SkinError);
}

}  // namespace
