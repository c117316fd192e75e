#include "codecs/configuration_gate.h"

void ConfigurationGate::EnterConfiguration() {
    std::unique_lock lock(mutex_);
    configurations_.fetch_add(1);
    // Blocks waiting for the lock give up now rather than after this configuration.
    freed_.notify_all();
    freed_.wait(lock, [this] { return !busy_; });
    busy_ = true;
}

void ConfigurationGate::LeaveConfiguration() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
        configurations_.fetch_sub(1);
    }
    freed_.notify_all();
}

bool ConfigurationGate::TryEnterBlock() {
    if (Configuring()) return false;
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !busy_ || Configuring(); });
    if (Configuring()) return false;
    busy_ = true;
    return true;
}

void ConfigurationGate::Enter() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !busy_; });
    busy_ = true;
}

void ConfigurationGate::Leave() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    // Every waiter looks again: a block gives up once a configuration is announced, so waking one alone could
    // leave the configuration asleep.
    freed_.notify_all();
}
