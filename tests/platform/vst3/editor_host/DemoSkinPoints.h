#pragma once
// Points of the demo skin's editor (960x640, in the editor's own coordinates) that the keys tests click and read,
// and the tag parameter as the controller's state holds it. One place, so a change of the skin is met once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumbra_editor_host::demo_skin
{
constexpr int kEditorWidth = 960;
constexpr int kEditorHeight = 640;
// The main and utility pages' tabs.
constexpr int kMainTabX = 72;
constexpr int kUtilityTabX = 402;
constexpr int kTabY = 67;
// The tag box on the utility page; a point of its empty right part, where a click puts the caret after the text
// and only its background shows; an empty spot of the box's card below it.
constexpr int kTagBoxX = 780;
constexpr int kTagBoxY = 144;
constexpr int kTagBoxEmptyX = 840;
constexpr unsigned long kTagBoxBackground = 0x0D0F12UL;
constexpr int kEmptySpotX = 750;
constexpr int kEmptySpotY = 240;
// The cutoff knob's centre on the main page, the volume knob's in the footer.
constexpr int kCutoffX = 314;
constexpr int kCutoffY = 192;
constexpr int kVolumeX = 912;
constexpr int kVolumeY = 620;
// The toolbar: the logo, the bank button (a menu), Save As (a dialog) and Import (a file chooser).
constexpr int kToolbarY = 27;
constexpr int kLogoX = 34;
constexpr unsigned long kLogoColour = 0x43A698UL;
constexpr int kBankButtonX = 208;
constexpr int kSaveAsX = 660;
constexpr int kImportX = 718;

// The tag parameter in the controller's state: its name, then its 4 bytes (least significant first).
inline const std::string kTagName = "SoundTag 4 ";
// The state's bytes once 0x1a2b is applied.
inline const std::string kTagInState = kTagName + std::string("\x2b\x1a\x00\x00", 4);

// The tag a controller's state holds; none when the state names no tag.
inline std::optional<std::uint32_t> TagIn(const std::string& inState)
{
    const std::size_t at = inState.find(kTagName);
    if (at == std::string::npos || inState.size() < at + kTagName.size() + 4)
        return std::nullopt;
    std::uint32_t tag = 0;
    for (std::size_t i = 0; i < 4; ++i)
        tag |= static_cast<std::uint32_t>(static_cast<unsigned char>(inState[at + kTagName.size() + i])) << (8 * i);
    return tag;
}
}
