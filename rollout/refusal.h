// Why a rollout contacted no device: what its checks before the first connection found. Each
// kind has its exit status in the command line's table.
#pragma once

enum class RolloutRefusal {
    BadRequest,    // the request itself: a target that does not resolve, a signature with no key
    Image,         // the file or its digest
    Untrusted,     // the trusted keys cannot be read, or the image is not signed by one of them
    Journal,       // the journal cannot be opened, locked or read
    SearchAddress, // the search's local address is none of this PC's
    SearchSocket,  // the search socket cannot be opened
    NoDevice,      // no device to upgrade: none given, or none found
    NotConfirmed,  // the operator did not confirm the devices found
};
