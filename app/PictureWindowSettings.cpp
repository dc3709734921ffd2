/*
 * Reads and writes the picture window's five numbers, using a marker value to tell a missing one
 * from a stored one.
 */
#include "app/PictureWindowSettings.h"

PictureWindowSettings PictureWindowSettings::Read(SettingsStore& store) {
    constexpr int none = SettingsStore::NoWriteBack;
    PictureWindowSettings settings;
    const int open = store.ReadNumber(PictureOpenName, none);
    settings.open = open != none && open != 0;
    const PicturePlace place{store.ReadNumber(PictureXName, none), store.ReadNumber(PictureYName, none),
                             store.ReadNumber(PictureWidthName, none), store.ReadNumber(PictureHeightName, none)};
    // The place is taken whole or not at all: one missing number or a width of 0 leaves it empty.
    if (place.x != none && place.y != none && place.width != none && place.height != none && place.width > 0 &&
        place.height > 0)
        settings.place = place;
    return settings;
}

int PictureWindowSettings::Write(SettingsStore& store) const {
    int stored = store.WriteNumber(PictureOpenName, open ? 1 : 0);
    // Without a place, the four numbers already in the store stay as they are.
    if (place) {
        stored &= store.WriteNumber(PictureXName, place->x);
        stored &= store.WriteNumber(PictureYName, place->y);
        stored &= store.WriteNumber(PictureWidthName, place->width);
        stored &= store.WriteNumber(PictureHeightName, place->height);
    }
    return stored;
}
