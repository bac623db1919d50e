/*
 * Carries a rollout from its request to the devices' reports. Prepare checks trust, targets, image
 * and journal, then searches, and gathers what it learns in State; MakeFleet builds a Fleet on top
 * of that. Run drives the Fleet on the caller's thread, Start does so on a thread of its own, and
 * the Fleet's callbacks write the journal and take the image's digest through State. Adjust
 * replaces the Fleet, so it belongs between Prepare and the run. After Start, Finished tells when
 * Reports may be read.
 */
#include "rollout/rollout.h"

#include "base/exit_statuses.h"
#include "base/utf8_path.h"
#include "fleet/firmware_image.h"
#include "fleet/fleet.h"
#include "net/host_name.h"
#include "report/fleet_report.h"
#include "report/journal_line.h"
#include "rollout/found_devices.h"
#include "rollout/image_trust.h"
#include "rollout/open_files.h"
#include "rollout/run_identity.h"
#include "rollout/run_journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// What else a run may open beside the devices' sockets (a name lookup's files, ...).
constexpr size_t kSpareFiles = 8;

// Tells an exchange's steps to the observer a run was given, if any.
class ForwardedSteps : public UpgradeObserver {
public:
    // Null until Run sets it: the Fleet is given this object in MakeFleet, before the run's
    // observer is known, so each step tests it.
    UpgradeObserver* to = nullptr;

    void Connecting() override { to != nullptr ? to->Connecting() : void(); }
    void Connected(Socket s) override { to != nullptr ? to->Connected(s) : void(); }
    void Sending() override { to != nullptr ? to->Sending() : void(); }
    void Sent(uint64_t sent, uint64_t total) override {
        to != nullptr ? to->Sent(sent, total) : void();
    }
    void Waiting() override { to != nullptr ? to->Waiting() : void(); }
    void Finished(const UpgradeResult& result) override {
        to != nullptr ? to->Finished(result) : void();
    }
};

} // namespace

// Shared by the Rollout, its Fleet and the run's thread. The Fleet holds pointers to image and
// steps and its callbacks refer to the whole State, so the State stays at one address behind its
// unique_ptr. Members are destroyed from the last to the first, so fleet must stay declared after
// image, journal, devices and steps.
struct Rollout::State {
    Clock::time_point start = Clock::now();
    const std::string run = NewRunId();
    CheckedImage image; // opened once: every device is sent what is read through this handle
    mutable std::mutex imageMutex; // the digest of an image digested only as it is sent
    std::string signerKey;         // the trusted key's file that vouched for the image; empty: none
    RunJournal journal;
    std::vector<ResolvedTarget> devices;
    std::vector<LeftOutReply> leftOut;
    // Empty unless the run resumes; then one entry for each of devices, in the same order, as in
    // contactAgain.
    std::vector<bool> alreadyUpgraded;
    std::vector<std::string> contactAgain; // by device, when resuming: why, by the journal
    ForwardedSteps steps;
    std::unique_ptr<Fleet> fleet;
    std::vector<DeviceReport> reports;
    // Set after reports is filled in, so whoever reads true here may read reports without a lock.
    std::atomic<bool> finished{false};
    // Clock ticks from start to the end of the run; 0 while it has not ended.
    std::atomic<Clock::rep> took{0};
    RolloutNotes notes;
    std::jthread thread; // last: joined before the members it uses go

    void Note(RolloutNote::Kind kind, const std::string& text) const {
        if (notes) {
            notes({kind, text});
        }
    }
    // The image's description, with its digest as far as it is known.
    FleetImage Described() const {
        std::lock_guard lock(imageMutex);
        return {image.path, image.file.Size(), image.sha256, image.signedBy};
    }
    // The image's description with its digest: for an image digested as it is sent, the one
    // this exchange read, else the whole file's read once more.
    FleetImage ImageAfter(const DeviceReport& report);
};

// Takes the digest if none is known yet, and otherwise only describes the image. The lock is held
// over the reading and the note, so that devices ending together get one digest and its line is
// told once. The notes callback therefore must not ask for Image(), which takes the same mutex.
FleetImage Rollout::State::ImageAfter(const DeviceReport& report) {
    std::lock_guard lock(imageMutex);
    if (image.sha256.empty()) {
        std::string cause;
        image.sha256 =
            report.result.sha256.empty() ? ImageDigest(image.file, &cause) : report.result.sha256;
        // A digest that could not be taken stays empty, so the next call tries again.
        if (image.sha256.empty()) {
            Note(RolloutNote::Kind::Warning, "no SHA-256 for " + image.path + ": " + cause);
        } else {
            Note(RolloutNote::Kind::Image, ImageDigestLine(image.path, image.sha256));
        }
    }
    return {image.path, image.file.Size(), image.sha256, image.signedBy};
}

namespace {

// What every journal line of the run names beside its device.
JournalRun JournalRunOf(const std::string& run, const std::string& image) {
    // With an error code a failure does not throw; the journal then names the path as it was
    // given.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(PathOfUtf8(image), failed);
    return {.run = run,
            .version = QUARIX_VERSION,
            .host = ThisHostName(),
            .user = LoginName(),
            .file = failed ? image : Utf8OfPath(absolute)};
}

// parallel, or fewer when that many sockets at once would not fit under the limit of open
// files.
int FittingParallel(int parallel, size_t devices, std::string* lowered) {
    // With a limit of 1024 and 20 files open, 996 sockets fit beside the spare ones. A parallel of
    // 2000 for 1500 devices is lowered to 996; for 500 devices it stays 2000, because no more than
    // 500 sockets are wanted at once.
    const std::optional<OpenFiles> files = CountOpenFiles();
    const size_t wanted = std::min(static_cast<size_t>(parallel), devices);
    if (!files || files->open + kSpareFiles + wanted <= files->limit) {
        return parallel;
    }
    // Compared before subtracting, since a size_t would wrap round below zero. With no room left
    // by this count, one device at a time is still tried.
    const size_t room =
        files->limit > files->open + kSpareFiles ? files->limit - files->open - kSpareFiles : 1;
    *lowered = "--parallel lowered from " + std::to_string(parallel) + " to " +
               std::to_string(room) + ": at most " + std::to_string(files->limit) +
               " files may be open";
    return static_cast<int>(room);
}

// By device: whether the latest line of the journal says it took this image already, and
// into *contactAgain why it is contacted again otherwise.
std::vector<bool> AlreadyUpgradedDevices(const RolloutRequest& request,
                                         const JournalHistory& journal,
                                         const std::vector<ResolvedTarget>& devices,
                                         const std::string& sha256, const RolloutNotes& notes,
                                         std::vector<std::string>* contactAgain) {
    for (const int line : journal.Torn()) {
        if (notes) {
            notes({RolloutNote::Kind::Warning,
                   request.journal + ": line " + std::to_string(line) +
                       " is not a whole journal line (torn by a crash?); skipped"});
        }
    }
    std::vector<bool> upgraded;
    for (const ResolvedTarget& device : devices) {
        // A device without a dotted address is not looked up in the history: it counts as not
        // upgraded and gets an empty reason.
        const bool known = !device.dotted.empty();
        upgraded.push_back(known && journal.Upgraded(device.dotted, device.target.port, sha256));
        // Each device gets an entry, empty when there is nothing to say, so that the index here is
        // the device's index as well.
        contactAgain->push_back(known && !upgraded.back() ? ContactAgainReason(journal.Latest(
                                                                device.dotted, device.target.port))
                                                          : std::string());
    }
    return upgraded;
}

// The address a device's journal lines name: the dotted one it was reached on.
const std::string& JournalAddress(const ResolvedTarget& target) {
    // Gives a reference into target, which must outlive its use. Without a dotted address the one
    // given in the request stands in.
    return target.dotted.empty() ? target.target.address : target.dotted;
}

} // namespace

Rollout::Rollout(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Blocks until the run's thread is done, because that thread uses this object. A run still going
// is interrupted first; a rollout that was not started has no thread to join.
Rollout::~Rollout() {
    if (m_state->thread.joinable()) {
        if (!m_state->finished) {
            Interrupt(2);
        }
        m_state->thread.join();
    }
}

// Gives null and fills *stop on a refusal; otherwise *stop is left alone. Notes may have been told
// before a refusal, and the State made so far, with its open image and journal, goes with it.
std::unique_ptr<Rollout> Rollout::Prepare(const RolloutRequest& request, const RolloutNotes& notes,
                                          RolloutStop* stop) {
    auto state = std::make_unique<State>();
    state->notes = notes;
    // The path is the request's, since a refusal may come before image.path is set. The lambda
    // reads state, so it can be used only until state is moved into the Rollout.
    const auto refuse = [&](RolloutRefusal refusal, const std::string& message,
                            const std::vector<Target>& devices) {
        const CheckedImage& image = state->image;
        *stop = {refusal,
                 message,
                 {request.image, image.file.Size(), image.sha256, {}},
                 devices,
                 state->run};
        return nullptr;
    };
    // An error in the trust is not refused at once: it makes digestFirst true, and CheckRunImage
    // then refuses the image with it.
    const RequestTrust trust = ReadRequestTrust(request.trustedKeys);
    if (const auto refused = RefuseUncheckedSignature(trust, request.signature)) {
        return refuse(refused->refusal, refused->message, {});
    }
    // Names are resolved before the image is opened, so a wrong one does not cost a pass over the
    // file.
    std::vector<ResolvedTarget> resolved;
    std::string error;
    if (!ResolveTargets(request.targets, &resolved, &error)) {
        return refuse(RolloutRefusal::BadRequest, error, {});
    }

    // A digest asked for, a signature, a journal (whose line names the image before the
    // connection is made) or a retry need the digest before the first connection, in a pass of
    // its own, and the exchange checks it again before the last piece goes out; otherwise it
    // is taken from the pieces as they are sent.
    CheckedImage& image = state->image;
    // One device with no digest, key, journal, retry or dry run gives false; naming a journal
    // alone makes it true. The signature needs no test of its own: one given with the policy read
    // and no key was refused above, and in the other cases the trust's terms are true.
    const bool digestFirst = !request.oneDevice || !request.sha256.empty() ||
                             !trust.error.empty() || trust.policy.Enforced() ||
                             !request.journal.empty() || request.retries > 0 || request.dryRun;
    ImageTrust signer;
    if (!digestFirst) {
        // CheckRunImage is passed over on this way, so the path is set here. sha256 stays empty
        // until ImageAfter takes it.
        image.path = request.image;
        if (!OpenImage(request.image, &image.file, &error)) {
            return refuse(RolloutRefusal::Image, error, request.targets);
        }
    } else if (const auto refused = CheckRunImage(request.image, request.sha256, request.signature,
                                                  trust, &image, &signer)) {
        return refuse(refused->refusal, refused->message, request.targets);
    }
    // Copied into State because signer and trust are gone when Prepare returns.
    if (signer.signer != nullptr) {
        state->signerKey = signer.signer->path;
    }
    for (const std::string& line : ImageLines(trust, image, signer)) {
        state->Note(RolloutNote::Kind::Image, line);
    }
    // Filled only for a run that resumes: otherwise Open is given a null pointer and this stays
    // empty.
    JournalHistory history;
    // A dry run checks and holds the journal as the run would, and writes nothing.
    if (!request.journal.empty() &&
        !state->journal.Open(request.journal, request.dryRun ? JournalUse::DryRun : JournalUse::Run,
                             JournalRunOf(state->run, request.image),
                             request.resume ? &history : nullptr, &error)) {
        return refuse(RolloutRefusal::Journal, error, request.targets);
    }

    // The search waits for the image and the journal, so that a bad file or a journal that cannot
    // be opened ends the request before it starts.
    if (request.search) {
        const auto warn = [&](const std::string& line) {
            state->Note(RolloutNote::Kind::Warning, line);
        };
        const auto list = [&](const std::string& line) {
            state->Note(RolloutNote::Kind::Found, line);
        };
        FoundDevices found = FindDevices(*request.search, warn, list);
        if (found.refusal) {
            return refuse(*found.refusal, found.message, {});
        }
        resolved.insert(resolved.end(), found.devices.begin(), found.devices.end());
        state->leftOut = std::move(found.leftOut);
    }
    std::vector<Target> repeats;
    // Named and found devices go through together, so that a device in both lists is not upgraded
    // twice. From here on the order of devices is fixed: alreadyUpgraded, contactAgain, m_devices
    // and the journal's addresses share its indexes.
    state->devices = WithoutRepeats(std::move(resolved), &repeats);
    for (const Target& repeat : repeats) {
        state->Note(RolloutNote::Kind::Warning,
                    TargetText(repeat) + " is named more than once; it is upgraded once");
    }
    // Tested only now, since a request without targets may still get its devices from the search.
    if (state->devices.empty()) {
        return refuse(RolloutRefusal::NoDevice, "no device to upgrade", {});
    }
    // The history is asked by digest, which is known by now when there is a journal, as a journal
    // makes digestFirst true.
    if (request.resume) {
        state->alreadyUpgraded = AlreadyUpgradedDevices(request, history, state->devices,
                                                        image.sha256, notes, &state->contactAgain);
    }

    std::unique_ptr<Rollout> rollout(new Rollout(std::move(state)));
    State& made = *rollout->m_state;
    // The copy keeps maxFailuresName as a pointer, so the front end's text must outlive the
    // Rollout. The request and m_wording must both be set before MakeFleet, which reads them.
    rollout->m_request = request;
    for (const ResolvedTarget& device : made.devices) {
        rollout->m_devices.push_back(device.target);
    }
    rollout->m_wording = WordingOf(request);
    rollout->MakeFleet();
    return rollout;
}

// Used by Prepare and again by Adjust, so it takes all it needs from m_request and State and
// changes neither the devices nor what was found out about them.
void Rollout::MakeFleet() {
    State& made = *m_state;
    std::string lowered;
    // The lowered number goes into m_parallel only. m_request keeps the one asked for, so a later
    // call starts from that and counts the open files anew.
    m_parallel = FittingParallel(m_request.parallel, made.devices.size(), &lowered);
    if (!lowered.empty()) {
        made.Note(RolloutNote::Kind::Warning, lowered);
    }
    FleetSettings settings;
    settings.image = &made.image;
    settings.parallel = m_parallel;
    settings.maxFailures = m_request.maxFailures;
    settings.canary = m_request.canary;
    settings.limits = m_request.limits;
    settings.waitReturn = std::chrono::seconds(m_request.waitReturnSeconds);
    settings.retries = m_request.retries;
    settings.retryDelay = m_request.retryDelay;
    settings.alreadyUpgraded = made.alreadyUpgraded;
    settings.observer = &made.steps;
    if (made.journal.IsOpen()) {
        // Each callback below takes its own copy of this list, which ends with the block, while
        // made is taken by reference.
        std::vector<std::string> addresses;
        for (const ResolvedTarget& device : made.devices) {
            addresses.push_back(JournalAddress(device));
        }
        // Described() has a digest to give here, since a rollout with a journal took it in
        // Prepare.
        settings.starting = [&made, addresses](size_t index, int attempt) {
            return made.journal.Started(addresses[index], made.devices[index].target.port,
                                        made.Described(), attempt);
        };
        // The wording is copied in as it is now; a later change of m_wording would reach the
        // journal only through a new Fleet.
        settings.record = [&made, addresses, wording = m_wording](size_t index,
                                                                  const DeviceReport& report) {
            return made.journal.Record(addresses[index], made.ImageAfter(report), report,
                                       DeviceCause(report, wording));
        };
    }
    made.fleet = std::make_unique<Fleet>(made.devices, std::move(settings));
}

// Changes the pace of a prepared rollout without repeating its checks. It destroys the old Fleet,
// so it must not be called while Run or the thread from Start is using it.
void Rollout::Adjust(const RolloutPace& pace) {
    m_request.parallel = pace.parallel;
    m_request.maxFailures = pace.maxFailures;
    m_request.canary = pace.canary;
    m_request.retries = pace.retries;
    MakeFleet();
}

// The digest in it is empty as long as the image has not been digested.
FleetImage Rollout::Image() const {
    return m_state->Described();
}

const std::string& Rollout::SignerKey() const {
    return m_state->signerKey;
}

const std::vector<LeftOutReply>& Rollout::LeftOut() const {
    return m_state->leftOut;
}

// No value means that the run does not resume; 0 means that it does and the journal spares no
// device.
std::optional<int> Rollout::AlreadyUpgraded() const {
    if (!m_request.resume) {
        return std::nullopt;
    }
    const std::vector<bool>& upgraded = m_state->alreadyUpgraded;
    return static_cast<int>(std::count(upgraded.begin(), upgraded.end(), true));
}

// Makes up the reports from State alone, without the Fleet. With alreadyUpgraded of true, false
// for two devices, the first is AlreadyUpgraded and the second WouldBeUpgraded.
std::vector<DeviceReport> Rollout::DryRun() const {
    std::vector<DeviceReport> reports(m_devices.size());
    for (size_t i = 0; i < m_devices.size(); ++i) {
        reports[i].target = m_devices[i];
        reports[i].result.fileBytes = m_state->image.file.Size();
        // The list is empty when the run does not resume, hence the test of the index.
        const bool upgraded = i < m_state->alreadyUpgraded.size() && m_state->alreadyUpgraded[i];
        reports[i].result.outcome =
            upgraded ? UpgradeOutcome::AlreadyUpgraded : UpgradeOutcome::WouldBeUpgraded;
        if (i < m_state->contactAgain.size()) {
            reports[i].contactAgain = m_state->contactAgain[i];
        }
    }
    return reports;
}

// For a rollout that was prepared and is then given up: the same record a refusal in Prepare
// leaves, but with the image and devices as they were settled.
RolloutStop Rollout::Unstarted(RolloutRefusal refusal, const std::string& why) const {
    return {refusal, why, Image(), m_devices, RunId()};
}

const std::string& Rollout::RunId() const {
    return m_state->run;
}

// Blocks until the Fleet is done. The observer is set before the Fleet runs, as the steps are
// forwarded to it from there.
std::vector<DeviceReport> Rollout::Run(const Ended& ended, const Ended& retrying,
                                       UpgradeObserver* observer) {
    m_state->steps.to = observer;
    std::vector<DeviceReport> reports = m_state->fleet->Run(ended, retrying);
    // A first device that was not started had no exchange to take a digest from, so none is sought
    // then.
    if (Image().sha256.empty() && !reports.empty() &&
        reports.front().Outcome() != UpgradeOutcome::NotStarted) {
        // Without a journal nothing asked for the digest yet: it is told all the same.
        m_state->ImageAfter(reports.front());
    }
    // Stored after the digest, so that a pass over the file counts into the time, and before
    // Start's thread sets finished, so that Seconds() no longer moves once Finished() is true.
    m_state->took = (Clock::now() - m_state->start).count();
    return reports;
}

void Rollout::Interrupt(int count) {
    m_state->fleet->Interrupt(count);
}

FleetSnapshot Rollout::Snapshot() const {
    return m_state->fleet->Snapshot();
}

// The thread works through this, so the Rollout must stay in place until its destructor has joined
// it. finished must be set after reports, as readers go by it.
void Rollout::Start() {
    m_state->thread = std::jthread([this] {
        m_state->reports = Run();
        m_state->finished = true;
    });
}

FleetSnapshot Rollout::Poll() {
    return m_state->fleet->Poll();
}

bool Rollout::Finished() const {
    return m_state->finished;
}

// To be read only after Finished() gave true, since the thread may be assigning the list until
// then. A caller of Run gets its reports as the return value, and this list stays empty.
const std::vector<DeviceReport>& Rollout::Reports() const {
    return m_state->reports;
}

// Counts from the making of State in Prepare, so the checks and the search are part of it. took is
// read once, so that the test and the value used agree.
double Rollout::Seconds() const {
    const Clock::rep took = m_state->took;
    const Clock::duration elapsed =
        took != 0 ? Clock::duration(took) : Clock::now() - m_state->start;
    return std::chrono::duration<double>(elapsed).count();
}

std::string Rollout::JournalError() const {
    return m_state->journal.Error();
}

CauseWording WordingOf(const RolloutRequest& request) {
    return {.limits = request.limits,
            .maxFailuresName = request.maxFailuresName,
            .waitReturnSeconds = request.waitReturnSeconds};
}

// A device that was not started because of NotRecorded does not count as failed here; one not
// started for another reason does if its outcome's exit status is not kExitOk. An empty list gives
// false.
bool AnyDeviceFailed(const std::vector<DeviceReport>& reports) {
    return std::any_of(reports.begin(), reports.end(), [](const DeviceReport& report) {
        return DescribeUpgradeOutcome(report.Outcome()).exitStatus != kExitOk &&
               (report.Outcome() != UpgradeOutcome::NotStarted ||
                report.notStarted.kind != NotStartedReason::Kind::NotRecorded);
    });
}
