#include <elf.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library.h"

namespace {

// The names of the defined global symbols in the library's dynamic symbol table.
std::set<std::string> ExportedSymbols(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_DYNSYM) continue;
        const char* strings = image.data() + sections[sections[s].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[s].sh_offset);
        const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i) {
            const int binding = ELF64_ST_BIND(symbols[i].st_info);
            const bool global = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
            if (global && symbols[i].st_shndx != SHN_UNDEF) names.insert(strings + symbols[i].st_name);
        }
    }
    return names;
}

bool Mapped(const char* path) {
    const std::string wanted = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

int ThreadCount() {
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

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
    const size_t heapBefore = mallinfo2().uordblks;
    for (int round = 0; round < 10; ++round) {
        Library library;
        ASSERT_TRUE(library.Loaded());
        OrbelaneInterface* orbelane = library.Interface();
        for (int i = 0; i < 8; ++i) orbelane->SetCodecIO(orbelane->CreateCodec(1, -1, 0, 0), 64, 64, -1);
        ASSERT_NE(orbelane->FindCodec(1, 2, 7, 0), -1);
        library.Close();
        ASSERT_FALSE(Mapped(ORBELANE_LIBRARY_PATH)) << "round " << round;
    }
    const size_t heapAfter = mallinfo2().uordblks;
    EXPECT_LT(heapAfter, heapBefore + 256 * 1024) << "heap grew from " << heapBefore << " to " << heapAfter;
}

}  // namespace
