// Icons and bitmaps: image files built into the program as Qt resources.

#include "platform/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace {

const IconResource icons[] = {
    {IDR_MAINFRAME, {":/res/images/icon128-32.png", ":/res/images/icon128-16.png"}},
};

const BitmapResource bitmaps[] = {
    {IDB_LOGO, ":/res/images/bitmap132.bmp"},
};

}  // namespace

const IconResource* FindIconResource(int id) {
    for (const IconResource& icon : icons)
        if (icon.id == id)
            return &icon;
    return nullptr;
}

const BitmapResource* FindBitmapResource(int id) {
    for (const BitmapResource& bitmap : bitmaps)
        if (bitmap.id == id)
            return &bitmap;
    return nullptr;
}
