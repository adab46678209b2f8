# A second JUCE static library with JUCE's own VST3 hosting switched on, for the independent-host test
# program only. JUCE's hosting carries its own copy of the VST3 SDK: this library must never be linked into
# anything that also links lumbra_vst3sdk (the two copies define the same interface ids).
set(_juce ${LUMBRA_JUCE_MODULES})
set(_host_modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors)

set(_srcs)
foreach(m IN LISTS _host_modules)
  list(APPEND _srcs ${_juce}/${m}/${m}.cpp)
endforeach()
add_library(lumbra_juce_vst3host STATIC EXCLUDE_FROM_ALL ${_srcs})
target_include_directories(lumbra_juce_vst3host SYSTEM PUBLIC ${_juce})
# JUCE includes the SDK by its own folder names.
target_include_directories(lumbra_juce_vst3host SYSTEM PRIVATE ${_juce}/juce_audio_processors/format_types/VST3_SDK)

set(_defs JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0 JUCE_PLUGINHOST_AU=0 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
    $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)
foreach(m IN LISTS _host_modules)
  list(APPEND _defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(lumbra_juce_vst3host PUBLIC ${_defs})
target_compile_options(lumbra_juce_vst3host PRIVATE -w)

pkg_check_modules(LUMBRA_JUCE_VST3HOST_DEPS REQUIRED IMPORTED_TARGET
  freetype2 libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
target_link_libraries(lumbra_juce_vst3host PUBLIC PkgConfig::LUMBRA_JUCE_VST3HOST_DEPS Threads::Threads
  ${CMAKE_DL_LIBS} rt)
