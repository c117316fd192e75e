// A host loads and unloads the library many times, leaving codecs and registry nodes alive at each unload. The
// library must really leave the process each time (nothing pins it), and the leak checker of the
// address-sanitizer build sees nothing left behind.

#include "library.h"
#include "subjects.h"

namespace {

constexpr int kCycles = 100;
constexpr NodeKey kRegistryKeys[] = {1, 2, 3, 1 | (4u << 8), 2 | (7u << 20)};

bool StillLoaded() {
    return host_system::LibraryMapped(ORBELANE_LIBRARY_PATH);
}

TEST(Unload, HundredCyclesWithLiveCodecsAndRegistryNodes) {
    ASSERT_FALSE(StillLoaded());
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Library library;
        ASSERT_TRUE(library.Loaded()) << host_system::LoadError();
        OrbelaneInterface* orbelane = library.Interface();
        ASSERT_NE(orbelane, nullptr);
        std::vector<std::unique_ptr<Subject>> live;
        for (const SubjectId& id : AllSubjects()) {
            if (id.family != Family::Codec) continue;
            auto subject = MakeSubject(*orbelane, id);
            subject->Configure(48000);
            GuardedChannels in(subject->Inputs(), 300, 0.2f);
            GuardedChannels out(subject->Outputs(), 300, 0.0f);
            subject->Process(in.ConstPointers(), out.Pointers(), 300, 1.0f, nullptr);
            live.push_back(std::move(subject));
        }
        for (NodeKey key : kRegistryKeys) orbelane->GetCodecMap()->GetOrCreate(key);
        for (auto& subject : live) subject->Abandon();
        live.clear();
        library.Close();
        ASSERT_FALSE(StillLoaded()) << "cycle " << cycle;
    }
}

}  // namespace
