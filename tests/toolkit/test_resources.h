// Ids of the test dialog's template.
#pragma once

inline constexpr int kFormTemplate = 7;
inline constexpr int kIdName = 11;   // text, at most 5 characters
inline constexpr int kIdNumber = 12; // integer, 0..65535
inline constexpr int kIdHost = 13;   // text, at most 3 characters
inline constexpr int kIdGo = 14;
