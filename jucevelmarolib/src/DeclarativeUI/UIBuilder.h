#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterControllerGenerator.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace juce
{
class Component;
}

namespace Velmaro::JuceVelmaroLib
{
class ColorSelector;
class MultiModulationsCache;
class IPresetManager;
class LoggerOutputView;
class TabbedGroup;
class TextTooltipManager;
} // namespace Velmaro::JuceVelmaroLib

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class ISmartComponentListener;
class SmartComponent;

// Turns a skin file into a tree of smart components below a root component that its owner supplies, with
// the skin's shared objects and actions. Built once; lives as long as the editor that uses its maps.
class UIBuilder : public IParameterControllerGenerator
{
public:
    // Deepest nesting of components, sub-files and arrays (components and actions counted together) that a
    // skin may have: a deeper skin, or a sub-file that includes itself, fails instead of exhausting the stack.
    static constexpr int kMaxNesting = 64;
    // Most elements plus component lists one build handles (a component without children costs two), and
    // most sub-files it reads: skins whose arrays or sub-files multiply each other fail instead of running
    // for hours or filling the memory (a label takes about 5 KB).
    static constexpr int kMaxBuildSteps = 1 << 15;
    static constexpr int kMaxSubFileReads = 1024;

    // A root of zero width or height is placed at (0, 0) with size 400 x 200. The layout constants start
    // at -1. Neither the preset store nor the root is owned.
    UIBuilder(IPresetManager* inPresetStore, juce::Component* inRoot);
    ~UIBuilder() override;
    UIBuilder(const UIBuilder&) = delete;
    UIBuilder& operator=(const UIBuilder&) = delete;

    // A new component for an element no factory knows, or none.
    virtual SmartComponent* CreateCustomComponent(const xml_tools::Node* inNode, const std::string& inTitle);
    // The parameter the text names. Reads a decimal number: the standard string-to-int errors
    // ("invalid stoi argument", "stoi argument out of range"); a negative number gives its unsigned value.
    virtual std::uint32_t ResolveParameterId(const std::string& inComponentName, const std::string& inText,
                                             bool inInternal);
    virtual bool InitLookAndFeel(const xml_tools::Node* inNode);
    // Makes a "logger_output" view the logger's sink, replacing any sink before it. Tools that collect the log
    // themselves keep theirs.
    virtual void InstallLogView(LoggerOutputView* inView);

    // Bit 1: strict parameter names and tabbed-group checks; both bits reach the components.
    void SetOptions(int inOptions);
    int GetOptions() const { return mOptions; }

    // Builds the skin; false when anything failed (logged). What was built before a failure stays.
    bool BuildUI(const std::string& inPath);

    SmartComponent* GetComponent(const std::string& inName) const;
    ISmartComponentListener* GetListener(const std::string& inName) const;
    const std::map<std::string, SmartComponent*>& GetComponents() const { return mComponents; }
    // Opens the "AboutPanel" component when it is an about panel; otherwise logs that there is none.
    void FindAboutPanel();

    UIBuilderContext& GetContext() { return mContext; }
    const UIBuilderContext& GetContext() const { return mContext; }
    const std::string& GetSkinPath() const { return mSkinPath; }
    juce::Component* GetRootComponent() const { return mRoot; }
    IPresetManager* GetPresetStore() const { return mPresetStore; }
    TextTooltipManager* GetTextTooltipManager() const { return mTextTooltipManager.get(); }
    ParamTooltipManager* GetParamTooltipManager() const { return mParamTooltipManager.get(); }

    // Sets PW, PH, PXB, PXE, PYB, PYE and FILL to -1, inserting those that are missing.
    void ApplyLayoutConstants();

    // Declares the "double" and "string" children of a constants node (none: nothing to do). With inReset
    // the layout constants are set to -1 first. A name that overlaps one of its table (either contains the
    // other) throws CException; an unknown element is logged and ends the reading with false.
    bool BuildConstantsAndMacrosNode(const xml_tools::Node* inNode, bool inReset);

    // Builds the "components" child of the array and of each of its groups once per alias map, with the
    // aliases written into the string constants (and, when they read as numbers, into the numeric ones).
    bool BuildArray(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth);

    // Builds the children of a "components" node into the parent. Every failure throws.
    bool BuildComponentsNode(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth);

    // The skin's shared objects (tooltips, colour selector) and styles; a second declaration of a kind
    // replaces the first. Every failure throws.
    bool BuildSharedComponentsNode(const xml_tools::Node* inNode);
    // The skin's actions, registered under their titles beside the components. False when an element is no
    // action kind (logged; its title is still taken); every other failure throws.
    bool AddActions(const xml_tools::Node* inNode);
    // The "actions" child of each expansion of an array inside actions.
    bool BuildActionsNode(const xml_tools::Node* inNode);
    // Joins a signal of a component or action to a slot of one (or, with "*" or a subname, of several).
    bool ConnectNode(const xml_tools::Node* inNode);
    // A new tabbed group, or a parameter-controlled one when its default names a parameter. Throws.
    TabbedGroup* BuildTabbedGroup(const xml_tools::Node* inNode, const std::string& inTitle);
    // The component the attribute names (constants substituted), none without an attribute. Throws for a
    // missing required attribute and for a name that is no component.
    SmartComponent* FindComponentByAttribute(const xml_tools::Attribute* inAttribute,
                                             const std::string& inAttributeName, const std::string& inNodeName,
                                             bool inRequired) const;

    ColorSelector* GetColorSelector() const { return mColorSelector.get(); }

protected:
    // The text of the current value of the parameter that a "__SKIN__" declaration without "value" names.
    std::string GetSkinFromParameter(const xml_tools::Node* inNode);

private:
    // The root as a smart component; throws CException when it is none.
    SmartComponent* RootSmartComponent() const;
    // With a log.conf found, writes the component tree's state file into the user data folder. Never throws.
    void DumpState();
    // Erases the map entries of the component and of everything below it.
    void ForgetSubtree(const juce::Component* inTop);
    void CountBuildStep();
    // A new component from the factory table or CreateCustomComponent; throws for an unknown element.
    SmartComponent* CreateComponent(const xml_tools::Node* inNode, const std::string& inElement,
                                    const std::string& inTitle, const std::string& inIndent, int inDepth);

    int mOptions = 0;
    std::string mSkinPath;
    juce::Component* mRoot = nullptr;
    std::map<std::string, SmartComponent*> mComponents;
    std::map<std::string, std::unique_ptr<ISmartComponentListener>> mListeners;
    UIBuilderContext mContext;
    std::unique_ptr<ParamTooltipManager> mParamTooltipManager;
    std::unique_ptr<TextTooltipManager> mTextTooltipManager;
    std::unique_ptr<ColorSelector> mColorSelector;
    std::unique_ptr<MultiModulationsCache> mMultiModulationsCache;
    StyleTable mStyles;
    bool mDumpState = true;
    IPresetManager* mPresetStore = nullptr;
    int mNesting = 0;
    int mBuildSteps = 0;
    int mSubFileReads = 0;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
