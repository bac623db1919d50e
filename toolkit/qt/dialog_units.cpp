#include "toolkit/qt/dialog_units.h"

#include <QFont>
#include <QFontMetrics>

namespace {

// a * b / c rounded half away from zero, for the non-negative values dialog geometry uses.
int MulDivRounded(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int extent = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters' mean width, rounded to the nearest pixel.
    return {(extent / 26 + 1) / 2, metrics.height()};
}

int DialogUnitsToPixelsX(const DialogBaseUnits& units, int du) {
    return MulDivRounded(du, units.x, 4);
}

int DialogUnitsToPixelsY(const DialogBaseUnits& units, int du) {
    return MulDivRounded(du, units.y, 8);
}

QRect DialogRectToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    return {DialogUnitsToPixelsX(units, x), DialogUnitsToPixelsY(units, y),
            DialogUnitsToPixelsX(units, cx), DialogUnitsToPixelsY(units, cy)};
}
