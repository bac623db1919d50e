// The font a dialog template names, or the closest font installed here that can show the same
// texts (Chinese prompts, full-width punctuation) when the named one is missing.
#pragma once

#include <QFont>
#include <QString>

QFont DialogFont(const QString& faceName, int pointSize);
