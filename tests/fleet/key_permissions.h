// Lets everyone change the file or folder at path, as a careless installation might: the
// platform's way of saying so (the mode's bits; an access list's entry for Everyone).
#pragma once

#include <string>

// False when the platform could not be made to say so.
bool LetEveryoneWrite(const std::string& path);
