// The program's arguments as UTF-8, whatever encoding the platform hands them over in.
#pragma once

#include <string>
#include <vector>

// Every argument after the program name.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
