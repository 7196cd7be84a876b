// The program's allocator: blocks from its arena and beyond it stay apart,
// aligned and intact whatever order they are freed in; under
// AddressSanitizer, what lies outside a block in use is poisoned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
};

bool aligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0;
}

bool intact(const Block& b)
{
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.p[i] != b.fill)
            return false;
    return true;
}

// Well past the arena, so both its blocks and malloc's take part.
std::vector<Block> allocate_many(std::size_t total)
{
    static const std::size_t sizes[] = {0, 1, 7, 15, 16, 17, 31, 100, 4096, 40000};
    std::vector<Block> blocks;
    blocks.reserve(4096);
    std::size_t used = 0;
    for (std::size_t i = 0; used < total; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)];
        auto* p = static_cast<unsigned char*>(::operator new(size));
        const auto fill = static_cast<unsigned char>(i * 37 + 1);
        std::memset(p, fill, size);
        blocks.push_back({p, size, fill});
        used += size + 1;
    }
    return blocks;
}

} // namespace

TEST(Arena, TheLastBlockFreedIsHandedOutAgainAndNothingBeforeIt)
{
    // First, while the arena has room (CTest runs each test on its own).
    for (std::size_t size : {1, 16, 100}) {
        SCOPED_TRACE(size);
        Block a{static_cast<unsigned char*>(::operator new(size)), size, 0xa5};
        std::memset(a.p, a.fill, size);
        void* b = ::operator new(size);
        ::operator delete(b, size);
        Block c{static_cast<unsigned char*>(::operator new(size)), size, 0x5a};
        std::memset(c.p, c.fill, size);
        EXPECT_EQ(c.p, b);
        EXPECT_TRUE(intact(a));
        // a is not the last block: its room stays taken, where malloc
        // would hand it out again at once.
        ::operator delete(a.p, size);
        void* d = ::operator new(size);
        EXPECT_NE(d, a.p);
        EXPECT_TRUE(intact(c));
        ::operator delete(d, size);
        ::operator delete(c.p, size);
    }
}

TEST(Arena, BlocksStayApartAlignedAndIntactInEveryOrderOfFreeing)
{
    enum Order { FORWARD, BACKWARD, SHUFFLED };
    for (Order order : {FORWARD, BACKWARD, SHUFFLED}) {
        SCOPED_TRACE(order);
        std::vector<Block> blocks = allocate_many(1024 * 1024);
        for (const Block& b : blocks) {
            ASSERT_TRUE(aligned(b.p));
            ASSERT_TRUE(intact(b)) << "a later block overlaps one of " << b.size << " bytes";
        }
        if (order == BACKWARD)
            std::reverse(blocks.begin(), blocks.end());
        if (order == SHUFFLED)
            std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
        // Freeing half, then allocating again, must not touch the other half.
        const std::size_t half = blocks.size() / 2;
        for (std::size_t i = 0; i < half; ++i)
            ::operator delete(blocks[i].p, blocks[i].size);
        std::vector<Block> again = allocate_many(512 * 1024);
        for (std::size_t i = half; i < blocks.size(); ++i)
            ASSERT_TRUE(intact(blocks[i]));
        for (const Block& b : again)
            ASSERT_TRUE(intact(b));
        for (std::size_t i = half; i < blocks.size(); ++i)
            ::operator delete(blocks[i].p, blocks[i].size);
        for (const Block& b : again)
            ::operator delete(b.p);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define ARENA_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_POISONED 1
#endif
#endif
#ifdef ARENA_POISONED
#include <sanitizer/asan_interface.h>

namespace {

// By address: a freed pointer may not even be looked at.
bool poisoned(std::uintptr_t at)
{
    return __asan_address_is_poisoned(reinterpret_cast<const void*>(at)) != 0;
}

std::uintptr_t address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

} // namespace

TEST(Arena, OnlyTheBytesOfABlockInUseCanBeReached)
{
    for (std::size_t size : {1, 7, 8, 17, 100, 4096}) {
        SCOPED_TRACE(size);
        const std::uintptr_t p = address(::operator new(size));
        EXPECT_FALSE(poisoned(p));
        EXPECT_FALSE(poisoned(p + size - 1));
        EXPECT_TRUE(poisoned(p + size));
        EXPECT_TRUE(poisoned(p - 1));
        const std::uintptr_t q = address(::operator new(size));
        EXPECT_TRUE(poisoned(q - 1)) << "no redzone between two blocks";
        ::operator delete(reinterpret_cast<void*>(q), size);
        EXPECT_TRUE(poisoned(q));
        // Handed out again (the sanitizer's own malloc would keep it in
        // quarantine), and reachable again.
        const std::uintptr_t r = address(::operator new(size));
        ASSERT_EQ(r, q);
        EXPECT_FALSE(poisoned(r + size - 1));
        EXPECT_TRUE(poisoned(r + size));
        ::operator delete(reinterpret_cast<void*>(r), size);
        ::operator delete(reinterpret_cast<void*>(p));
        EXPECT_TRUE(poisoned(p));
        EXPECT_TRUE(poisoned(p + size - 1));
    }
}

TEST(ArenaDeathTest, AFreedBlockFreedAgainOrWithAnotherSizeEndsTheProcess)
{
    const std::uintptr_t p = address(::operator new(24));
    EXPECT_DEATH(::operator delete(reinterpret_cast<void*>(p), 25), "freed with another size");
    ::operator delete(reinterpret_cast<void*>(p), 24);
    EXPECT_DEATH(::operator delete(reinterpret_cast<void*>(p)), "freed twice");
}
#endif
