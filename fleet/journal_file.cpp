#include "fleet/journal_file.h"

#include <utility>

JournalFile::~JournalFile() {
    Close();
}

JournalFile::JournalFile(JournalFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)) {}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}
