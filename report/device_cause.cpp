/*
 * Puts into words why a device ended as it did. DeviceCause is the entry for a whole report: it
 * handles the cases that need the report or the wording itself, and passes the rest to
 * ExchangeCause for an exchange or to NotStartedCause for a device left out. ExchangeCause in turn
 * picks a helper by outcome, and the helper looks at the failed step, the byte counts or the
 * connection failure. An empty string means there is nothing to add, and callers leave out the
 * brackets then.
 */
#include "report/device_cause.h"

#include "fleet/targets.h"

#include <cmath>
#include <cstdint>

namespace {

// "2 s", or "1500 ms" where seconds would not be whole.
std::string Duration(int64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string Count(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Null means the failure has no wording of its own; ExchangeCause then states the connect limit
// instead, such as "no answer within 2 s" for 2000 ms.
const char* ConnectionCause(ConnectFailure failure) {
    switch (failure) {
    case ConnectFailure::NotResolved:
        return "the address does not resolve";
    case ConnectFailure::Refused:
        return "connection refused";
    case ConnectFailure::Unreachable:
        return "no route to the device";
    case ConnectFailure::NoDescriptor:
        return "no socket: too many open files";
    case ConnectFailure::NoSocket:
        return "no socket could be made";
    case ConnectFailure::None:
    case ConnectFailure::NoAnswer:
        break;
    }
    return nullptr;
}

std::string SendingCause(const UpgradeResult& result) {
    // Asked first, because ImageChanged has no case below and would be reported as a transfer that
    // merely stopped.
    if (const char* cause = FailureCause(result.failure)) {
        return cause;
    }
    switch (result.failure) {
    case UpgradeFailure::FileNotOpened:
        return "the file cannot be opened";
    case UpgradeFailure::HeaderNotSent:
        return "the header did not go out";
    case UpgradeFailure::FileShort:
        return result.readCause;
    default:
        break;
    }
    // PieceNotSent ends here. With 4096 of 8192 bytes acknowledged it reads "the transfer stopped
    // after 4096 of 8192 bytes".
    return "the transfer stopped after " + std::to_string(result.bytesSent) + " of " +
           Count(static_cast<int64_t>(result.fileBytes), "byte", "bytes");
}

// Expects a result that was classified as Failed. The tests rely on that: each one rules out a way
// of getting there, and the last line is left for a partial reply.
std::string FailedCause(const UpgradeResult& result) {
    if (result.failure == UpgradeFailure::EarlySuccess) {
        return "the device answered success after " + std::to_string(result.bytesSent) + " of " +
               Count(static_cast<int64_t>(result.fileBytes), "byte", "bytes");
    }
    // All eight bytes came, yet the outcome is not Succeeded or DeviceFailed, which leaves a wrong
    // magic as the reason.
    if (result.VerdictReceived()) {
        return "the reply does not start with the verdict's magic";
    }
    if (result.replyBytes == 0) {
        return "the device closed the connection without a verdict";
    }
    return "the reply was cut short after " + Count(result.replyBytes, "byte", "bytes");
}

} // namespace

std::string ExchangeCause(UpgradeOutcome outcome, const UpgradeResult& result,
                          const UpgradeLimits& limits) {
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // an outcome is added. The limits must be those the exchange ran with, since the texts quote
    // them as the time that passed.
    switch (outcome) {
    case UpgradeOutcome::NotConnected:
        if (const char* cause = ConnectionCause(result.connection)) {
            return cause;
        }
        return "no answer within " + Duration(limits.connectMs);
    case UpgradeOutcome::SendingFailed:
        return SendingCause(result);
    case UpgradeOutcome::DeviceFailed:
        return "status " + std::to_string(result.reply.status);
    case UpgradeOutcome::NoReply:
        return "no verdict within " + Duration(limits.replyTimeoutMs);
    case UpgradeOutcome::Failed:
        return FailedCause(result);
    case UpgradeOutcome::InterruptedSending:
        // Tells a missing connection from one that was made but had nothing acknowledged yet,
        // which reads "after 0 of" the image size.
        if (result.failure == UpgradeFailure::NotConnected) {
            return "before the connection was made";
        }
        return "after " + std::to_string(result.bytesSent) + " of " +
               Count(static_cast<int64_t>(result.fileBytes), "byte", "bytes");
    case UpgradeOutcome::InterruptedWaiting:
        return "the whole image was sent";
    case UpgradeOutcome::AlreadyUpgraded:
        return "its latest journal line says so";
    case UpgradeOutcome::WouldBeUpgraded:
        return "a dry run sends nothing";
    case UpgradeOutcome::Succeeded:
    case UpgradeOutcome::DidNotReturn: // its limit is the return check's, not the exchange's
    case UpgradeOutcome::NotStarted:
        break;
    }
    return {};
}

std::string NotStartedCause(const NotStartedReason& reason, const char* maxFailuresName) {
    switch (reason.kind) {
    case NotStartedReason::Kind::Canary:
        return "the canary " + TargetText(reason.canary) + " did not succeed";
    case NotStartedReason::Kind::MaxFailures: {
        std::string cause = Count(reason.failures, "device", "devices") + " failed";
        // The name is optional: without it the sentence ends after the count, as in "1 device
        // failed".
        if (maxFailuresName != nullptr) {
            cause += std::string(", the limit set by ") + maxFailuresName;
        }
        return cause;
    }
    case NotStartedReason::Kind::Interrupted:
        return "interrupted";
    case NotStartedReason::Kind::NotRecorded:
        return "a journal line could not be written";
    case NotStartedReason::Kind::None:
        break;
    }
    return {};
}

std::string DeviceCause(const DeviceReport& report, const CauseWording& wording) {
    // Handled before ExchangeCause, which returns nothing for this outcome because the limit is in
    // the wording. The seconds are widened first, as a 32-bit product would overflow above 2147483
    // s.
    if (report.Outcome() == UpgradeOutcome::DidNotReturn) {
        return "no answer within " + Duration(int64_t{wording.waitReturnSeconds} * 1000);
    }
    // The reason for contacting the device again says more than the general dry run text that
    // ExchangeCause would give.
    if (report.Outcome() == UpgradeOutcome::WouldBeUpgraded && !report.contactAgain.empty()) {
        return report.contactAgain;
    }
    if (report.Outcome() != UpgradeOutcome::NotStarted) {
        return ExchangeCause(report.Outcome(), report.result, wording.limits);
    }
    // No reason from the run itself, so the device's own problem text is the cause.
    if (report.notStarted.kind == NotStartedReason::Kind::None) {
        return report.problem;
    }
    return NotStartedCause(report.notStarted, wording.maxFailuresName);
}

std::string ReturnNote(const ReturnCheck& returned) {
    switch (returned.kind) {
    case ReturnCheck::Kind::Returned:
        // Rounded to the nearest second: 11.6 becomes "12 s".
        return "answering again after " + std::to_string(std::lround(returned.seconds)) + " s";
    case ReturnCheck::Kind::NotWaited:
        return "not waited for: interrupted";
    case ReturnCheck::Kind::NotAsked:
        break;
    }
    return {};
}
