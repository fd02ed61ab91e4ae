#pragma once

#include <QHeaderView>

// Applies a layout change to a header without the header reporting it back.
class BlockedHeader
{
public:
    explicit BlockedHeader(QHeaderView* header)
        : m_header(header)
        , m_wasBlocked(header->blockSignals(true))
    { }
    ~BlockedHeader() { m_header->blockSignals(m_wasBlocked); }
    BlockedHeader(const BlockedHeader&) = delete;
    BlockedHeader& operator=(const BlockedHeader&) = delete;
    QHeaderView* operator->() const { return m_header; }

private:
    QHeaderView* m_header;
    bool m_wasBlocked;
};
