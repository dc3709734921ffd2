#pragma once
// A piece of a control's text, drawn in the window's alert colour when alert is set,
// in its text colour otherwise (CDialog::SetDlgItemRuns).

#include "platform/CString.h"

#include <cstdint>

struct TextRun {
    CString text;
    bool alert = false;

    bool operator==(const TextRun&) const = default;
};

// The alert colour, as 0xRRGGBB, for text on a window of the colour window (0xRRGGBB):
// a dark red on a light window, a light red on a dark one, at least 4.5 : 1 in contrast
// against it.
std::uint32_t AlertColourOn(std::uint32_t window);
// The contrast ratio of two colours, 1 to 21, as the Web Content Accessibility
// Guidelines reckon it.
double ContrastRatio(std::uint32_t first, std::uint32_t second);
