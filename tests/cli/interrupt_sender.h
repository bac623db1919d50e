// Interrupts sent to this test process as the user would send them, and a handler installed
// before the watch, to show what reaches the process when no watch is installed.
#pragma once

#include <string>

// Makes interrupts reach this process (POSIX: default dispositions; Windows: a console of
// its own). False when that cannot be done here.
bool RouteInterruptsHere();

// The kinds of interrupt this platform can send to itself, by number from 0.
int InterruptKinds();
std::string InterruptName(int kind);
void SendInterrupt(int kind);

// Installs a handler that takes every kind of interrupt and counts it; removed again by
// RemoveEarlierHandler.
void InstallEarlierHandler();
int EarlierHandlerCalls();
void RemoveEarlierHandler();
