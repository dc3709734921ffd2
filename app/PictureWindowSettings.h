#pragma once
// Where the picture window was and whether it was open, kept in the settings key beside
// the four connection settings, which it never touches: five numbers, written when the
// console closes after the window was used, read at the next start. Nothing is written
// back on a read, so a user who never opens the window finds no new values.

#include "platform/PictureWindow.h"
#include "settings/SettingsStore.h"

#include <optional>

inline constexpr const char16_t* PictureXName = u"PictureX";
inline constexpr const char16_t* PictureYName = u"PictureY";
inline constexpr const char16_t* PictureWidthName = u"PictureWIDTH";
inline constexpr const char16_t* PictureHeightName = u"PictureHEIGHT";
inline constexpr const char16_t* PictureOpenName = u"PictureOPEN";

struct PictureWindowSettings {
    bool open = false;
    // None when no place was kept, or a value of it is missing.
    std::optional<PicturePlace> place;

    static PictureWindowSettings Read(SettingsStore& store);
    // 1 when every value was written, 0 otherwise.
    int Write(SettingsStore& store) const;
};
