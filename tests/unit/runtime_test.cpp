// The program's allocator: blocks from its arena and beyond it stay apart,
// aligned and intact whatever order they are freed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// Fills blocks from the global operator new with known bytes and checks later that the bytes are
// unchanged, so an overlap between live blocks shows up as a wrong byte. The tests vary the order
// of freeing, since that decides which memory is handed out again. A Block doesn't own its memory:
// whoever allocates it must free p exactly once.
struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
};

bool aligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0;
}

// An empty block passes without p being read.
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
    // The sizes are zero, values on both sides of 16, and a few large ones. One round adds 44293
    // to used, so a total of 1 MiB ends after 24 rounds, or 240 blocks.
    static const std::size_t sizes[] = {0, 1, 7, 15, 16, 17, 31, 100, 4096, 40000};
    std::vector<Block> blocks;
    blocks.reserve(4096);
    std::size_t used = 0;
    for (std::size_t i = 0; used < total; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)];
        auto* p = static_cast<unsigned char*>(::operator new(size));
        // 37 is odd, so the fill repeats only after 256 blocks, and the 240 of the largest call
        // all differ. Block 7 gets 260, which wraps to 4.
        const auto fill = static_cast<unsigned char>(i * 37 + 1);
        std::memset(p, fill, size);
        blocks.push_back({p, size, fill});
        used += size + 1;
    }
    return blocks;
}

} // namespace

TEST(Runtime, TheLastBlockFreedIsHandedOutAgainAndNothingBeforeIt)
{
    // First, while the arena has room (CTest runs each test on its own).
    for (std::size_t size : {1, 16, 100}) {
        SCOPED_TRACE(size);
        Block a{static_cast<unsigned char*>(::operator new(size)), size, 0xa5};
        std::memset(a.p, a.fill, size);
        // Freed while a is still live, so c must get this same address and filling c must not
        // reach into a.
        void* b = ::operator new(size);
        ::operator delete(b, size);
        Block c{static_cast<unsigned char*>(::operator new(size)), size, 0x5a};
        std::memset(c.p, c.fill, size);
        EXPECT_EQ(c.p, b);
        EXPECT_TRUE(intact(a));
        ::operator delete(c.p, size);
        ::operator delete(a.p, size);
    }
}

TEST(Runtime, BlocksStayApartAlignedAndIntactInEveryOrderOfFreeing)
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
        // The fixed seed repeats the same order on each run, so a failure can be reproduced.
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
        // Freed without a size, unlike the first batch, so both forms of delete are used.
        for (const Block& b : again)
            ::operator delete(b.p);
    }
}

TEST(Runtime, ContainersGrowingPastTheArenaKeepTheirContents)
{
    std::vector<std::string> texts;
    std::string all;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 49, so short strings can stay inside the object while longer ones
        // need a block of their own.
        texts.push_back(std::string(static_cast<std::size_t>(i % 50), char('a' + i % 26)));
        all += texts.back();
    }
    std::string again;
    for (int i = 0; i < 20000; ++i) {
        // The expected text is rebuilt from i alone, so it can't share damage with the stored one.
        ASSERT_EQ(texts[i], std::string(static_cast<std::size_t>(i % 50), char('a' + i % 26)));
        again += texts[i];
    }
    EXPECT_EQ(all, again);
    auto* big = new char[3 * 1024 * 1024];
    std::memset(big, 'x', 3 * 1024 * 1024);
    EXPECT_EQ(big[3 * 1024 * 1024 - 1], 'x');
    delete[] big;
}
