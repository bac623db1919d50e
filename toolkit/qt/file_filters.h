// File-chooser filters written the Windows way, "Description|*.a;*.b|...|", as Qt name filters.
// The descriptions are shown as they stand; "*.*" means every file, as it does on Windows.
#pragma once

#include <QString>
#include <QStringList>

QStringList QtNameFilters(const QString& windowsFilter);
