// The boot behaviours a simulated device can be given: each is an option for every device of
// the program (--reply-delay 50) and an item of --behaviour for one device (reply-delay:50),
// with the same name, range and meaning.
#pragma once

#include "tools/devsim/boot_service.h"

#include <cstdint>
#include <span>
#include <string>

struct BehaviourItem {
    const char* name;
    const char* valueName; // null: a flag, which takes no value
    long long min;
    long long max;
    const char* help;
    void (*set)(BootBehaviour& behaviour, long long value);
    long long (*get)(const BootBehaviour& behaviour); // null for a flag
};

std::span<const BehaviourItem> BehaviourItems();

// Reads ADDRESS=ITEM[,ITEM...]: the device's address (host byte order) into *address, and each
// item, in order, applied to *behaviour. Empty when the text is sound, otherwise what is wrong
// with it, starting with the text itself in quotes.
std::string ParseDeviceBehaviour(const std::string& text, uint32_t* address,
                                 BootBehaviour* behaviour);
