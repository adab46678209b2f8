# The VST3 SDK subset that Debian ships inside JUCE's modules, compiled once as a static library.
set(LUMBRA_JUCE_MODULES /usr/share/juce/modules CACHE PATH "JUCE modules folder")
set(LUMBRA_VST3_SDK ${LUMBRA_JUCE_MODULES}/juce_audio_processors/format_types/VST3_SDK CACHE PATH "VST3 SDK folder")
if(NOT EXISTS ${LUMBRA_VST3_SDK}/pluginterfaces/base/funknown.h)
  message(FATAL_ERROR "VST3 SDK not found at ${LUMBRA_VST3_SDK}: run the setup script (package juce-modules-source)")
endif()

set(_sdk ${LUMBRA_VST3_SDK})
add_library(lumbra_vst3sdk STATIC
  ${_sdk}/base/source/baseiids.cpp
  ${_sdk}/base/source/fbuffer.cpp
  ${_sdk}/base/source/fdebug.cpp
  ${_sdk}/base/source/fobject.cpp
  ${_sdk}/base/source/fstreamer.cpp
  ${_sdk}/base/source/fstring.cpp
  ${_sdk}/base/source/updatehandler.cpp
  ${_sdk}/base/thread/source/flock.cpp
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/pluginterfaces/base/conststringtable.cpp
  ${_sdk}/public.sdk/source/common/pluginview.cpp
  ${_sdk}/public.sdk/source/common/memorystream.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponent.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_sdk}/public.sdk/source/vst/vsteditcontroller.cpp
  ${_sdk}/public.sdk/source/vst/vstbus.cpp
  ${_sdk}/public.sdk/source/vst/vstparameters.cpp
  ${_sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${_sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${_sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp
  # Interface ids the subset declares but never defines; ours, kept with the library that needs them.
  ${LUMBRA_ROOT}/platform/vst3sdk/InterfaceIds.cpp
  ${LUMBRA_ROOT}/platform/vst3sdk/AtomicRefCount.cpp)
# SDK sources are not ours: system include so their warnings stay out of our builds.
target_include_directories(lumbra_vst3sdk SYSTEM PUBLIC ${_sdk})
target_compile_definitions(lumbra_vst3sdk PUBLIC $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
# The SDK's own sources build without warnings; our two files above get ours.
get_target_property(_sdk_sources lumbra_vst3sdk SOURCES)
list(FILTER _sdk_sources INCLUDE REGEX "^${_sdk}/")
set_source_files_properties(${_sdk_sources} PROPERTIES COMPILE_OPTIONS -w)
target_link_libraries(lumbra_vst3sdk PRIVATE lumbra_warnings)
target_link_libraries(lumbra_vst3sdk PUBLIC Threads::Threads)
# Reference counts go through our race-free atomic add (platform/vst3sdk/AtomicRefCount.cpp).
target_link_options(lumbra_vst3sdk INTERFACE "LINKER:--wrap=_ZN9Steinberg15FUnknownPrivate9atomicAddERii")
