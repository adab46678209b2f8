/*
 * Shows log lines in a code editor, colouring each line by the last level name found in it. Write
 * may run on several threads at once: it pushes the line into a bounded lock-free queue of
 * kSlotCount slots and triggers an async update. handleAsyncUpdate then drains at most kSlotCount
 * lines per pass into the document, adding a count of the lines the full queue refused.
 * ApplySkinColours blends the level colours toward the text colour until each is readable on the
 * skin's background.
 */
#include "jucevelmarolib/src/widgets/LoggerOutputView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Velmaro::JuceVelmaroLib
{
namespace
{
struct LevelColour
{
    const char* mName;
    juce::uint32 mArgb;
};

// Token type = index; the names are the logger's level names.
constexpr LevelColour kLevelColours[LoggerOutputView::CodeTok::kTypeCount] = {
    {"debug", 0xFF0000FFU}, {"info", 0xFF000000U},   {"notice", 0xFF000000U}, {"warning", 0xFFFFA500U},
    {"error", 0xFFFF0000U}, {"except", 0xFF800080U}, {"assert", 0xFFFF0000U},
};

// WCAG's contrast of two colours, 1 to 21.
double Contrast(juce::Colour inA, juce::Colour inB)
{
    const auto luminance = [](juce::Colour inColour) {
        const auto channel = [](juce::uint8 inValue) {
            const double c = inValue / 255.0;
            // sRGB channel to linear light. Black against white gives (1 + 0.05) / (0 + 0.05) =
            // 21.
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(inColour.getRed()) + 0.7152 * channel(inColour.getGreen()) +
               0.0722 * channel(inColour.getBlue());
    };
    const double a = luminance(inA);
    const double b = luminance(inB);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

constexpr double kReadableContrast = 4.5;

// Lines a UI update appends at most, so a flood of producers cannot keep the UI thread in one update.
constexpr std::size_t kLinesPerUpdate = LoggerOutputView::LineQueue::kSlotCount;
} // namespace

// ---- tokeniser

int LoggerOutputView::CodeTok::readNextToken(juce::CodeDocument::Iterator& ioSource)
{
    // The whole line is one token, so a line takes a single colour.
    std::string line;
    while (!ioSource.isEOF() && ioSource.peekNextChar() != '\n')
    {
        const juce::juce_wchar c = ioSource.nextChar();
        // The level names are ASCII: other characters only need to match none of them.
        line += c < 0x80 ? static_cast<char>(c) : '\x80';
    }
    // Later entries win when a line holds several names, so "error" beats "info". A line with none
    // keeps the previous line's type, which colours continuation lines like their first line.
    for (int type = 0; type < kTypeCount; ++type)
        if (line.find(kLevelColours[type].mName) != std::string::npos)
            mCurrentType = type;
    // Consumes the '\n' so the next call starts on the next line.
    if (!ioSource.isEOF())
        ioSource.skip();
    return mCurrentType;
}

juce::CodeEditorComponent::ColourScheme LoggerOutputView::CodeTok::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme scheme;
    for (const LevelColour& level : kLevelColours)
        scheme.set(level.mName, juce::Colour(level.mArgb));
    return scheme;
}

// ---- queue

LoggerOutputView::LineQueue::LineQueue() : mSlots(std::make_unique<Slot[]>(kSlotCount))
{
    // A power of two lets position & (kSlotCount - 1) stand for position modulo the slot count.
    static_assert((kSlotCount & (kSlotCount - 1)) == 0, "the slot count is a power of two");
    // Sequence i marks slot i free for push position i.
    for (std::size_t i = 0; i < kSlotCount; ++i)
        mSlots[i].mSequence.store(i, std::memory_order_relaxed);
}

bool LoggerOutputView::LineQueue::Push(const std::string& inLine) noexcept
{
    std::size_t position = mPushPosition.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;)
    {
        slot = &mSlots[position & (kSlotCount - 1)];
        const std::size_t sequence = slot->mSequence.load(std::memory_order_acquire);
        const auto lag = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        // Sequence equal to position means the slot is free for this lap. If the compare-exchange
        // loses, it reloads position and the loop retries.
        if (lag == 0)
        {
            if (mPushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (lag < 0)
        {
            // The slot still holds a line the UI thread has not taken: full.
            return false;
        }
        else
        {
            // A positive lag means another producer has already claimed this position.
            position = mPushPosition.load(std::memory_order_relaxed);
        }
    }

    std::size_t length = inLine.size();
    if (length > kSlotBytes)
    {
        // Cut where no character is split, keeping one byte for the line end.
        length = kSlotBytes - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut lands before a lead
        // byte.
        while (length > 0 && (static_cast<unsigned char>(inLine[length]) & 0xC0U) == 0x80U)
            --length;
        std::memcpy(slot->mText, inLine.data(), length);
        slot->mText[length++] = '\n';
    }
    else
    {
        // A line that fits is copied as it is, with no line end added.
        std::memcpy(slot->mText, inLine.data(), length);
    }
    slot->mLength = length;
    // position + 1 tells Pop the text is ready. The release store orders the copy above before it.
    slot->mSequence.store(position + 1, std::memory_order_release);
    return true;
}

bool LoggerOutputView::LineQueue::Pop(std::string& ioText)
{
    Slot& slot = mSlots[mPopPosition & (kSlotCount - 1)];
    // A single consumer: mPopPosition is not atomic and is used only here, on the message thread.
    if (slot.mSequence.load(std::memory_order_acquire) != mPopPosition + 1)
        return false;
    ioText.append(slot.mText, slot.mLength);
    // Frees the slot for the producer one lap later, at position mPopPosition + kSlotCount.
    slot.mSequence.store(mPopPosition + kSlotCount, std::memory_order_release);
    ++mPopPosition;
    return true;
}

// ---- view

LoggerOutputView::LoggerOutputView(const std::string& inName)
    : SmartComponent(inName), mEditor(std::make_unique<juce::CodeEditorComponent>(mDocument, &mTokeniser))
{
    addAndMakeVisible(*mEditor);
}

LoggerOutputView::~LoggerOutputView()
{
    // Waits for the calls of Write in progress: none can reach the queue after this.
    CLog::GetInstance()->mOutput = nullptr;
    // Drops any update still queued by earlier Writes before the editor is destroyed.
    cancelPendingUpdate();
    mEditor.reset();
}

void LoggerOutputView::Write(const std::string& inLine)
{
    // A refused line is only counted, so Write never blocks or allocates on the queue.
    if (!mQueue.Push(inLine))
        mDropped.fetch_add(1, std::memory_order_relaxed);
    // AsyncUpdater folds repeated triggers into one callback.
    triggerAsyncUpdate();
}

void LoggerOutputView::handleAsyncUpdate()
{
    try
    {
        std::string text;
        std::size_t lines = 0;
        while (lines < kLinesPerUpdate && mQueue.Pop(text))
            ++lines;
        const std::uint64_t dropped = mDropped.exchange(0, std::memory_order_relaxed);
        if (dropped > 0)
            text += "[LOG] warning: " + std::to_string(dropped) + " log lines dropped, the log view's queue was full\n";
        // Hitting the cap means more lines may be waiting, so another pass is queued instead of
        // looping here.
        if (lines == kLinesPerUpdate)
            triggerAsyncUpdate();
        if (text.empty())
            return;
        // At the caret, which follows the text; a selection the user made stays (the editor's own insertion
        // would replace it).
        mDocument.insertText(mEditor->getCaretPos(),
                             juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        mEditor->scrollToKeepCaretOnScreen();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", "LoggerOutputView::handleAsyncUpdate", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", "LoggerOutputView::handleAsyncUpdate");
    }
}

void LoggerOutputView::UpdateAfterChildrenLoading()
{
    SmartComponent::UpdateAfterChildrenLoading();
    ApplySkinColours();
}

void LoggerOutputView::ApplySkinColours()
{
    const juce::Colour background = GetBackgroundColour();
    // A transparent background leaves the default colours in place.
    if (background.isTransparent())
        return;
    const juce::Colour text =
        GetTextColour().isTransparent() ? background.contrasting(1.0f) : GetTextColour().withAlpha(1.0f);
    juce::CodeEditorComponent::ColourScheme scheme = mTokeniser.getDefaultColourScheme();
    for (auto& type : scheme.types)
    {
        juce::Colour readable = type.colour;
        // Each level colour is blended toward the text colour in tenths until it reaches a
        // contrast of 4.5. After ten steps it is the text colour itself. For example, step 3 is
        // 30% text.
        for (int step = 1; step <= 10 && Contrast(readable, background) < kReadableContrast; ++step)
            readable = type.colour.interpolatedWith(text, static_cast<float>(step) / 10.0f);
        type.colour = readable;
    }
    mEditor->setColourScheme(scheme);
    mEditor->setColour(juce::CodeEditorComponent::backgroundColourId, background.withAlpha(1.0f));
    mEditor->setColour(juce::CodeEditorComponent::defaultTextColourId, text);
    mEditor->setColour(juce::CodeEditorComponent::lineNumberBackgroundId, background.brighter(0.15f));
    mEditor->setColour(juce::CodeEditorComponent::lineNumberTextId, text.withAlpha(0.5f));
    mEditor->setColour(juce::CodeEditorComponent::highlightColourId, text.withAlpha(0.25f));
    mEditor->setColour(juce::CaretComponent::caretColourId, text);
}

void LoggerOutputView::resized()
{
    mEditor->setBounds(0, 0, getWidth(), getHeight());
}
} // namespace Velmaro::JuceVelmaroLib
