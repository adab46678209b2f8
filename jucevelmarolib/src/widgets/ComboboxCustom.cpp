/*
 * Implements a combo box whose choices are buttons on a separate panel of the skin instead of a
 * popup menu. Create finds the panel by name among the root's children and reads its position
 * attributes. The constructor listens to the panel, its optional close button and one item button
 * per text. UpdateAfterChildrenLoading fixes where the panel appears and checks that it fits its
 * parent. A press opens the panel with the current choice's button on. Clicks reported back
 * through the listener either send an index and close the panel after a timer, or close it at
 * once. The panel and buttons are not owned, so ForgetComponents drops every pointer and listener
 * registration whenever they or this widget go away.
 */
#include "jucevelmarolib/src/widgets/ComboboxCustom.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::UIBuilderContext;

namespace
{
using DeclarativeUI::AttributeText;
// Used as the source label of placement exceptions in place of a file name.
constexpr const char* kPlacementSource = "Velmaro::JuceVelmaroLib::ComboboxCustom::UpdateAfterChildrenLoading";

// Leading decimal digits as strtol reads them (0 when none), held to the int range.
int ReadPosition(const xml_tools::Attribute* inAttribute)
{
    const std::string text = AttributeText(inAttribute);
    // strtol also accepts leading spaces and a sign, so "-20" reads as -20 and "12px" as 12. On
    // overflow it returns LONG_MIN or LONG_MAX, which the clamp then holds to the int range.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}
} // namespace

ComboboxCustom::ComboboxCustom(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                               std::uint32_t inParamId, SmartComponent* inCustomComponent, int inPosX, int inPosY,
                               bool inRelative)
    : Combobox(inName, inGenerator, inParamId),
      ISmartComponentListener(inName + "_Listener"),
      mCustomComponent(inCustomComponent),
      mPosX(inPosX),
      mPosY(inPosY),
      mIsRelative(inRelative)
{
    // Checked before any listener is registered, so this throw leaves nothing to undo.
    if (mCustomComponent == nullptr)
        throw CException("The window associated to ComboboxCustom " + inName + " has not been found.", __FILE__,
                         __LINE__);
    try
    {
        // Listening to the panel itself makes a click on its background arrive in
        // onSmartComponentClicked.
        mCustomComponent->AddListeners(this);
        const std::string closeName = mCustomComponent->getName().toStdString() + "_Close";
        // The close button is optional: the pointer is null when no child has that name or when
        // the child is not a Button.
        mCloseButton = dynamic_cast<Button*>(mCustomComponent->FindChild(closeName, true));
        if (mCloseButton != nullptr)
            mCloseButton->AddListeners(this);
        // Throws for a missing item button; the buttons found before it are already in mItems, so
        // the catch below unregisters them too.
        UpdateItemList();
    }
    catch (...)
    {
        // The destructor does not run for a failed constructor: nothing may keep listening to this object.
        ForgetComponents(nullptr);
        throw;
    }
}

ComboboxCustom::~ComboboxCustom()
{
    // Cancels a pending delayed close before the pointers it would use are dropped.
    stopTimer();
    ForgetComponents(nullptr);
}

ComboboxCustom* ComboboxCustom::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                       const UIBuilderContext& inContext)
{
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inName) { return DeclarativeUI::GetAttribute(inName, inNode, style); };
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    const xml_tools::Attribute* custom = attribute("custom-comp");
    XML_REQUIRED_ATTRIBUTE(custom, "custom-comp");
    const std::string customName =
        DeclarativeUI::SubstituteConstants(AttributeText(custom), inContext.mStringConstants);

    auto* root = dynamic_cast<SmartComponent*>(inContext.mRootComponent);
    // A root with no children yet means the panel is declared after this element and cannot be
    // found.
    if (root != nullptr && root->GetNumChildren() == 0)
        throw CException("The RootComponent has not yet loaded its children so the custom component " + customName +
                             " cannot be found. \nPlease move the custom component definition outside of this "
                             "component",
                         __FILE__, __LINE__);
    SmartComponent* customComponent = root != nullptr ? root->FindChild(customName, true) : nullptr;
    if (customComponent == nullptr)
        throw CException("The custom component " + customName + " has not been found.", __FILE__, __LINE__);

    int posX = -1;
    int posY = -1;
    bool relative = false;
    // The relative flag is set if any -rel attribute is present, and the plain attribute read
    // afterwards overrides only the number. For example, x-rel=10 with y=5 gives x 10 and y 5,
    // both treated as relative.
    if (const auto* xRelative = attribute("custom-comp-x-rel"))
    {
        posX = ReadPosition(xRelative);
        relative = true;
    }
    if (const auto* x = attribute("custom-comp-x"))
        posX = ReadPosition(x);
    if (const auto* yRelative = attribute("custom-comp-y-rel"))
    {
        posY = ReadPosition(yRelative);
        relative = true;
    }
    if (const auto* y = attribute("custom-comp-y"))
        posY = ReadPosition(y);

    // If applying the attributes throws, deleting the widget runs the destructor, which
    // unregisters it from the panel and its buttons.
    std::unique_ptr<ComboboxCustom> combobox(
        new ComboboxCustom(inTitle, inContext.mGenerator, parameters.mId, customComponent, posX, posY, relative));
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *combobox);
    return combobox.release();
}

void ComboboxCustom::UpdateItemList()
{
    // Unregisters the old buttons first, so a repeated call never leaves this listener on the same
    // button twice.
    for (Button* item : mItems)
        item->RemoveListeners(this);
    mItems.clear();
    const std::string prefix = mCustomComponent->getName().toStdString() + "_Item";
    IParameterController* controller = GetParamId(GetParamIdByIndex(0));
    // The max guards the cast: a negative count would otherwise wrap to a huge size.
    mItems.reserve(static_cast<std::size_t>(std::max(controller->GetItemCount(), 0)));
    // Button names are 1-based ("<panel>_Item1" …), while mItems is 0-based, so mItems[k] stands
    // for text k and its index matches mIntValue.
    for (int i = 1; i <= controller->GetItemCount(); ++i)
    {
        const std::string itemName = prefix + std::to_string(i);
        auto* item = dynamic_cast<Button*>(mCustomComponent->FindChild(itemName, true));
        if (item == nullptr)
            throw CException("The item has not been defined " + itemName + " for component " + getName().toStdString(),
                             __FILE__, __LINE__);
        item->AddListeners(this);
        mItems.push_back(item);
    }
}

void ComboboxCustom::UpdateAfterChildrenLoading()
{
    juce::Component* parent = getParentComponent();
    juce::Component* customParent = mCustomComponent != nullptr ? mCustomComponent->getParentComponent() : nullptr;
    if (parent == nullptr || customParent == nullptr)
        throw CException("Shoud never happened, a component has always a parent", kPlacementSource, __LINE__);

    // The combo box's top-left, converted into the panel parent's coordinates, which is where
    // setTopLeftPosition places the panel.
    const juce::Point<int> position = customParent->getLocalPoint(parent, getPosition());
    const int width = mCustomComponent->getWidth();
    const int height = mCustomComponent->getHeight();
    // Only when both are -1 does the panel sit on top of the combo box. For example, a combo box
    // at (40, 200) with a 120-pixel-high panel gives (40, 80). A single given coordinate leaves
    // the other at -1, which the checks below reject unless it is relative.
    if (mPosX == -1 && mPosY == -1)
    {
        mPosX = position.x;
        mPosY = position.y - height;
    }
    else if (mIsRelative)
    {
        // Relative offsets count from the combo box. For example, an x of 10 with the combo box at
        // x 40 gives 50.
        mPosX += position.x;
        mPosY += position.y;
    }

    const std::string name = getName().toStdString();
    // In 64 bits: a position near the int range must not wrap into a passing one.
    const auto right = static_cast<long long>(mPosX) + width;
    const auto bottom = static_cast<long long>(mPosY) + height;
    if (mPosX < 0)
        throw CException("Custom Component not well positionned - x:" + std::to_string(mPosX), kPlacementSource,
                         __LINE__);
    // The right edge may touch the parent's edge but not pass it. For example, x 40 with width 100
    // needs a parent at least 140 wide.
    if (customParent->getWidth() < right)
        throw CException("Custom Component too large - x:" + std::to_string(mPosX) + " w:" + std::to_string(width) +
                             " pw:" + std::to_string(customParent->getWidth()) + " for component " + name,
                         kPlacementSource, __LINE__);
    if (mPosY < 0)
        throw CException("Custom Component not well positionned - y:" + std::to_string(mPosY), kPlacementSource,
                         __LINE__);
    if (customParent->getHeight() < bottom)
        throw CException("Custom Component too high - y:" + std::to_string(mPosY) + " h:" + std::to_string(height) +
                             " ph:" + std::to_string(customParent->getHeight()) + " for component " + name,
                         kPlacementSource, __LINE__);
}

void ComboboxCustom::mouseDown(const juce::MouseEvent& inEvent)
{
    try
    {
        if (!AcceptPress(inEvent))
            return;
        if (mCustomComponent == nullptr)
        {
            CLog::Log("gui", CLog::kError, "ComboboxCustom ", getName().toStdString(),
                      " cannot open: its custom component no longer exists");
            return;
        }
        // From here, clicks on the panel or its buttons are acted on; the catch clears the flag
        // again if opening fails.
        mIsOpened = true;
        const juce::Component::SafePointer<ComboboxCustom> alive(this);
        // The plain component's press (signals, listeners), not the menu of the combo box.
        SmartComponent::mouseDown(inEvent); // NOLINT(bugprone-parent-virtual-call)
        // The base class's press can reach code that deletes this widget or the panel;
        // onSmartComponentDeleted sets mCustomComponent to null in the latter case.
        if (alive == nullptr || mCustomComponent == nullptr)
            return;
        // The parameter's number of texts may have changed since the buttons were looked up, so
        // they are found again.
        if (static_cast<std::size_t>(std::max(GetParamId(GetParamIdByIndex(0))->GetItemCount(), 0)) != mItems.size())
            UpdateItemList();

        for (std::size_t i = 0; i < mItems.size(); ++i)
            mItems[i]->SetToggleState(static_cast<int>(i) == mIntValue);
        // Once more, so the chosen button's change is the last one its listeners hear of.
        if (mIntValue >= 0 && static_cast<std::size_t>(mIntValue) < mItems.size())
            mItems[static_cast<std::size_t>(mIntValue)]->SetToggleState(true);
        // Checked again because the toggle changes notify listeners, and those may delete the
        // panel.
        if (mCustomComponent == nullptr)
            return;
        mCustomComponent->Open(std::string());
        // Positioned after Open, at the place fixed by UpdateAfterChildrenLoading.
        mCustomComponent->setTopLeftPosition(mPosX, mPosY);
    }
    catch (const std::exception& inError)
    {
        mIsOpened = false;
        CLog::Log("gui", CLog::kError, "ComboboxCustom ", getName().toStdString(), " does not open: ", inError.what());
    }
}

void ComboboxCustom::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (!mIsOpened)
        return;
    // Cleared before acting, so only one click is handled per opening, whichever registered
    // component sends it.
    mIsOpened = false;
    // The null check keeps a null component from matching an absent close button.
    if (inComponent == mCustomComponent || (inComponent != nullptr && inComponent == mCloseButton))
    {
        CloseCustomComponent();
        return;
    }
    for (std::size_t i = 0; i < mItems.size(); ++i)
    {
        if (mItems[i] != inComponent)
            continue;
        // The button's position in mItems is the text's index.
        mIntValue = static_cast<int>(i);
        SendIndexToParameter();
        // The panel stays up briefly so the chosen button can be seen before timerCallback closes
        // it.
        startTimer(kCloseDelayMs);
        return;
    }
}

void ComboboxCustom::onSmartComponentDeleted(SmartComponent* inComponent)
{
    // The dying component is not called back, since it is being destroyed; all pointers are
    // dropped so none is left dangling.
    ForgetComponents(inComponent);
}

void ComboboxCustom::timerCallback()
{
    // Stopped first so the close happens only once per choice.
    stopTimer();
    CloseCustomComponent();
}

void ComboboxCustom::CloseCustomComponent()
{
    if (mCustomComponent != nullptr)
        mCustomComponent->Close(std::string());
}

void ComboboxCustom::ForgetComponents(const SmartComponent* inDying)
{
    const auto forget = [&](SmartComponent* inComponent) {
        if (inComponent != nullptr && inComponent != inDying)
            inComponent->RemoveListeners(this);
    };
    for (Button* item : mItems)
        forget(item);
    forget(mCloseButton);
    // The panel is handled last, after its buttons; all three pointers are then cleared, so a
    // second call does nothing.
    forget(mCustomComponent);
    mItems.clear();
    mCloseButton = nullptr;
    mCustomComponent = nullptr;
}
} // namespace Velmaro::JuceVelmaroLib
