/*
 * Pairs the JPEG bytes cut from a received block with their decoded pixels for the listener.
 */
#include "camera/CameraOutlet.h"

#include "camera/JpegSpan.h"

void CameraOutlet::TellListener(const unsigned char* bytes, std::size_t count, const unsigned char* rgb,
                                std::int32_t width, std::int32_t height,
                                StreamStatus::Clock::time_point arrived) const {
    // Tested first, so without a listener no bytes are searched.
    if (listener == nullptr)
        return;
    const ByteSpan jpeg = JpegSpan(bytes, count);
    if (jpeg.size == 0)
        return;
    ReceivedPicture picture;
    picture.jpeg = jpeg.data;
    picture.jpegBytes = jpeg.size;
    picture.rgb = rgb;
    picture.width = width;
    picture.height = height;
    picture.arrived = arrived;
    // Runs on the calling receive thread, so a slow listener delays the next receive.
    listener->PictureReceived(picture);
}
