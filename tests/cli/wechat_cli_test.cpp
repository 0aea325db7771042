// quillmar-cli analyze on the demo phone's WeChat account: conversations with their
// messages as JSON, the contacts exported as CSV, and the account chosen by --account.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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
        ASSERT_EQ(run("demo " + q(dir / "backup")).status, 0);
    }
    void TearDown() override {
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

}  // namespace
