/*
 * Keeps a heavy rebuild on the set-up thread and frames on the audio thread apart by means of two
 * atomics, a status and an idle flag. A rebuild goes from BeginRebuild through Progress to
 * FinishRebuild; a frame that BeginFrame admits must finish with EndFrame, or the waits on the
 * idle flag never end.
 */
#include "modules/common/init_status.h"

#include <algorithm>
#include <cstring>

#include "platform/sleep.h"

InitStatus::InitStatus() = default;

void InitStatus::Set(int status) {
    if (status == INIT_STATUS_NEEDS_INIT) {
        while (status_.load() == INIT_STATUS_INITIALISING) platform::sleep_ms(platform::kPollIntervalMs);
    }
    status_.store(status);
}

bool InitStatus::BeginRebuild() {
    if (status_.load() != INIT_STATUS_NEEDS_INIT) return false;
    // Status first, then the idle flag: a frame stores its flag before it reads the status, so one of the
    // two sees the other and no frame runs on a half-built design.
    status_.store(INIT_STATUS_INITIALISING);
    while (idle_.load() == 0) platform::sleep_ms(platform::kPollIntervalMs);
    Progress("Initialising", 0.0f);
    return true;
}

void InitStatus::Progress(std::string_view text, float fraction) {
    {
        std::lock_guard lock(textLock_);
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kProgressTextBytes - 1));
        std::memcpy(text_, text.data(), n);
        text_[n] = '\0';
    }
    progress_.store(fraction);
}

void InitStatus::FinishRebuild() {
    Progress("Done!", 1.0f);
    status_.store(INIT_STATUS_READY);
}

void InitStatus::CopyProgressText(char* out) const {
    std::lock_guard lock(textLock_);
    std::memcpy(out, text_, kProgressTextBytes);
}

bool InitStatus::BeginFrame() {
    // Lowered before the status is read, the mirror of BeginRebuild's order; with the read first,
    // a rebuild could start between the two steps and miss this frame.
    idle_.store(0);
    if (status_.load() == INIT_STATUS_READY) return true;
    idle_.store(1);
    return false;
}

void InitStatus::WaitUntilQuiet() const {
    while (status_.load() == INIT_STATUS_INITIALISING || idle_.load() == 0)
        platform::sleep_ms(platform::kPollIntervalMs);
}

void InitStatus::AbandonUnfinished() {
    int running = INIT_STATUS_INITIALISING;
    // Exchanges only from initialising, so a ready status stored by FinishRebuild stays.
    status_.compare_exchange_strong(running, INIT_STATUS_NEEDS_INIT);
}
