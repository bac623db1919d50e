// Byte counts as a technician reads them on a terminal.
#pragma once

#include <string>

// "512 B", "1.5 KiB", "3.0 MiB", "1.2 GiB".
std::string ByteSize(double bytes);
