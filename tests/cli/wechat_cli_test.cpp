// quillmar-cli analyze on the demo phone's WeChat account: conversations with their
// messages as JSON, the contacts exported as CSV, the account chosen by --account, and
// the account's files copied out by day.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WeChatCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("quillmar-wxcli-" + std::to_string(rd()));
        fs::create_directories(dir);
        cli = fs::path(QUILLMAR_BINARY_DIR) / "quillmar-cli";
        // The program's cache (media copies, converted voice notes) below the scratch folder.
        if (const char* d = std::getenv("XDG_DATA_HOME")) dataHome = d;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ASSERT_EQ(run("demo " + q(dir / "backup")).status, 0);
    }
    void TearDown() override {
        if (dataHome) setenv("XDG_DATA_HOME", dataHome->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    CliRun run(const std::string& args) {
        CliRun r;
        const std::string cmd = "'" + cli.string() + "' " + args + " >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "out");
        r.err = slurp(dir / "err");
        return r;
    }
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir, cli;
    std::optional<std::string> dataHome;
};

TEST_F(WeChatCliTest, ConversationsAsJson) {
    const CliRun r = run("analyze " + q(dir / "backup") + " --category WxChatRecord --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"category\": \"WxChatRecord\", \"id\": 2, \"groups\": [", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("{\"name\": \"妈妈\", \"userName\": \"wxid_mama1965\", \"remarkName\": \"老妈\""),
              std::string::npos);
    EXPECT_NE(r.out.find("\"deletedCount\": 2"), std::string::npos);
    // Restored from the index and from the session file.
    EXPECT_NE(r.out.find("{\"deleted\": 1, \"time\": 1709800240, \"title\": \"\", \"body\": \"别告诉爸爸我考试的事\""),
              std::string::npos);
    EXPECT_NE(r.out.find("\"body\": \"路上注意安全\""), std::string::npos);
    // Only what was deleted: the conversation with restored messages, only those.
    const CliRun deleted = run("analyze " + q(dir / "backup") + " --category WxChatRecord --only-deleted");
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_NE(deleted.out.find("WxChatRecord: 1 conversations, 2 messages, 2 deleted"), std::string::npos) << deleted.out;
    // A room member's prefix names the sender.
    EXPECT_NE(r.out.find("\"body\": \"明天早上七点半集合\", \"localId\": 1, \"type\": 1, \"direction\": 1, "
                         "\"sender\": \"王老师\""),
              std::string::npos);
}

TEST_F(WeChatCliTest, ContactsExportAndAccountChoice) {
    const CliRun r = run("analyze " + q(dir / "backup") + " --category WxAddr --account 0 --export " + q(dir / "export"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("WxAddr: 6 records, 1 deleted"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[deleted] 陈浩"), std::string::npos);
    std::string csv;
    for (const auto& e : fs::recursive_directory_iterator(dir / "export"))
        if (e.path().extension() == ".csv") csv = slurp(e.path());
    EXPECT_NE(csv.find("\"wxid_mama1965\",\"妈妈\",\"\",\"CN/Zhejiang Hangzhou\",\"老妈\",女,\"平安是福\""),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\"王老师;张伟;林小雨;\""), std::string::npos) << csv;

    const CliRun missing = run("analyze " + q(dir / "backup") + " --category WxAddr --account wxid_nobody");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no WeChat account 'wxid_nobody'"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("0  林小雨"), std::string::npos) << missing.err;
    EXPECT_EQ(run("analyze " + q(dir / "backup") + " --category ShortMessage --account 0").status, 2);
}

TEST_F(WeChatCliTest, FilesOfTheAccountByDayWithTheVoiceNoteAsWav) {
    const CliRun r = run("analyze " + q(dir / "backup") + " --category WxAnnex --json --export " + q(dir / "export"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"category\": \"WxAnnex\", \"id\": 16, \"groups\": [", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("/6.aud\", \"kind\": \"voice\""), std::string::npos) << r.out;
    // The copies: one folder per (local) day; the voice note as the WAV it converts to.
    std::map<std::string, std::set<std::string>> days;
    for (const auto& e : fs::recursive_directory_iterator(dir / "export"))
        if (e.is_regular_file() && e.path().extension() != ".csv" && e.path().extension() != ".html")
            days[e.path().parent_path().filename().string()].insert(e.path().filename().string());
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days.begin()->second, (std::set<std::string>{"5.pic", "5.pic_thum", "6.wav"}));
    EXPECT_EQ(days.rbegin()->second, (std::set<std::string>{"3.mp4", "3.video_thum"}));
}

}  // namespace
