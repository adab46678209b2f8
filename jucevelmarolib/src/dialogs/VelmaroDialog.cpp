/*
 * Lays out and runs a modal dialog built from parts added in code or from a declarative node. A
 * description line sits at the top, rows of editors, combo boxes and toggles stack below it, an
 * optional custom component follows the rows, and push buttons are right-aligned along the bottom.
 * The dialog owns every control it creates and listens to all of them, and each Add call lays it
 * out again through resized. RunModal wraps the dialog in a fresh TempDialog window for one run,
 * waits for a button whose callback returns true, then copies the editor and combo texts into the
 * attribute map that GetAttribute reads. Callbacks run through Call, which turns an exception into
 * a logged false.
 */
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

#include <algorithm>
#include <exception>
#include <set>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/KColour.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kGui = "gui";
constexpr int kButtonWidth = 80;
constexpr int kErrorHeight = 30;
// Opaque red in the framework's ARGB order, used for refusals in the description line.
constexpr juce::uint32 kErrorColour = 0xFFFF0000U;
constexpr int kTitleInset = 6;

juce::String Utf8(const std::string& inText)
{
    return juce::String::fromUTF8(inText.data(), static_cast<int>(inText.size()));
}

// The node's own attribute as an integer; the default when it is absent.
int NodeInt(const xml_tools::Node* inNode, const char* inName, int inDefault)
{
    // A null node reads as an absent attribute.
    const xml_tools::Attribute* attribute = inNode != nullptr ? inNode->first_attribute(inName) : nullptr;
    if (attribute == nullptr)
        return inDefault;
    // The attribute's bytes are taken with their length; how they read as a number is up to
    // ReadLeadingInt.
    return DeclarativeUI::ReadLeadingInt(std::string(attribute->value(), attribute->value_size()));
}
} // namespace

// ---- TempDialog

TempDialog::TempDialog(juce::Colour inBackground) : juce::DialogWindow({}, inBackground, true, false) {}

void TempDialog::paint(juce::Graphics& ioGraphics)
{
    // The background only: the title bar below is drawn with insets of its own.
    juce::ResizableWindow::paint(ioGraphics); // NOLINT(bugprone-parent-virtual-call)
    // The clip and origin let the look-and-feel draw at (0, 0) as if the bar were its whole area;
    // the saved state undoes both afterwards.
    const juce::Rectangle<int> titleBar = getTitleBarArea();
    juce::Graphics::ScopedSaveState state(ioGraphics);
    ioGraphics.reduceClipRegion(titleBar);
    ioGraphics.setOrigin(titleBar.getPosition());
    // The title text gets the bar less 6 pixels on each side, never less than 1 wide, with no icon
    // and aligned left.
    getLookAndFeel().drawDocumentWindowTitleBar(*this, ioGraphics, titleBar.getWidth(), titleBar.getHeight(),
                                                kTitleInset, std::max(1, titleBar.getWidth() - 2 * kTitleInset),
                                                nullptr, true);
}

void TempDialog::closeButtonPressed()
{
    // Hiding the window ends its modal loop, so the close button and Escape make RunModal answer
    // 0.
    setVisible(false);
}

// An X window is focused only once it is mapped, after the run asked for the focus: the window itself then
// takes it, and it is handed on here.
void TempDialog::focusGained(juce::Component::FocusChangeType /*inCause*/)
{
    // RunModal sets mFocusContent only for dialogs that have text editors.
    if (juce::Component* content = getContentComponent(); mFocusContent && content != nullptr)
        content->grabKeyboardFocus();
}

// ---- VelmaroDialog

VelmaroDialog::VelmaroDialog(const std::string& inName, int inWidth, int inHeight, juce::Component* inOwner)
    : SmartComponent(inName),
      mWindowTitle(inName),
      mBaseWidth(inWidth),
      mBaseHeight(inHeight),
      mDescription("DialogDescription"),
      mOwner(inOwner)
{
    setSize(inWidth, inHeight);
    addAndMakeVisible(mDescription);
}

VelmaroDialog::~VelmaroDialog()
{
    // Listeners are removed before any owned control is destroyed.
    for (auto& [button, callback] : mButtons)
        button->removeListener(this);
    for (auto& [button, callback] : mToggleButtons)
        button->removeListener(this);
    for (juce::ComboBox* comboBox : mComboBoxes)
        comboBox->removeListener(this);
    for (auto& [editor, callback] : mTextEditors)
        editor->removeListener(this);
    // Popped one by one, the controls are destroyed in reverse order of creation, so each label
    // goes before the editor or combo box it is attached to.
    while (!mOwned.empty())
        mOwned.pop_back();
}

VelmaroDialog* VelmaroDialog::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                     const DeclarativeUI::UIBuilderContext& inContext)
{
    // inNode is read without a check and must not be null. The window title comes from the node,
    // while the dialog's name is inTitle.
    const xml_tools::Attribute* title = inNode->first_attribute("window-title");
    XML_REQUIRED_ATTRIBUTE(title, "window-title");
    // Built at 0 by 0, with the root component as its owner; the caller takes ownership of the
    // returned dialog.
    auto dialog = std::make_unique<VelmaroDialog>(inTitle, 0, 0, inContext.mRootComponent);
    dialog->mWindowTitle = std::string(title->value(), title->value_size());
    // Each attribute overrides the default only when present; comp-h is read as an integer and
    // stored as a float.
    dialog->mPaddingW = NodeInt(inNode, "padding-w", dialog->mPaddingW);
    dialog->mCompHeight = static_cast<float>(NodeInt(inNode, "comp-h", static_cast<int>(dialog->mCompHeight)));
    dialog->mEditLength = NodeInt(inNode, "edit-length", dialog->mEditLength);
    return dialog.release();
}

template <typename Control>
Control* VelmaroDialog::Own(std::unique_ptr<Control> inControl)
{
    // The raw pointer stays valid for the dialog's life, since mOwned keeps the control.
    Control* control = inControl.get();
    mOwned.push_back(std::move(inControl));
    return control;
}

void VelmaroDialog::SetDescription(const std::string& inText, int inHeight)
{
    mDescription.setText(Utf8(inText), juce::dontSendNotification);
    // -1 lets the description fill the space from the top spacing down to the button area: height
    // minus the button area minus the spacing.
    const int height = inHeight == -1 ? getHeight() - mButtonAreaHeight - mSpacing : inHeight;
    mDescription.setBounds(mMargin, mSpacing, getWidth() - 2 * mMargin, height);
    // An empty text shrinks the label to nothing, so the rows start just under the top spacing.
    if (inText.empty())
        mDescription.setSize(0, 0);
    resized();
}

void VelmaroDialog::ShowErrorMessage(const std::string& inText, bool /*inEnable*/)
{
    // The normal look is saved only at the first error, so a second error in a row does not store
    // the red text as the normal one.
    if (!mShowingError)
    {
        mShowingError = true;
        mNormalText = mDescription.getText();
        mNormalHeight = mDescription.getHeight();
        mNormalFont = mDescription.getFont();
        mNormalColour = mDescription.findColour(juce::Label::textColourId);
    }
    SetDescription(inText, kErrorHeight);
    mDescription.setFont(mDescription.getFont().boldened());
    mDescription.setColour(juce::Label::textColourId, juce::Colour(kErrorColour));
    mDescription.setVisible(true);
}

void VelmaroDialog::ClearErrorMessage()
{
    // Without a shown error there is nothing saved to restore.
    if (!mShowingError)
        return;
    mShowingError = false;
    mDescription.setFont(mNormalFont);
    mDescription.setColour(juce::Label::textColourId, mNormalColour);
    SetDescription(mNormalText.toStdString(), mNormalHeight);
}

void VelmaroDialog::AddLabel(juce::Component& ioControl, const std::string& inText)
{
    auto* label = Own(std::make_unique<juce::Label>(Utf8(inText), Utf8(inText)));
    // Attached on the left, so the label sits to the left of the control rather than inside its
    // bounds.
    label->attachToComponent(&ioControl, true);
    mLabels.push_back(label);
}

void VelmaroDialog::AddTextEditor(const std::string& inId, const std::string& inLabel, const std::string& inText,
                                  int inHeight, int inMaxLength, Callback inCallback)
{
    auto* editor = Own(std::make_unique<juce::TextEditor>(Utf8(inId)));
    editor->setPasswordCharacter(0);
    editor->setWantsKeyboardFocus(true);
    editor->setSelectAllWhenFocused(true);
    // The framework reads 0 as no limit, so a zero or negative length allows text of any length.
    editor->setInputRestrictions(std::max(0, inMaxLength), {});
    // The listener is added before the text is set with notification, so the initial text is
    // reported to the dialog too.
    editor->addListener(this);
    editor->setText(Utf8(inText), true);
    editor->setSize(getWidth() - 2 * mPaddingW, inHeight);
    addAndMakeVisible(editor);
    AddLabel(*editor, inLabel);
    // The dialog keeps one edit length, and the last editor or combo box added sets it for every
    // row. Example: an editor of 32 and then a combo box of 64 leave 64.
    mEditLength = inMaxLength;
    mRows.push_back(editor);
    mTextEditors.emplace_back(editor, std::move(inCallback));
    resized();
}

void VelmaroDialog::AddComboBox(const std::string& inId, const std::string& inLabel,
                                const std::vector<std::string>& inItems, const std::string& inText, int inHeight,
                                int inMaxLength)
{
    auto* comboBox = Own(std::make_unique<juce::ComboBox>(Utf8(inId)));
    comboBox->setEditableText(true);
    comboBox->addListener(this);
    int itemId = 1;
    // Items are made unique and sorted through a set, then numbered from 1, because the framework
    // takes no item id 0: {"b", "a", "b"} gives "a" as 1 and "b" as 2.
    for (const std::string& item : std::set<std::string>(inItems.begin(), inItems.end()))
        comboBox->addItem(Utf8(item), itemId++);
    comboBox->setText(Utf8(inText));
    comboBox->setSize(getWidth() - 2 * mPaddingW, inHeight);
    addAndMakeVisible(comboBox);
    AddLabel(*comboBox, inLabel);
    // Here inMaxLength is no input limit; it only sets the dialog's edit length.
    mEditLength = inMaxLength;
    mComboBoxes.push_back(comboBox);
    mRows.push_back(comboBox);
    resized();
}

void VelmaroDialog::AddToggleButton(const std::string& inId, const std::string& inLabel, bool inState, int inHeight,
                                    Callback inCallback)
{
    // The label becomes the button's text and the id its name.
    auto* toggle = Own(std::make_unique<juce::ToggleButton>(Utf8(inLabel)));
    toggle->setName(Utf8(inId));
    toggle->setToggleState(inState, juce::dontSendNotification);
    toggle->addListener(this);
    toggle->setSize(getWidth() - 2 * mPaddingW, inHeight);
    addAndMakeVisible(toggle);
    // Toggles are laid out as rows, but they are not collected into the attributes.
    mRows.push_back(toggle);
    mToggleButtons.emplace_back(toggle, std::move(inCallback));
    resized();
}

void VelmaroDialog::AddButton(const std::string& inLabel, Callback inCallback)
{
    auto* button = Own(std::make_unique<juce::TextButton>(Utf8(inLabel)));
    button->addListener(this);
    addAndMakeVisible(button);
    // The order of adding gives the index that GetButton takes and that ends the run when this
    // button's callback returns true.
    mButtons.emplace_back(button, std::move(inCallback));
    resized();
}

void VelmaroDialog::AddCustomComponent(juce::Component* inComponent, std::function<void()> inCallback)
{
    // The base size is taken only when the first component arrives, so it is the size without any
    // custom component; replacing the component keeps it.
    if (mCustomComponent == nullptr && inComponent != nullptr)
    {
        mBaseWidth = getWidth();
        mBaseHeight = getHeight();
    }
    mCustomComponent = inComponent;
    mCustomCallback = std::move(inCallback);
    // A null component clears the current one and skips the layout.
    if (inComponent == nullptr)
        return;
    const int room = getWidth() - 2 * mMargin;
    // A width under 1 takes the whole room between the margins, and a wider one is cut down to it.
    inComponent->setSize(inComponent->getWidth() < 1 ? room : std::min(inComponent->getWidth(), room),
                         inComponent->getHeight());
    addAndMakeVisible(inComponent);
    resized();
}

juce::TextButton* VelmaroDialog::GetButton(std::size_t inIndex) const
{
    // An index past the last button gives null.
    return inIndex < mButtons.size() ? mButtons[inIndex].first : nullptr;
}

void VelmaroDialog::resized()
{
    // The height follows the custom component: base height plus its height, at the base width.
    if (mCustomComponent != nullptr)
        setSize(mBaseWidth, mCustomComponent->getHeight() + mBaseHeight);

    const int count = static_cast<int>(mButtons.size());
    if (count > 0)
    {
        int width = kButtonWidth;
        // Buttons are 80 wide unless they and their gaps overflow the width, and then they share
        // it. If the gap were 10, 5 buttons in 400 would need 450, so each gets 400 / 5 - 10 = 70.
        if ((kButtonWidth + mButtonGap) * count > getWidth())
            width = getWidth() / count - mButtonGap;
        // Placed from the right: button i starts count - i slots from the right edge, so the last
        // button added is the rightmost.
        for (int i = 0; i < count; ++i)
            mButtons[static_cast<std::size_t>(i)].first->setBounds(getWidth() - (count - i) * (width + mButtonGap),
                                                                   getHeight() - mButtonAreaHeight + mSpacing, width,
                                                                   mButtonAreaHeight - 2 * mSpacing);
    }

    // Rows stack under the description, each keeping its own height, with one spacing between
    // them.
    int y = mDescription.getBottom() + mSpacing;
    for (juce::Component* row : mRows)
    {
        row->setBounds(mPaddingW, y, getWidth() - 2 * mPaddingW, row->getHeight());
        y += row->getHeight() + mSpacing;
    }

    // The custom component goes after the last row, at the margin.
    if (mCustomComponent != nullptr)
        mCustomComponent->setTopLeftPosition(mMargin, y);
}

void VelmaroDialog::childBoundsChanged(juce::Component* inChild)
{
    // Only the custom component's own resizing changes the dialog's height, with 30 added when
    // there are buttons.
    if (inChild != nullptr && inChild == mCustomComponent.getComponent())
        setSize(getWidth(), inChild->getHeight() + (mButtons.empty() ? 0 : 30));
}

int VelmaroDialog::RunModal()
{
    // A new window for each run; the dialog is its content but is not owned by it, so it outlives
    // the window.
    auto window = std::make_unique<TempDialog>(KColour::GetInstance()->GetColour("window-bg"));
    // When hosted rather than run as a standalone app, the window stays above other windows.
    if (!juce::JUCEApplicationBase::isStandaloneApp())
        window->setAlwaysOnTop(true);
    // true makes the window resize to fit the dialog.
    window->setContentNonOwned(this, true);
    window->SetFocusContent(!mTextEditors.empty());
    window->setName(Utf8(mWindowTitle));
    const int result = ShowAndWait(*window);
    // Collected after every answer, Cancel included, so GetAttribute reads the final texts.
    CollectResults();
    window.reset();
    return result;
}

int VelmaroDialog::ShowAndWait(TempDialog& ioWindow)
{
    // Without an owner, over the window of the control that was just clicked (the editor, or the dialog that
    // opens this one); the screen's middle only when the pointer is over none of ours.
    juce::Component* owner = mOwner.getComponent();
    if (juce::Component* clicked = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        owner == nullptr && clicked != nullptr)
        owner = clicked->getTopLevelComponent();
    // A null owner centres the window on the screen.
    ioWindow.centreAroundComponent(owner, ioWindow.getWidth(), ioWindow.getHeight());
    // TempDialog is built without a desktop window, so one is added here for the run and removed
    // afterwards.
    ioWindow.addToDesktop(ioWindow.getDesktopWindowStyleFlags());
    ioWindow.setVisible(true);
    ioWindow.enterModalState(true);
    // The focus asked for here may land on the window first; TempDialog::focusGained then passes
    // it to the dialog.
    if (!mTextEditors.empty())
        grabKeyboardFocus();
    // Returns the value given to exitModalState, either by EndModal or by hiding the window.
    const int result = ioWindow.runModalLoop();
    ioWindow.exitModalState(result);
    ioWindow.removeFromDesktop();
    return result;
}

void VelmaroDialog::EndModal(int inResult)
{
    // Outside a run the dialog has no TempDialog parent, and nothing happens.
    if (auto* window = findParentComponentOfClass<TempDialog>())
        window->exitModalState(inResult);
}

void VelmaroDialog::Open(const std::string& /*inText*/)
{
    // The text is unused and the run's answer is dropped.
    RunModal();
}

std::string VelmaroDialog::GetAttribute(const std::string& inName) const
{
    const auto found = mAttributes.find(inName);
    if (found != mAttributes.end())
        return found->second;
    // A missing name, including any name read before a run has ended, is logged and gives an empty
    // string.
    CLog::Log(kGui, CLog::kError, "Attribute ", inName, " not found for dialog ", getName().toStdString());
    return {};
}

void VelmaroDialog::CollectResults()
{
    // Keyed by control name, which is the id given when the control was added; editors are written
    // last, so an editor wins over a combo box with the same id.
    for (const juce::ComboBox* comboBox : mComboBoxes)
        mAttributes[comboBox->getName().toStdString()] = comboBox->getText().toStdString();
    for (const auto& [editor, callback] : mTextEditors)
        mAttributes[editor->getName().toStdString()] = editor->getText().toStdString();
}

bool VelmaroDialog::Call(const std::function<bool()>& inCall) const
{
    try
    {
        // An exception is logged and reads as false, so a failing button callback leaves the
        // dialog open.
        return inCall();
    }
    catch (const std::exception& e)
    {
        CLog::Log(kGui, CLog::kError, "Callback of dialog ", getName().toStdString(), " failed: ", e.what());
    }
    catch (...)
    {
        CLog::Log(kGui, CLog::kError, "Callback of dialog ", getName().toStdString(), " failed");
    }
    return false;
}

void VelmaroDialog::buttonClicked(juce::Button* inButton)
{
    // Copies: a callback may add rows or buttons.
    const auto toggles = mToggleButtons;
    // The result of a toggle's callback is ignored.
    for (const auto& [toggle, callback] : toggles)
        if (toggle == inButton && callback)
            Call([&, &call = callback] { return call(*this); });

    for (std::size_t i = 0; i < mButtons.size(); ++i)
    {
        if (mButtons[i].first != inButton)
            continue;
        // A button without a callback never ends the run.
        const Callback callback = mButtons[i].second;
        // The button's index is the run's answer: a callback returning true ends the run with i.
        if (callback && Call([&] { return callback(*this); }))
            EndModal(static_cast<int>(i));
        return;
    }
}

void VelmaroDialog::OnTextEditorChanged(juce::TextEditor& ioEditor)
{
    const auto editors = mTextEditors;
    // Only the editor that changed runs its callback, and the result is ignored.
    for (const auto& [editor, callback] : editors)
        if (editor == &ioEditor && callback)
            Call([&, &call = callback] { return call(*this); });
}
} // namespace Velmaro::JuceVelmaroLib
