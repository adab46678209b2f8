# JUCE 7 from Debian's juce-modules-source, compiled once as one static library, one module per unit.
set(_juce ${LUMBRA_JUCE_MODULES})
set(LUMBRA_JUCE_MODULE_LIST juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

set(_srcs)
foreach(m IN LISTS LUMBRA_JUCE_MODULE_LIST)
  list(APPEND _srcs ${_juce}/${m}/${m}.cpp)
endforeach()
add_library(lumbra_juce STATIC ${_srcs})
target_include_directories(lumbra_juce SYSTEM PUBLIC ${_juce})

set(_defs JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0 JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0 JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_JACK=1 JUCE_ALSA=1 JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0 JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
    $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)
foreach(m IN LISTS LUMBRA_JUCE_MODULE_LIST)
  list(APPEND _defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(lumbra_juce PUBLIC ${_defs})
target_compile_options(lumbra_juce PRIVATE -w)

pkg_check_modules(LUMBRA_JUCE_DEPS REQUIRED IMPORTED_TARGET
  alsa freetype2 libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
target_link_libraries(lumbra_juce PUBLIC PkgConfig::LUMBRA_JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
