# A second JUCE static library with JUCE's own VST3 hosting switched on, for the independent-host test
# program only. JUCE's hosting carries its own copy of the VST3 SDK: this library must never be linked into
# anything that also links lumbra_vst3sdk (the two copies define the same interface ids). Only the hosting
# module is compiled again; the modules below it are the main library's objects.
lumbra_add_juce_library(lumbra_juce_vst3host
  MODULES ${LUMBRA_JUCE_BASE_MODULES} juce_audio_processors
  COMPILE juce_audio_processors OBJECTS lumbra_juce_base
  DEFINES JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_AU=0
  PKG ${LUMBRA_JUCE_PKG})
set_target_properties(lumbra_juce_vst3host PROPERTIES EXCLUDE_FROM_ALL ON)
# JUCE includes the SDK by its own folder names.
target_include_directories(lumbra_juce_vst3host SYSTEM PRIVATE
  ${LUMBRA_JUCE_MODULES}/juce_audio_processors/format_types/VST3_SDK)
