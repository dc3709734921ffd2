#include "camera/DecodedPicture.h"

#include <algorithm>

namespace {

unsigned char Clamp(int value) { return static_cast<unsigned char>(std::clamp(value, 0, 255)); }

// BT.601 Y'CbCr to red, green, blue in 16.16 fixed point.
void YccToRgb(int y, int cb, int cr, bool videoRange, unsigned char* rgb) {
    int luma = y << 16;
    int scale = 1 << 16;
    if (videoRange) {
        luma = (y - 16) * 76309;  // 255 / 219
        scale = 74606;            // 255 / 224, for the chroma
    }
    const int u = (cb - 128) * scale >> 16;
    const int v = (cr - 128) * scale >> 16;
    rgb[0] = Clamp((luma + 91881 * v + 32768) >> 16);
    rgb[1] = Clamp((luma - 22554 * u - 46802 * v + 32768) >> 16);
    rgb[2] = Clamp((luma + 116130 * u + 32768) >> 16);
}

}  // namespace

bool DecodedToRgb(const DecodedPicture& picture, int step, std::vector<unsigned char>& rgb, std::int32_t* width,
                  std::int32_t* height) {
    if (picture.width <= 0 || picture.height <= 0 || picture.planes[0] == nullptr)
        return false;
    const bool yuv = picture.format == DecodedPicture::Format::Yuv420;
    if (yuv && (picture.planes[1] == nullptr || picture.planes[2] == nullptr))
        return false;
    step = std::max(1, step);
    const int w = std::max(1, picture.width / step);
    const int h = std::max(1, picture.height / step);
    const int across = std::min(step, picture.width);
    const int down = std::min(step, picture.height);
    const int count = across * down;
    rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (int oy = 0; oy < h; ++oy) {
        unsigned char* out = rgb.data() + static_cast<std::size_t>(oy) * static_cast<std::size_t>(w) * 3;
        for (int ox = 0; ox < w; ++ox, out += 3) {
            const int x0 = ox * step, y0 = oy * step;
            if (!yuv) {
                int sum[3] = {0, 0, 0};
                for (int y = y0; y < y0 + down; ++y) {
                    const unsigned char* p = picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.strides[0] +
                                             static_cast<std::ptrdiff_t>(x0) * 3;
                    for (int x = 0; x < across; ++x, p += 3)
                        sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
                }
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
                continue;
            }
            int luma = 0;
            for (int y = y0; y < y0 + down; ++y) {
                const unsigned char* p = picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.strides[0] + x0;
                for (int x = 0; x < across; ++x)
                    luma += p[x];
            }
            // The chroma of the square's middle.
            const int cx = std::min((x0 + across / 2) / 2, (picture.width + 1) / 2 - 1);
            const int cy = std::min((y0 + down / 2) / 2, (picture.height + 1) / 2 - 1);
            const int cb = picture.planes[1][static_cast<std::ptrdiff_t>(cy) * picture.strides[1] + cx];
            const int cr = picture.planes[2][static_cast<std::ptrdiff_t>(cy) * picture.strides[2] + cx];
            YccToRgb((luma + count / 2) / count, cb, cr, picture.videoRange, out);
        }
    }
    *width = w;
    *height = h;
    return true;
}
