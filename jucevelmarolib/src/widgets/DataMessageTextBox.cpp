/*
 * Binds a one-line juce::TextEditor to the first parameter of its controller and converts between
 * the typed text and that parameter's bytes. Return and focus loss both run Commit. Commit encodes
 * the text with Encode, passes the bytes to SetData without notification, then reads the parameter
 * back through ReadShownText and Decode and shows the result. Escape puts back mLastText, which is
 * the text shown after the last commit. UpdateView shows the decoded value in the same way, and
 * Create reads the element's attributes before building and styling the box.
 */
#include "jucevelmarolib/src/widgets/DataMessageTextBox.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <exception>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::AttributeText;
// Encode cuts longer numbers to this many digits, counted after a leading "0x" and any leading
// zeros are dropped; the encoded value is always kValueBytes bytes.
constexpr std::size_t kMaxDigits = 8;
constexpr std::size_t kValueBytes = 4;
// No notification: the commit shows the value itself.
constexpr int kNoNotification = 0;

// The digit's value, or -1; decimal digits only unless inHexa. Independent of the locale.
int DigitValue(char inCharacter, bool inHexa)
{
    // Plain ASCII ranges are compared, so 'b' gives 11 with inHexa and -1 without.
    if (inCharacter >= '0' && inCharacter <= '9')
        return inCharacter - '0';
    if (!inHexa)
        return -1;
    if (inCharacter >= 'a' && inCharacter <= 'f')
        return inCharacter - 'a' + 10;
    if (inCharacter >= 'A' && inCharacter <= 'F')
        return inCharacter - 'A' + 10;
    return -1;
}

// A missing attribute gives kHexa. Any text other than the four names throws, including "HEX",
// because the comparison is case-sensitive.
DataMessageTextBox::DataType ReadDataType(const xml_tools::Attribute* inAttribute, const std::string& inTitle)
{
    if (inAttribute == nullptr)
        return DataMessageTextBox::kHexa;
    const std::string value = AttributeText(inAttribute);
    if (value == "hex")
        return DataMessageTextBox::kHexa;
    if (value == "dec")
        return DataMessageTextBox::kDecimal;
    if (value == "string")
        return DataMessageTextBox::kString;
    if (value == "filename")
        return DataMessageTextBox::kFilename;
    throw CException("data_message_textbox " + inTitle + ": unknown data type '" + value + "'", __FILE__, __LINE__);
}

// One character, counted as a character: a bullet is three UTF-8 bytes.
juce::juce_wchar ReadPasswordCharacter(const xml_tools::Attribute* inAttribute, const std::string& inTitle)
{
    // A missing attribute gives 0, which the constructor takes to mean no password character.
    if (inAttribute == nullptr)
        return 0;
    const juce::String value =
        juce::String::fromUTF8(inAttribute->value(), static_cast<int>(inAttribute->value_size()));
    // length() counts the decoded characters, so a single multi-byte character passes while "ab"
    // or an empty value throws.
    if (value.length() != 1)
        throw CException("data_message_textbox " + inTitle + ": password-char: must be only one character.", __FILE__,
                         __LINE__);
    return value[0];
}
} // namespace

// The forbidden characters are dropped first, and only the rest is cut to the room left.
juce::String RemoveCharactersFilter::filterNewText(juce::TextEditor& ioEditor, const juce::String& inNewInput)
{
    juce::String text = inNewInput;
    if (mCharacters.isNotEmpty())
        text = text.removeCharacters(mCharacters);
    if (mMaxLength > 0)
    {
        // Selected text will be replaced by the new input, so it does not count as kept. With a
        // maximum of 10, 8 characters held and 3 of them selected, kept is 5 and at most 5 new
        // characters pass. std::max stops the length from going negative when the editor already
        // holds more than the maximum.
        const int kept = ioEditor.getTotalNumChars() - ioEditor.getHighlightedRegion().getLength();
        text = text.substring(0, std::max(0, mMaxLength - kept));
    }
    return text;
}

DataMessageTextBox::DataMessageTextBox(const std::string& inName, std::uint32_t inParamId,
                                       DeclarativeUI::IParameterControllerGenerator* inGenerator, DataType inType,
                                       juce::juce_wchar inPasswordCharacter)
    : SmartComponent(inName), IViewControlled(inGenerator, inParamId, this), mDataType(inType)
{
    addAndMakeVisible(mEditor);
    // Return, Escape and focus loss reach this box through this listener; the destructor removes
    // it.
    mEditor.addListener(this);
    mEditor.setMultiLine(false);
    // The caret blinks on a timer that runs once placed, focused or not: it exists only while focused.
    mEditor.setCaretVisible(false);
    // The hex set includes 'x' so that a "0x" prefix can be typed. Encode removes it only at the
    // start and rejects any other x as a non-digit. A length of 0 means no limit. The editor owns
    // the file-name filter, because true is passed.
    if (mDataType == kHexa)
        mEditor.setInputRestrictions(0, "0123456789ABCDEFabcdefx");
    else if (mDataType == kDecimal)
        mEditor.setInputRestrictions(0, "0123456789");
    else if (mDataType == kFilename)
        mEditor.setInputFilter(new RemoveCharactersFilter(kFileNameForbidden, 0), true);
    if (inPasswordCharacter != 0)
        mEditor.setPasswordCharacter(inPasswordCharacter);

    // The editor draws no background, outline or shadow of its own, so the background and border
    // drawn by the box show through it.
    const juce::Colour transparentBlack(0x00000000U);
    mEditor.setColour(juce::TextEditor::backgroundColourId, transparentBlack);
    mEditor.setColour(juce::TextEditor::outlineColourId, transparentBlack);
    mEditor.setColour(juce::TextEditor::focusedOutlineColourId, transparentBlack);
    mEditor.setColour(juce::TextEditor::shadowColourId, transparentBlack);

    // These are placeholders until UpdateAfterChildrenLoading copies the loaded colours. mBgColour
    // is taken before the black background is set, and enablementChanged restores it.
    mFocusedBorderColour = juce::Colour(0x00ffffffU);
    mBorderColour = juce::Colour(0x00ffffffU);
    mBgColour = GetBackgroundColour();
    SetBackgroundColour(juce::Colour(0xff000000U));
    SetTextColour(juce::Colour(0xffffffffU));
    SetBorderColour(juce::Colour(0xffffffffU));
    SetBorder(true);

    // ReturnKeyPressed fires after Return has committed; EscapeKeyPressed fires after Escape has
    // restored the last committed text.
    RegisterSignal("ReturnKeyPressed", DeclarativeUI::kSignalVoid, &mReturnKeyPressed);
    RegisterSignal("EscapeKeyPressed", DeclarativeUI::kSignalVoid, &mEscapeKeyPressed);
}

DataMessageTextBox::~DataMessageTextBox()
{
    // While everything still lives: the editor's focus leaving must reach no half-destroyed box.
    mEditor.removeListener(this);
    removeChildComponent(&mEditor);
}

DataMessageTextBox* DataMessageTextBox::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                               const DeclarativeUI::UIBuilderContext& inContext)
{
    // Attributes are looked up on the element and on its predefined style, if it names one.
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inName) { return DeclarativeUI::GetAttribute(inName, inNode, style); };

    const DataType type = ReadDataType(attribute("data-type"), inTitle);
    const juce::juce_wchar password = ReadPasswordCharacter(attribute("password-char"), inTitle);
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    // The unique_ptr frees the box if applying the parameter attributes or parsing a colour
    // throws. Ownership passes to the caller only on return.
    std::unique_ptr<DataMessageTextBox> box(
        new DataMessageTextBox(inTitle, parameters.mId, inContext.mGenerator, type, password));
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *box);
    if (const auto* colour = attribute("highlight-color"))
        box->SetHighlightColour(KColour::ParseColour(colour));
    if (const auto* colour = attribute("highlighted-text-color"))
        box->SetHighlightedTextColour(KColour::ParseColour(colour));
    // Setting this colour is what turns on border recolouring when focus changes.
    if (const auto* colour = attribute("focused-border-color"))
        box->SetFocusedBorderColour(KColour::ParseColour(colour));
    // The box is registered both as the component and as its tooltip source, and only when a
    // manager exists and a tooltip was asked for.
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(box.get(), box.get());
    return box.release();
}

std::string DataMessageTextBox::Encode(const std::string& inText, DataType inType)
{
    // Text and file-name types pass the bytes through unchanged, in both directions.
    if (inType == kString || inType == kFilename)
        return inText;

    const bool hexa = inType == kHexa;
    std::string digits = inText;
    // Only a lowercase "0x" at the very start is removed. "0X" leaves an X, which then fails the
    // digit check.
    if (hexa && digits.size() > 1 && digits.compare(0, 2, "0x") == 0)
        digits.erase(0, 2);
    // A text of zeros only stays as it is.
    const std::size_t firstOther = digits.find_first_not_of('0');
    // Leading zeros are dropped before the length check, so they do not count toward the eight
    // digits: "000123" becomes "123".
    if (firstOther != std::string::npos)
        digits.erase(0, firstOther);

    for (const char character : digits)
    {
        // A single non-digit makes the whole text give no bytes, and Commit then passes an empty
        // string to SetData.
        if (DigitValue(character, hexa) < 0)
        {
            CLog::Log("gui", CLog::kError, "the text entered in datamessagebox encode is non ", hexa ? "hexa" : "",
                      "decimal : ", inText);
            return {};
        }
    }
    // Extra digits are cut from the right, so "123456789" in decimal keeps "12345678".
    if (digits.size() > kMaxDigits)
    {
        CLog::Log("gui", CLog::kWarning, "the text entered in datamessagebox encode is too long : ", inText,
                  "it will be truncated to the 8 first digits");
        digits.resize(kMaxDigits);
    }

    // Eight digits fit 32 bits in either base.
    std::uint32_t value = 0;
    const std::uint32_t base = hexa ? 16U : 10U;
    // Example: hex "1A2B" builds up as 1, 26, 418 and then 6699, which is 0x1A2B.
    for (const char character : digits)
        value = value * base + static_cast<std::uint32_t>(DigitValue(character, hexa));

    // Bytes are written least significant first, so 6699 becomes 0x2B, 0x1A, 0x00, 0x00. An empty
    // text, or one made only of zeros, gives four zero bytes.
    std::string bytes(kValueBytes, '\0');
    for (std::size_t i = 0; i < kValueBytes; ++i)
        bytes[i] = static_cast<char>((value >> (8U * i)) & 0xFFU);
    return bytes;
}

std::string DataMessageTextBox::Decode(const std::string& inBytes, DataType inType)
{
    if (inType == kString || inType == kFilename)
        return inBytes;

    std::uint32_t value = 0;
    // With fewer than four bytes the high bytes stay zero, and bytes past the fourth are ignored.
    // Empty data therefore reads as 0.
    const std::size_t count = std::min(inBytes.size(), kValueBytes);
    for (std::size_t i = 0; i < count; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(inBytes[i])) << (8U * i);

    // Sixteen characters are enough for the longest result, which is ten decimal digits.
    std::array<char, 16> digits{};
    // to_chars writes lowercase letters and no leading zeros. So 0x2B 0x1A 0 0 shows as "0x1a2b",
    // and zero shows as "0x0" or "0".
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, inType == kHexa ? 16 : 10);
    const std::string number(digits.data(), result.ptr);
    return inType == kHexa ? "0x" + number : number;
}

std::string DataMessageTextBox::GetText() const
{
    return mEditor.getText().toStdString();
}

void DataMessageTextBox::SetText(const std::string& inText)
{
    // true sends the editor's change notification; Show passes false instead.
    mEditor.setText(juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size())), true);
}

bool DataMessageTextBox::SetData(const std::string& inBytes)
{
    try
    {
        // GetParamId and the controller calls may throw; the error is logged and false is
        // returned.
        IParameterController* controller = GetParamId(GetParamIdByIndex(0));
        controller->SetDataValue(inBytes, kNoNotification);
        // Reading the value back shows whether the controller changed or refused it.
        return controller->GetDataValue() == inBytes;
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "DataMessageTextBox ", getName().toStdString(), ": ", inError.what());
        return false;
    }
}

void DataMessageTextBox::SetFocusedBorderColour(juce::Colour inColour)
{
    mFocusedBorderColour = inColour;
    mHasFocusedBorderColour = true;
}

void DataMessageTextBox::SetHighlightColour(juce::Colour inColour)
{
    mEditor.setColour(juce::TextEditor::highlightColourId, inColour);
}

void DataMessageTextBox::SetHighlightedTextColour(juce::Colour inColour)
{
    mEditor.setColour(juce::TextEditor::highlightedTextColourId, inColour);
}

void DataMessageTextBox::enablementChanged()
{
    // The stored colour is restored rather than the current one, because after a disable the
    // current one is the disabled colour.
    SetBackgroundColour(isEnabled() ? mBgColour : GetDisableColour());
    repaint();
}

void DataMessageTextBox::focusOfChildComponentChanged(FocusChangeType /*inCause*/)
{
    // hasKeyboardFocus(true) also counts focus held by the editor's own children.
    mEditor.setCaretVisible(mEditor.hasKeyboardFocus(true));
    // Unless SetFocusedBorderColour was called, the border keeps its colour whatever the focus.
    if (!mHasFocusedBorderColour)
        return;
    SetBorderColour(mEditor.hasKeyboardFocus(true) ? mFocusedBorderColour : mBorderColour);
    repaint();
}

void DataMessageTextBox::UpdateAfterChildrenLoading()
{
    // The editor covers the whole box. The loaded text colour and font are applied to existing and
    // later text, and the loaded border and background are kept for the focus and enablement
    // handlers.
    mEditor.setBounds(0, 0, getWidth(), getHeight());
    mEditor.setColour(juce::TextEditor::textColourId, GetTextColour());
    mEditor.applyColourToAllText(GetTextColour(), true);
    mEditor.applyFontToAllText(GetFont(), true);
    mBorderColour = GetBorderColour();
    mBgColour = GetBackgroundColour();
}

void DataMessageTextBox::UpdateView(std::uint32_t /*inParamId*/)
{
    // Shows the parameter's value but leaves mLastText alone, since only Commit sets it.
    Show(ReadShownText());
}

// Nothing is stored per keystroke; typed text reaches the parameter only through Commit.
void DataMessageTextBox::textEditorTextChanged(juce::TextEditor& /*ioEditor*/) {}

void DataMessageTextBox::textEditorReturnKeyPressed(juce::TextEditor& /*ioEditor*/)
{
    // Commit runs before the signal, so handlers of ReturnKeyPressed see the stored value.
    Commit();
    mReturnKeyPressed();
}

void DataMessageTextBox::textEditorEscapeKeyPressed(juce::TextEditor& /*ioEditor*/)
{
    // Restores the text shown by the last commit without writing to the parameter; before any
    // commit this is empty.
    Show(mLastText);
    mEscapeKeyPressed();
}

void DataMessageTextBox::textEditorFocusLost(juce::TextEditor& /*ioEditor*/)
{
    Commit();
}

void DataMessageTextBox::Commit()
{
    // In a number box an empty text encodes to four zero bytes, while a text with a non-digit
    // encodes to nothing. SetData's result is not used here.
    SetData(Encode(GetText(), mDataType));
    // What the parameter holds, not what was typed: a value the controller refused must not show as stored.
    mLastText = ReadShownText();
    Show(mLastText);
}

std::string DataMessageTextBox::ReadShownText()
{
    try
    {
        return Decode(GetParamId(GetParamIdByIndex(0))->GetDataValue(), mDataType);
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "DataMessageTextBox ", getName().toStdString(), ": ", inError.what());
        return {};
    }
}

void DataMessageTextBox::Show(const std::string& inText)
{
    // false means no change notification, so showing a value does not count as an edit.
    mEditor.setText(juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size())), false);
}
} // namespace Velmaro::JuceVelmaroLib
