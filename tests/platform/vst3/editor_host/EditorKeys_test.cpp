// Keys typed into a text field of the editor: the utility page's "Tag (hex)" box, whose Return hands the typed
// number to the engine's tag parameter (the controller's state shows it). Typed as a user types them, through
// XTEST to whatever window has the X focus, and as a host that forwards keys hands them over (onKeyDown).
// The program runs once in a plain server and once under a window manager (CMakeLists.txt), which moves the
// focus to the host's window on every click; each test with every X connection synchronous and without.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/platform/vst3/editor_host/EditorHostFixture.h"

// Xlib's switch that makes every display opened from then on synchronous.
extern "C" int _Xdebug; // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)

namespace lumbra_editor_host
{
namespace
{
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;

// The utility page's tab, the main page's tab, and the tag box on the utility page (a point of its empty right
// part, where only its background shows).
constexpr int kUtilityTabX = 402;
constexpr int kMainTabX = 72;
constexpr int kTabY = 67;
constexpr int kTagBoxX = 780;
constexpr int kTagBoxY = 144;
constexpr int kTagBoxEmptyX = 840;
const Rgb kTagBoxBackground{0x0D, 0x0F, 0x12};
// The bytes 0x1a2b gives the tag parameter (least significant first), as the controller's state writes it.
const std::string kTagInState = std::string("SoundTag 4 ") + std::string("\x2b\x1a\x00\x00", 4);
// The host's code of the Return key (the VST3 interface's virtual key).
constexpr Steinberg::int16 kHostKeyReturn = 4;
constexpr int kPatienceMs = static_cast<int>(lumbra_test::kHangBound.count());

int gXErrors = 0;

int CountXError(Display* /*inDisplay*/, XErrorEvent* inError)
{
    std::fprintf(stderr, "X error %d, request %d.%d, resource 0x%lx\n", inError->error_code, inError->request_code,
                 inError->minor_code, inError->resourceid);
    ++gXErrors;
    return 0;
}

std::string ControllerState(EditorInstance& inEditor)
{
    Steinberg::MemoryStream stream;
    if (inEditor.Controller()->getState(&stream) != Steinberg::kResultOk)
        return {};
    Steinberg::int64 size = 0;
    stream.seek(0, Steinberg::IBStream::kIBSeekEnd, &size);
    return std::string(stream.getData(), static_cast<std::size_t>(size));
}

Window FocusNow(Display* inDisplay)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(inDisplay, &focus, &revert);
    return focus;
}

// Whether the X focus is on a window inside the host's window (the editor's).
bool EditorHasFocus(Display* inDisplay, Window inParent)
{
    Window window = FocusNow(inDisplay);
    if (window == None || window == PointerRoot || window == inParent)
        return false;
    for (int depth = 0; depth < 16; ++depth)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(inDisplay, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == inParent)
            return true;
        if (parent == root || parent == 0)
            return false;
        window = parent;
    }
    return false;
}

class EditorKeysTest : public EditorHostFixture, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        EditorHostFixture::SetUp();
        _Xdebug = GetParam() ? 1 : 0;
        gXErrors = 0;
        mPreviousHandler = XSetErrorHandler(&CountXError);
    }

    void TearDown() override
    {
        EditorHostFixture::TearDown();
        XSetErrorHandler(mPreviousHandler);
        _Xdebug = 0;
        EXPECT_EQ(gXErrors, 0);
    }

    bool Click(EditorInstance& inEditor, int inX, int inY)
    {
        const bool sent = inEditor.Press(inX, inY) && inEditor.Release(inX, inY);
        mHost.Pump(30);
        return sent;
    }

    // The utility page shown, then a click in the tag box, which takes the keys.
    bool ClickTheTagBox(EditorInstance& inEditor)
    {
        if (!Click(inEditor, kUtilityTabX, kTabY) ||
            !mHost.PumpUntil([&] { return inEditor.Probe(kTagBoxEmptyX, kTagBoxY) == kTagBoxBackground; }, kPatienceMs))
        {
            ADD_FAILURE() << "the utility page never showed";
            return false;
        }
        // A click on anything but a text field leaves the keys where they were.
        EXPECT_FALSE(EditorHasFocus(mHost.GetDisplay(), inEditor.ParentWindow())) << "after a click on a tab";
        mFocusBefore = FocusNow(mHost.GetDisplay());
        if (!Click(inEditor, kTagBoxX, kTagBoxY) ||
            !mHost.PumpUntil([&] { return EditorHasFocus(mHost.GetDisplay(), inEditor.ParentWindow()); }, kPatienceMs))
        {
            ADD_FAILURE() << "the editor never took the keys";
            return false;
        }
        return true;
    }

    bool TagArrives(EditorInstance& inEditor)
    {
        return mHost.PumpUntil([&] { return ControllerState(inEditor).find(kTagInState) != std::string::npos; },
                               kPatienceMs);
    }

    Window mFocusBefore = None;

private:
    XErrorHandler mPreviousHandler = nullptr;
};

// A click in the box, "1A2B" and Return typed: the tag parameter holds 0x1a2b. A click on a tab leaves the box,
// and the keys go back to the window that had them before the click in the box.
TEST_P(EditorKeysTest, TypedKeysReachTheClickedFieldAndGoBackWhenItIsLeft)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(ClickTheTagBox(*editor));

    ASSERT_TRUE(mHost.Type("1A2B"));
    ASSERT_TRUE(mHost.Key("Return"));
    EXPECT_TRUE(TagArrives(*editor)) << "the typed tag never reached the parameter";

    ASSERT_TRUE(Click(*editor, kMainTabX, kTabY));
    EXPECT_TRUE(mHost.PumpUntil([&] { return FocusNow(mHost.GetDisplay()) == mFocusBefore; }, kPatienceMs))
        << "the keys stayed with the editor after it left the box";
}

// A host that forwards keys: they reach the focused box, and none is taken while no text field has the focus.
TEST_P(EditorKeysTest, KeysAHostForwardsReachTheFocusedField)
{
    EditorInstance* editor = StartAndOpen();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->View()->onKeyDown('7', 0, 0), kResultFalse);
    EXPECT_EQ(editor->View()->onKeyUp('7', 0, 0), kResultFalse);
    ASSERT_TRUE(ClickTheTagBox(*editor));

    for (const char key : std::string("1A2B"))
    {
        EXPECT_EQ(editor->View()->onKeyDown(static_cast<Steinberg::char16>(key), 0, 0), kResultTrue);
        EXPECT_EQ(editor->View()->onKeyUp(static_cast<Steinberg::char16>(key), 0, 0), kResultTrue);
    }
    EXPECT_EQ(editor->View()->onKeyDown(0, kHostKeyReturn, 0), kResultTrue);
    EXPECT_TRUE(TagArrives(*editor)) << "the forwarded tag never reached the parameter";
}

INSTANTIATE_TEST_SUITE_P(Connections, EditorKeysTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& inInfo) {
                             return inInfo.param ? "Synchronous" : "Asynchronous";
                         });
} // namespace
} // namespace lumbra_editor_host
