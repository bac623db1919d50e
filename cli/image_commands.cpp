// quarix-cli verify and keys: an image checked, and the trusted keys listed, as an upgrade
// checks and reads them before its first connection, with no device.
#include "cli/commands.h"

#include "base/utf8_path.h"
#include "cli/exit_status.h"
#include "cli/report_output.h"
#include "cli/upgrade_options.h"
#include "cli/upgrade_request.h"
#include "fleet/trust_policy.h"
#include "options/command_line.h"
#include "rollout/image_trust.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

// Goes to stderr, so a refused command leaves its reason there and stdout keeps to the results of
// a check that passed.
void TellAs(const char* command, const std::string& line) {
    std::fprintf(stderr, "quarix-cli %s: %s\n", command, line.c_str());
}

// The refusal's status, as upgrade ends with it.
int Refuse(const char* command, const ImageRefusal& refused, const CLI::App& program) {
    // A bad request takes the usage path, which needs program and gets the message without the
    // command's name; other refusals are told under that name and end with the status mapped from
    // their reason.
    if (refused.refusal == RolloutRefusal::BadRequest) {
        return UsageError(program, refused.message);
    }
    TellAs(command, refused.message);
    return ExitStatusOf(refused.refusal);
}

// verify reads the image, the signature and the key folder as upgrade's options name them.
struct VerifyRequest {
    // RunVerify reads only signature and trustedKeys from it, the two options AddVerifyCommand
    // asks for.
    UpgradeRequest options;
    std::string file;
};

int RunVerify(const VerifyRequest& verify, const CLI::App& program) {
    const UpgradeRequest& request = verify.options;
    const std::string& file = verify.file;
    const RequestTrust trust = ReadRequestTrust(request.trustedKeys);
    CheckedImage image;
    ImageTrust signer;
    // Settled before the file is looked at: a refusal here skips CheckRunImage, which leaves image
    // and signer at their defaults. Neither may be printed until refused has been tested below.
    std::optional<ImageRefusal> refused = RefuseUncheckedSignature(trust, request.signature);
    if (!refused) {
        refused = CheckRunImage(file, "", request.signature, trust, &image, &signer);
    }
    if (refused) {
        return Refuse("verify", *refused, program);
    }
    PrintLine(stdout, file + ": " + std::to_string(image.file.Size()) + " bytes");
    for (const std::string& line : ImageLines(trust, image, signer)) {
        PrintLine(stdout, line);
    }
    return kExitOk;
}

// Where the folder in force comes from.
std::string FolderSource(const UpgradeRequest& request, const KeyFolder& folder) {
    // The option is tested first, so folder.named is consulted only when --trusted-keys is empty;
    // there true stands for the environment variable and false for the default folder.
    if (!request.trustedKeys.empty()) {
        return "named by --trusted-keys";
    }
    return folder.named ? std::string("named by $") + kKeyFolderVariable : "the default folder";
}

int RunKeys(const UpgradeRequest& request, const CLI::App& program) {
    // The folder is chosen here only to be shown; ReadRequestTrust gets the same trustedKeys. Keep
    // the two arguments alike, or the heading could name another folder than the one whose keys
    // are listed.
    const KeyFolder folder = ChooseKeyFolder(request.trustedKeys);
    const RequestTrust trust = ReadRequestTrust(request.trustedKeys);
    // Tested before the first line is printed, so a folder that cannot be used yields no partial
    // list. The error is wrapped as an Untrusted refusal to end with the status that reason maps
    // to.
    if (!trust.error.empty()) {
        return Refuse("keys", {RolloutRefusal::Untrusted, trust.error}, program);
    }
    PrintLine(stdout, "Key folder: " + folder.path + " (" + FolderSource(request, folder) + ")");
    for (const TrustedKey& key : trust.policy.keys) {
        PrintLine(stdout, key.path + "  " + KeyKindText(key) + "  SHA-256 " + key.fingerprint);
    }
    if (trust.policy.Enforced()) {
        const size_t keys = trust.policy.keys.size();
        // With one key the line ends in "this key", with two or more in "one of these keys": a
        // single good signature is enough.
        PrintLine(stdout, "Signatures are checked: every upgrade needs a good signature by " +
                              std::string(keys == 1 ? "this key" : "one of these keys"));
        return kExitOk;
    }
    // Only the default folder is taken without a key (ReadTrustPolicy).
    std::error_code failed;
    // The error_code overload does not throw: a missing folder simply gives false, and that picks
    // the wording below.
    const bool exists = std::filesystem::is_directory(PathOfUtf8(folder.path), failed);
    PrintLine(stdout, std::string("Signatures are not checked: the default folder ") +
                          (exists ? "holds no key" : "does not exist"));
    // Unchecked signatures are a state to report, not a failure, so the status is the same as with
    // keys in force.
    return kExitOk;
}

} // namespace

Command AddVerifyCommand(CLI::App& program) {
    // CLI11 keeps references to the option variables and fills them while parsing, after this
    // function has returned. The request therefore lives on the heap, and the copy of the pointer
    // in the returned lambda keeps it alive until the command runs.
    auto request = std::make_shared<VerifyRequest>();
    CLI::App* subcommand = program.add_subcommand(
        "verify", "check FILE as an upgrade checks it before its first connection; no device");
    AddUpgradeOptions(*subcommand, request->options, {"--signature", "--trusted-keys"});
    subcommand->add_option("FILE", request->file, "the firmware image")->required()->type_name("");
    subcommand->footer(
        "Reads FILE once for its SHA-256 and, while the folder of trusted keys holds a key,\n"
        "checks its signature by one of them, as upgrade does before any device is contacted;\n"
        "then prints its size, its SHA-256 and its signer. A refusal ends with the status\n"
        "upgrade ends with for it.\n\n" +
        ExitStatusFooter(kVerifyCommand));
    // Only the address is captured, so program must outlive the returned Command.
    const CLI::App* root = &program;
    return {subcommand, [request, root] { return RunVerify(*request, *root); }};
}

Command AddKeysCommand(CLI::App& program) {
    // Shared for the same reason as in AddVerifyCommand: parsing writes into it later, and the
    // lambda holds it until RunKeys reads it.
    auto request = std::make_shared<UpgradeRequest>();
    CLI::App* subcommand = program.add_subcommand(
        "keys", "list the trusted keys an upgrade checks signatures with, and whether it does");
    AddUpgradeOptions(*subcommand, *request, {"--trusted-keys"});
    subcommand->footer(
        "Prints the key folder in force and where it comes from, each key's file, kind and\n"
        "SHA-256 fingerprint, and whether upgrades need a signature. A folder that upgrade\n"
        "would refuse is refused the same way, with the same status.\n\n" +
        ExitStatusFooter(kKeysCommand));
    const CLI::App* root = &program;
    return {subcommand, [request, root] { return RunKeys(*request, *root); }};
}
