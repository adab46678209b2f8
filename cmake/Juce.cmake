# JUCE 7 from Debian's juce-modules-source, compiled once as one static library, one module per unit.
set(_juce ${LUMBRA_JUCE_MODULES})

# lumbra_add_juce_library(<target> MODULES <modules> DEFINES <extra definitions> PKG <pkg-config names>)
# The settings every JUCE build of ours shares: system codecs, no network, no splash, modal loops on.
function(lumbra_add_juce_library target)
  cmake_parse_arguments(A "" "" "MODULES;DEFINES;PKG" ${ARGN})
  set(srcs)
  set(defs JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0
      JUCE_PLUGINHOST_LV2=0 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_MODAL_LOOPS_PERMITTED=1
      JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0 JUCE_STRICT_REFCOUNTEDPOINTER=1
      JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
      JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
      $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1> ${A_DEFINES})
  foreach(m IN LISTS A_MODULES)
    list(APPEND srcs ${LUMBRA_JUCE_MODULES}/${m}/${m}.cpp)
    list(APPEND defs JUCE_MODULE_AVAILABLE_${m}=1)
  endforeach()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} SYSTEM PUBLIC ${LUMBRA_JUCE_MODULES})
  target_compile_definitions(${target} PUBLIC ${defs})
  target_compile_options(${target} PRIVATE -w)
  string(TOUPPER "${target}_DEPS" deps)
  pkg_check_modules(${deps} REQUIRED IMPORTED_TARGET ${A_PKG})
  target_link_libraries(${target} PUBLIC PkgConfig::${deps} Threads::Threads ${CMAKE_DL_LIBS} rt)
endfunction()

set(LUMBRA_JUCE_MODULE_LIST juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)
# VST3 hosting stays off: our own SDK library and JUCE's hosting copy define the same interface ids.
lumbra_add_juce_library(lumbra_juce MODULES ${LUMBRA_JUCE_MODULE_LIST}
  DEFINES JUCE_PLUGINHOST_VST3=0 JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_JACK=1 JUCE_ALSA=1
  PKG alsa freetype2 libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
