#pragma once

#include <atomic>
#include <mutex>
#include <string_view>

// The set-up state of a module whose rebuild is too heavy for the audio path: a status, a progress fraction
// and text for the host's display, and an idle flag that the audio thread holds at 0 while it processes a
// frame. The configuring thread and the audio thread share all of it; no call waits on a lock that the audio
// path holds, and the waits poll every platform::kPollIntervalMs.

inline constexpr int INIT_STATUS_READY = 0;
inline constexpr int INIT_STATUS_NEEDS_INIT = 1;
inline constexpr int INIT_STATUS_INITIALISING = 2;

/// Length of the progress text buffer, terminator included.
inline constexpr int kProgressTextBytes = 256;

class InitStatus {
public:
    InitStatus();

    /// [set-up thread] Stores a status. Asking for needs-init while a rebuild runs first waits until it ends.
    void Set(int status);
    int Get() const { return status_.load(); }

    /// [set-up thread] Starts a rebuild: false, doing nothing, unless the status is needs-init. Otherwise marks
    /// the status initialising, waits until no frame is being processed, and shows "Initialising" at 0.
    bool BeginRebuild();
    /// [set-up thread] Shows the text of a rebuild stage (cut to 255 bytes) and its progress, 0 to 1.
    void Progress(std::string_view text, float fraction);
    /// [set-up thread] Ends a rebuild: "Done!", progress 1, status ready.
    void FinishRebuild();

    float GetProgress() const { return progress_.load(); }
    /// [any thread] Copies the progress text, terminated, into out[kProgressTextBytes].
    void CopyProgressText(char* out) const;

    /// [audio thread] True when a frame may be processed; the idle flag is then 0 until EndFrame.
    /// False while the status is not ready, with the idle flag left at 1.
    bool BeginFrame();
    void EndFrame() { idle_.store(1); }
    bool Idle() const { return idle_.load() != 0; }

    /// [set-up thread] Waits until no rebuild runs and no frame is being processed, before a release.
    void WaitUntilQuiet() const;

    /// [set-up thread] A rebuild that ends without FinishRebuild (memory ran out) puts the status back to
    /// needs-init, so that the next call starts it again and nothing waits on it for ever.
    void AbandonUnfinished();

private:
    std::atomic<int> status_{INIT_STATUS_NEEDS_INIT};
    std::atomic<int> idle_{1};
    std::atomic<float> progress_{0.0f};
    mutable std::mutex textLock_;  // guards text_ between the rebuild and a display; never taken by audio
    char text_[kProgressTextBytes] = {};
};

/// Held by a rebuild from its BeginRebuild on, for AbandonUnfinished when it leaves by an exception.
class RebuildScope {
public:
    explicit RebuildScope(InitStatus& status) : status_(status) {}
    ~RebuildScope() { status_.AbandonUnfinished(); }
    RebuildScope(const RebuildScope&) = delete;
    RebuildScope& operator=(const RebuildScope&) = delete;

private:
    InitStatus& status_;
};
