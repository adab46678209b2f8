// Reference counts stay exact when several threads add and release references to one object.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/source/fobject.h"

using namespace Steinberg;

namespace
{
// Counts destructor runs; it is atomic because the last release may run on any thread, and each
// round resets it.
std::atomic<int> gDeleted{0};

class Counted : public FObject
{
public:
    ~Counted() override { ++gDeleted; }
};
} // namespace

TEST(RefCount, ConcurrentAddRefReleaseDeletesOnceAtTheEnd)
{
    // Repeating the round gives unsynchronised counting more chances to show.
    for (int round = 0; round < 20; ++round)
    {
        gDeleted = 0;
        auto* object = new Counted();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([object] {
                for (int i = 0; i < 20000; ++i)
                {
                    object->addRef();
                    object->release();
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(gDeleted.load(), 0);
        // After 4 threads × 20000 balanced pairs only the creating reference remains.
        EXPECT_EQ(object->getRefCount(), 1);
        object->release();
        EXPECT_EQ(gDeleted.load(), 1);
    }
}

TEST(RefCount, AddAndReleaseReturnTheNewCount)
{
    auto* object = new Counted();
    // A new object starts at 1, so addRef returns 2 and release returns 1; the last release brings
    // it to 0 and deletes it.
    EXPECT_EQ(object->addRef(), 2u);
    EXPECT_EQ(object->release(), 1u);
    object->release();
}
