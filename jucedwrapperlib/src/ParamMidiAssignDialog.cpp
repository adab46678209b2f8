/*
 * Shows and edits the MIDI controller assignment of one parameter in a popup drawn as a speech
 * bubble. SetParamId stores the parameter. UpdateAssignLabel reads its name and assignment and
 * switches the controls between the assigned and unassigned states. The UNASSIGN button, the
 * relative toggle and the range sliders write back through the assignment manager. OnParamChanged,
 * which may run on any thread, only posts a ParamMidiAssignDialogMessage to the dialog, so
 * refreshing and hiding happen in handleMessage on the message thread. PlaceNextToComponent
 * records which side of the widget the dialog went to, and DrawComponent uses that to point a
 * corner of the bubble at the widget.
 */
#include "jucedwrapperlib/src/ParamMidiAssignDialog.h"

#include <exception>

#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CLog.h"
#include "platform/Utf16Text.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/Strings/UnicodeString.h"
#include "wrapperlib/src/VST3/Midi/IMidiAssignmentManager.h"

namespace Velmaro::JucedWrapperLib
{
using JuceVelmaroLib::VelmaroImageManager;
using WrapperLib::InternalParamIds::kParamIdMidiAssign;
using WrapperLib::InternalParamIds::kParamIdMidiAssignmentChanged;

namespace
{
constexpr const char* kGui = "gui";
// kGap is the space between the widget and the dialog. kMargin insets the bubble's body from the
// bounds, leaving room for the pointer, which reaches the bounds' corner. kPointer is the length
// of the pointer's legs along the body's edges.
constexpr int kGap = 20;
constexpr int kMargin = 10;
constexpr int kPointer = 10;
// The lower edge of the title band: 10 + 19 = 29 pixels from the top.
constexpr int kBand = kMargin + 19;
// Controller values just past the 0..127 CC range; ShowAssigned labels them as aftertouch and
// pitch-bend.
constexpr int kAftertouch = 128;
constexpr int kPitchBend = 129;
// Greyed, yet 4.5:1 or more against the dialog's darkest fill.
const juce::Colour kGrey{0xFFA0A0A0U};

// Looks the key up in the shared image manager; used for the quit button's states.
juce::Image Cross(int inKey)
{
    return VelmaroImageManager::GetInstance()->GetImage(inKey);
}

// The bubble's outline or its title band: clockwise from the top's middle, with the pointer at the one
// corner nearest the widget.
juce::Path BubblePath(bool inBand, bool inLeft, bool inAbove)
{
    const auto w = static_cast<float>(ParamMidiAssignDialog::kWidth);
    const auto h = static_cast<float>(ParamMidiAssignDialog::kHeight);
    const auto m = static_cast<float>(kMargin);
    const auto k = static_cast<float>(kPointer);
    // inLeft means the dialog sits left of the widget, so the pointer goes on the right; inAbove
    // puts it at the bottom. For example, left and above gives bottomRight, the corner nearest a
    // widget at the lower right.
    const bool topRight = inLeft && !inAbove;
    const bool bottomRight = inLeft && inAbove;
    const bool bottomLeft = !inLeft && inAbove;
    const bool topLeft = !inLeft && !inAbove;

    juce::Path path;
    path.startNewSubPath(w / 2.0f, m);
    if (topRight)
    {
        path.lineTo(w - m - k, m);
        path.lineTo(w, 0.0f);
        path.lineTo(w - m, m + k);
    }
    else
    {
        path.lineTo(w - m, m);
    }
    // The band leaves the right edge at kBand and returns along it to the left, so it shares the
    // top edge and any top pointer but skips both bottom corners.
    if (inBand)
    {
        path.lineTo(w - m, static_cast<float>(kBand));
        path.lineTo(m, static_cast<float>(kBand));
    }
    else
    {
        if (bottomRight)
        {
            path.lineTo(w - m, h - m - k);
            path.lineTo(w, h);
            path.lineTo(w - m - k, h - m);
        }
        else
        {
            path.lineTo(w - m, h - m);
        }
        if (bottomLeft)
        {
            path.lineTo(m + k, h - m);
            path.lineTo(0.0f, h);
            path.lineTo(m, h - m - k);
        }
        else
        {
            path.lineTo(m, h - m);
        }
    }
    // Reached going back up the left edge, so a top-left pointer closes the path next to the
    // starting side.
    if (topLeft)
    {
        path.lineTo(m, m + k);
        path.lineTo(0.0f, 0.0f);
        path.lineTo(m + k, m);
    }
    else
    {
        path.lineTo(m, m);
    }
    path.closeSubPath();
    return path;
}

// Sets the text without notifying the label's listeners.
void SetUpLabel(juce::Label& ioLabel, const char* inName, const char* inText)
{
    ioLabel.setName(inName);
    ioLabel.setText(inText, juce::dontSendNotification);
}
}

ParamMidiAssignDialog::ParamMidiAssignDialog(WrapperLib::IParamManager* inParamManager)
    : SmartComponent("Midi_Assignment_Dialog"),
      ISmartComponentListener("Midi_Assignment_Dialog_Listener"),
      mQuitButton("MidiAssignDialog_Quit", Cross(VelmaroImageManager::kCrossPressed),
                  Cross(VelmaroImageManager::kCrossHover), Cross(VelmaroImageManager::kCrossInactive),
                  Cross(VelmaroImageManager::kCrossInactive), false),
      mParamManager(inParamManager)
{
    // Fetched once and left null when there is no parameter manager; UpdateAssignLabel,
    // buttonClicked and StoreRange check it before use.
    if (mParamManager != nullptr)
        mAssignmentManager = mParamManager->GetMidiAssignmentManager();
    setAlwaysOnTop(true);
    // The dialog's own area takes no clicks, so its transparent corners and pointer margins pass
    // them to what lies beneath; only the child controls receive clicks.
    setInterceptsMouseClicks(false, true);

    SetUpLabel(mTitleLabel, "MidiAssignDialog_Title", "MIDI Control Setup");
    SetUpLabel(mParamNameLabel, "MidiAssignDialog_ParamName", "");
    SetUpLabel(mLearningLabel, "MidiAssignDialog_Learning", "Learning...");
    SetUpLabel(mStatusLabel, "MidiAssignDialog_Status", "");
    SetUpLabel(mIsRelativeLabel, "MidiAssignDialog_IsRelative", "Is Relative");
    SetUpLabel(mAssignmentLabel, "MidiAssignDialog_Assignment", "");
    SetUpLabel(mMinLabel, "MidiAssignDialog_Min", "MIN");
    SetUpLabel(mMaxLabel, "MidiAssignDialog_Max", "MAX");
    mUnassignButton.setName("MidiAssignDialog_Unassign");
    mUnassignButton.setButtonText("UNASSIGN");
    mIsRelativeToggle.setName("MidiAssignDialog_IsRelativeToggle");
    mIsRelativeToggle.setClickingTogglesState(true);
    mMinSlider.setName("MidiAssignDialog_MinSlider");
    mMaxSlider.setName("MidiAssignDialog_MaxSlider");
    // Both sliders span 0..1 with no step and no text box; the value appears in mBubble while
    // dragging instead.
    for (juce::Slider* slider : {&mMinSlider, &mMaxSlider})
    {
        slider->setSliderStyle(juce::Slider::LinearVertical);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        slider->setRange(0.0, 1.0, 0.0);
    }

    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &mTitleLabel, &mQuitButton, &mParamNameLabel, &mLearningLabel, &mStatusLabel, &mAssignmentLabel,
             &mMinLabel, &mMaxLabel, &mUnassignButton, &mIsRelativeLabel, &mMinSlider, &mMaxSlider, &mIsRelativeToggle})
        addAndMakeVisible(child);

    // The quit button reports through the smart-component path (onSmartComponentClicked); the JUCE
    // buttons and sliders use their own listener interfaces.
    mQuitButton.AddListeners(this);
    mUnassignButton.addListener(this);
    mIsRelativeToggle.addListener(this);
    mMinSlider.addListener(this);
    mMaxSlider.addListener(this);
    // Stays disabled until ShowAssigned runs, since a toggle without a controller has nothing to
    // change.
    mIsRelativeToggle.setEnabled(false);
    mBubble.setAlwaysOnTop(true);
    // Added hidden and kept on top of the other children; sliderValueChanged shows it next to the
    // slider.
    addChildComponent(mBubble);
    setSize(kWidth, kHeight);

    if (mParamManager != nullptr)
    {
        // kParamIdMidiAssign turning to 0 hides the dialog; kParamIdMidiAssignmentChanged carries
        // the id of the changed parameter, or -1 for all (see OnParamChanged).
        mParamManager->RegisterListener(kParamIdMidiAssign, this);
        mParamManager->RegisterListener(kParamIdMidiAssignmentChanged, this);
    }
}

ParamMidiAssignDialog::~ParamMidiAssignDialog()
{
    if (mParamManager != nullptr)
    {
        // Failures are logged, so no exception leaves the destructor; the listeners on the child
        // controls are still removed afterwards.
        try
        {
            mParamManager->UnregisterListener(kParamIdMidiAssignmentChanged, this);
            mParamManager->UnregisterListener(kParamIdMidiAssign, this);
        }
        catch (const std::exception& e)
        {
            LOG_CATCH(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::~ParamMidiAssignDialog", e);
        }
        catch (...)
        {
            LOG_CATCH_UNKNOWN(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::~ParamMidiAssignDialog");
        }
    }
    mQuitButton.RemoveListeners(this);
    mUnassignButton.removeListener(this);
    mIsRelativeToggle.removeListener(this);
    mMinSlider.removeListener(this);
    mMaxSlider.removeListener(this);
}

void ParamMidiAssignDialog::SetParamId(int inParamId)
{
    // Only stores the id, and the display keeps the old parameter until UpdateAssignLabel runs.
    // The atomic lets OnParamChanged compare against it from other threads.
    mParamId = inParamId;
}

void ParamMidiAssignDialog::UpdateAssignLabel()
{
    // Read once, so one refresh uses a single id even if another thread changes it meanwhile.
    const int32_t id = mParamId;
    if (id == -1)
    {
        mParamNameLabel.setText({}, juce::dontSendNotification);
        mMidiCC = -1;
        mMidiChannel = -1;
    }
    else
    {
        const auto& descriptor =
            WrapperLib::ParameterDescriptors::GetInstance()->GetDescriptor(static_cast<WrapperLib::uint32>(id));
        mParamNameLabel.setText(juce::String::fromUTF8(descriptor.mName.c_str()), juce::dontSendNotification);
        // With no manager, or when FindAssignment returns -1, both values reset to -1; otherwise
        // they keep what FindAssignment left in them.
        if (mAssignmentManager == nullptr || mAssignmentManager->FindAssignment(id, mMidiCC, mMidiChannel) == -1)
        {
            mMidiCC = -1;
            mMidiChannel = -1;
        }
    }
    // mMidiCC alone chooses the state; a channel of -1 alongside a valid controller still shows as
    // assigned.
    if (mMidiCC == -1)
        ShowUnassigned();
    else
        ShowAssigned();
    repaint();
}

void ParamMidiAssignDialog::ShowUnassigned()
{
    mStatusLabel.setText("UNASSIGNED", juce::dontSendNotification);
    mAssignmentLabel.setText({}, juce::dontSendNotification);
    // Greys the status and the MIN/MAX captions with kGrey; ShowAssigned restores the
    // look-and-feel colour.
    for (juce::Label* label : {&mStatusLabel, &mMinLabel, &mMaxLabel})
        label->setColour(juce::Label::textColourId, kGrey);
    mUnassignButton.setEnabled(false);
    // Sliders reset to the full 0..1 range without notification, so sliderValueChanged does not
    // run and nothing is stored.
    mMinSlider.setValue(0.0, juce::dontSendNotification);
    mMinSlider.setEnabled(false);
    mMaxSlider.setValue(1.0, juce::dontSendNotification);
    mMaxSlider.setEnabled(false);
    mIsRelativeToggle.setEnabled(false);
    mIsRelativeToggle.setToggleState(true, juce::dontSendNotification);
}

void ParamMidiAssignDialog::ShowAssigned()
{
    mStatusLabel.setText("ASSIGNED TO:", juce::dontSendNotification);
    // The channel is stored zero-based and shown one-based: controller 7 on channel 0 reads "CC#
    // 7, Ch 1".
    if (mMidiCC >= 0 && mMidiCC < kAftertouch)
    {
        WrapperLib::UnicodeString<256> text;
        text.Format("CC# %d, Ch %d", mMidiCC, mMidiChannel + 1);
        mAssignmentLabel.setText(
            juce::String::fromUTF8(Platform::Utf16ToUtf8(text.GetBuffer(), text.GetLength()).c_str()),
            juce::dontSendNotification);
    }
    else if (mMidiCC == kAftertouch)
    {
        mAssignmentLabel.setText("Aftertouch", juce::dontSendNotification);
    }
    else if (mMidiCC == kPitchBend)
    {
        mAssignmentLabel.setText("Pitch-bend", juce::dontSendNotification);
    }
    else
    {
        // Any other value leaves the previous assignment text in place and only logs a check.
        CLog::Check(false, "mMidiCC <= 129", __LINE__, __FILE__, kGui, LOG_NAMED(mMidiCC));
    }
    mUnassignButton.setEnabled(true);
    const juce::Colour text = getLookAndFeel().findColour(juce::Label::textColourId);
    for (juce::Label* label : {&mStatusLabel, &mMinLabel, &mMaxLabel})
        label->setColour(juce::Label::textColourId, text);

    // A copy of the current configuration; the entry is looked up by controller and channel, and a
    // missing entry shows the full range with the toggle off.
    const WrapperLib::MidiAssignmentConfig config = mAssignmentManager->GetCurrentMidiConfig();
    const WrapperLib::MidiControllerEntry* entry = config.GetEntry(mMidiCC, mMidiChannel);
    // The stored 0..127 bounds map onto the slider's 0..1: an mMin of 64 gives 64 / 127 ≈ 0.504.
    mMinSlider.setValue(entry != nullptr ? (entry->mMin & 0xFF) / 127.0 : 0.0, juce::dontSendNotification);
    mMinSlider.setEnabled(true);
    mMaxSlider.setValue(entry != nullptr ? (entry->mMax & 0xFF) / 127.0 : 1.0, juce::dontSendNotification);
    mMaxSlider.setEnabled(true);
    mIsRelativeToggle.setEnabled(true);
    // Relative only when mRelative is exactly 1.
    mIsRelativeToggle.setToggleState(entry != nullptr && entry->mRelative == 1, juce::dontSendNotification);
}

void ParamMidiAssignDialog::PlaceNextToComponent(juce::Component* inComponent)
{
    constexpr const char* kMethod = "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::PlaceNextToComponent";
    // The widget and the top-level component are both measured in screen coordinates, so relX/relY
    // place the widget inside the editor.
    juce::Component* top = getTopLevelComponent();
    if (inComponent == nullptr || top == nullptr)
        return;
    const juce::Point<int> topPosition = top->getScreenPosition();
    const juce::Point<int> widget = inComponent->getScreenPosition();
    const int relX = widget.x - topPosition.x;
    const int relY = widget.y - topPosition.y;
    // The room between the widget's right edge and the editor's right edge. With the editor at x 0
    // and 800 wide, and a widget at x 500 and 100 wide, spaceRight is 200 and relX is 500.
    const int spaceRight = topPosition.x + top->getWidth() - inComponent->getWidth() - widget.x;
    const int spaceBelow = topPosition.y + top->getHeight() - inComponent->getHeight() - widget.y;

    int x = 0;
    // Left is tried first and needs more than kWidth + kGap = 330 pixels; in the example, 500 >
    // 330 places the dialog at x 170.
    if (relX > kWidth + kGap)
    {
        mPlacedLeft = true;
        x = relX - (kWidth + kGap);
    }
    else if (spaceRight > kWidth + kGap)
    {
        mPlacedLeft = false;
        x = relX + inComponent->getWidth() + kGap;
    }
    else
    {
        // Neither side fits: x stays 0, mPlacedLeft keeps its previous value and only an error is
        // logged; the vertical case below works the same way.
        LOG_AT(kGui, CLog::kError, kMethod);
    }

    int y = 0;
    if (relY > kHeight + kGap)
    {
        mPlacedAbove = true;
        y = relY - (kHeight + kGap);
    }
    else if (spaceBelow > kHeight + kGap)
    {
        mPlacedAbove = false;
        y = relY + inComponent->getHeight() + kGap;
    }
    else
    {
        LOG_AT(kGui, CLog::kError, kMethod);
    }

    // Back to screen coordinates, then into the parent's space, because setTopLeftPosition is
    // relative to the parent.
    juce::Point<int> position = juce::Point<int>(x, y) + topPosition;
    if (juce::Component* parent = getParentComponent())
        position -= parent->getScreenPosition();
    setTopLeftPosition(position);
    // The pointer may have moved to another corner, so the bubble must be redrawn.
    repaint();
}

void ParamMidiAssignDialog::Show()
{
    setVisible(true);
}

void ParamMidiAssignDialog::Hide()
{
    setVisible(false);
}

void ParamMidiAssignDialog::visibilityChanged()
{
    // Show and Hide reach here through setVisible; the atomic lets OnParamChanged test visibility
    // without touching the component from another thread.
    mShown = isVisible();
}

void ParamMidiAssignDialog::resized()
{
    // A fixed layout for the 310 x 120 bounds: the title and quit button sit inside the band that
    // ends at y 29, and the other controls sit below it.
    mQuitButton.setBounds(279, 11, 18, 18);
    mTitleLabel.setBounds(12, 10, 286, 16);
    mLearningLabel.setBounds(12, 32, 94, 20);
    mParamNameLabel.setBounds(110, 32, 94, 20);
    mMinLabel.setBounds(230, 32, 45, 20);
    mMaxLabel.setBounds(262, 32, 45, 20);
    mStatusLabel.setBounds(12, 55, 114, 20);
    mAssignmentLabel.setBounds(110, 55, 114, 20);
    mUnassignButton.setBounds(110, 75, 80, 20);
    mMinSlider.setBounds(223, 58, 45, 50);
    mMaxSlider.setBounds(256, 58, 45, 50);
    mIsRelativeToggle.setBounds(12, 80, 20, 20);
    mIsRelativeLabel.setBounds(mIsRelativeToggle.getRight() + 5, mIsRelativeToggle.getY(), 80, 20);
}

void ParamMidiAssignDialog::DrawComponent(juce::Graphics& ioGraphics)
{
    // Both paths use the same corner flags, so the band's top pointer matches the outline's.
    const juce::Path outline = BubblePath(false, mPlacedLeft, mPlacedAbove);
    const juce::Path band = BubblePath(true, mPlacedLeft, mPlacedAbove);
    // Opaque: the controls and learn labels under the bubble must not show through its text.
    ioGraphics.setGradientFill(juce::ColourGradient(juce::Colour(0xFF323232U), 0.0f, static_cast<float>(kMargin),
                                                    juce::Colour(0xFF252525U), 0.0f,
                                                    static_cast<float>(kHeight - 2 * kMargin), false));
    ioGraphics.fillPath(outline);
    ioGraphics.setColour(juce::Colour(0xFF2A2F39U));
    ioGraphics.fillPath(band);
    ioGraphics.setColour(juce::Colours::black);
    // A black divider along y 29 between the margins separates the band from the body.
    ioGraphics.drawHorizontalLine(kBand, static_cast<float>(kMargin), static_cast<float>(kWidth - kMargin));
    ioGraphics.setColour(juce::Colour(0xFF323232U));
    ioGraphics.strokePath(outline, juce::PathStrokeType(1.0f));
}

void ParamMidiAssignDialog::onSmartComponentClicked(JuceVelmaroLib::DeclarativeUI::SmartComponent* inComponent,
                                                    const juce::MouseEvent& /*inEvent*/)
{
    // Clicks from any other smart component are ignored.
    if (inComponent == &mQuitButton)
        Hide();
}

void ParamMidiAssignDialog::buttonClicked(juce::Button* inButton)
{
    try
    {
        // The local state is cleared first, so UpdateAssignLabel shows the unassigned state even
        // when there is no manager to re-read.
        if (inButton == &mUnassignButton)
        {
            const int32_t id = mParamId;
            mMidiCC = -1;
            mMidiChannel = -1;
            if (mAssignmentManager != nullptr)
                mAssignmentManager->SetMIDICCAssigned(id, -1, -1);
            UpdateAssignLabel();
        }
        else if (inButton == &mIsRelativeToggle)
        {
            // The state after the click is written only while the dialog knows both a controller
            // and a channel.
            if (mMidiCC != -1 && mMidiChannel != -1 && mAssignmentManager != nullptr)
                mAssignmentManager->SetMIDICCRelative(mIsRelativeToggle.getToggleState(), mMidiCC, mMidiChannel);
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::buttonClicked", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::buttonClicked");
    }
}

void ParamMidiAssignDialog::sliderValueChanged(juce::Slider* inSlider)
{
    // Without a controller and channel there is no entry to write.
    if (mParamId == -1 || mMidiCC == -1 || mMidiChannel == -1 || inSlider == nullptr)
        return;
    try
    {
        // Two decimals: a value of 0.5 shows as "0.50". mBubble disappears after 1000 ms or on a
        // click and is kept for reuse.
        mBubbleText = juce::String(inSlider->getValue(), 2);
        mBubble.showAt(inSlider, juce::AttributedString(mBubbleText), 1000, true, false);
        mBubble.setAlpha(1.0f);
        // Each change writes both sliders' values into the entry, so min and max are always stored
        // as a pair.
        StoreRange();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::sliderValueChanged", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::sliderValueChanged");
    }
}

void ParamMidiAssignDialog::StoreRange()
{
    if (mAssignmentManager == nullptr)
        return;
    // Edits a copy; when SetRange returns false, the manager's configuration is left as it was.
    WrapperLib::MidiAssignmentConfig config = mAssignmentManager->GetCurrentMidiConfig();
    if (!config.SetRange(mMidiCC, mMidiChannel, static_cast<float>(mMinSlider.getValue()),
                         static_cast<float>(mMaxSlider.getValue())))
        return;
    // The edited copy replaces the configuration stored under the current name.
    mAssignmentManager->SetMidiConfig(mAssignmentManager->GetCurrentMidiConfigName(), config);
}

void ParamMidiAssignDialog::OnParamChanged(WrapperLib::uint32 inId, const WrapperLib::ParamValue& inValue,
                                           int32_t /*inToken*/)
{
    // Both watched parameters carry float values; any other kind is ignored.
    if (!inValue.IsFloat())
        return;
    const float value = inValue.GetFloat();
    if (inId == kParamIdMidiAssignmentChanged)
    {
        const int32_t id = mParamId;
        // Anything that is not a plain id counts as no parameter.
        const int32_t changed = value >= -2147483648.0f && value < 2147483648.0f ? static_cast<int32_t>(value) : -2;
        // -1 means every assignment changed; nothing is posted while no parameter is set.
        if (id != -1 && (changed == -1 || changed == id))
            postMessage(new ParamMidiAssignDialogMessage(ParamMidiAssignDialogMessage::kUpdateAssignLabel));
    }
    else if (inId == kParamIdMidiAssign)
    {
        // Assign mode switched off while the dialog is showing; posting moves the hide to the
        // message thread.
        if (value == 0.0f && mShown)
            postMessage(new ParamMidiAssignDialogMessage(ParamMidiAssignDialogMessage::kHideDialog));
    }
}

void ParamMidiAssignDialog::handleMessage(const juce::Message& inMessage)
{
    // Other message types are ignored.
    if (const auto* message = dynamic_cast<const ParamMidiAssignDialogMessage*>(&inMessage))
        Dispatch(message->mType);
}

void ParamMidiAssignDialog::Dispatch(int32_t inType)
{
    try
    {
        switch (inType)
        {
        case ParamMidiAssignDialogMessage::kUpdateAssignLabel:
            UpdateAssignLabel();
            break;
        case ParamMidiAssignDialogMessage::kHideDialog:
            Hide();
            break;
        default:
            // An unknown type is only logged, at info level.
            CLog::Log(kGui, CLog::kInfo, "case not found ", inType, " on ParamMidiAssignDialogMessage::Type enum");
            break;
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::handleMessage", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kGui, "Velmaro::JucedWrapperLib::ParamMidiAssignDialog::handleMessage");
    }
}
}
