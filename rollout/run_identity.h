// Which run a rollout is and who runs it, as its journal lines and its report name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 32 hex digits from the system's random source, different for every run.
std::string NewRunId();

// The name the user who runs this program logged in with; empty where the system tells none.
std::string LoginName();

// Fills bytes with size bytes of the system's random source (getrandom, BCryptGenRandom);
// false when it gave none.
bool SystemRandomBytes(uint8_t* bytes, size_t size);
