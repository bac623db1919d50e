// This PC's name, as records of what it did name it.
#pragma once

#include <string>

// The host name (on Windows, once the socket library is started); empty when there is none.
std::string ThisHostName();
