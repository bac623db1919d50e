/*
 * Builds a font in the requested size from the first usable family: the one named, then a fixed
 * list of preferred ones, then a proportional family that supports Simplified Chinese.
 */
#include "toolkit/qt/dialog_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QString InstalledFamily(const QString& faceName) {
    if (QFontDatabase::hasFamily(faceName))
        return faceName;
    // The templates' faces are Chinese ones; their stand-ins must cover the same characters.
    const QStringList preferred{QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("WenQuanYi Micro Hei")};
    for (const QString& family : preferred) {
        if (QFontDatabase::hasFamily(family))
            return family;
    }
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        if (!QFontDatabase::isFixedPitch(family))
            return family;
    }
    // An empty name tells DialogFont to leave the family unset, so the application's default
    // family is used with the requested size.
    return {};
}

} // namespace

QFont DialogFont(const QString& faceName, int pointSize) {
    QFont font;
    const QString family = InstalledFamily(faceName);
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSize(pointSize);
    return font;
}
