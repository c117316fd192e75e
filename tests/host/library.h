#pragma once

// Loads the built library as a host does: by path, at run time, seeing only the public headers.

#include <gtest/gtest.h>

#include <string>

#include "orbelane/Orbelane.h"
#include "system.h"

class Library {
public:
    Library() : handle_(host_system::OpenLibrary(ORBELANE_LIBRARY_PATH)) {}
    ~Library() { Close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const { return handle_ != nullptr; }

    template <typename Function>
    Function Symbol(const char* name) const {
        return reinterpret_cast<Function>(host_system::LibrarySymbol(handle_, name));
    }

    OrbelaneInterface* Interface() const {
        const auto get = Symbol<GetOrbelaneInterfaceProc>("GetOrbelaneInterface");
        return get ? get() : nullptr;
    }

    void Close() {
        if (handle_) host_system::CloseLibrary(handle_);
        handle_ = nullptr;
    }

private:
    void* handle_;
};

/// A fixture with a freshly loaded module, unloaded after each test.
class HostTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.Loaded()) << host_system::LoadError();
        orbelane_ = library_.Interface();
        ASSERT_NE(orbelane_, nullptr);
    }

    Library library_;
    OrbelaneInterface* orbelane_ = nullptr;
};
