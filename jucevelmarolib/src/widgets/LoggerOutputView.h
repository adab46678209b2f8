#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
// The process-wide log inside the editor: the builder makes the view the logger's sink, and every written line
// is appended to a code editor, coloured by the level it names.
//
// Logging threads never wait for the UI thread: Write copies the line into a bounded queue and wakes the UI
// thread once per burst; the UI thread appends what is pending. A line that finds the queue full is dropped and
// counted, and the count is shown as a line of its own.
class LoggerOutputView : public DeclarativeUI::SmartComponent, public CLog::Output, public juce::AsyncUpdater
{
public:
    // Colours each line by the last level name found in it (highest type wins); a line naming none keeps the
    // type of the line before, so the continuation lines of a message share its colour.
    class CodeTok : public juce::CodeTokeniser
    {
    public:
        enum TokenType
        {
            kDebug = 0,
            kInfo,
            kNotice,
            kWarning,
            kError,
            kExcept,
            kAssert,
            kTypeCount
        };

        int readNextToken(juce::CodeDocument::Iterator& ioSource) override;
        juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    private:
        int mCurrentType = kDebug;
    };

    // Fixed-capacity queue of fixed-size line slots, for several producers and the one UI thread (a bounded
    // queue after D. Vyukov): a producer claims a slot with one compare-and-swap and never waits.
    class LineQueue
    {
    public:
        static constexpr std::size_t kSlotCount = 512;
        // Bytes a slot holds, line end included: a longer line is cut (at a character boundary) and ended with a
        // newline, so the next line still starts on a line of its own.
        static constexpr std::size_t kSlotBytes = 1024;

        LineQueue();
        // False when every slot is taken.
        bool Push(const std::string& inLine) noexcept;
        // Appends the oldest line to the text; false when none is ready.
        bool Pop(std::string& ioText);

    private:
        struct alignas(64) Slot
        {
            std::atomic<std::size_t> mSequence{0};
            std::size_t mLength = 0;
            char mText[kSlotBytes];
        };

        std::unique_ptr<Slot[]> mSlots;
        alignas(64) std::atomic<std::size_t> mPushPosition{0};
        alignas(64) std::size_t mPopPosition = 0;
    };

    explicit LoggerOutputView(const std::string& inName);
    // Clears the logger's sink, whatever view it is, before anything of this view goes.
    ~LoggerOutputView() override;
    LoggerOutputView(const LoggerOutputView&) = delete;
    LoggerOutputView& operator=(const LoggerOutputView&) = delete;

    // Any thread: queues the line and wakes the UI thread; never waits.
    void Write(const std::string& inLine) override;
    // UI thread: appends the pending lines at the caret, then a line with the count of the dropped ones.
    void handleAsyncUpdate() override;
    void resized() override;
    // The skin's "bg-color" and "text-color" (read by then) dress the text area; see ApplySkinColours.
    void UpdateAfterChildrenLoading() override;

    juce::CodeDocument& GetDocument() { return mDocument; }
    juce::CodeEditorComponent& GetEditor() { return *mEditor; }
    CodeTok& GetTokeniser() { return mTokeniser; }

private:
    // With a background from the skin the text area takes it, its plain text takes the skin's text colour, and
    // each level's colour is lightened or darkened towards that text colour until it reads on the background
    // (contrast 4.5:1), keeping its hue. Without one the editor keeps its own look.
    void ApplySkinColours();

    CodeTok mTokeniser;
    juce::CodeDocument mDocument;
    std::unique_ptr<juce::CodeEditorComponent> mEditor;
    LineQueue mQueue;
    std::atomic<std::uint64_t> mDropped{0};
};
} // namespace Velmaro::JuceVelmaroLib
