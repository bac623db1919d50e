// How often and how soon a device the image did not reach whole is tried again.
#pragma once

inline constexpr int kMaxRetries = 10;
inline constexpr int kDefaultRetryDelaySeconds = 5;
// The longest wait before a retry, however often the delay was doubled.
inline constexpr int kMaxRetryDelaySeconds = 300;
