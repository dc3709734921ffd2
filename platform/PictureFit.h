#pragma once
// Where a picture goes in a window when it is scaled to fit with its aspect kept: as
// large as the window allows, centred, the rest left for a black border. Whole pixels;
// no Qt, so it can be tested alone.

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PictureRect&) const = default;
};

// An empty rectangle when the picture or the window has no pixels.
PictureRect FitPicture(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight);
