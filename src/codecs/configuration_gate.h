#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

/// A codec's lock, taken by one call at a time, in which blocks give way to configurations. A configuration
/// announces itself before it waits for the lock; a block that finds one announced, or sees one announced while
/// it waits, returns at once instead of queueing behind it. A host that reconfigures in a loop therefore never
/// holds a block back, and a block waits only for the short calls that hold the lock (a stem, a dump).
///
/// [any thread] Every call may come from any thread; Leave follows a successful Enter on the same thread.
class ConfigurationGate {
public:
    /// True from when a configuration announces itself until it has left.
    bool Configuring() const { return configurations_.load() > 0; }

    /// Announces a configuration and waits for the lock.
    void EnterConfiguration();
    void LeaveConfiguration();

    /// Waits for the lock unless a configuration is announced before or while waiting; then false at once,
    /// without the lock.
    bool TryEnterBlock();

    /// Waits for the lock, behind any configuration that takes it first.
    void Enter();
    void Leave();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool busy_ = false;                   // a call holds the lock; guarded by mutex_
    std::atomic<int> configurations_{0};  // announced and not yet left; changed under mutex_
};

/// Holds a ConfigurationGate for a scope once entered.
class GateHold {
public:
    explicit GateHold(ConfigurationGate& gate) : gate_(gate) {}
    ~GateHold() { gate_.Leave(); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    ConfigurationGate& gate_;
};
