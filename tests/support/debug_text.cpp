#include "support/debug_text.h"

#ifdef _WIN32
#include <windows.h>

#include <mutex>

namespace {

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length and the address of the text; a vectored
// handler sees it before any debugger would, and lets the call return as if one had taken it.
std::mutex g_captureMutex;
std::string* g_captured = nullptr;

LONG CALLBACK TakeDebugText(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2 || !g_captured)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto length = static_cast<std::size_t>(record.ExceptionInformation[0]);  // with the terminating zero
    const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    if (text && length > 0) g_captured->append(text, length - 1);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

std::string CaptureDebugText(const std::function<void()>& call) {
    std::lock_guard lock(g_captureMutex);
    std::string text;
    g_captured = &text;
    void* handler = AddVectoredExceptionHandler(1, TakeDebugText);
    call();
    RemoveVectoredExceptionHandler(handler);
    g_captured = nullptr;
    return text;
}

#else
#include <gtest/gtest.h>

std::string CaptureDebugText(const std::function<void()>& call) {
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}
#endif
