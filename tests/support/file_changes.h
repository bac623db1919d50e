// Another program changing an image file while an upgrade holds it open, as a build server
// overwriting its output would. The upgrade's handle shares reading only on Windows, which
// refuses such changes with a sharing violation; POSIX systems let them happen.
#pragma once

#include <cstdint>
#include <string>

enum class FileChange { Made, SharingViolation, Failed };

// What a change of a file that an upgrade holds open comes to on this system.
FileChange ChangeOfAnOpenImage();

// Writes bytes of its own over the whole file in place, keeping its size.
FileChange OverwriteInPlace(const std::string& path);
// Cuts the file to size bytes in place.
FileChange CutShort(const std::string& path, uint64_t size);
// Gives the file another name (newPath, in the same folder).
FileChange Rename(const std::string& path, const std::string& newPath);
