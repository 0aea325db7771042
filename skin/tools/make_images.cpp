// Draws the skin's images at 1x and 2x ("name.png", "name@2x.png") into the folder
// given as the only argument. Build and run from the repository root:
//   g++ -std=c++20 -fPIC skin/tools/make_images.cpp -o /tmp/make_images \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/make_images skin
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

using Draw = std::function<void(QPainter&, const QRectF&)>;

// The output folder, set by main from its argument before any Save call; each Save joins it with
// the file name.
static QString g_out;

static void Save(const QString& name, QSize size, const Draw& draw) {
    for (int scale : {1, 2}) {
        QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
        // The image starts fully transparent, so only what draw paints ends up opaque.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
        p.end();
        img.save(QDir(g_out).filePath(scale == 1 ? name + ".png" : name + "@2x.png"));
    }
}

// Round caps and joins soften the ends and corners of every outlined glyph.
static QPen Stroke(QColor c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Fills the whole rectangle with a top-to-bottom gradient. The corner radius is 26% of each side,
// which is 11.44 on a 44x44 tile.
static void Tile(QPainter& p, const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.width() * 0.26, r.height() * 0.26);
}

// White pictograms on a 44x44 tile, drawn in a 24x24 box centred on it.
static void Person(QPainter& p) {
    // A filled head circle, and shoulders closed by a straight line back to the start point.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 8), 4.6, 4.6);
    QPainterPath body;
    body.moveTo(3.5, 21);
    body.cubicTo(3.5, 14.5, 20.5, 14.5, 20.5, 21);
    body.closeSubpath();
    p.drawPath(body);
}
// The tail is united with the body into one path, so the overlapping area is filled as a single
// shape. With dots, three translucent dark dots sit at x 7.5, 12 and 16.5 on the line y = 10.
static void Bubble(QPainter& p, bool dots) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath b;
    b.addRoundedRect(QRectF(2, 3, 20, 14), 5, 5);
    QPainterPath tail;
    tail.moveTo(6, 15); tail.lineTo(5, 21); tail.lineTo(11, 16); tail.closeSubpath();
    p.drawPath(b.united(tail));
    if (dots) {
        p.setBrush(QColor(0, 0, 0, 60));
        for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(7.5 + i * 4.5, 10), 1.4, 1.4);
    }
}
// One closed outline, made of lines and curves, filled white with no outline stroke.
static void Handset(QPainter& p) {
    QPainterPath h;
    h.moveTo(6, 3); h.lineTo(9.5, 3); h.lineTo(11, 8); h.lineTo(8.5, 10);
    h.cubicTo(9.5, 13, 11, 14.5, 14, 15.5);
    h.lineTo(16, 13); h.lineTo(21, 14.5); h.lineTo(21, 18);
    h.cubicTo(21, 20, 19.5, 21, 17.5, 21);
    h.cubicTo(9, 20, 4, 15, 3, 6.5);
    h.cubicTo(3, 4.5, 4, 3, 6, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(h);
}
// A white cover with a translucent dark head and shoulder bar. The three white tabs at x 3 to 6.5,
// y 5, 10 and 15, overlap the cover's left edge.
static void Book(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 2.5, 15, 19), 2.5, 2.5);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(QPointF(12.5, 9.5), 2.8, 2.8);
    p.drawRoundedRect(QRectF(8, 14, 9, 3), 1.5, 1.5);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(3, 5 + i * 5, 3.5, 2), 1, 1);
}
static void Calendar(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 4.5, 18, 16.5), 3, 3);
    p.setBrush(QColor(0, 0, 0, 55));
    p.drawRect(QRectF(3, 9, 18, 1.5));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) p.drawRoundedRect(QRectF(5.5 + c * 3.6, 12.5 + r * 3.8, 2.4, 2.4), 0.6, 0.6);
    p.setPen(Stroke(Qt::white, 2));
    p.drawLine(QPointF(8, 2.5), QPointF(8, 6));
    p.drawLine(QPointF(16, 2.5), QPointF(16, 6));
}
// A stroked ring of radius 9. The two needle triangles share the edge from (13.2, 13.2) to (10.8,
// 10.8); the north half is opaque and the south half has alpha 150.
static void Compass(QPainter& p) {
    p.setPen(Stroke(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    QPainterPath n;
    n.moveTo(16.5, 7.5); n.lineTo(13.2, 13.2); n.lineTo(10.8, 10.8); n.closeSubpath();
    QPainterPath s;
    s.moveTo(7.5, 16.5); s.lineTo(10.8, 10.8); s.lineTo(13.2, 13.2); s.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(n);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawPath(s);
}
// Three dark lines at y 9, 13 and 17 on a white sheet; the last one ends 4 units early, at x 12.5.
static void Note(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 3, 16, 18), 3, 3);
    p.setPen(Stroke(QColor(0, 0, 0, 60), 1.6));
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(7.5, 9 + i * 4), QPointF(16.5 - (i == 2 ? 4 : 0), 9 + i * 4));
}
// Three rows at y 5, 12 and 19, each a hollow circle at x 5.5 followed by a line from x 10 to 21.
static void Checklist(QPainter& p) {
    p.setPen(Stroke(Qt::white, 2));
    for (int i = 0; i < 3; ++i) {
        const qreal y = 5 + i * 7;
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(5.5, y), 2.3, 2.3);
        p.drawLine(QPointF(10, y), QPointF(21, y));
    }
}
// A filled capsule, then the stand drawn with the stroke pen and no brush.
static void Mic(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8.5, 2, 7, 12.5), 3.5, 3.5);
    p.setPen(Stroke(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree: starting at 180 and sweeping 180 draws the lower half
    // of the 14x13 ellipse, under the capsule.
    p.drawArc(QRectF(5, 5, 14, 13), 180 * 16, 180 * 16);
    p.drawLine(QPointF(12, 18), QPointF(12, 21.5));
    p.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
}
// An outlined frame, then a filled mountain outline and a sun circle inside it.
static void Photo(QPainter& p) {
    p.setPen(Stroke(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath m;
    m.moveTo(4, 18); m.lineTo(9.5, 11); m.lineTo(13, 15); m.lineTo(15.5, 12.5); m.lineTo(20, 18); m.closeSubpath();
    p.drawPath(m);
    p.drawEllipse(QPointF(16, 9), 1.8, 1.8);
}
// A rounded body, plus a trapezoid lens on its right.
static void Film(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(2.5, 6, 13.5, 12), 2.5, 2.5);
    QPainterPath t;
    t.moveTo(17, 10.5); t.lineTo(21.5, 7.5); t.lineTo(21.5, 16.5); t.lineTo(17, 13.5); t.closeSubpath();
    p.drawPath(t);
}
// An open path, stroked only: no brush is set.
static void Clip(QPainter& p) {
    p.setPen(Stroke(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath c;
    c.moveTo(15.5, 7);
    c.lineTo(15.5, 16.5);
    // A sweep of -180 from 0 degrees runs clockwise on screen, under the centre (12, 16.5). It
    // goes from (15.5, 16.5) to (8.5, 16.5), forming the bottom bend.
    c.arcTo(QRectF(8.5, 13, 7, 7), 0, -180);
    c.lineTo(8.5, 6.5);
    // From the left point (8.5, 6.5), over the top of the centre (13.5, 6.5), to (18.5, 6.5),
    // forming the wider upper bend.
    c.arcTo(QRectF(8.5, 2, 10, 9), 180, -180);
    c.lineTo(18.5, 15);
    // save/restore keep the rotation from carrying over to anything the caller draws afterwards.
    p.save();
    p.translate(12, 12);
    p.rotate(30);
    // Read from the bottom up, the point (13.5, 11) moves to the origin, is turned 30 degrees, and
    // lands on the box centre (12, 12).
    p.translate(-13.5, -11);
    p.drawPath(c);
    p.restore();
}
// The letter is centred in the same 24x24 box as the other glyphs, in bold at 15 pixels.
static void Letter(QPainter& p, const QString& text) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, text);
}

// Writes "cat<n>" at 44x44. The translation of 10 is (44 - 24) / 2, which centres the glyph's
// 24x24 box on the tile.
static void CategoryIcon(int n, QColor a, QColor b, const std::function<void(QPainter&)>& glyph) {
    Save(QStringLiteral("cat%1").arg(n), QSize(44, 44), [&](QPainter& p, const QRectF& r) {
        Tile(p, r, a, b);
        p.translate(10, 10);
        glyph(p);
    });
}

// A 20x20 image with no tile. The pen is set before the glyph runs, and every title glyph draws
// only with it, in white unless given another colour.
static void TitleGlyph(const QString& name, const std::function<void(QPainter&)>& glyph, QColor color = Qt::white) {
    Save(name, QSize(20, 20), [&](QPainter& p, const QRectF&) {
        p.setPen(Stroke(color, 1.6));
        p.setBrush(Qt::NoBrush);
        glyph(p);
    });
}

int main(int argc, char** argv) {
    // Drawing text with QFont needs a QGuiApplication to exist; the build note runs it on the
    // offscreen platform.
    QGuiApplication app(argc, argv);
    // Without the folder argument, the program exits with 2 before any file is written.
    if (argc < 2) return 2;
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    const QColor blue1(0x3A, 0x8D, 0xFF), blue2(0x1C, 0x5F, 0xD6);
    const QColor green1(0x3D, 0xD1, 0x6F), green2(0x1E, 0xA4, 0x4C);
    const QColor wx1(0x2E, 0xC9, 0x5C), wx2(0x12, 0x9E, 0x3B);
    // Each call writes one numbered tile. Handset is drawn in two colours (cat3 and cat10), and
    // Clip in four (cat14 to cat17).
    CategoryIcon(0, QColor(0x3C, 0xB4, 0xFF), QColor(0x12, 0x86, 0xE0), [](QPainter& p) { Letter(p, QStringLiteral("Q")); });
    CategoryIcon(1, wx1, wx2, Person);
    CategoryIcon(2, wx1, wx2, [](QPainter& p) { Bubble(p, true); });
    CategoryIcon(3, green1, green2, Handset);
    CategoryIcon(4, QColor(0x9C, 0xA6, 0xB4), QColor(0x6B, 0x76, 0x86), Book);
    CategoryIcon(5, QColor(0x5E, 0xE0, 0x7A), QColor(0x2B, 0xB8, 0x4F), [](QPainter& p) { Bubble(p, false); });
    CategoryIcon(6, QColor(0xFF, 0x6B, 0x61), QColor(0xE5, 0x39, 0x35), Calendar);
    CategoryIcon(7, blue1, blue2, Compass);
    CategoryIcon(8, QColor(0xFF, 0xD0, 0x4D), QColor(0xF5, 0xA6, 0x23), Note);
    CategoryIcon(9, QColor(0xFF, 0xA2, 0x4C), QColor(0xF2, 0x7A, 0x1A), Checklist);
    CategoryIcon(10, QColor(0x4F, 0xE0, 0x8B), QColor(0x1F, 0xB8, 0x5C), Handset);
    CategoryIcon(11, QColor(0xFF, 0x5C, 0x8A), QColor(0xE0, 0x2E, 0x5E), Mic);
    CategoryIcon(12, QColor(0xFF, 0xB0, 0x4C), QColor(0xF2, 0x6B, 0x3A), Photo);
    CategoryIcon(13, QColor(0x8B, 0x7B, 0xFF), QColor(0x5B, 0x4B, 0xE0), Film);
    CategoryIcon(14, QColor(0xFF, 0xD0, 0x4D), QColor(0xF5, 0xA6, 0x23), Clip);
    CategoryIcon(15, QColor(0x5E, 0xE0, 0x7A), QColor(0x2B, 0xB8, 0x4F), Clip);
    CategoryIcon(16, wx1, wx2, Clip);
    CategoryIcon(17, QColor(0x4F, 0xE0, 0x8B), QColor(0x1F, 0xB8, 0x5C), Clip);

    // A white rounded square holding a blue phone, with a white check mark stroked across its
    // screen.
    Save(QStringLiteral("logo"), QSize(30, 30), [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, 8, 8);
        QPainterPath phone;
        phone.addRoundedRect(QRectF(9.5, 5, 11, 20), 3, 3);
        p.setBrush(QColor(0x1C, 0x64, 0xD9));
        p.drawPath(phone);
        p.setPen(Stroke(Qt::white, 1.8));
        p.drawLine(QPointF(12.5, 15), QPointF(14.5, 17.5));
        p.drawLine(QPointF(14.5, 17.5), QPointF(18, 12));
    });
    // Three bars at y 5, 10 and 15.
    TitleGlyph(QStringLiteral("title_menu"), [](QPainter& p) { for (int i = 0; i < 3; ++i) p.drawLine(QPointF(4, 5 + i * 5), QPointF(16, 5 + i * 5)); });
    TitleGlyph(QStringLiteral("title_min"), [](QPainter& p) { p.drawLine(QPointF(4, 10.5), QPointF(16, 10.5)); });
    TitleGlyph(QStringLiteral("title_max"), [](QPainter& p) { p.drawRoundedRect(QRectF(4.5, 4.5, 11, 11), 1.5, 1.5); });
    // The front window is a full square; the back window shows only its top and right edges, as a
    // polyline.
    TitleGlyph(QStringLiteral("title_restore"), [](QPainter& p) {
        p.drawRoundedRect(QRectF(4.5, 7, 9, 9), 1.5, 1.5);
        p.drawPolyline(QPolygonF({QPointF(7, 4.5), QPointF(15.5, 4.5), QPointF(15.5, 13)}));
    });
    TitleGlyph(QStringLiteral("title_close"), [](QPainter& p) {
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
    });
    Save(QStringLiteral("dlg_close"), QSize(16, 16), [](QPainter& p, const QRectF&) {
        p.setPen(Stroke(QColor(0x6B, 0x77, 0x85), 1.6));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
    Save(QStringLiteral("back"), QSize(16, 16), [](QPainter& p, const QRectF&) {
        p.setPen(Stroke(QColor(0x1C, 0x64, 0xD9), 2));
        p.drawPolyline(QPolygonF({QPointF(10, 3), QPointF(5, 8), QPointF(10, 13)}));
    });
    // The drawing is laid out in 120 units and scaled by s; the rectangle argument is not read. It
    // is used here once, at 1.0.
    const auto phone = [](QPainter& p, const QRectF& r, qreal s) {
        p.save();
        p.scale(s, s);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE8, 0xF0, 0xFD));
        p.drawEllipse(QRectF(0, 0, 120, 120));
        p.setBrush(QColor(0x1C, 0x64, 0xD9));
        p.drawRoundedRect(QRectF(40, 18, 40, 80), 9, 9);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(44, 26, 32, 62), 3, 3);
        p.setBrush(QColor(0x1C, 0x64, 0xD9));
        p.drawRoundedRect(QRectF(53, 21, 14, 2.5), 1.2, 1.2);
        p.setPen(Stroke(QColor(0x1C, 0x64, 0xD9), 3));
        p.drawLine(QPointF(60, 98), QPointF(60, 112));
        p.restore();
    };
    Save(QStringLiteral("device_phone"), QSize(120, 120), [&](QPainter& p, const QRectF& r) { phone(p, r, 1.0); });
    // A blue phone body with a white screen, on 22x22.
    Save(QStringLiteral("row_phone"), QSize(22, 22), [](QPainter& p, const QRectF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1C, 0x64, 0xD9));
        p.drawRoundedRect(QRectF(6, 1.5, 10, 19), 2.5, 2.5);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(7.5, 4, 7, 13), 1, 1);
    });
    // A tab drawn behind a larger folder body, with a translucent white highlight stripe on the
    // front.
    Save(QStringLiteral("folder_big"), QSize(110, 110), [](QPainter& p, const QRectF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE8, 0xF0, 0xFD));
        p.drawEllipse(QRectF(0, 0, 110, 110));
        p.setBrush(QColor(0x7C, 0xAE, 0xF7));
        p.drawRoundedRect(QRectF(22, 30, 30, 14), 4, 4);
        p.setBrush(QColor(0x1C, 0x64, 0xD9));
        p.drawRoundedRect(QRectF(22, 36, 66, 44), 6, 6);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(QRectF(30, 46, 50, 4), 2, 2);
    });
    // A magnifier: a ring of radius 18 with a handle running out toward the bottom-right.
    Save(QStringLiteral("empty"), QSize(110, 110), [](QPainter& p, const QRectF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEE, 0xF1, 0xF5));
        p.drawEllipse(QRectF(0, 0, 110, 110));
        p.setPen(Stroke(QColor(0x9A, 0xA5, 0xB3), 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(50, 50), 18, 18);
        p.drawLine(QPointF(63, 63), QPointF(78, 78));
    });
    // A horizontal gradient that is transparent at both ends and has alpha 200 at the middle.
    Save(QStringLiteral("wait_bar"), QSize(300, 6), [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, QColor(0x1C, 0x64, 0xD9, 0));
        g.setColorAt(0.5, QColor(0x1C, 0x64, 0xD9, 200));
        g.setColorAt(1, QColor(0x1C, 0x64, 0xD9, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 3, 3);
    });
    // A faint full-size halo (alpha 50) behind a solid 14-unit dot.
    Save(QStringLiteral("bg-bum-active"), QSize(24, 24), [](QPainter& p, const QRectF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1C, 0x64, 0xD9, 50));
        p.drawEllipse(QRectF(0, 0, 24, 24));
        p.setBrush(QColor(0x1C, 0x64, 0xD9));
        p.drawEllipse(QRectF(5, 5, 14, 14));
    });
    // A white disc with a grey outline.
    Save(QStringLiteral("bg-bum-normal"), QSize(24, 24), [](QPainter& p, const QRectF&) {
        p.setPen(Stroke(QColor(0xC3, 0xCC, 0xD8), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 12, 12));
    });
    // Two 17x17 cells: unchecked (empty) and checked.
    Save(QStringLiteral("check"), QSize(34, 17), [](QPainter& p, const QRectF&) {
        // Only the right cell (x 17 to 34) gets the check mark; the left cell stays transparent.
        p.setPen(Stroke(QColor(0x1C, 0x64, 0xD9), 2));
        p.drawPolyline(QPolygonF({QPointF(21.5, 8.5), QPointF(24.5, 12), QPointF(30, 5)}));
    });
    return 0;
}
