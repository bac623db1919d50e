// Dialog units to pixels, the way a dialog's font measures them: one horizontal unit is a
// quarter of the font's average character width, one vertical unit an eighth of its height.
#pragma once

#include <QRect>

class QFont;

struct DialogBaseUnits {
    int x; // average width of the Latin letters, in pixels
    int y; // full character height (ascent + descent), in pixels
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

int DialogUnitsToPixelsX(const DialogBaseUnits& units, int du);
int DialogUnitsToPixelsY(const DialogBaseUnits& units, int du);

// Position and size are converted each on its own, as the dialog manager does for a control.
QRect DialogRectToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);
