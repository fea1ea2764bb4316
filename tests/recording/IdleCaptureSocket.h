#pragma once

// A capture socket that opens (or refuses with the capability text) and then
// waits for wake(), as a capture with no traffic does (tests and benchmarks).

#include "ArtNetUdpSniffer.h"

#include <condition_variable>
#include <mutex>

// Opens (or refuses with the capability text) and waits for wake().
class IdleCaptureSocket final : public CaptureSocket
{
public:
    explicit IdleCaptureSocket(bool failOpen)
        : m_failOpen(failOpen)
    {
    }
    bool open(const QString&, QString* error) override
    {
        if (m_failOpen && error)
            *error = capture_text::capabilityNeeded();
        return !m_failOpen;
    }
    int receive(char*, int) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_woken; });
        return -1;
    }
    void wake() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_woken = true;
        m_changed.notify_all();
    }

private:
    bool m_failOpen;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_woken = false;
};
