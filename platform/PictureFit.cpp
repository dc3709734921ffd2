#include "platform/PictureFit.h"

#include <cstdint>

PictureRect FitPicture(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return {};
    // Compare the aspects by cross products in 64 bits, so no size overflows or rounds.
    const std::int64_t across = std::int64_t{windowWidth} * pictureHeight;
    const std::int64_t down = std::int64_t{windowHeight} * pictureWidth;
    int width = windowWidth;
    int height = windowHeight;
    if (across > down)  // the window is wider than the picture: bars left and right
        width = static_cast<int>((down + pictureHeight / 2) / pictureHeight);
    else if (across < down)  // taller: bars above and below
        height = static_cast<int>((across + pictureWidth / 2) / pictureWidth);
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}
