// How far one upgrade exchange came, named by the step that failed.
#pragma once

// The step of an upgrade exchange that failed, in the order the steps come.
enum class UpgradeFailure {
    None,          // every step went through: the device's 8-byte verdict came
    NotConnected,  // ConnectTimeout gave no connection
    FileNotOpened, // the file cannot be opened or is not a regular file under 2 GiB; nothing sent
    HeaderNotSent, // the header did not go out completely
    FileShort,     // the file yielded fewer bytes than the header announced
    PieceNotSent,  // a piece of the image did not go out, or the device did not take it all
    ImageChanged,  // the image read is not the one expected; its last piece was held back
    EarlySuccess,  // the device answered success before it acknowledged the whole image
    NoReply,       // the socket never became readable within the waits
    ReplyShort,    // fewer than the verdict's 8 bytes came (the receive may have failed)
};
