/*
 * A row for choosing whether a preset is saved under a new name, made of a toggle button drawn
 * with LED images, a caption label, a name editor and a red comment line. The button's state
 * drives ApplyButtonState, which shows or hides the editor, restores the old name when off, lays
 * the row out again and announces. Every edit and every Return or Escape key also announces,
 * sending the component's name through the mStateChanged signal. resized stacks the parts in rows
 * whose count comes from GetNbRows.
 */
#include "jucevelmarolib/src/Preset/widgets/ChangeNameComponent.h"

#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
juce::Image ChangeNameImage(const char* inPath)
{
    return VelmaroImageManager::GetInstance()->GetImage(inPath, std::string());
}

juce::String ChangeNameText(const std::string& inText)
{
    // The length is passed explicitly, so exactly the string's bytes are read as UTF-8.
    return juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size()));
}
} // namespace

ChangeNameComponent::ChangeNameComponent(const std::string& inName, const std::string& inOldName,
                                         const std::string& inNewName, const std::string& inCaption, int inMaxLength)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mOldName(inOldName),
      mLabel("ChangeNameComponent_Label"),
      mComment("ChangeNameComponent_Comment")
{
    const juce::Image on = ChangeNameImage(kLedOnImage);
    const juce::Image off = ChangeNameImage(kLedOffImage);
    mButton = std::make_unique<Button>("ChangeNameComponent_Button", on, on, off, off, true);
    mButton->AddListeners(this);
    SwitchOn();

    mLabel.SetJustification(juce::Justification::centredLeft);
    mLabel.SetText(inCaption);
    mLabel.repaint();

    mNameEditor.addListener(this);
    // std::max turns a negative length into 0, which JUCE's TextEditor treats as no length limit.
    // The empty string allows every character.
    mNameEditor.setInputRestrictions(std::max(0, inMaxLength), juce::String());
    mNameEditor.setText(ChangeNameText(inNewName), true);

    mComment.SetJustification(juce::Justification::centredLeft);
    mComment.SetTextColour(juce::Colour(0xffff0000U));
    mComment.repaint();

    addAndMakeVisible(mButton.get());
    addAndMakeVisible(mLabel);
    addAndMakeVisible(mNameEditor);
    addAndMakeVisible(mComment);

    // Registered before ApplyButtonState, whose Announce fires mStateChanged for the initial
    // state.
    RegisterSignal(kStateChangedSignal, DeclarativeUI::kSignalString, &mStateChanged);
    ApplyButtonState();
}

ChangeNameComponent::~ChangeNameComponent()
{
    // mButton is always created in the constructor, so it is never null here.
    mButton->RemoveListeners(this);
    mNameEditor.removeListener(this);
}

void ChangeNameComponent::SwitchOn()
{
    mButton->SetToggleState(true);
}

void ChangeNameComponent::ApplyButtonState()
{
    const bool on = IsActivated();
    CLog::Log("gui", CLog::kNotice, on ? "Activate" : "Disable", " button for ChangeNameComponent ", mOldName);
    mNameEditor.setEnabled(on);
    mNameEditor.setVisible(on);
    mNameEditor.setWantsKeyboardFocus(on);
    mNameEditor.setSelectAllWhenFocused(on);
    // Off means the part is saved over its old preset: the editor shows that name again.
    if (!on)
        mNameEditor.setText(ChangeNameText(mOldName), true);
    Announce();
    resized();
}

void ChangeNameComponent::Activate()
{
    SwitchOn();
    ApplyButtonState();
}

bool ChangeNameComponent::IsActivated() const
{
    return mButton->GetToggleState();
}

std::string ChangeNameComponent::GetNewName() const
{
    return mNameEditor.getText().toStdString();
}

int ChangeNameComponent::GetNbRows() const
{
    // The label row, plus the editor row when on, plus the comment row when one is set: 1 to 3
    // rows and never 0, so resized can divide by it.
    return (IsActivated() ? 2 : 1) + (mComment.GetText().empty() ? 0 : 1);
}

void ChangeNameComponent::SetComment(const std::string& inText)
{
    mComment.SetText(inText);
    mComment.repaint();
    resized();
}

void ChangeNameComponent::resized()
{
    // Example: a height of 60 with the button on and a comment gives 20 per row. Hidden parts get
    // height 0, so each part sits right below the one before.
    const int rowHeight = getHeight() / GetNbRows();
    mButton->setTopLeftPosition(0, (rowHeight - mButton->getHeight()) / 2);
    mLabel.setBounds(mButton->getWidth(), 0, getWidth(), rowHeight);
    mNameEditor.setBounds(0, mLabel.getBottom(), getWidth(), IsActivated() ? rowHeight : 0);
    mComment.setBounds(0, mNameEditor.getBottom(), getWidth(), mComment.GetText().empty() ? 0 : rowHeight);
}

void ChangeNameComponent::onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent,
                                                  const juce::MouseEvent& /*inEvent*/)
{
    // The button has switched itself already.
    if (inComponent == mButton.get())
        ApplyButtonState();
}

void ChangeNameComponent::textEditorTextChanged(juce::TextEditor& /*ioEditor*/)
{
    Announce();
}

void ChangeNameComponent::textEditorReturnKeyPressed(juce::TextEditor& /*ioEditor*/)
{
    Announce();
}

void ChangeNameComponent::textEditorEscapeKeyPressed(juce::TextEditor& /*ioEditor*/)
{
    Announce();
}

void ChangeNameComponent::Announce()
{
    mStateChanged(getName().toStdString());
}
} // namespace Velmaro::JuceVelmaroLib
