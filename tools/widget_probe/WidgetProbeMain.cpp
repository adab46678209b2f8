// widget_probe [--strict] [--controller] --contents FILE --resources DIR SKIN --events SCRIPT
//
// A test tool, never part of the bundle. Builds the skin the way skinbuild does (parameter names and values
// from the contents file, edits recorded in memory), then plays the script's events on the widgets and
// reports every effect on standard output, one line each, in the order they happen. With --controller the
// skin builds through the editor's own builder over a real edit controller initialised on the contents file:
// PARAM lines are then the gestures the host sees, and "set" goes through the controller, whose listeners
// move the widgets (what they post is handled before the next line).
//   BUILD ok|fail <text>          first: the build's outcome, with the skin's path or the builder's error
//   SIGNAL <comp> <name> <args>   a component emitted one of its named signals
//   PARAM begin|set|end <id> <v>  a widget's edit of a parameter (normalized; "set" gives the new value)
//   LOG <cat> <level> <text>      a logger line, as DIR/log.conf (else the logger's defaults) enables them
//   PIXEL <x> <y> <AARRGGBB>      the answer to a probe
//   TEXT <comp> <text>            the answer to a text line
//   MENU <id>                     a widget showed a menu; the item id answered (0: dismissed)
//   DIALOG <window title> <n>     a widget ran a dialog; the button index answered (0 also for a closed one)
//   FILE open|save <title> <pattern> <path>   a widget asked for a file; the path answered (empty: cancelled)
//   MESSAGE <title> | <text>      a widget showed a message
// Script lines (blank lines and lines starting with '#' are skipped):
//   press|drag|release|dblclick <comp> x y [right|ctrl|shift]   a mouse event at (x, y) in comp's pixels. A
//       press or double-click goes to the component the pointer hits there, as the framework finds it; drags
//       and the release go to the component that took the press. What a double click posts is handled before
//       the next line.
//   set <param> <v>          the host sets a parameter (by name, normalized); the widgets bound to it are told
//   tick <comp> [n]          n steps (1 by default) of the timer of a component or skin action, while it runs;
//                            a slider's timer is its spring-back, ParamTooltipManager and TextTooltipManager
//                            name the tooltip managers
//   slot <comp> <slot> [arg] calls a named slot of a component (two arguments for two-argument slots)
//   probe <comp> x y         the editor's picture, read at (x, y) in comp's pixels
//   type <comp> <text>       the text editor in comp (itself or its first one) takes the text as if typed,
//                            through its filters; the words are joined by single blanks
//   key <comp> return|escape the text editor in comp gets the key; what it posts is handled before the next line
//   text <comp>              the text of the text editor in comp, reported as TEXT <comp> <text>
//   choose <comp> <path>     the user's pick in the chooser of the file navigator comp (the words are joined by
//                            single blanks; a relative path is taken in DIR); an entry it refuses is an error
// Menus, dialogs and file choosers a widget opens are answered from queues the script fills beforehand, in the
// order they are asked; an empty queue answers as a user who cancels. Queued answers left unused at the end
// are an error.
//   menu <id>|<path>         the next menu's answer: an item id, or the item at the path of item texts
//                            ("ALL BANKS/ALL TYPES/Soft Pad": words joined by single blanks, "/" between
//                            levels); a path the menu lacks is an error
//   row <control> <text>     a text typed into the named control of the next dialog (text editor or editable
//                            combo box); the words are joined by single blanks, none leaves the row empty
//   dialog <n>               the next dialog's answer: the rows given so far are typed, then button n is
//                            clicked; a missing row or button, or a disabled button, is an error
//   openfile|savefile [path] the next file chooser's answer (none: cancelled); a relative path is taken in DIR
// Exit code: 0 the script ran, 1 the build failed, 2 usage, script or output errors (on standard error, with
// the script line's number).

#include <charconv>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/widgets/FileNavigator.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/Resources.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/ControllerSession.h"
#include "tests/support/DialogAnswer.h"
#include "tools/skinbuild/ControllerSkinBuild.h"
#include "tools/skinbuild/SkinBuildRun.h"

namespace
{
using Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled;
using Velmaro::JuceVelmaroLib::DeclarativeUI::RegistryEntry;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;
namespace UI = Velmaro::JuceVelmaroLib::DeclarativeUI;

struct Arguments : lumbra_skinbuild::ToolArguments
{
    std::string mEvents;
};

bool Parse(int argc, char** argv, Arguments& outArguments)
{
    return lumbra_skinbuild::ParseToolArguments(argc, argv, {{"--events", &outArguments.mEvents}}, outArguments) &&
           !outArguments.mEvents.empty();
}

// A mistake of the script; its text goes to standard error with the line number.
struct ScriptError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Numbers are read and written without the locale: the "C" conventions whatever the environment says.
float ReadFloat(const std::string& inText)
{
    float value = 0.0f;
    const auto [end, error] = std::from_chars(inText.data(), inText.data() + inText.size(), value);
    if (error != std::errc() || end != inText.data() + inText.size())
        throw ScriptError("not a number: " + inText);
    return value;
}

int ReadInt(const std::string& inText)
{
    int value = 0;
    const auto [end, error] = std::from_chars(inText.data(), inText.data() + inText.size(), value);
    if (error != std::errc() || end != inText.data() + inText.size())
        throw ScriptError("not an integer: " + inText);
    return value;
}

std::string Number(double inValue)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), inValue, std::chars_format::general, 6);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

// The report: lines go out at once, so they interleave in the order of the effects.
class Report
{
public:
    explicit Report(std::FILE* inFile) : mFile(inFile) {}

    void Line(const std::string& inLine)
    {
        std::string line = inLine;
        // A line per effect: a logger message of several lines becomes one.
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::fprintf(mFile, "%s\n", line.c_str());
        std::fflush(mFile);
    }

private:
    std::FILE* mFile;
};

// The logger's sink while the script runs.
class LogReport : public CLog::Output
{
public:
    explicit LogReport(Report& ioReport) : mReport(ioReport) { CLog::GetInstance()->mOutput = this; }
    ~LogReport() override { CLog::GetInstance()->mOutput = nullptr; }
    LogReport(const LogReport&) = delete;
    LogReport& operator=(const LogReport&) = delete;

    void Write(const std::string& inLine) override
    {
        lumbra_skinbuild::LogLine line;
        if (lumbra_skinbuild::ParseLogLine(inLine, line))
            mReport.Line("LOG " + line.mCategory + " " + line.mLevel + " " + line.mMessage);
    }

private:
    Report& mReport;
};

// The answers of the script for the menus, dialogs and file choosers the widgets open; installed while the
// script runs. A wrong answer (a path the menu lacks, a missing dialog row) is kept and turned into a script
// error once the widget's call has returned.
class ScriptModalSteps : public Velmaro::JuceVelmaroLib::IModalSteps
{
public:
    explicit ScriptModalSteps(Report& ioReport) : mReport(ioReport) {}

    void QueueMenu(const std::string& inAnswer) { mMenus.push_back(inAnswer); }
    void QueueRow(const std::string& inControl, const std::string& inText) { mRows.emplace_back(inControl, inText); }
    void QueueDialog(int inButton)
    {
        mDialogs.push_back(DialogAnswer{std::move(mRows), inButton});
        mRows.clear();
    }
    void QueueFile(bool inSave, const std::string& inPath) { (inSave ? mSaveFiles : mOpenFiles).push_back(inPath); }

    // The first wrong answer since the last call, or empty.
    std::string TakeError() { return std::exchange(mError, std::string()); }

    // What the script queued and no widget asked for.
    std::string Unused() const
    {
        std::string unused;
        auto add = [&unused](std::size_t inCount, const char* inWhat) {
            if (inCount > 0)
                unused += (unused.empty() ? "" : ", ") + std::to_string(inCount) + " " + inWhat;
        };
        add(mMenus.size(), "menu answer(s)");
        add(mDialogs.size(), "dialog answer(s)");
        add(mRows.size(), "dialog row(s)");
        add(mOpenFiles.size(), "file(s) to open");
        add(mSaveFiles.size(), "file(s) to save");
        return unused;
    }

    int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* /*inTarget*/) override
    {
        int id = 0;
        if (!mMenus.empty())
        {
            const std::string answer = mMenus.front();
            mMenus.pop_front();
            id = MenuAnswer(ioMenu, answer);
        }
        mReport.Line("MENU " + std::to_string(id));
        return id;
    }

    int RunDialog(Velmaro::JuceVelmaroLib::VelmaroDialog& ioDialog) override
    {
        int answer = 0;
        if (!mDialogs.empty())
        {
            const DialogAnswer queued = mDialogs.front();
            mDialogs.pop_front();
            std::string error;
            answer = lumbra_test::AnswerDialog(ioDialog, queued.mRows, queued.mButton, error);
            if (answer < 0)
            {
                Fail(error);
                answer = 0;
            }
        }
        else
        {
            ioDialog.CollectResults();
        }
        mReport.Line("DIALOG " + ioDialog.GetWindowTitle() + " " + std::to_string(answer));
        return answer;
    }

    std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) override
    {
        return File("open", inTitle, inPattern, mOpenFiles);
    }

    std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                 const std::string& /*inFolder*/) override
    {
        return File("save", inTitle, inPattern, mSaveFiles);
    }

    void ShowMessage(const std::string& inTitle, const std::string& inText, juce::Component* /*inOwner*/) override
    {
        mReport.Line("MESSAGE " + inTitle + " | " + inText);
    }

private:
    struct DialogAnswer
    {
        std::vector<std::pair<std::string, std::string>> mRows;
        int mButton = 0;
    };

    void Fail(const std::string& inError)
    {
        if (mError.empty())
            mError = inError;
    }

    // A number is an id; anything else a path of item texts.
    int MenuAnswer(const juce::PopupMenu& inMenu, const std::string& inAnswer)
    {
        int id = 0;
        const auto [end, error] = std::from_chars(inAnswer.data(), inAnswer.data() + inAnswer.size(), id);
        if (error == std::errc() && end == inAnswer.data() + inAnswer.size())
            return id;
        id = FindItem(inMenu, inAnswer);
        if (id == 0)
            Fail("no menu item " + inAnswer);
        return id;
    }

    static int FindItem(const juce::PopupMenu& inMenu, const std::string& inPath)
    {
        const std::size_t slash = inPath.find('/');
        const juce::String head = juce::String::fromUTF8(inPath.substr(0, slash).c_str());
        for (juce::PopupMenu::MenuItemIterator it(inMenu); it.next();)
        {
            const juce::PopupMenu::Item& item = it.getItem();
            if (item.text != head || item.isSectionHeader || !item.isEnabled)
                continue;
            if (slash == std::string::npos && item.subMenu == nullptr && item.itemID != 0)
                return item.itemID;
            if (slash != std::string::npos && item.subMenu != nullptr)
                if (const int id = FindItem(*item.subMenu, inPath.substr(slash + 1)); id != 0)
                    return id;
        }
        return 0;
    }

    std::string File(const char* inKind, const std::string& inTitle, const std::string& inPattern,
                     std::deque<std::string>& ioQueue)
    {
        std::string path;
        if (!ioQueue.empty())
        {
            path = ioQueue.front();
            ioQueue.pop_front();
        }
        mReport.Line(std::string("FILE ") + inKind + " " + inTitle + " " + inPattern + " " + path);
        return path;
    }

    Report& mReport;
    std::deque<std::string> mMenus;
    std::vector<std::pair<std::string, std::string>> mRows;
    std::deque<DialogAnswer> mDialogs;
    std::deque<std::string> mOpenFiles;
    std::deque<std::string> mSaveFiles;
    std::string mError;
};

class Probe
{
public:
    // With a controller build, the parameters are the controller's.
    Probe(lumbra_skinbuild::SkinBuild& ioBuild, Report& ioReport, lumbra_skinbuild::ControllerSkinBuild* inController)
        : mBuild(ioBuild), mReport(ioReport), mController(inController), mSteps(ioReport), mStepsScope(mSteps)
    {
        mBuilder = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild.Builder());
        if (mBuilder != nullptr)
            mBuilder->SetEditObserver([this](const char* inKind, std::uint32_t inId, float inValue) {
                mReport.Line(std::string("PARAM ") + inKind + " " + std::to_string(inId) + " " + Number(inValue));
            });
        if (mController != nullptr)
            mController->Session().Handler().SetObserver([this](const lumbra_test::HostEdit& inEdit) {
                const std::string kind = inEdit.mKind == "perform" ? "set" : inEdit.mKind;
                mReport.Line("PARAM " + kind + " " + std::to_string(inEdit.mId) + " " + Number(inEdit.mValue));
            });
        for (const auto& [name, component] : mBuild.Builder().GetComponents())
            if (component != nullptr)
                Watch(name, *component);
        // As in an open editor; the framework finds components under the pointer only in a visible root.
        mBuild.Root().setVisible(true);
    }

    ~Probe()
    {
        if (mBuilder != nullptr)
            mBuilder->SetEditObserver(nullptr);
        if (mController != nullptr)
            mController->Session().Handler().SetObserver(nullptr);
    }

    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    void Run(const std::vector<std::string>& inWords)
    {
        const std::string& command = inWords[0];
        if (command == "press" || command == "drag" || command == "release" || command == "dblclick")
            Mouse(inWords);
        else if (command == "set")
            Set(inWords);
        else if (command == "tick")
            Tick(inWords);
        else if (command == "slot")
            Slot(inWords);
        else if (command == "probe")
            ProbePixel(inWords);
        else if (command == "type")
            Type(inWords);
        else if (command == "key")
            Key(inWords);
        else if (command == "text")
        {
            Expect(inWords, 2, 2);
            mReport.Line("TEXT " + inWords[1] + " " + Editor(inWords[1]).getText().toStdString());
        }
        else if (command == "choose")
            Choose(inWords);
        else if (command == "menu" || command == "row" || command == "dialog" || command == "openfile" ||
                 command == "savefile")
            Answer(inWords);
        else
            throw ScriptError("unknown command " + command);
        const std::string error = mSteps.TakeError();
        if (!error.empty())
            throw ScriptError(error);
    }

    // Queued answers no widget asked for.
    void Finish() const
    {
        const std::string unused = mSteps.Unused();
        if (!unused.empty())
            throw ScriptError("unused answers at the end: " + unused);
    }

private:
    // Every named signal of the component reports its emissions.
    void Watch(const std::string& inName, SmartComponent& ioComponent)
    {
        for (const RegistryEntry& entry : ioComponent.GetSignals())
        {
            const std::string prefix = "SIGNAL " + inName + " " + entry.mName;
            Report& report = mReport;
            auto line = [&report, prefix](const std::string& inArgs) {
                report.Line(inArgs.empty() ? prefix : prefix + " " + inArgs);
            };
            switch (entry.mType)
            {
            case UI::kSignalVoid:
                Keep(std::any_cast<UI::SignalVoid*>(entry.mContent)->connect([line] { line(""); }));
                break;
            case UI::kSignalInt:
                Keep(std::any_cast<UI::SignalInt*>(entry.mContent)->connect([line](int inValue) {
                    line(std::to_string(inValue));
                }));
                break;
            case UI::kSignalIntInt:
                Keep(std::any_cast<UI::SignalIntInt*>(entry.mContent)->connect([line](int inA, int inB) {
                    line(std::to_string(inA) + " " + std::to_string(inB));
                }));
                break;
            case UI::kSignalString:
                Keep(std::any_cast<UI::SignalString*>(entry.mContent)->connect([line](const std::string& inText) {
                    line(inText);
                }));
                break;
            case UI::kSignalStringString:
                Keep(std::any_cast<UI::SignalStringString*>(entry.mContent)
                         ->connect([line](const std::string& inA, const std::string& inB) { line(inA + " " + inB); }));
                break;
            case UI::kSignalStringInt:
                Keep(std::any_cast<UI::SignalStringInt*>(entry.mContent)
                         ->connect([line](const std::string& inA, int inB) { line(inA + " " + std::to_string(inB)); }));
                break;
            case UI::kSignalDouble:
                Keep(std::any_cast<UI::SignalDouble*>(entry.mContent)->connect([line](double inValue) {
                    line(Number(inValue));
                }));
                break;
            case UI::kSignalDoubleDouble:
                Keep(std::any_cast<UI::SignalDoubleDouble*>(entry.mContent)->connect([line](double inA, double inB) {
                    line(Number(inA) + " " + Number(inB));
                }));
                break;
            default:
                break;
            }
        }
    }

    void Keep(const boost::signals2::connection& inConnection) { mConnections.emplace_back(inConnection); }

    SmartComponent& Find(const std::string& inName) const
    {
        if (inName == mBuild.Root().getName().toStdString())
            return mBuild.Root();
        const auto& components = mBuild.Builder().GetComponents();
        const auto found = components.find(inName);
        if (found != components.end() && found->second != nullptr)
            return *found->second;
        // Parts a widget makes itself (a window's close button) are in the tree but not in the builder's map.
        if (SmartComponent* part = FindInTree(mBuild.Root(), juce::String::fromUTF8(inName.c_str())))
            return *part;
        throw ScriptError("no component " + inName);
    }

    static SmartComponent* FindInTree(juce::Component& inParent, const juce::String& inName)
    {
        for (juce::Component* child : inParent.getChildren())
        {
            auto* smart = dynamic_cast<SmartComponent*>(child);
            if (smart != nullptr && child->getName() == inName)
                return smart;
            if (SmartComponent* deeper = FindInTree(*child, inName))
                return deeper;
        }
        return nullptr;
    }

    static void Expect(const std::vector<std::string>& inWords, std::size_t inLeast, std::size_t inMost)
    {
        if (inWords.size() < inLeast || inWords.size() > inMost)
            throw ScriptError("wrong number of words for " + inWords[0]);
    }

    juce::Point<float> At(const std::vector<std::string>& inWords, std::size_t inIndex) const
    {
        return {ReadFloat(inWords[inIndex]), ReadFloat(inWords[inIndex + 1])};
    }

    static juce::ModifierKeys Modifiers(const std::vector<std::string>& inWords)
    {
        if (inWords.size() < 5)
            return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        const std::string& key = inWords[4];
        if (key == "right")
            return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
        if (key == "ctrl")
            return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
        if (key == "shift")
            return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
        throw ScriptError("unknown modifier " + key);
    }

    // The component the pointer hits at the point, and the point in its pixels; null when nothing is hit.
    juce::Component* Hit(SmartComponent& inComponent, juce::Point<float> inPoint, juce::Point<float>& outLocal)
    {
        SmartComponent& root = mBuild.Root();
        const juce::Point<float> inRoot = root.getLocalPoint(&inComponent, inPoint);
        juce::Component* target = root.getComponentAt(inRoot);
        if (target != nullptr)
            outLocal = target->getLocalPoint(&root, inRoot);
        return target;
    }

    juce::MouseEvent Event(juce::Component& inTarget, juce::Point<float> inPosition, juce::ModifierKeys inModifiers,
                           int inClicks, bool inDragged) const
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), inPosition, inModifiers, 0.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &inTarget, &inTarget, juce::Time::getCurrentTime(), mPressPosition,
                                mPressTime, inClicks, inDragged);
    }

    void Mouse(const std::vector<std::string>& inWords)
    {
        Expect(inWords, 4, 5);
        const std::string& command = inWords[0];
        SmartComponent& named = Find(inWords[1]);
        const juce::Point<float> point = At(inWords, 2);
        const juce::ModifierKeys modifiers = Modifiers(inWords);

        if (command == "press" || command == "dblclick")
        {
            juce::Point<float> local;
            juce::Component* target = Hit(named, point, local);
            if (target == nullptr)
                return;
            mPressPosition = local;
            mPressTime = juce::Time::getCurrentTime();
            if (command == "dblclick")
            {
                target->mouseDoubleClick(Event(*target, local, modifiers, 2, false));
                // What the double click opened settles before the user acts on it (a text field's text).
                DispatchPosted();
                return;
            }
            mPressed = target;
            target->mouseDown(Event(*target, local, modifiers, 1, false));
            return;
        }

        juce::Component* pressed = mPressed.getComponent();
        if (pressed == nullptr)
            throw ScriptError(command + " without a press");
        const juce::Point<float> local = pressed->getLocalPoint(&named, point);
        if (command == "drag")
        {
            pressed->mouseDrag(Event(*pressed, local, modifiers, 1, true));
            return;
        }
        mPressed = nullptr;
        pressed->mouseUp(Event(*pressed, local, modifiers, 1, local != mPressPosition));
    }

    void Set(const std::vector<std::string>& inWords)
    {
        Expect(inWords, 3, 3);
        if (mController != nullptr)
        {
            const std::uint32_t id = mController->FindId(inWords[1]);
            if (id == lumbra_skinbuild::ControllerSkinBuild::kUnknownId)
                throw ScriptError("no parameter " + inWords[1]);
            mController->SetValue(id, ReadFloat(inWords[2]));
            DispatchPosted();
            return;
        }
        if (mBuilder == nullptr)
            throw ScriptError("no parameter source");
        std::uint32_t id = mBuilder->FindId(inWords[1], false);
        if (id == lumbra_test::ContentsTestBuilder::kUnknownId)
            id = mBuilder->FindId(inWords[1], true);
        if (id == lumbra_test::ContentsTestBuilder::kUnknownId)
            throw ScriptError("no parameter " + inWords[1]);
        mBuilder->SetValue(id, ReadFloat(inWords[2]));
        // Gathered first: a view's reaction may change the map.
        std::vector<juce::Component::SafePointer<SmartComponent>> bound;
        for (const auto& [name, component] : mBuild.Builder().GetComponents())
            if (auto* view = dynamic_cast<IViewControlled*>(component))
                for (std::size_t i = 0; i < view->GetParamCount(); ++i)
                    if (view->GetParamIdByIndex(static_cast<int>(i)) == id)
                        bound.emplace_back(component);
        for (const auto& component : bound)
            if (auto* view = dynamic_cast<IViewControlled*>(component.getComponent()))
                view->UpdateView(id);
    }

    juce::Timer* FindTimer(const std::string& inName) const
    {
        UI::UIBuilder& builder = mBuild.Builder();
        if (inName == "ParamTooltipManager")
            return builder.GetParamTooltipManager();
        if (inName == "TextTooltipManager")
            return builder.GetTextTooltipManager();
        if (auto* listener = dynamic_cast<juce::Timer*>(builder.GetListener(inName)))
            return listener;
        SmartComponent& component = Find(inName);
        if (auto* slider = dynamic_cast<Velmaro::JuceVelmaroLib::Slider*>(&component))
            return &slider->GetTimerReset();
        return dynamic_cast<juce::Timer*>(&component);
    }

    void Tick(const std::vector<std::string>& inWords)
    {
        Expect(inWords, 2, 3);
        juce::Timer* timer = FindTimer(inWords[1]);
        if (timer == nullptr)
            throw ScriptError(inWords[1] + " has no timer");
        const int steps = inWords.size() > 2 ? ReadInt(inWords[2]) : 1;
        for (int step = 0; step < steps && timer->isTimerRunning(); ++step)
            timer->timerCallback();
    }

    void Slot(const std::vector<std::string>& inWords)
    {
        Expect(inWords, 3, 5);
        SmartComponent& component = Find(inWords[1]);
        if (!component.HasSlot(inWords[2]))
            throw ScriptError(inWords[1] + " has no slot " + inWords[2]);
        RegistryEntry slot;
        component.GetSlot(inWords[2], slot);
        const std::vector<std::string> args(inWords.begin() + 3, inWords.end());
        auto need = [&](std::size_t inCount) {
            if (args.size() != inCount)
                throw ScriptError("slot " + inWords[2] + " takes " + std::to_string(inCount) + " argument(s)");
        };
        switch (slot.mType)
        {
        case UI::kSignalVoid:
            need(0);
            std::any_cast<UI::SlotVoid&>(slot.mContent)();
            break;
        case UI::kSignalInt:
            need(1);
            std::any_cast<UI::SlotInt&>(slot.mContent)(ReadInt(args[0]));
            break;
        case UI::kSignalIntInt:
            need(2);
            std::any_cast<UI::SlotIntInt&>(slot.mContent)(ReadInt(args[0]), ReadInt(args[1]));
            break;
        case UI::kSignalString:
            std::any_cast<UI::SlotString&>(slot.mContent)(args.empty() ? std::string() : args[0]);
            break;
        case UI::kSignalStringString:
            need(2);
            std::any_cast<UI::SlotStringString&>(slot.mContent)(args[0], args[1]);
            break;
        case UI::kSignalStringInt:
            need(2);
            std::any_cast<UI::SlotStringInt&>(slot.mContent)(args[0], ReadInt(args[1]));
            break;
        case UI::kSignalDouble:
            need(1);
            std::any_cast<UI::SlotDouble&>(slot.mContent)(ReadFloat(args[0]));
            break;
        case UI::kSignalDoubleDouble:
            need(2);
            std::any_cast<UI::SlotDoubleDouble&>(slot.mContent)(ReadFloat(args[0]), ReadFloat(args[1]));
            break;
        default:
            throw ScriptError("slot " + inWords[2] + " has a kind the probe cannot call");
        }
    }

    void ProbePixel(const std::vector<std::string>& inWords)
    {
        Expect(inWords, 4, 4);
        SmartComponent& component = Find(inWords[1]);
        const juce::Point<int> point(ReadInt(inWords[2]), ReadInt(inWords[3]));
        const juce::Point<int> inRoot = mBuild.Root().getLocalPoint(&component, point);
        const juce::Image image = mBuild.Paint();
        if (!image.isValid() || !image.getBounds().contains(inRoot))
            throw ScriptError("probe outside the editor");
        char colour[9];
        std::snprintf(colour, sizeof(colour), "%08X",
                      static_cast<unsigned>(image.getPixelAt(inRoot.x, inRoot.y).getARGB()));
        mReport.Line("PIXEL " + inWords[2] + " " + inWords[3] + " " + colour);
    }

    static juce::TextEditor* FindEditor(juce::Component& inComponent)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*>(&inComponent))
            return editor;
        for (juce::Component* child : inComponent.getChildren())
            if (juce::TextEditor* editor = FindEditor(*child))
                return editor;
        return nullptr;
    }

    juce::TextEditor& Editor(const std::string& inName) const
    {
        juce::TextEditor* editor = FindEditor(Find(inName));
        if (editor == nullptr)
            throw ScriptError("no text editor in " + inName);
        return *editor;
    }

    // A text editor tells its listeners through posted messages: everything posted so far is handled.
    static void DispatchPosted()
    {
        bool reached = false;
        juce::MessageManager::callAsync([&reached] { reached = true; });
        while (!reached)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    void Type(const std::vector<std::string>& inWords)
    {
        if (inWords.size() < 3)
            throw ScriptError("wrong number of words for type");
        std::string text = inWords[2];
        for (std::size_t i = 3; i < inWords.size(); ++i)
            text += " " + inWords[i];
        Editor(inWords[1]).insertTextAtCaret(juce::String::fromUTF8(text.c_str()));
        DispatchPosted();
    }

    void Key(const std::vector<std::string>& inWords)
    {
        Expect(inWords, 3, 3);
        int code = 0;
        if (inWords[2] == "return")
            code = juce::KeyPress::returnKey;
        else if (inWords[2] == "escape")
            code = juce::KeyPress::escapeKey;
        else
            throw ScriptError("unknown key " + inWords[2]);
        Editor(inWords[1]).keyPressed(juce::KeyPress(code));
        DispatchPosted();
    }

    void Choose(const std::vector<std::string>& inWords)
    {
        if (inWords.size() < 3)
            throw ScriptError("wrong number of words for choose");
        auto* navigator = dynamic_cast<Velmaro::JuceVelmaroLib::FileNavigator*>(&Find(inWords[1]));
        if (navigator == nullptr)
            throw ScriptError(inWords[1] + " is not a file navigator");
        std::string text = inWords[2];
        for (std::size_t i = 3; i < inWords.size(); ++i)
            text += " " + inWords[i];
        std::filesystem::path path(text);
        // The chooser answers whole paths; stepping from the entry needs one.
        if (path.is_relative())
            path = std::filesystem::path(Velmaro::Resources::GetInstance()->GetResourcesFolder()) / path;
        if (!navigator->SetFile(path.lexically_normal().string(), true))
            throw ScriptError(inWords[1] + " does not take " + text);
    }

    static std::string Joined(const std::vector<std::string>& inWords, std::size_t inFrom)
    {
        std::string text;
        for (std::size_t i = inFrom; i < inWords.size(); ++i)
            text += (i > inFrom ? " " : "") + inWords[i];
        return text;
    }

    void Answer(const std::vector<std::string>& inWords)
    {
        const std::string& command = inWords[0];
        if (command == "menu")
        {
            if (inWords.size() < 2)
                throw ScriptError("wrong number of words for menu");
            mSteps.QueueMenu(Joined(inWords, 1));
        }
        else if (command == "row")
        {
            if (inWords.size() < 2)
                throw ScriptError("wrong number of words for row");
            mSteps.QueueRow(inWords[1], Joined(inWords, 2));
        }
        else if (command == "dialog")
        {
            Expect(inWords, 2, 2);
            mSteps.QueueDialog(ReadInt(inWords[1]));
        }
        else
        {
            std::string path = Joined(inWords, 1);
            if (!path.empty() && std::filesystem::path(path).is_relative())
                path = (std::filesystem::path(Velmaro::Resources::GetInstance()->GetResourcesFolder()) / path)
                           .lexically_normal()
                           .string();
            mSteps.QueueFile(command == "savefile", path);
        }
    }

    lumbra_skinbuild::SkinBuild& mBuild;
    Report& mReport;
    lumbra_skinbuild::ControllerSkinBuild* mController;
    lumbra_test::ContentsTestBuilder* mBuilder = nullptr;
    std::vector<boost::signals2::scoped_connection> mConnections;
    juce::Component::SafePointer<juce::Component> mPressed;
    juce::Point<float> mPressPosition;
    juce::Time mPressTime;
    ScriptModalSteps mSteps;
    Velmaro::JuceVelmaroLib::ScopedModalSteps mStepsScope;
};

std::vector<std::string> Words(const std::string& inLine)
{
    std::istringstream in(inLine);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Runs with the UI framework up; the exit code.
int BuildAndPlay(const Arguments& inArguments, Report& ioReport)
{
    std::ifstream script(inArguments.mEvents);
    if (!script)
    {
        std::fprintf(stderr, "widget_probe: cannot read the script %s\n", inArguments.mEvents.c_str());
        return 2;
    }
    std::unique_ptr<lumbra_skinbuild::ControllerSkinBuild> controller;
    std::unique_ptr<lumbra_skinbuild::SkinBuild> own;
    if (inArguments.mController)
        controller = std::make_unique<lumbra_skinbuild::ControllerSkinBuild>(inArguments.mContents, inArguments.mSkin,
                                                                             inArguments.mStrict);
    else
        own = std::make_unique<lumbra_skinbuild::SkinBuild>(inArguments.mContents, inArguments.mStrict);
    lumbra_skinbuild::SkinBuild& build = controller != nullptr ? controller->Build() : *own;
    if (!build.IsLoaded())
    {
        ioReport.Line(controller != nullptr
                          ? "BUILD fail no edit controller starts on the contents file " + inArguments.mContents
                          : "BUILD fail cannot read the contents file " + inArguments.mContents);
        return 1;
    }
    bool ok = false;
    std::string error = "the skin did not build";
    {
        const lumbra_skinbuild::LogLines log;
        ok = build.Build(inArguments.mSkin);
        for (const lumbra_skinbuild::LogLine& line : log.Lines())
            if (line.mMessage.compare(0, 25, "[XML] Error on parse file") == 0 ||
                line.mMessage.compare(0, 23, "[XML] File not existing") == 0)
                error = line.mMessage;
    }
    ioReport.Line(ok ? "BUILD ok " + inArguments.mSkin : "BUILD fail " + error);
    if (!ok)
        return 1;

    const LogReport logReport(ioReport);
    Probe probe(build, ioReport, controller.get());
    int number = 0;
    for (std::string line; std::getline(script, line);)
    {
        ++number;
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        try
        {
            probe.Run(words);
        }
        catch (const ScriptError& e)
        {
            std::fprintf(stderr, "widget_probe: %s:%d: %s\n", inArguments.mEvents.c_str(), number, e.what());
            return 2;
        }
    }
    try
    {
        probe.Finish();
    }
    catch (const ScriptError& e)
    {
        std::fprintf(stderr, "widget_probe: %s: %s\n", inArguments.mEvents.c_str(), e.what());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    lumbra_skinbuild::ToolMain tool;
    tool.mName = "widget_probe";
    tool.mUsage = "[--strict] [--controller] --contents FILE --resources DIR SKIN --events SCRIPT";
    tool.mParse = [&arguments](int inArgc, char** inArgv) { return Parse(inArgc, inArgv, arguments); };
    tool.mResources = &arguments.mResources;
    tool.mRun = [&arguments](std::FILE* ioReport) {
        Report report(ioReport);
        return BuildAndPlay(arguments, report);
    };
    return lumbra_skinbuild::RunTool(argc, argv, tool);
}
