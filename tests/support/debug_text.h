#pragma once

#include <functional>
#include <string>

/// The text that call sends to the system debugger channel: standard error on Linux, OutputDebugStringA on
/// Windows. Text that other threads send meanwhile is taken too.
std::string CaptureDebugText(const std::function<void()>& call);
