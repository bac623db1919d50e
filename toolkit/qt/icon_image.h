// Icons kept as .ico file bytes, turned into Qt icons holding every image size of the file.
#pragma once

#include <QIcon>

#include <cstddef>

QIcon IconFromIcoData(const unsigned char* data, size_t size);
