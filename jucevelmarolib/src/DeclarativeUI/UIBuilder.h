#pragma once

#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace juce
{
class Component;
}

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
// Builds an editor from a skin file: declares the skin's constants into the context's tables and expands
// arrays of components into one build per alias map.
class UIBuilder
{
public:
    // The layout constants start at -1.
    UIBuilder();
    virtual ~UIBuilder();
    UIBuilder(const UIBuilder&) = delete;
    UIBuilder& operator=(const UIBuilder&) = delete;

    UIBuilderContext& GetContext() { return mContext; }
    const UIBuilderContext& GetContext() const { return mContext; }

    // Sets PW, PH, PXB, PXE, PYB, PYE and FILL to -1, inserting those that are missing.
    void ApplyLayoutConstants();

    // Declares the "double" and "string" children of a constants node (none: nothing to do). With inReset
    // the layout constants are set to -1 first. A name that overlaps one of its table (either contains the
    // other) throws CException; an unknown element is logged and ends the reading with false.
    bool BuildConstantsAndMacrosNode(const xml_tools::Node* inNode, bool inReset);

    // Builds the "components" child of the array and of each of its groups once per alias map, with the
    // aliases written into the string constants (and, when they read as numbers, into the numeric ones).
    bool BuildArray(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth);

protected:
    // The component-tree builder: builds the children of a "components" node into the parent.
    virtual bool BuildComponentsNode(const xml_tools::Node* inNode, juce::Component* inParent, int inDepth) = 0;

    // The text of the current value of the parameter that a "__SKIN__" declaration without "value" names.
    virtual std::string GetSkinFromParameter(const xml_tools::Node* inNode) = 0;

private:
    UIBuilderContext mContext;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
