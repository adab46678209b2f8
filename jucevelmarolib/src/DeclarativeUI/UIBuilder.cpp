/*
 * Builds a JUCE component tree from an XML skin file and keeps name-keyed registries of the
 * widgets and actions it creates. BuildUI parses the file and runs the look-and-feel, constants,
 * shared components, components and actions steps in that order, then two initialisation passes
 * over everything registered. BuildComponentsNode recurses through child elements, expanding
 * arrays and sub-files and creating widgets through CreateComponent; AddActions files listeners by
 * title and wires signals to slots through ConnectNode. mContext carries constants, styles and the
 * tooltip and modulation managers to every widget factory, while mNesting, mBuildSteps and
 * mSubFileReads bound the work of one build.
 */
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/Animation.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLiveMapComponent.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"
#include "jucevelmarolib/src/Preset/widgets/PresetMultiLoaderComponent.h"
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "jucevelmarolib/src/modulations/ModulationsDestPanel.h"
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"
#include "jucevelmarolib/src/widgets/AboutPanel.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "jucevelmarolib/src/widgets/ClickAndDragSelector.h"
#include "jucevelmarolib/src/widgets/ColorSelector.h"
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "jucevelmarolib/src/widgets/ComboboxCustom.h"
#include "jucevelmarolib/src/widgets/CpuMeter.h"
#include "jucevelmarolib/src/widgets/DataMessageTextBox.h"
#include "jucevelmarolib/src/widgets/FileNavigator.h"
#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"
#include "jucevelmarolib/src/widgets/Keyboard.h"
#include "jucevelmarolib/src/widgets/LoggerOutputView.h"
#include "jucevelmarolib/src/widgets/RangeSelector.h"
#include "jucevelmarolib/src/widgets/SCList.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "jucevelmarolib/src/widgets/TabbedGroup.h"
#include "jucevelmarolib/src/widgets/Tooltip.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "jucevelmarolib/src/widgets/VelmaroToolbarPreset.h"
#include "jucevelmarolib/src/widgets/VuMeter.h"
#include "jucevelmarolib/src/widgets/WaveformViewer.h"
#include "jucevelmarolib/src/widgets/ZoomableComponent.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/CTiming.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "platform/FileRead.h"
#include "platform/StdErrors.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
// Log channel shared by the builder's messages.
constexpr const char* kGui = "gui";
// Origin text given to the build timer and to the exceptions thrown during the build.
constexpr const char* kBuildUIMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildUI";
constexpr const char* kBuildComponentsMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildComponentsNode";
// Elements of the factory table whose widgets are not part of this build yet, one a line so each leaves alone.
constexpr int kDefaultRootWidth = 400;
// Fallback root size, applied by the constructor only when the root has a zero width or height.
constexpr int kDefaultRootHeight = 200;

// Source lines that the error and log texts carry.
constexpr int kLineFindRequired = 108;
constexpr int kLineFindMissing = 114;
constexpr int kLineNoRoot = 138;
constexpr int kLineRequiredRoot = 140;
constexpr int kLineRequiredComponents = 158;
constexpr int kLineStyleTitle = 249;
constexpr int kLineStyleDuplicate = 252;
constexpr int kLineSharedUnknown = 258;
constexpr int kLineTitle = 364;
constexpr int kLineFilename = 380;
constexpr int kLineSubFileRoot = 384;
constexpr int kLineFileNotFound = 404;
constexpr int kLineNodeNotExisting = 494;
constexpr int kLineDuplicate = 529;
constexpr int kLineActionsArray = 613;
constexpr int kLineActionTitle = 640;
constexpr int kLineActionOnComponent = 668;
constexpr int kLineActionDuplicate = 672;
constexpr int kLineControllerNotButton = 724;
constexpr int kLineConnectSource = 780;
constexpr int kLineConnectSourceMissing = 788;
constexpr int kLineConnectSignal = 792;
constexpr int kLineConnectSlot = 796;
constexpr int kLineConnectDest = 800;
constexpr int kLineConnectDestMissing = 813;
constexpr int kLineConnectRefused = 817;
constexpr int kLineConnectPatternRefused = 826;

// The skin designer's one colour entry.
constexpr std::uint32_t kDesignerColour = 0xFFFF0000U;

// One level of the build's recursion, for as long as it is alive.
class NestingLevel
{
public:
    // The counter rises on construction and falls on destruction, so an exception unwinding
    // through nested builds still restores the depth.
    explicit NestingLevel(int& ioNesting) : mNesting(ioNesting) { ++mNesting; }
    ~NestingLevel() { --mNesting; }
    // Copying is deleted because a copy would decrement the shared counter a second time.
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    // Refers to the builder's counter, so a level must never outlive the builder that owns it.
    int& mNesting;
};

// Message for a connection that SignalConnector refuses; both the exact and the pattern paths of
// ConnectNode use it.
std::string ConnectRefused(const std::string& inSignal, const std::string& inSource, const std::string& inSlot,
                           const std::string& inDestination)
{
    return "Cannot connect signal " + inSignal + " from component  (" + inSource + ") to slot " + inSlot +
           " for component (" + inDestination + ")";
}

// True when a name of the table contains the new name or the new name contains it (equality included).
template <typename Table>
bool Overlaps(const std::string& inName, const Table& inTable)
{
    // Linear scan of every existing key. For example, an existing "gain" and a new "gain2" overlap
    // because "gain2" contains "gain", while "mix" and "gain" do not.
    for (const auto& entry : inTable)
    {
        if (entry.first.find(inName) != std::string::npos || inName.find(entry.first) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace

// The root is not owned here; only its size may be changed, and only when it is empty.
UIBuilder::UIBuilder(IPresetManager* inPresetStore, juce::Component* inRoot)
    : mRoot(inRoot), mPresetStore(inPresetStore)
{
    // The context lets widget factories reach the root and the builder while they are being
    // created.
    mContext.mRootComponent = inRoot;
    mContext.mGenerator = this;
    // The lambda captures this and calls the virtual method, so a subclass override is used; the
    // context must not outlive the builder.
    mContext.mResolveParameterId = [this](const std::string& inComponent, const std::string& inText, bool inInternal) {
        return ResolveParameterId(inComponent, inText, inInternal);
    };
    // For example, a root that is 0 by 300 becomes 400 by 200, while a root that is 300 by 150
    // keeps its size.
    if (inRoot != nullptr && (inRoot->getWidth() == 0 || inRoot->getHeight() == 0))
        inRoot->setBounds(0, 0, kDefaultRootWidth, kDefaultRootHeight);
    // Seeds the layout constants before any skin is read.
    ApplyLayoutConstants();
}

UIBuilder::~UIBuilder()
{
    // Actions first: they stop listening to components that still live.
    mListeners.clear();
    // The context pointer is cleared before the cache is freed, so nothing reading the context
    // sees a freed cache during teardown.
    mContext.mMultiModulationsCache = nullptr;
    mMultiModulationsCache.reset();
    mColorSelector.reset();
    mStyles.clear();
    mContext.mStyles.clear();
    mTextTooltipManager.reset();
    // Same order as the cache: the context pointer goes first, then the manager it points to.
    mContext.mParamTooltipManager = nullptr;
    mParamTooltipManager.reset();
}

// Default hook for elements CreateComponent does not know; returning null makes CreateComponent
// throw, and a subclass can return its own widgets here.
SmartComponent* UIBuilder::CreateCustomComponent(const xml_tools::Node* /*inNode*/, const std::string& /*inTitle*/)
{
    return nullptr;
}

// Default resolution parses the text as an integer with Platform::Stoi; the component name and the
// internal flag are ignored.
std::uint32_t UIBuilder::ResolveParameterId(const std::string& /*inComponentName*/, const std::string& inText,
                                            bool /*inInternal*/)
{
    return static_cast<std::uint32_t>(Platform::Stoi(inText));
}

// Delegates to the KLookAndFeel singleton; BuildUI passes whatever first_node("lookandfeel")
// returns, including null when the skin has no such element.
bool UIBuilder::InitLookAndFeel(const xml_tools::Node* inNode)
{
    return KLookAndFeel::GetInstance()->InitFromXML(inNode);
}

// Stores the options, derives the strict flag for the factories, and pushes the options to the
// root when it is a SmartComponent and to every registered component.
void UIBuilder::SetOptions(int inOptions)
{
    mOptions = inOptions;
    mContext.mStrict = (inOptions & kOptionStrict) != 0;
    if (auto* root = dynamic_cast<SmartComponent*>(mRoot))
        root->SetOptions(inOptions);
    for (const auto& entry : mComponents)
        entry.second->SetOptions(inOptions);
}

// Exact-name lookup in the component registry; it returns null when the name is absent.
SmartComponent* UIBuilder::GetComponent(const std::string& inName) const
{
    const auto found = mComponents.find(inName);
    return found != mComponents.end() ? found->second : nullptr;
}

// Returns a non-owning pointer, and the registry keeps ownership. An entry filed with no object,
// such as a connect action, also yields null.
ISmartComponentListener* UIBuilder::GetListener(const std::string& inName) const
{
    const auto found = mListeners.find(inName);
    return found != mListeners.end() ? found->second.get() : nullptr;
}

// Opens the component registered under the name "AboutPanel"; a missing or differently typed
// component only logs an error.
void UIBuilder::FindAboutPanel()
{
    auto* panel = dynamic_cast<AboutPanel*>(GetComponent("AboutPanel"));
    if (panel == nullptr)
    {
        CLog::Log(kGui, CLog::kError, "No component called AboutPanel");
        return;
    }
    panel->Open({});
}

// Throws instead of returning null, because building needs the root to read attributes and to
// register children.
SmartComponent* UIBuilder::RootSmartComponent() const
{
    auto* root = dynamic_cast<SmartComponent*>(mRoot);
    if (root == nullptr)
        throw CException("The root component is not a smart component", __FILE__, __LINE__);
    return root;
}

// Returns false when the file is missing or any step fails or throws. Components registered before
// a failure stay in the tree and in the registry.
bool UIBuilder::BuildUI(const std::string& inPath)
{
    CTiming timing(kBuildUIMethod, true);
    mSkinPath = inPath;
    // A missing file returns before the counters are reset or anything is parsed.
    if (Platform::ProbeRegularFile(inPath) != Platform::FileReadStatus::kOk)
    {
        CLog::Log(kGui, CLog::kError, "[XML] File not existing ", inPath);
        return false;
    }
    CLog::Log(kGui, CLog::kNotice, "[XML] Parse file ", inPath);

    // The nesting, step and sub-file counters are per build, so every call to BuildUI gets its
    // full budget again.
    mNesting = 0;
    mBuildSteps = 0;
    mSubFileReads = 0;
    bool ok = true;
    // Held on the heap: the document carries a large memory pool.
    auto document = std::make_unique<xml_tools::Document>();
    std::string text;
    try
    {
        const xml_tools::Node* root = xml_tools::GetRootNode(inPath, *document, text);
        // A null root is only logged here; the required-node check right after throws for it, and
        // the catch below turns that into a false result.
        if (root == nullptr)
            CLog::Log(kGui, CLog::kError, "UIBuilder:", kLineNoRoot, " [ ", kBuildUIMethod, " ] ",
                      " Error on opening XML document ", inPath);
        xml_tools::GetRequiredNode(root, __FILE__, kLineRequiredRoot, "rootnode");

        // Every step runs even when an earlier one returned false.
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): GetRequiredNode has thrown for no root.
        ok = InitLookAndFeel(root->first_node("lookandfeel"));
        // Each step call sits on the left of the && operator, so short-circuit evaluation never
        // skips it once ok is false.
        ok = BuildConstantsAndMacrosNode(root->first_node("constants"), true) && ok;
        // Shared components come before the components element, so the tooltip managers, styles
        // and modulation cache already exist when widgets are created.
        ok = BuildSharedComponentsNode(root->first_node("sharedcomponents")) && ok;
        {
            CTiming componentsTiming("BuildComponentsNode", true);
            const xml_tools::Node* components = root->first_node("components");
            xml_tools::GetRequiredNode(components, __FILE__, kLineRequiredComponents, "components");
            // The root's own attributes come from the components element before any child is built
            // under it.
            SmartComponent::ReadCommonAttributes(components, RootSmartComponent(), mContext);
            // Children of the root start at depth 0, which sets the indentation of the log lines.
            ok = BuildComponentsNode(components, mRoot, 0) && ok;
        }
        // The actions element is optional, and actions run only after every component exists so
        // they can refer to any of them by name.
        if (const xml_tools::Node* actions = root->first_node("actions"))
            ok = AddActions(actions) && ok;
        {
            CTiming initTiming("InitAfterAllGUILoaded", true);
            // Runs after components and actions are all built, so a widget can look up others
            // here. Only the components registry is visited, not the widgets held inside actions.
            for (const auto& entry : mComponents)
                entry.second->InitAfterAllGUILoaded();
            for (const auto& entry : mListeners)
            {
                // Null entries come from connect and unknown action elements, which file their
                // title with no object.
                if (entry.second != nullptr)
                    entry.second->InitAfterAllGUILoaded();
            }
        }
        {
            // Runs synchronously, as the timer's label says, right after the first pass.
            CTiming asyncTiming("InitAsynchronouslyAtTheEnd (not asynchronous for now)", true);
            for (const auto& entry : mComponents)
                entry.second->InitAsynchronouslyAtTheEnd();
        }
        CLog::Log(kGui, CLog::kWarning, "[XML] Parse file OK. (", mComponents.size(), " Components)");
        // The state dump is optional and never changes ok.
        if (mDumpState)
            DumpState();
    }
    catch (const std::exception& e)
    {
        // Any exception from any step ends here, so the remaining steps do not run and the build
        // reports false.
        CLog::Log(kGui, CLog::kError, "[XML] Error on parse file ", inPath, " : ", e.what());
        ok = false;
    }
    catch (...)
    {
        CLog::Log(kGui, CLog::kError, "[XML] Error on parse file ", inPath);
        ok = false;
    }
    // The style nodes live in the document released here.
    mStyles.clear();
    // The context holds its own copy of the style map, which points into the same document.
    mContext.mStyles.clear();
    return ok;
}

// Writes the root's state only when a log.conf file is found among the configuration resources.
void UIBuilder::DumpState()
{
    // A debugging aid: whatever goes wrong here is logged and never touches the build's result.
    try
    {
        std::string confPath;
        if (!Resources::GetInstance()->FindFile("log.conf", confPath, Resources::eLookup::kConfiguration))
        {
            CLog::LogInfo("init", "log.conf not found: no state dump");
            return;
        }
        // The bundle is read-only: the dump goes to the user data folder.
        std::string folder;
        // Failure to create the user data folder returns silently and writes nothing.
        if (!Resources::GetInstance()->CreateUserDataFolder(std::string(), folder))
            return;
        RootSmartComponent()->WriteStateToFile(folder + "uistate.xml");
    }
    catch (const std::exception& e)
    {
        CLog::LogError("init", "state dump not written : ", e.what());
    }
    catch (...)
    {
        CLog::LogError("init", "state dump not written");
    }
}

// Removes the registry entries for inTop and for every component inside it, but destroys nothing.
// Callers run it before the component dies, so the registry never keeps a dangling pointer.
void UIBuilder::ForgetSubtree(const juce::Component* inTop)
{
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto entry = mComponents.begin(); entry != mComponents.end();)
    {
        if (entry->second == inTop || inTop->isParentOf(entry->second))
            entry = mComponents.erase(entry);
        else
            ++entry;
    }
}

// One budget shared by component nodes, their children and action elements. Going over it throws,
// and BuildUI then reports false.
void UIBuilder::CountBuildStep()
{
    if (++mBuildSteps > kMaxBuildSteps)
        throw CException("Skin needs more than " + std::to_string(kMaxBuildSteps) + " build steps",
                         kBuildComponentsMethod, __LINE__);
}

void UIBuilder::InstallLogView(LoggerOutputView* inView)
{
    // The logger keeps one sink: a later view takes the lines from an earlier one.
    CLog::GetInstance()->mOutput = inView;
}

// Maps an element name to a widget factory. The caller takes ownership of the returned pointer;
// "label" and "smartcomponent" both give a plain SmartComponent, and "knob" and "fader" both give
// a Slider.
SmartComponent* UIBuilder::CreateComponent(const xml_tools::Node* inNode, const std::string& inElement,
                                           const std::string& inTitle, const std::string& inIndent, int inDepth)
{
    if (inElement == "label" || inElement == "smartcomponent")
        return new SmartComponent(inTitle);
    if (inElement == "button")
        return Button::Create(inNode, inTitle, mContext);
    if (inElement == "buttoncontrolled")
        return ButtonControlled::Create(inNode, inTitle, mContext);
    if (inElement == "combobox")
        return Combobox::Create(inNode, inTitle, mContext);
    if (inElement == "combobox-custom")
        return ComboboxCustom::Create(inNode, inTitle, mContext);
    if (inElement == "knob" || inElement == "fader")
        return Slider::Create(inNode, inTitle, mContext);
    if (inElement == "toplevel")
        return KTopLevelComponent::Create(inNode, inTitle);
    if (inElement == "dialog")
        return VelmaroDialog::Create(inNode, inTitle, mContext);
    if (inElement == "window")
        return KWindow::Create(inNode, inTitle, mContext);
    if (inElement == "aboutpanel")
        return new AboutPanel(inTitle);
    if (inElement == "keyboard")
        return Keyboard::Create(inNode, inTitle, mContext);
    if (inElement == "rangeselector")
        return RangeSelector::Create(inNode, inTitle, mContext);
    if (inElement == "sclist")
        return SCList::Create(inNode, inTitle);
    // Preset widgets get the builder itself rather than the context.
    if (inElement == "toolbar_preset")
        return VelmaroToolbarPreset::Create(inNode, inTitle, *this);
    if (inElement == "presetloader")
        return PresetLoaderComponent::Create(inNode, inTitle, *this);
    if (inElement == "presetmultiloader")
        return PresetMultiLoaderComponent::Create(inNode, inTitle, *this);
    if (inElement == "presetlivemap")
        return PresetLiveMapComponent::Create(inNode, inTitle, *this);
    if (inElement == "vumeter")
        return VuMeter::Create(inNode, inTitle, mContext);
    if (inElement == "data_message_textbox")
        return DataMessageTextBox::Create(inNode, inTitle, mContext);
    // The CPU meter needs only the parameter id read from the node's attributes.
    if (inElement == "cpumeter")
        return new CpuMeter(inTitle, this, ReadParameterAttributes(inNode, inTitle, mContext).mId);
    if (inElement == "file_navigator")
        return FileNavigator::Create(inNode, inTitle, mContext);
    if (inElement == "waveform_viewer")
        return WaveformViewer::Create(inNode, inTitle, mContext);
    if (inElement == "zoomablecomponent")
        return ZoomableComponent::Create(inNode, inTitle);
    if (inElement == "logger_output")
    {
        // The view stays owned by the unique_ptr while it is installed and is released to the
        // caller only at the end.
        auto view = std::make_unique<LoggerOutputView>(inTitle);
        InstallLogView(view.get());
        return view.release();
    }
    if (inElement == "modulations-dest-panel")
        return ModulationsDestPanel::Create(inNode, inTitle, mContext);

    // Unknown elements go to the subclass hook; a null result throws with the depth and
    // indentation in the message.
    SmartComponent* custom = CreateCustomComponent(inNode, inTitle);
    if (custom == nullptr)
        throw CException("[XML] " + inIndent + "(" + std::to_string(inDepth) + ") Node not existing " + inElement +
                             " title = " + inTitle,
                         kBuildComponentsMethod, kLineNodeNotExisting);
    return custom;
}

// Builds every child element of inNode under inParent and always returns true; every failure
// throws. It calls itself for the children of each created component and for sub-files, and
// reaches BuildArray for arrays.
bool UIBuilder::BuildComponentsNode(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth)
{
    // The check runs before the level is counted, so the deepest level reached is one past
    // kMaxNesting.
    if (mNesting > kMaxNesting)
        throw CException("Skin nested deeper than " + std::to_string(kMaxNesting) +
                             " levels of components, sub-files and arrays",
                         kBuildComponentsMethod, __LINE__);
    NestingLevel level(mNesting);
    // One step for the call itself and one more for each child below.
    CountBuildStep();

    // Four spaces per depth for the log lines; depth 2 gives eight spaces.
    std::string indent;
    for (int i = 0; i < inDepth; ++i)
        indent += "    ";
    // Only used in the log, and arrays also advance it.
    int counter = 0;
    for (const xml_tools::Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
    {
        CountBuildStep();
        const std::string element(child->name(), child->name_size());
        if (element == "array")
        {
            // An array builds its items into the same parent at the same depth, without wrapping
            // them in a component.
            BuildArray(child, inParent, inDepth);
            ++counter;
            continue;
        }

        const xml_tools::Attribute* titleAttribute = child->first_attribute("title");
        xml_tools::GetRequiredAttribute(titleAttribute, __FILE__, kLineTitle, "title");
        // Constants in the title are substituted before it is used as the component's name.
        const std::string title = SubstituteConstants(AttributeText(titleAttribute), mContext.mStringConstants);
        CLog::Log(kGui, CLog::kNotice, "[XML] ", indent, "(", inDepth, ") Add node ", counter, ":", element,
                  ", attribute = ", title);

        // Checked for every child, including sub-files that add no wrapper, so a non-smart parent
        // rejects any child.
        auto* parent = dynamic_cast<SmartComponent*>(inParent);
        if (parent == nullptr)
            throw CException("Component " + title + " needs a smart component as its parent", __FILE__, __LINE__);

        const xml_tools::Node* attributeNode = child;
        // Child elements of knob and fader nodes are left to the Slider factory and are never
        // built as components.
        bool buildChildren = element != "knob" && element != "fader";
        // A sub-file's document lives until its element, actions included, is done.
        std::unique_ptr<xml_tools::Document> subDocument;
        std::string subText;
        const xml_tools::Node* subActions = nullptr;
        std::unique_ptr<SmartComponent> component;

        if (element == "xmlfile_component")
        {
            const xml_tools::Attribute* filename = child->first_attribute("filename");
            xml_tools::GetRequiredAttribute(filename, __FILE__, kLineFilename, "filename");
            // Sub-file paths are relative to the resources folder.
            const std::string path = Resources::GetInstance()->GetResourcesFolder() + "/" + AttributeText(filename);
            if (Platform::ProbeRegularFile(path) != Platform::FileReadStatus::kOk)
                throw CException("File not found " + path, kBuildComponentsMethod, kLineFileNotFound);
            // Counted only after the file exists, so a missing file throws "File not found" first.
            if (++mSubFileReads > kMaxSubFileReads)
                throw CException("Skin reads more than " + std::to_string(kMaxSubFileReads) + " sub-files",
                                 kBuildComponentsMethod, __LINE__);
            subDocument = std::make_unique<xml_tools::Document>();
            const xml_tools::Node* subRoot = xml_tools::GetRootNode(path, *subDocument, subText);
            xml_tools::GetRequiredNode(subRoot, __FILE__, kLineSubFileRoot, "rootnode in file " + path);
            // Sub-file constants are added without resetting the layout constants, and the overlap
            // checks still apply, so a name clashing with an existing constant throws.
            if (const xml_tools::Node* constants = subRoot->first_node("constants"))
                BuildConstantsAndMacrosNode(constants, false);
            const xml_tools::Node* subComponents = subRoot->first_node("components");
            xml_tools::GetRequiredNode(subComponents, __FILE__, __LINE__, "components");
            // When the sub-file's components element has attributes, a wrapper component named by
            // this node's title takes those attributes and the children; otherwise the children go
            // straight into the current parent at the same depth.
            if (subComponents->first_attribute() != nullptr)
            {
                component = std::make_unique<SmartComponent>(title);
                attributeNode = subComponents;
            }
            else
            {
                BuildComponentsNode(subComponents, inParent, inDepth);
            }
            // The sub-file's actions wait until its component is registered, so they can name it.
            subActions = subRoot->first_node("actions");
        }
        else
        {
            component.reset(CreateComponent(child, element, title, indent, inDepth));
        }

        // Null only for a sub-file without a wrapper, whose children are already built.
        if (component != nullptr)
        {
            // Whatever fails from here on takes the new component with it, and its map entries first.
            try
            {
                // Added to the parent before its attributes are read.
                inParent->addAndMakeVisible(component.get());
                // Layout constants go back to -1 before each component's attributes are read.
                ApplyLayoutConstants();
                SmartComponent::ReadCommonAttributes(attributeNode, component.get(), mContext);
                if (mTextTooltipManager != nullptr && !component->GetTooltipText().empty())
                {
                    // One bubble per widget, or both would show at once over each other: the text the skin
                    // wrote for it wins over the value bubble that bound widgets get by default.
                    if (mParamTooltipManager != nullptr)
                        mParamTooltipManager->ForgetComponent(component.get());
                    mTextTooltipManager->RecordComponent(component.get(), component.get());
                }
                // Recurses into the same node that gave the attributes: the child element itself,
                // or the sub-file's components element.
                if (buildChildren)
                    BuildComponentsNode(attributeNode, component.get(), inDepth + 1);
                // Called after all children are built and registered.
                component->UpdateAfterChildrenLoading();
            }
            catch (...)
            {
                // Descendants registered during the recursion lose their entries before the
                // unique_ptr destroys the component on rethrow.
                ForgetSubtree(component.get());
                throw;
            }
            // The registry key is the component's own name, not the title text.
            const std::string name = component->getName().toStdString();
            // A name the parent already files would make RegisterChild destroy the new subtree.
            if (mComponents.count(name) != 0 || parent->FindChild(name) != nullptr)
            {
                ForgetSubtree(component.get());
                component.reset();
                throw CException("Component " + name + " already found.", __FILE__, kLineDuplicate);
            }
            // RegisterChild takes ownership, and the registry stores the pointer the parent now
            // holds.
            parent->RegisterChild(component.release());
            mComponents[name] = parent->FindChild(name);
        }

        if (subActions != nullptr)
            AddActions(subActions);
        ++counter;
    }
    // Always true; every failure above throws instead.
    return true;
}

// Rebuilds the shared objects from scratch on each call, so a second BuildUI does not keep the
// managers of the first.
bool UIBuilder::BuildSharedComponentsNode(const xml_tools::Node* inNode)
{
    CTiming timing("Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildSharedComponentsNode", true);
    // The context pointer is cleared before the manager it points to is freed.
    mContext.mParamTooltipManager = nullptr;
    mParamTooltipManager.reset();
    mTextTooltipManager.reset();
    mColorSelector.reset();

    // A null node skips the loop, and the style map is still copied into the context.
    for (const xml_tools::Node* child = inNode != nullptr ? inNode->first_node() : nullptr; child != nullptr;
         child = child->next_sibling())
    {
        const std::string element(child->name(), child->name_size());
        if (element == "param_tooltip")
        {
            // The bubble is owned here until the manager takes it.
            std::unique_ptr<ParamTooltip> bubble(ParamTooltip::Create(child, "ParamTooltip"));
            mParamTooltipManager = std::make_unique<ParamTooltipManager>(bubble.release());
            mContext.mParamTooltipManager = mParamTooltipManager.get();
        }
        else if (element == "text_tooltip")
        {
            mTextTooltipManager = std::make_unique<TextTooltipManager>(new Tooltip());
        }
        else if (element == "predefined-style")
        {
            const xml_tools::Attribute* title = child->first_attribute("title");
            xml_tools::GetRequiredAttribute(title, __FILE__, kLineStyleTitle, "title");
            const std::string name = AttributeText(title);
            // Duplicate style titles throw instead of replacing the first one.
            if (mStyles.count(name) != 0)
                throw CException("Style " + name + " already found on sharedcomponents", __FILE__, kLineStyleDuplicate);
            // Stores a node that points into the parsed document; BuildUI clears the map before
            // the document is freed.
            mStyles[name] = child;
        }
        else if (element == "color_selector")
        {
            // The old window goes before the new one opens.
            mColorSelector.reset();
            // The selector is created without a parent component and opened at once with its one
            // colour.
            mColorSelector = std::make_unique<ColorSelector>(nullptr);
            mColorSelector->SetColours({{kDesignerColour, "MyColor"}});
            mColorSelector->Open();
        }
        else if (element == "multimodulations")
        {
            // The widgets built so far hold no link to the old matrices: the new cache replaces them.
            mContext.mMultiModulationsCache = nullptr;
            mMultiModulationsCache.reset();
            mMultiModulationsCache.reset(
                MultiModulationsCache::Create(child, "MultiModulations", mPresetStore, mContext));
            // Widgets built after this read the new cache through the context.
            mContext.mMultiModulationsCache = mMultiModulationsCache.get();
        }
        else
        {
            // Unknown shared elements throw, unlike unknown action elements, which only log.
            throw CException("sharedcomponent - Node not existing " + element, __FILE__, kLineSharedUnknown);
        }
    }
    // Widgets read styles from the context copy, not from mStyles.
    mContext.mStyles = mStyles;
    return true;
}

// Files each action element under its title and returns false when an action element is unknown or
// ConnectNode returns false. Arrays of actions recurse back here through BuildActionsNode, so the
// same depth limit applies.
bool UIBuilder::AddActions(const xml_tools::Node* inNode)
{
    if (mNesting > kMaxNesting)
        throw CException("Skin nested deeper than " + std::to_string(kMaxNesting) +
                             " levels of components, sub-files and arrays",
                         kBuildComponentsMethod, __LINE__);
    NestingLevel level(mNesting);

    bool result = true;
    for (const xml_tools::Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
    {
        // Every action element spends one step from the shared budget.
        CountBuildStep();
        const std::string element(child->name(), child->name_size());
        if (element == "array")
        {
            // The array is expanded in place, and its return value is not used.
            BuildActionsNode(child);
            continue;
        }

        const xml_tools::Attribute* titleAttribute = child->first_attribute("title");
        xml_tools::GetRequiredAttribute(titleAttribute, __FILE__, kLineActionTitle, "title");
        // Constants in the title are substituted, as for components.
        const std::string title = SubstituteConstants(AttributeText(titleAttribute), mContext.mStringConstants);
        CLog::Log(kGui, CLog::kNotice, "[XML] Add actions ", element, " (", title, ")");

        // Owned from its creation: a name clash below deletes it, and with it its hold on the components.
        std::unique_ptr<ISmartComponentListener> object;
        if (element == "tabbed_group")
        {
            object.reset(BuildTabbedGroup(child, title));
        }
        else if (element == "view_linked")
        {
            object.reset(ViewLinked::Create(child, title, mPresetStore, mContext));
        }
        else if (element == "click_and_drag_selector")
        {
            object.reset(ClickAndDragSelector::Create(child, title, mContext));
        }
        else if (element == "connect")
        {
            // Connect produces no object, so the null pointer is filed under the title below and
            // its title must still be unique.
            result = ConnectNode(child) && result;
        }
        else if (element == "animation")
        {
            // The animation target is required and must already be registered.
            SmartComponent* target =
                FindComponentByAttribute(child->first_attribute("component"), "component", element, true);
            object.reset(Animation::Create(child, title, target, mContext));
        }
        else
        {
            // Processing continues after an unknown element, and its null entry is still filed
            // under the title.
            result = false;
            CLog::Log(kGui, CLog::kError, "[XML] Actions - Node not existing ", element);
        }

        // Titles share one namespace with component names: a component "Gain" and an action "Gain"
        // throw.
        if (mComponents.count(title) != 0)
            throw CException("Name already used for component " + title + ".", __FILE__, kLineActionOnComponent);
        if (mListeners.count(title) != 0)
            throw CException("ComponentListener " + title + " already found.", __FILE__, kLineActionDuplicate);
        // The registry takes ownership; its destructor clears it before the components go.
        mListeners[title] = std::move(object);
    }
    return result;
}

// Expands an actions array, running AddActions once for each item with that item's aliases applied
// to the string constants first.
bool UIBuilder::BuildActionsNode(const xml_tools::Node* inNode)
{
    for (const auto& [aliases, node] : ReplaceNodeGetListOfAliasMap(inNode, mContext.mNumericConstants))
    {
        // One step per expanded item, on top of the steps AddActions counts.
        CountBuildStep();
        ReplaceConstants(aliases, mContext.mStringConstants);
        const xml_tools::Node* actions = node->first_node("actions");
        // Every expanded item needs its own actions element.
        xml_tools::GetRequiredNode(actions, __FILE__, kLineActionsArray, "actions");
        AddActions(actions);
    }
    return true;
}

// Resolves the source and the destination, components first and then actions, and connects signal
// to slot. Any failure throws; a success always returns true.
bool UIBuilder::ConnectNode(const xml_tools::Node* inNode)
{
    const xml_tools::Attribute* sourceAttribute = inNode->first_attribute("src");
    xml_tools::GetRequiredAttribute(sourceAttribute, __FILE__, kLineConnectSource, "src");
    const std::string source = SubstituteConstants(AttributeText(sourceAttribute), mContext.mStringConstants);

    // A component is used as a signal source directly, and an action only when it implements
    // Signals.
    Signals* signals = GetComponent(source);
    if (signals == nullptr)
        signals = dynamic_cast<Signals*>(GetListener(source));
    if (signals == nullptr)
        throw CException("Connector src (" + source + ") not found on component or listener", __FILE__,
                         kLineConnectSourceMissing);

    const xml_tools::Attribute* signalAttribute = inNode->first_attribute("signal");
    xml_tools::GetRequiredAttribute(signalAttribute, __FILE__, kLineConnectSignal, "signal");
    const std::string signal = SubstituteConstants(AttributeText(signalAttribute), mContext.mStringConstants);
    const xml_tools::Attribute* slotAttribute = inNode->first_attribute("slot");
    xml_tools::GetRequiredAttribute(slotAttribute, __FILE__, kLineConnectSlot, "slot");
    const std::string slot = SubstituteConstants(AttributeText(slotAttribute), mContext.mStringConstants);
    const xml_tools::Attribute* destinationAttribute = inNode->first_attribute("dest");
    xml_tools::GetRequiredAttribute(destinationAttribute, __FILE__, kLineConnectDest, "dest");
    const xml_tools::Attribute* subname = inNode->first_attribute("subname");
    // A subname that ReadLeadingInt reads as 1 or more turns on pattern matching; a missing
    // subname or 0 keeps exact matching.
    const bool pattern = subname != nullptr && ReadLeadingInt(AttributeText(subname)) >= 1;
    const std::string destination = SubstituteConstants(AttributeText(destinationAttribute), mContext.mStringConstants);

    // "*" matches every name; in pattern mode a name matches when it contains the destination, so
    // "Osc" matches "Osc1Gain" and "MainOsc".
    if (destination == "*" || pattern)
    {
        const bool all = destination == "*";
        // The lambda captures destination and all by reference, and both outlive the loops that
        // call it.
        auto matches = [&](const std::string& inName) { return all || inName.find(destination) != std::string::npos; };
        for (const auto& [name, component] : mComponents)
        {
            if (!matches(name))
                continue;
            // Every matching component must accept the connection, and the first refusal throws.
            if (!SignalConnector(*signals, *component).Connect(signal, slot))
                throw CException(ConnectRefused(signal, source, slot, name), __FILE__, kLineConnectPatternRefused);
        }
        // Actions without the slot are left out, not refused.
        for (const auto& [name, listener] : mListeners)
        {
            // Only actions that implement Slots and have the slot are tried, and their results are
            // ignored.
            auto* slots = dynamic_cast<Slots*>(listener.get());
            if (slots != nullptr && slots->HasSlot(slot) && matches(name))
                SignalConnector(*signals, *slots).Connect(signal, slot);
        }
        return true;
    }

    // Exact destination: components are tried first, then actions that implement Slots.
    Slots* slots = GetComponent(destination);
    if (slots == nullptr)
        slots = dynamic_cast<Slots*>(GetListener(destination));
    if (slots == nullptr)
        throw CException("Component dest (" + destination + ") not found on component or listener", __FILE__,
                         kLineConnectDestMissing);
    if (!SignalConnector(*signals, *slots).Connect(signal, slot))
        throw CException(ConnectRefused(signal, source, slot, destination), __FILE__, kLineConnectRefused);
    return true;
}

// Returns a new group that the caller owns. A default element with a param attribute makes it
// parameter-controlled; otherwise the default picks a page or an index.
TabbedGroup* UIBuilder::BuildTabbedGroup(const xml_tools::Node* inNode, const std::string& inTitle)
{
    const xml_tools::Attribute* mouseEntry = inNode->first_attribute("select-on-mouse-entry");
    const bool selectOnMouseEntry = mouseEntry != nullptr && xml_tools::GetBoolAttribute(mouseEntry, inTitle);

    const xml_tools::Node* defaultNode = inNode->first_node("default");
    // In the controlled group the parameter selects the page, so controller buttons become
    // optional.
    const bool controlled = defaultNode != nullptr && defaultNode->first_attribute("param") != nullptr;
    // Owned until it is complete: a failing controller or default takes it with it.
    std::unique_ptr<TabbedGroup> group;
    if (controlled)
        group = std::make_unique<TabbedGroupControlled>(inTitle, selectOnMouseEntry, this,
                                                        ReadParameterAttributes(defaultNode, inTitle, mContext).mId);
    else
        group = std::make_unique<TabbedGroup>(inTitle, selectOnMouseEntry);

    for (const auto& [aliases, node] : ReplaceNodeGetListOfAliasMap(inNode, mContext.mNumericConstants))
    {
        CountBuildStep();
        ReplaceConstants(aliases, mContext.mStringConstants);
        // Controllers are read from every expanded item, with that item's aliases applied first.
        for (const xml_tools::Node* controller = node->first_node("controller"); controller != nullptr;
             controller = controller->next_sibling("controller"))
        {
            SmartComponent* control =
                FindComponentByAttribute(controller->first_attribute("control"), "control", inTitle, !controlled);
            auto* button = dynamic_cast<Button*>(control);
            // A missing optional control gives a null button, but a control that is present and
            // not a Button throws.
            if (control != nullptr && button == nullptr)
                throw CException("Controller (" + control->getName().toStdString() + ") on group " + inTitle +
                                     " should be a toggle button",
                                 __FILE__, kLineControllerNotButton);
            // Both pages are optional, and any name given must be registered.
            SmartComponent* page =
                FindComponentByAttribute(controller->first_attribute("component"), "component", inTitle, false);
            SmartComponent* offPage =
                FindComponentByAttribute(controller->first_attribute("component_off"), "component_off", inTitle, false);
            group->AddConnection(button, page, offPage);
        }
    }

    if (defaultNode != nullptr)
    {
        if (const xml_tools::Attribute* component = defaultNode->first_attribute("component"))
        {
            // A named default page is required to exist and is activated directly.
            group->ActivateComponentPage(FindComponentByAttribute(component, "component", inTitle, true));
        }
        else
        {
            const xml_tools::Attribute* index = defaultNode->first_attribute("idx");
            // Without a component, idx selects the page, and -1 is passed when idx is absent.
            group->SetActive(index != nullptr ? ReadLeadingInt(AttributeText(index)) : -1);
        }
    }
    // Strict mode also checks the group's parameter once all connections are added.
    if ((mOptions & kOptionStrict) != 0)
        group->CheckParameter();
    // Released only after every step succeeded, so any throw above destroys the group.
    return group.release();
}

// A missing required attribute throws and a missing optional one gives null. A name that is
// present but unregistered always throws.
SmartComponent* UIBuilder::FindComponentByAttribute(const xml_tools::Attribute* inAttribute,
                                                    const std::string& inAttributeName, const std::string& inNodeName,
                                                    bool inRequired) const
{
    if (inRequired)
        xml_tools::GetRequiredAttribute(inAttribute, __FILE__, kLineFindRequired, inAttributeName);
    if (inAttribute == nullptr)
        return nullptr;
    const std::string name = SubstituteConstants(AttributeText(inAttribute), mContext.mStringConstants);
    SmartComponent* component = GetComponent(name);
    if (component == nullptr)
        throw CException("Widget (" + name + ") not found on node " + inNodeName, __FILE__, kLineFindMissing);
    return component;
}

// Picks the skin name from a parameter: for a list parameter, the item at the value's position;
// otherwise the parameter's value text.
std::string UIBuilder::GetSkinFromParameter(const xml_tools::Node* inNode)
{
    const ParamAttributes attributes = ReadParameterAttributes(inNode, "__SKIN__", mContext);
    // The controller is created without the two optional pointers and lives only for this call.
    std::unique_ptr<IParameterController> controller(CreateParameterController(attributes.mId, nullptr, nullptr));
    if (controller == nullptr)
        throw CException("No parameter controller for the skin parameter " + attributes.mName, __FILE__, __LINE__);
    if (controller->IsList())
    {
        const std::vector<std::string> items = controller->GetItems();
        if (!items.empty())
        {
            // The value is scaled by the item count. For 4 items, 0.6 gives 2.4 and index 2, 1.0
            // gives 4.0 and index 3, and -0.2 gives index 0.
            const double position = static_cast<double>(controller->GetValue()) * static_cast<double>(items.size());
            // Value 1 (and anything beyond) names the last item; a negative or NaN value the first.
            std::size_t index = 0;
            if (position >= static_cast<double>(items.size()))
                index = items.size() - 1;
            else if (position > 0.0)
                index = static_cast<std::size_t>(position);
            return items[index];
        }
    }
    // Also used for a list parameter with no items.
    return controller->GetValueText();
}

// Sets every name in kLayoutConstants to -1 in the numeric constants, overwriting any value set
// earlier.
void UIBuilder::ApplyLayoutConstants()
{
    for (const char* name : kLayoutConstants)
        mContext.mNumericConstants[name] = -1.0;
}

// Reads double and string constants into the context. inReset is true only for the main file, so
// sub-files keep the current layout constants.
bool UIBuilder::BuildConstantsAndMacrosNode(const xml_tools::Node* inNode, bool inReset)
{
    CTiming timing("Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildConstantsAndMacrosNode", true);
    if (inReset)
        ApplyLayoutConstants();
    if (inNode == nullptr)
        return true;

    for (const xml_tools::Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
    {
        // Comments and text nodes between the elements are skipped.
        if (child->type() != rapidxml::node_element)
            continue;
        const xml_tools::Attribute* nameAttribute = child->first_attribute("name");
        xml_tools::GetRequiredAttribute(nameAttribute, __FILE__, 296, "name");
        const std::string name = AttributeText(nameAttribute);
        const xml_tools::Attribute* value = child->first_attribute("value");
        const std::string element(child->name(), child->name_size());

        if (element == "double")
        {
            xml_tools::GetRequiredAttribute(value, __FILE__, 302, "value");
            // Rejects a name that contains, or is contained in, an existing one: after "W", a new
            // "Width" throws.
            if (Overlaps(name, mContext.mNumericConstants))
                throw CException("Constants already existing in map (substring or extrastring) : " + name, __FILE__,
                                 304);
            mContext.mNumericConstants[name] = ReadLeadingDecimal(AttributeText(value));
        }
        else if (element == "string")
        {
            if (Overlaps(name, mContext.mStringConstants))
                throw CException("Constants already existing in map (substring or extrastring) : " + name, __FILE__,
                                 310);
            // "__SKIN__" sets the current skin rather than a string constant; without a value it
            // is read from the parameter the node describes.
            if (name == "__SKIN__")
            {
                mContext.mCurrentSkin = value != nullptr ? AttributeText(value) : GetSkinFromParameter(child);
                CLog::Log("gui", CLog::kNotice, "[XML] Set Current skin to ", mContext.mCurrentSkin);
            }
            else
            {
                xml_tools::GetRequiredAttribute(value, __FILE__, 327, "value");
                mContext.mStringConstants[name] = AttributeText(value);
            }
        }
        else
        {
            // An unknown element stops at once, so later constants are not read, and BuildUI's
            // result becomes false.
            CLog::Log("gui", CLog::kError, "[XML] Constants Node not existing ", element, " title = ", name);
            return false;
        }
    }
    return true;
}

// Builds an array's components once for each expanded item, into the same parent at the same
// depth. Each alias value that ReadWholeDecimal accepts is also stored as a numeric constant; for
// example, alias "i" with value "3" becomes 3.0.
bool UIBuilder::BuildArray(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth)
{
    const std::string title = inNode != nullptr ? AttributeText(inNode->first_attribute("title")) : std::string();
    const std::string parent = inParent != nullptr ? inParent->getName().toStdString() : std::string();
    CTiming timing("Build Array " + title + " - parent : " + parent, true);

    // Numeric constants are passed to the expansion, so they can shape the list of items.
    for (const auto& [aliases, node] : ReplaceNodeGetListOfAliasMap(inNode, mContext.mNumericConstants))
    {
        ReplaceConstants(aliases, mContext.mStringConstants);
        for (const auto& [alias, value] : aliases)
        {
            double number = 0.0;
            if (ReadWholeDecimal(value, number))
                mContext.mNumericConstants[alias] = number;
        }
        const xml_tools::Node* components = node->first_node("components");
        xml_tools::GetRequiredNode(components, __FILE__, 596, "components");
        // Depth and steps are counted inside BuildComponentsNode, not here.
        BuildComponentsNode(components, inParent, inDepth);
    }
    return true;
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
