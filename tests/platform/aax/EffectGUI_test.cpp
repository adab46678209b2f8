/*
 * Tests EffectGUI's handling of view containers through a subclass that records each hook call.
 * Initialize builds the view contents once and stores the effect parameters. Each SetViewContainer
 * deletes the current container's view before creating the new one. Uninitialize deletes whatever
 * is still set and clears the parameters. The journal names the container each hook sees, so the
 * order of create and delete can be checked exactly.
 */
#include "platform/aax/EffectGUI.h"
#include "platform/aax/EffectParameters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Velmaro::Aax;

namespace
{
// A container that only carries a name, so the journal can tell which container a hook saw.
class NamedContainer : public IViewContainer
{
public:
    explicit NamedContainer(std::string inName) : name(std::move(inName)) {}
    ViewContainerType GetType() override { return ViewContainerType::kNull; }
    void* GetPtr() override { return nullptr; }
    Result SetViewSize(Point& /*size*/) override { return kSuccess; }
    const std::string name;
};

// Journals the hooks with the container each sees.
class RecordingGUI : public EffectGUI
{
public:
    std::vector<std::string> journal;
    bool throwOnCreate = false;
    using EffectGUI::GetEffectParameters;

protected:
    void CreateViewContents() override { journal.push_back("contents"); }
    void CreateViewContainer() override
    {
        // The name is recorded before the optional throw, so a failed create still shows in the
        // journal.
        journal.push_back("create " + Name());
        if (throwOnCreate)
            throw std::runtime_error("no view");
    }
    void DeleteViewContainer() override { journal.push_back("delete " + Name()); }

private:
    std::string Name() const
    {
        // If the GUI's container is not a NamedContainer, or none is set, the journal shows
        // "none".
        const auto* container = dynamic_cast<const NamedContainer*>(GetViewContainer());
        return container != nullptr ? container->name : "none";
    }
};

using Journal = std::vector<std::string>;
} // namespace

TEST(AaxEffectGUI, ContainerCreateDeleteAndReopen)
{
    EffectParameters effect;
    NamedContainer first("first");
    NamedContainer second("second");
    RecordingGUI gui;

    ASSERT_EQ(gui.Initialize(&effect), kSuccess);
    EXPECT_EQ(gui.GetEffectParameters(), &effect);
    EXPECT_EQ(gui.SetViewContainer(&first), kSuccess);
    EXPECT_EQ(gui.SetViewContainer(&second), kSuccess);
    EXPECT_EQ(gui.SetViewContainer(nullptr), kSuccess);
    // A second nullptr finds nothing to delete, so no journal line is added.
    EXPECT_EQ(gui.SetViewContainer(nullptr), kSuccess);
    EXPECT_EQ(gui.SetViewContainer(&first), kSuccess);
    EXPECT_EQ(gui.Uninitialize(), kSuccess);
    // Seven lines: contents once, then a delete of the old container before each create of a new
    // one, and a final delete from Uninitialize.
    EXPECT_EQ(gui.journal, (Journal{"contents", "create first", "delete first", "create second", "delete second",
                                    "create first", "delete first"}));
    EXPECT_EQ(gui.GetEffectParameters(), nullptr);

    // Nothing left to delete: a second Uninitialize does nothing.
    EXPECT_EQ(gui.Uninitialize(), kSuccess);
    EXPECT_EQ(gui.journal.size(), 7u);
}

TEST(AaxEffectGUI, ViewThatThrowsFailsAndIsStillDeleted)
{
    NamedContainer container("c");
    RecordingGUI gui;
    ASSERT_EQ(gui.Initialize(nullptr), kSuccess);
    gui.throwOnCreate = true;
    // A create that throws gives kErrorFailed, but the container stays set, so the nullptr that
    // follows still deletes it.
    EXPECT_EQ(gui.SetViewContainer(&container), kErrorFailed);
    EXPECT_EQ(gui.SetViewContainer(nullptr), kSuccess);
    EXPECT_EQ(gui.journal, (Journal{"contents", "create c", "delete c"}));

    Point size{120.f, 340.f};
    EXPECT_EQ(gui.GetViewSize(&size), kSuccess);
    // GetViewSize returns the size unchanged as passed in, with vertical as the first field.
    EXPECT_EQ(size.vertical, 120.f);
    EXPECT_EQ(size.horizontal, 340.f);
    EXPECT_EQ(gui.GetViewSize(nullptr), kErrorBadArgument);
    EXPECT_EQ(gui.TimerWakeup(), kSuccess);
}
