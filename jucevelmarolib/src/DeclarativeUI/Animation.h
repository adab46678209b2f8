#pragma once

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class SmartComponent;

// Animates one smart component on a timer: fades it in when it is shown ("show"), fades it out before it is
// hidden ("hide"), or plays an image sequence over it when a button turns on ("on") or off ("off"). The
// timer runs only from a start to the end of the sequence.
class Animation : public ISmartComponentListener, public Slots, public juce::Timer
{
public:
    // Listens to the target (not owned) and loads the image sequence. An opacity below 0 means no fading.
    Animation(const std::string& inName, SmartComponent* inTarget, int inTime, int inSteps, const std::string& inType,
              const std::string& inImagePath, const std::string& inSkin, bool inReverse, float inAlphaBegin,
              float inAlphaEnd);
    // Stops the timer and stops listening to a target that still lives.
    ~Animation() override;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // The "animation" action ("time-ms", "nb-step", "type", "img-path", "reverse", "alpha-fading",
    // "alpha-begin", "alpha-end"). Throws CException.
    static Animation* Create(const xml_tools::Node* inNode, const std::string& inName, SmartComponent* inTarget,
                             const UIBuilderContext& inContext);

    // Image k of n is the image path + k + ".png", k from 1 (or from n when reversed).
    void LoadImageSequence(const std::string& inSkin);

    void onSmartComponentClicked(SmartComponent* /*inComponent*/, const juce::MouseEvent& /*inEvent*/) override {}
    void onSmartComponentStateChanged(SmartComponent* inComponent) override;
    bool onSmartComponentVisibilityChange(SmartComponent* inComponent, bool inShown) override;
    void onSmartComponentDeleted(SmartComponent* inComponent) override;
    // One step per tick.
    void timerCallback() override;

    SmartComponent* GetTarget() const { return mTarget; }
    int GetTime() const { return mTime; }
    int GetSteps() const { return mSteps; }
    bool IsReverse() const { return mReverse; }
    const std::string& GetType() const { return mType; }
    const std::string& GetImagePath() const { return mImagePath; }
    const std::vector<juce::Image>& GetImages() const { return mImages; }
    float GetAlphaBegin() const { return mAlphaBegin; }
    float GetAlphaEnd() const { return mAlphaEnd; }
    // -1 while idle.
    int GetCurrentStep() const { return mCurrentStep; }

private:
    void Start();

    SmartComponent* mTarget;
    int mTime;
    int mSteps;
    bool mReverse;
    std::string mType;
    std::string mImagePath;
    std::vector<juce::Image> mImages;
    float mAlphaBegin;
    float mAlphaEnd;
    bool mVisibilityKnown = false;
    int mCurrentStep = -1;
    bool mRecordedVisibility;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
