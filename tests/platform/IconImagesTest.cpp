// The pictures that the desktop shows for the program: each size it installs has a
// transparent ground, so a menu shows the robot rather than a tile.

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IconImages, EverySizeHasATransparentGroundAndAShape) {
    for (const int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        const std::string path =
            std::string(TRUNDEL_SOURCE_DIR) + "/res/images/icon128-" + std::to_string(size) + ".png";
        const QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.size(), QSize(size, size));
        ASSERT_TRUE(image.hasAlphaChannel());
        EXPECT_LE(image.colorCount(), 16);
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                EXPECT_TRUE(alpha == 0 || alpha == 255) << x << "," << y;
                opaque += alpha == 255;
            }
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        // The robot fills much of the square, but not all of it.
        EXPECT_GT(opaque, size * size / 3);
        EXPECT_LT(opaque, size * size * 3 / 4);
    }
}

TEST(IconImages, ScalableIconHasNoGround) {
    QFile file(TRUNDEL_SOURCE_DIR "/res/images/icon128.svg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    // A shape of the picture's whole size would be a ground behind the robot.
    EXPECT_FALSE(text.contains("width=\"32\" height=\"32\" fill")) << text.constData();
}

}  // namespace
