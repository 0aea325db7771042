// Pictures of WeChat contacts kept by the phone as web addresses: the address read out of
// the head-image text, the picture fetched once from a small local server into the cache
// and shown on the row, and a body that is no picture left out of the cache.
#include "support/QtTestApp.h"
#include "app/AvatarCache.h"

#include "duilib/UIlib.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using quillmar::app::AvatarCache;

namespace {

// Answers every request with `body` and counts the requests.
class PictureServer {
public:
    explicit PictureServer(QByteArray body) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    ++requests;
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString address(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(QLatin1String(path));
    }
    int requests = 0;

private:
    QByteArray body_;
    QTcpServer server_;
};

QByteArray png() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AvatarCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quillmar::testsupport::ensureQtApplication(); }
    void SetUp() override {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("quillmar-avatars-" + std::to_string(rd()));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
};

}  // namespace

TEST_F(AvatarCacheTest, TheAddressEndsAtTheControlByte) {
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"http://wx.qlogo.cn/mmhead/ver_1/abc/132\x1A\x12\x05other", "http://wx.qlogo.cn/mmhead/ver_1/abc/132"},
        {"\x0A\x2Bhttps://wx.qlogo.cn/a/0", "https://wx.qlogo.cn/a/0"},
        {"no address here", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AvatarCache::AddressOf(QString::fromLatin1(c.text)), QString::fromLatin1(c.address)) << c.text;
}

TEST_F(AvatarCacheTest, APictureIsFetchedOnceAndShownAndABodyThatIsNoPictureIsNotKept) {
    PictureServer server(png());
    AvatarCache avatars(folder);
    DuiLib::CButtonUI head;
    head.SetVisible(false);
    const QString address = server.address("head.png");
    avatars.Show(&head, address, 36);
    QTRY_VERIFY_WITH_TIMEOUT(!head.GetNormalImage().isEmpty(), 10000);
    EXPECT_TRUE(fs::is_regular_file(avatars.FileOf(address)));
    EXPECT_TRUE(head.GetNormalImage().contains(QString::fromStdString(avatars.FileOf(address).string())));
    EXPECT_TRUE(head.IsVisible()) << "a row hides its picture control until it has a picture";

    // Shown again (another row, a later page): from the cache, no second request.
    DuiLib::CButtonUI again;
    avatars.Show(&again, address, 36);
    EXPECT_FALSE(again.GetNormalImage().isEmpty());
    EXPECT_EQ(server.requests, 1);

    // A row removed while its picture is fetched is left alone.
    {
        auto* gone = new DuiLib::CButtonUI;
        avatars.Show(gone, server.address("other.png"), 36);
        delete gone;
    }
    QTRY_COMPARE_WITH_TIMEOUT(avatars.Running(), 0, 10000);

    PictureServer text(QByteArray("<html>not a picture</html>"));
    DuiLib::CButtonUI none;
    avatars.Show(&none, text.address("x.png"), 36);
    QTRY_COMPARE_WITH_TIMEOUT(text.requests, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(avatars.Running(), 0, 10000);
    EXPECT_TRUE(none.GetNormalImage().isEmpty());
    EXPECT_FALSE(fs::exists(avatars.FileOf(text.address("x.png"))));
}
