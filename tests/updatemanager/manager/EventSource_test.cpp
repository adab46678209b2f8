// The event fan-out: each registered listener once per firing, and handlers that add or remove listeners while
// a firing walks the set.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "updatemanager/src/manager/EventSource.h"

namespace
{
using Velmaro::UpdateManager::EventSource;
using Velmaro::UpdateManager::IEventListener;
using Velmaro::UpdateManager::ProductChangedEvent;

// Re-declares the inherited Fire in a public section so the tests can fire events directly;
// nothing else is added.
class Source : public EventSource<ProductChangedEvent>
{
public:
    using EventSource<ProductChangedEvent>::Fire;
};

// Each call appends "name:sku" to the shared vector and then runs `then` if it is set, so a
// handler can add or remove listeners while a firing walks the set.
struct Listener : IEventListener<ProductChangedEvent>
{
    Listener(std::vector<std::string>& inCalls, std::string inName) : calls(inCalls), name(std::move(inName)) {}
    void HandleEvent(const ProductChangedEvent& event) override
    {
        calls.push_back(name + ":" + event.sku);
        if (then)
            then();
    }
    // A reference: the vector must outlive the listener. All listeners in a test share one vector,
    // so calls from different listeners land in a single record.
    std::vector<std::string>& calls;
    std::string name;
    std::function<void()> then;
};

// Adding the same listener twice still gives one call per firing, adding null gives no call, and a
// second removal of an already removed listener changes nothing.
TEST(EventSource, EachListenerOncePerFiring)
{
    std::vector<std::string> calls;
    Source source;
    Listener a(calls, "a");
    Listener b(calls, "b");
    source.AddListener(&a);
    source.AddListener(&a);
    source.AddListener(&b);
    source.AddListener(nullptr);
    source.Fire({"S"});
    // Sorted because the order in which a and b are called is not what this test checks.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"a:S", "b:S"}));

    calls.clear();
    // One removal is enough even though a was added twice: "b:T" alone is expected.
    source.RemoveListener(&a);
    source.RemoveListener(&a);
    source.Fire({"T"});
    EXPECT_EQ(calls, std::vector<std::string>{"b:T"});
}

TEST(EventSource, HandlersChangeTheSetWhileItFires)
{
    struct Case
    {
        const char* what;
        bool removes; // else the first listener called adds a third one
        std::vector<std::string> firstFiring;
        std::vector<std::string> secondFiring;
    };
    // Removal case: second is removed by first during firing 1 and is never called again. Add
    // case: third is added during firing 1 but is called only from firing 2; adding it again in
    // firing 2 still gives one call.
    const Case cases[] = {
        {"removed by an earlier handler: not called (it may be gone)", true, {"first:1"}, {"first:2"}},
        {"added by a handler: called from the next firing on",
         false,
         {"first:1", "second:1"},
         {"first:2", "second:2", "third:2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        Source source;
        Listener x(calls, "");
        Listener y(calls, "");
        Listener third(calls, "third");
        // The set calls in pointer order: the listener at the lower address is called first and acts.
        Listener& first = &x < &y ? x : y;
        Listener& second = &x < &y ? y : x;
        // Names are set after the ordering, so the expected strings follow call order rather than
        // declaration order.
        first.name = "first";
        second.name = "second";
        source.AddListener(&first);
        source.AddListener(&second);
        if (c.removes)
            first.then = [&] { source.RemoveListener(&second); };
        else
            first.then = [&] { source.AddListener(&third); };
        // Two firings, with SKU "1" and then "2", each compared with its own expected calls.
        for (const auto& [sku, expected] : {std::make_pair("1", c.firstFiring), std::make_pair("2", c.secondFiring)})
        {
            calls.clear();
            source.Fire({sku});
            // Sorted so the comparison does not depend on where the newly added third listener
            // falls among the others.
            std::sort(calls.begin(), calls.end());
            EXPECT_EQ(calls, expected) << "firing " << sku;
        }
    }
}
} // namespace
