// What the fleets of this process hold at this moment: the threads of their workers and the
// connections to devices that are open. A view that closes with its run can tell from it that
// nothing of the run was left behind.
#pragma once

struct FleetCensus {
    int workers = 0;
    int connections = 0; // made and not yet closed
    bool operator==(const FleetCensus&) const = default;
};

FleetCensus CurrentFleetCensus();

// Counts one worker thread, or one connection, for as long as it lives.
class CensusEntry {
public:
    enum class Kind { Worker, Connection };
    explicit CensusEntry(Kind kind);
    ~CensusEntry();
    CensusEntry(const CensusEntry&) = delete;
    CensusEntry& operator=(const CensusEntry&) = delete;

private:
    Kind m_kind;
};
