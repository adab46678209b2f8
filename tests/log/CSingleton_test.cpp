/*
 * Tests CSingleton<T> through two derived types: Counted, whose constructor and destructor bump
 * global counters, and FailsOnce, whose constructor throws on its first call. The Singleton
 * fixture kills any Counted instance and zeroes the counters around each test, so every test
 * counts from zero. RunTogether holds worker threads behind one atomic flag so first calls and
 * Kill calls truly race. The last two tests load shared modules through DynamicLibrary and compare
 * the address each module's exported ModuleSingletonInstance returns with this program's
 * SharedSingleton instance.
 */
#include "log/CSingleton.h"
#include "platform/DynamicLibrary.h"
#include "tests/log/module/SharedSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/TestEnv.h"

namespace
{
// Atomic because racing threads may construct or destroy at the same time; tests read them only
// after every thread has joined.
std::atomic<int> gConstructed{0};
std::atomic<int> gDestroyed{0};
// Threads about to make their first call, and how many the constructor waits for.
std::atomic<int> gCallers{0};
// Zero, as SetUp leaves it, ends the constructor's wait loop at once; only the concurrent
// first-use test raises it to its thread count.
int gCallersToWaitFor = 0;

class Counted : public CSingleton<Counted>
{
public:
    Counted()
    {
        // Keep the window for racing first calls open until every racing thread has reached its call.
        while (gCallers.load() < gCallersToWaitFor)
            std::this_thread::yield();
        ++gConstructed;
        // Set only here, so a caller that reads 42 through its pointer has seen a finished
        // construction.
        value = 42;
    }
    ~Counted() override { ++gDestroyed; }

    int value = 0;
};

class FailsOnce : public CSingleton<FailsOnce>
{
public:
    FailsOnce()
    {
        // Post-increment: the first attempt sees 0 and throws, later attempts see 1, 2, ... and
        // succeed; the count lives outside the instance, so it survives the failed construction.
        if (sAttempts++ == 0)
            throw std::runtime_error("first construction fails");
    }
    // No fixture resets it, so the expected count of 2 holds only when that test is the first to
    // construct FailsOnce in the process.
    static inline int sAttempts = 0;
};

// Runs `body` on `count` threads released together.
template <typename Body>
void RunTogether(int count, Body body)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Each thread spins until go is set, so none runs body before all count threads exist;
            // this acquire pairs with the release store below.
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            body(i);
        });
    // Stored only after the loop has created every thread.
    go.store(true, std::memory_order_release);
    for (auto& t : threads)
        t.join();
}

class Singleton : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kill runs before the counters are zeroed, so a destruction it causes is not counted
        // against the test.
        Counted::Kill();
        gConstructed = 0;
        gDestroyed = 0;
        gCallers = 0;
        gCallersToWaitFor = 0;
    }
    void TearDown() override { Counted::Kill(); }
};
}

TEST_F(Singleton, ConcurrentFirstUseCreatesOneInstance)
{
    constexpr int kThreads = 16;
    std::vector<Counted*> seen(kThreads, nullptr);
    std::vector<int> values(kThreads, 0);
    gCallersToWaitFor = kThreads;
    RunTogether(kThreads, [&](int i) {
        // Counted before GetInstance, so the constructing thread's wait loop finishes only once
        // all 16 threads have passed this line.
        ++gCallers;
        seen[i] = Counted::GetInstance();
        values[i] = seen[i]->value; // must see the constructor's writes
    });
    EXPECT_EQ(gConstructed.load(), 1);
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(values[i], 42);
    }
}

TEST_F(Singleton, KillDestroysOnceAndTheNextUseRecreates)
{
    Counted::Kill(); // nothing to kill
    EXPECT_EQ(gDestroyed.load(), 0);

    Counted* first = Counted::GetInstance();
    first->value = 5;
    // Eight Kills race on one instance; a destruction count of 1 means the destructor ran once.
    RunTogether(8, [](int) { Counted::Kill(); });
    EXPECT_EQ(gDestroyed.load(), 1);

    Counted* second = Counted::GetInstance();
    EXPECT_EQ(gConstructed.load(), 2);
    // 42 rather than the 5 written into first shows a new object was constructed.
    EXPECT_EQ(second->value, 42);
}

TEST_F(Singleton, ThrowingConstructorLeavesNoInstance)
{
    // The throw must leave no stored instance: the next call constructs again, raising sAttempts
    // to 2, and the third returns that same object without constructing.
    EXPECT_THROW(FailsOnce::GetInstance(), std::runtime_error);
    FailsOnce* instance = FailsOnce::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(FailsOnce::GetInstance(), instance);
    EXPECT_EQ(FailsOnce::sAttempts, 2);
    FailsOnce::Kill();
}

namespace
{
// Opens the module at path and calls its exported ModuleSingletonInstance, returning the address
// it yields; on an open or lookup failure it records a non-fatal failure with GetError's text and
// returns nullptr, which callers then assert against.
void* InstanceIn(Velmaro::Platform::DynamicLibrary& library, const char* path)
{
    if (!library.Open(path))
    {
        ADD_FAILURE() << library.GetError();
        return nullptr;
    }
    using Get = void* (*)();
    auto get = reinterpret_cast<Get>(library.GetSymbol("ModuleSingletonInstance"));
    if (get == nullptr)
    {
        ADD_FAILURE() << library.GetError();
        return nullptr;
    }
    return get();
}
}

TEST(SingletonAcrossModules, HiddenModulesKeepTheirOwnInstance)
{
    // The program's own instance, made before either module is loaded.
    void* mine = SharedSingleton::GetInstance();
    Velmaro::Platform::DynamicLibrary a;
    Velmaro::Platform::DynamicLibrary b;
    void* inA = InstanceIn(a, lumbra_test::EnvPath("LUMBRA_SINGLETON_HIDDEN_A"));
    void* inB = InstanceIn(b, lumbra_test::EnvPath("LUMBRA_SINGLETON_HIDDEN_B"));
    ASSERT_NE(inA, nullptr);
    ASSERT_NE(inB, nullptr);
    EXPECT_NE(inA, mine);
    EXPECT_NE(inB, mine);
    EXPECT_NE(inA, inB);

    // A module's Kill leaves the program's instance alone.
    using Kill = void (*)();
    // Calls module a's ModuleSingletonKill; the program's instance must keep its address and its
    // value 7 afterwards.
    reinterpret_cast<Kill>(a.GetSymbol("ModuleSingletonKill"))();
    EXPECT_EQ(SharedSingleton::GetInstance(), mine);
    EXPECT_EQ(SharedSingleton::GetInstance()->value, 7);
}

// Shows that the check above has teeth: without hidden visibility the toolchain merges the statics of
// two modules loaded with RTLD_LOCAL into one instance.
TEST(SingletonAcrossModules, DefaultVisibilityModulesWouldShare)
{
    Velmaro::Platform::DynamicLibrary a;
    Velmaro::Platform::DynamicLibrary b;
    void* inA = InstanceIn(a, lumbra_test::EnvPath("LUMBRA_SINGLETON_DEFAULT_A"));
    void* inB = InstanceIn(b, lumbra_test::EnvPath("LUMBRA_SINGLETON_DEFAULT_B"));
    ASSERT_NE(inA, nullptr);
    // Asserting inA alone suffices: equality with a non-null inA also makes inB non-null.
    EXPECT_EQ(inA, inB);
}
