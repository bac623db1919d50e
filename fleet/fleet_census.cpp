/*
 * Keeps two process-wide atomic counters, raised as an entry is constructed and lowered as it is
 * destroyed; a census loads them one after the other, so its pair may mix two moments.
 */
#include "fleet/fleet_census.h"

#include <atomic>

namespace {

std::atomic<int> g_workers{0};
std::atomic<int> g_connections{0};

std::atomic<int>& CountOf(CensusEntry::Kind kind) {
    return kind == CensusEntry::Kind::Worker ? g_workers : g_connections;
}

} // namespace

FleetCensus CurrentFleetCensus() {
    return {g_workers.load(), g_connections.load()};
}

CensusEntry::CensusEntry(Kind kind) : m_kind(kind) {
    ++CountOf(m_kind);
}

CensusEntry::~CensusEntry() {
    --CountOf(m_kind);
}
