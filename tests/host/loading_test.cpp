/*
 * Loads and unloads the built library by path and checks what a host process can see of it: the
 * exported names, the one shared interface, the thread count and the heap. The tests that load it
 * hold their own Library object instead of using the HostTest fixture, because the moments of
 * loading and unloading are part of what they measure.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library.h"

namespace {

using host_system::ExportedSymbols;
using host_system::HeapInUse;
using host_system::LibraryMapped;
using host_system::ThreadCount;

TEST(Loading, ExportsTheThreeEntryPointsAndNothingElse) {
    EXPECT_EQ(ExportedSymbols(ORBELANE_LIBRARY_PATH),
              (std::set<std::string>{"GetDLLInterface", "GetOrbelaneInterface", "GetOrbelaneVersion"}));
}

TEST(Loading, EntryPointsAgreeAlsoWhenRacingToTheFirstCall) {
    Library library;
    ASSERT_TRUE(library.Loaded());
    const auto get = library.Symbol<GetOrbelaneInterfaceProc>("GetOrbelaneInterface");
    const auto getDll = library.Symbol<GetOrbelaneInterfaceProc>("GetDLLInterface");
    const auto version = library.Symbol<GetOrbelaneVersionProc>("GetOrbelaneVersion");
    ASSERT_TRUE(get && getDll && version);

    std::vector<OrbelaneInterface*> seen(8);
    std::vector<std::thread> threads;
    // Odd slots call GetOrbelaneInterface and even ones GetDLLInterface. Each thread writes only
    // its own element, so the vector needs no lock.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = i % 2 ? get() : getDll(); });
    for (auto& t : threads) t.join();
    EXPECT_NE(seen[0], nullptr);
    for (OrbelaneInterface* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(version(), 6);
    EXPECT_EQ(seen[0]->GetVersion(), 6);
}

TEST(Loading, StartsNoThread) {
    const int before = ThreadCount();
    Library library;
    OrbelaneInterface* orbelane = library.Interface();
    ASSERT_NE(orbelane, nullptr);
    const CodecHandle encoder = orbelane->CreateCodec(1, -1, 0, 0);
    orbelane->SetCodecIO(encoder, 2, 16, -1);
    std::vector<float> buffer(256, 0.5f);
    std::vector<const float*> in(2, buffer.data());
    std::vector<std::vector<float>> out(16, std::vector<float>(256));
    std::vector<float*> outPointers;
    for (auto& c : out) outPointers.push_back(c.data());
    orbelane->ProcessCodec(encoder, in.data(), outPointers.data(), 256, 1.0f, nullptr);
    orbelane->DestroyAllCodecs();
    EXPECT_EQ(ThreadCount(), before);
}

TEST(Loading, UnloadRemovesTheLibraryAndFreesItsCodecs) {
    // Order-7 encoders hold several hundred kilobytes each; left alive they would show in the heap.
    Library warmUp;  // the loader's own first-time allocations
    warmUp.Close();
    const size_t heapBefore = HeapInUse();
    for (int round = 0; round < 10; ++round) {
        Library library;
        ASSERT_TRUE(library.Loaded());
        OrbelaneInterface* orbelane = library.Interface();
        for (int i = 0; i < 8; ++i) orbelane->SetCodecIO(orbelane->CreateCodec(1, -1, 0, 0), 64, 64, -1);
        // Created with 0 in the third field, a codec is found under 7 once SetCodecIO gives it 64
        // channels, the count of order 7.
        ASSERT_NE(orbelane->FindCodec(1, 2, 7, 0), -1);
        // Closed here and not by the destructor, because the mapping check must come after the
        // unload but within the round.
        library.Close();
        ASSERT_FALSE(LibraryMapped(ORBELANE_LIBRARY_PATH)) << "round " << round;
    }
    const size_t heapAfter = HeapInUse();
    // Ten rounds of eight codecs make 80, so a leak would run to tens of megabytes, far beyond
    // this 256 KB margin.
    EXPECT_LT(heapAfter, heapBefore + 256 * 1024) << "heap grew from " << heapBefore << " to " << heapAfter;
}

}  // namespace
