# JUCE 7 from Debian's juce-modules-source, one module per unit, compiled once per build tree; only the VST3
# hosting module is compiled a second time, for the independent-host test (see JuceVst3Host.cmake).

# The settings every JUCE build of ours shares: system codecs, no network, no splash, modal loops on.
set(LUMBRA_JUCE_DEFINES JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0 JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
    $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)

# lumbra_add_juce_library(<target> MODULES <modules it holds> [COMPILE <modules compiled here>]
#   [OBJECTS <object libraries>] DEFINES <extra definitions> PKG <pkg-config names>)
# Modules not compiled here come from the object libraries given.
function(lumbra_add_juce_library target)
  cmake_parse_arguments(A "" "" "MODULES;COMPILE;OBJECTS;DEFINES;PKG" ${ARGN})
  if(NOT A_COMPILE AND NOT A_OBJECTS)
    set(A_COMPILE ${A_MODULES})
  endif()
  set(srcs)
  set(defs ${LUMBRA_JUCE_DEFINES} ${A_DEFINES})
  foreach(m IN LISTS A_MODULES)
    list(APPEND defs JUCE_MODULE_AVAILABLE_${m}=1)
  endforeach()
  foreach(m IN LISTS A_COMPILE)
    list(APPEND srcs ${LUMBRA_JUCE_MODULES}/${m}/${m}.cpp)
  endforeach()
  foreach(o IN LISTS A_OBJECTS)
    list(APPEND srcs $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} SYSTEM PUBLIC ${LUMBRA_JUCE_MODULES})
  target_compile_definitions(${target} PUBLIC ${defs})
  target_compile_options(${target} PRIVATE ${LUMBRA_THIRD_PARTY_OPTIONS})
  string(TOUPPER "${target}_DEPS" deps)
  pkg_check_modules(${deps} REQUIRED IMPORTED_TARGET ${A_PKG})
  target_link_libraries(${target} PUBLIC PkgConfig::${deps} Threads::Threads ${CMAKE_DL_LIBS} rt)
endfunction()

# The modules below the plug-in layer, shared by both libraries: nothing in them depends on the hosting or
# audio device settings.
set(LUMBRA_JUCE_BASE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_formats)
set(LUMBRA_JUCE_MODULE_LIST ${LUMBRA_JUCE_BASE_MODULES} juce_audio_devices juce_audio_processors juce_audio_utils)
# VST3 hosting stays off: our own SDK library and JUCE's hosting copy define the same interface ids.
set(LUMBRA_JUCE_MAIN_DEFINES JUCE_PLUGINHOST_VST3=0 JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_JACK=1 JUCE_ALSA=1)
set(LUMBRA_JUCE_PKG alsa freetype2 libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)

# Two of our framework modules are compiled from copies of some of their files with the changes below. A copy
# is remade only when its source changes; when a text to replace is gone (another framework version), the
# module is compiled unchanged and a warning says so.
# juce_gui_basics:
# - Without an XSETTINGS manager (a bare X server, some desktops) the desktop's start-up asks the desktop's
#   command-line tools for the theme (dark mode) and the display scale: a child process forked from the host's
#   whole process at each first editor, and waited for. The copy asks no program (the theme then counts as
#   light, the scale comes from the display's resolution, as when the tools are missing).
# - Every window's frame timer ticks at the display's rate for as long as the window lives, with nothing to
#   paint: 60 to 100 wake-ups a second of an idle editor and of the host. The copy lets it sleep once nothing
#   waits for a paint or a frame, and wakes it with the next repaint (the window's back buffer is then kept).
#   A frame listener (VBlankAttachment) added while it sleeps waits for that repaint: nothing of ours adds one.
# - Every text editor registers a desktop-wide mouse listener, which keeps a timer asking the X server for the
#   pointer ten times a second while any text editor exists. Its only use is a touch screen's virtual keyboard
#   (setClicksOutsideDismissVirtualKeyboard), which X11 does not have: the copy registers none. The class
#   keeps its layout, so code compiled against the original header meets the same objects.
# - A window told that it has the keyboard focus hands it back to the component that had it when the window
#   last lost it. Under a window manager a click in an embedded editor first moves the focus to the host's
#   top-level; the editor then handles the click, focuses the clicked text field and takes the focus back. The
#   news of that arrives after the click, and the field lost the focus again to the component clicked before,
#   which got the typed keys. The copy leaves the focus with a component of the window that already has it.
# - A window the window manager asks to take the focus (a click on it) moves it to its own focus window, with
#   the click's time, and sends that request with the next ones. A plug-in's editor embedded in it ("Lumbra
#   Q") took the focus for the same click meanwhile, within the same millisecond, which lets the later request
#   win: the editor's text field lost the keys. The copy leaves the focus where it is when a window inside the
#   window has it, and sends its own request at once.
# juce_core:
# - A time-slice thread with no client (the waveform viewer's thumbnail cache, while nothing loads) wakes
#   twice a second. The copy sleeps until a client is added, which wakes the thread anyway.
# juce_events:
# - The timer thread wakes ten times a second even when no timer runs (to keep the approximate millisecond
#   counter fresh, which every reader of ours refreshes itself). The copy sleeps until a timer is started
#   while none runs; with timers running it keeps its pace, so a timer started during a sleep still waits
#   its whole period.
# - Every timer's destructor takes the timer thread's lock, a static of the module: a timer destroyed by a
#   static destructor that runs after it (an editor a host keeps to the end) used a destroyed lock. The copy
#   builds the lock in static storage and never destroys it.
# - The run loop runs a descriptor's callback only when the descriptor is readable. The X connection reads
#   events into a queue of its own whenever a call waits for a reply (a paint, a sync): such an event then
#   waited for the next thing the server sent, a window manager's close among them. The copy lets the
#   windowing code name a check of that queue, asked on every pass before the loop sleeps (no call to the
#   server, no wake-up of its own); the windowing module uses it only when this copy is made.
# juce_graphics:
# - The font list reads every installed font file when the first typeface is made, even one made from a font
#   file's bytes. The copy reads them at the first question that needs the installed fonts.
function(_lumbra_juce_replace var from to)
  string(FIND "${${var}}" "${from}" at)
  if(at EQUAL -1)
    set(_lumbra_juce_patch_ok FALSE PARENT_SCOPE)
  endif()
  string(REPLACE "${from}" "${to}" replaced "${${var}}")
  set(${var} "${replaced}" PARENT_SCOPE)
endfunction()

# _lumbra_juce_patched_module(<module> <out> <relative path> <variable with its text>...): the module's unit
# compiled from a folder that holds the changed files; everything else is found in the original folder. When a
# text to replace was not found (another version of the framework), the module is compiled unchanged.
function(_lumbra_juce_patched_module module out)
  set(src ${LUMBRA_JUCE_MODULES}/${module})
  if(NOT _lumbra_juce_patch_ok)
    message(WARNING "The framework's ${module} module changed: it is compiled unchanged")
    set(${out} ${src}/${module}.cpp PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/juce_patched/${module})
  set(files ${ARGN})
  set(copies)
  while(files)
    list(POP_FRONT files relative variable)
    file(WRITE ${dir}/new/${relative} "${${variable}}")
    configure_file(${dir}/new/${relative} ${dir}/${relative} COPYONLY)
    string(APPEND copies " ${relative}")
  endwhile()
  # A first line of its own: a compiler cache must never take this unit for the unchanged module's. It names
  # the copies: a copy added later is a file the unit's recorded dependencies do not list yet.
  file(READ ${src}/${module}.cpp unit)
  file(WRITE ${dir}/new/${module}.cpp "// ${module} with the changes of cmake/Juce.cmake:${copies}\n${unit}")
  configure_file(${dir}/new/${module}.cpp ${dir}/${module}.cpp COPYONLY)
  set_source_files_properties(${dir}/${module}.cpp PROPERTIES COMPILE_OPTIONS "-iquote;${src}")
  set(${out} ${dir}/${module}.cpp PARENT_SCOPE)
endfunction()

function(lumbra_juce_gui_basics_source out)
  set(src ${LUMBRA_JUCE_MODULES}/juce_gui_basics)
  set(_lumbra_juce_patch_ok TRUE)

  file(READ ${src}/native/x11/juce_linux_XWindowSystem.cpp xws)
  foreach(tool gsettings dconf)
    _lumbra_juce_replace(xws "File (\"/usr/bin/${tool}\").existsAsFile()" "false /* no ${tool} child process */")
  endforeach()
  _lumbra_juce_replace(xws [=[
        peer->focused = true;
        peer->handleFocusGain();]=] [=[
        peer->focused = true;

        // A click may have focused one of the window's components already.
        if (! peer->getComponent().hasKeyboardFocus (true))
            peer->handleFocusGain();]=])
  _lumbra_juce_replace(xws [=[
                    if (atts.map_state == IsViewable)
                    {
                        auto windowH = (::Window) peer->getNativeHandle();

                        X11Symbols::getInstance()->xSetInputFocus (display, (clientMsg.window == windowH ? getFocusWindow (windowH)
                                                                                                         : clientMsg.window),
                                                                   RevertToParent, (::Time) clientMsg.data.l[1]);
                    }]=] [=[
                    auto windowH = (::Window) peer->getNativeHandle();
                    ::Window focused = 0;
                    int revert = 0;
                    X11Symbols::getInstance()->xGetInputFocus (display, &focused, &revert);

                    // A window embedded in this one (a plug-in's editor) may have taken the focus for the same click.
                    if (atts.map_state == IsViewable
                        && (focused == PointerRoot || focused == windowH || ! isParentWindowOf (windowH, focused)))
                    {
                        X11Symbols::getInstance()->xSetInputFocus (display, (clientMsg.window == windowH ? getFocusWindow (windowH)
                                                                                                         : clientMsg.window),
                                                                   RevertToParent, (::Time) clientMsg.data.l[1]);
                        // Before anything an embedded window does next, as the events were handled.
                        X11Symbols::getInstance()->xFlush (display);
                    }]=])

  if(LUMBRA_JUCE_EVENTS_PATCHED)
    _lumbra_juce_replace(xws [=[
bool XWindowSystem::initialiseXDisplay()
{]=] [=[
void juce_setFdBufferedInputCheck (int fd, std::function<bool()> hasBufferedInput);

bool XWindowSystem::initialiseXDisplay()
{]=])
    _lumbra_juce_replace(xws [=[
                                            } while (display != nullptr);
                                        });
]=] [=[
                                            } while (display != nullptr);
                                        });

    // A reply read from the connection brings in the events sent before it, and the connection then no longer
    // signals them: the run loop asks the queue before it waits.
    juce_setFdBufferedInputCheck (X11Symbols::getInstance()->xConnectionNumber (display), [this]
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        return display != nullptr && X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
    });
]=])
  endif()

  file(READ ${src}/native/juce_linux_Windowing.cpp win)
  _lumbra_juce_replace(win [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add]=] [=[
        bool isIdle() const
        {
            return regionsNeedingRepaint.isEmpty()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add]=])
  _lumbra_juce_replace(win [=[
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }]=] [=[
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        if (! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }]=])
  _lumbra_juce_replace(win [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }]=] [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }]=])

  file(READ ${src}/widgets/juce_TextEditor.h editor)
  _lumbra_juce_replace(editor
    [=[explicit GlobalMouseListener (Component& e) : editor (e) { Desktop::getInstance().addGlobalMouseListener    (this); }]=]
    [=[explicit GlobalMouseListener (Component& e) : editor (e) {}]=])
  _lumbra_juce_replace(editor
    [=[~GlobalMouseListener() override                          { Desktop::getInstance().removeGlobalMouseListener (this); }]=]
    [=[~GlobalMouseListener() override = default;]=])
  # The module's header comes from the copy's folder so that it finds the changed text editor header there.
  file(READ ${src}/juce_gui_basics.h header)

  _lumbra_juce_patched_module(juce_gui_basics unit native/x11/juce_linux_XWindowSystem.cpp xws
    native/juce_linux_Windowing.cpp win widgets/juce_TextEditor.h editor juce_gui_basics.h header)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

function(lumbra_juce_core_source out)
  set(src ${LUMBRA_JUCE_MODULES}/juce_core)
  set(_lumbra_juce_patch_ok TRUE)
  file(READ ${src}/threads/juce_TimeSliceThread.cpp slices)
  _lumbra_juce_replace(slices [=[
        int timeToWait = 500;
]=] [=[
        int timeToWait = -1; // no client: until one is added
]=])
  _lumbra_juce_replace(slices [=[
        if (timeToWait > 0)
            wait (timeToWait);]=] [=[
        if (timeToWait != 0)
            wait (timeToWait);]=])
  _lumbra_juce_patched_module(juce_core unit threads/juce_TimeSliceThread.cpp slices)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

function(lumbra_juce_events_source out)
  set(src ${LUMBRA_JUCE_MODULES}/juce_events)
  set(_lumbra_juce_patch_ok TRUE)
  file(READ ${src}/timers/juce_Timer.cpp timer)
  _lumbra_juce_replace(timer [=[
            // don't wait for too long because running this loop also helps keep the
            // Time::getApproximateMillisecondTimer value stay up-to-date
            wait (jlimit (1, 100, timeUntilFirstTimer));]=] [=[
            if (timeUntilFirstTimer == noTimer)
            {
                // Nothing to count down: the time asleep is not subtracted from the next timer's period.
                wait (-1);
                lastTime = Time::getMillisecondCounter();
                continue;
            }

            wait (jlimit (1, 100, timeUntilFirstTimer));]=])
  _lumbra_juce_replace(timer [=[
        if (timers.empty())
            return 1000;]=] [=[
        if (timers.empty())
            return noTimer;]=])
  _lumbra_juce_replace(timer [=[
    std::vector<TimerCountdown> timers;
]=] [=[
    std::vector<TimerCountdown> timers;
    static constexpr int noTimer = std::numeric_limits<int>::max();
]=])
  _lumbra_juce_replace(timer [=[
    static LockType lock;
]=] [=[
    static LockType& lock;
]=])
  _lumbra_juce_replace(timer [=[
Timer::TimerThread::LockType Timer::TimerThread::lock;
]=] [=[
alignas (CriticalSection) static char timerLockStorage[sizeof (CriticalSection)];
Timer::TimerThread::LockType& Timer::TimerThread::lock = *new (timerLockStorage) CriticalSection();
]=])
  file(READ ${src}/native/juce_linux_Messaging.cpp messaging)
  _lumbra_juce_replace(messaging [=[
        callbackStorage.clear();
        getFunctionsToCallThisTime (callbackStorage);
]=] [=[
        callbackStorage.clear();
        getFunctionsToCallThisTime (callbackStorage);
        addCallbacksWithBufferedInput (callbackStorage);
]=])
  _lumbra_juce_replace(messaging [=[
            callbacks.erase (fd);
]=] [=[
            callbacks.erase (fd);
            bufferChecks.erase (fd);
]=])
  _lumbra_juce_replace(messaging [=[
    void addListener    (LinuxEventLoopInternal::Listener& listener)]=] [=[
    void setBufferedInputCheck (int fd, std::function<bool()>&& hasBufferedInput)
    {
        const ScopedLock sl (lock);
        bufferChecks[fd] = std::make_shared<std::function<bool()>> (std::move (hasBufferedInput));
    }

    void addListener    (LinuxEventLoopInternal::Listener& listener)]=])
  _lumbra_juce_replace(messaging [=[
    std::vector<SharedCallback> callbackStorage;
]=] [=[
    std::vector<SharedCallback> callbackStorage;

    // A source that reads ahead into a buffer of its own leaves its descriptor quiet while input waits there:
    // its callback runs as if the descriptor were readable. The checks run outside the lock (they take the
    // source's own lock) and cost nothing when the buffer is empty.
    using SharedCheck = std::shared_ptr<std::function<bool()>>;
    std::map<int, SharedCheck> bufferChecks;
    std::vector<std::pair<SharedCheck, SharedCallback>> checkStorage;

    void addCallbacksWithBufferedInput (std::vector<SharedCallback>& functions)
    {
        checkStorage.clear();
        {
            const ScopedLock sl (lock);

            for (const auto& [fd, check] : bufferChecks)
            {
                const auto iter = callbacks.find (fd);

                if (iter != callbacks.end()
                    && std::find (functions.begin(), functions.end(), iter->second) == functions.end())
                    checkStorage.emplace_back (check, iter->second);
            }
        }

        for (const auto& [check, callback] : checkStorage)
            if ((*check)())
                functions.push_back (callback);
    }
]=])
  _lumbra_juce_replace(messaging [=[
std::vector<int> LinuxEventLoopInternal::getRegisteredFds()]=] [=[
void juce_setFdBufferedInputCheck (int fd, std::function<bool()> hasBufferedInput);
void juce_setFdBufferedInputCheck (int fd, std::function<bool()> hasBufferedInput)
{
    if (auto* runLoop = InternalRunLoop::getInstanceWithoutCreating())
        runLoop->setBufferedInputCheck (fd, std::move (hasBufferedInput));
}

std::vector<int> LinuxEventLoopInternal::getRegisteredFds()]=])
  _lumbra_juce_patched_module(juce_events unit timers/juce_Timer.cpp timer
    native/juce_linux_Messaging.cpp messaging)
  # The windowing module's copy uses the run loop's buffered-input check only when it is there.
  set(LUMBRA_JUCE_EVENTS_PATCHED ${_lumbra_juce_patch_ok} PARENT_SCOPE)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

function(lumbra_juce_graphics_source out)
  set(src ${LUMBRA_JUCE_MODULES}/juce_graphics)
  set(_lumbra_juce_patch_ok TRUE)
  file(READ ${src}/native/juce_freetype_Fonts.cpp fonts)
  _lumbra_juce_replace(fonts [=[
    FTTypefaceList()  : library (new FTLibWrapper())
    {
        scanFontPaths (getDefaultFontDirectories());
    }]=] [=[
    FTTypefaceList()  : library (new FTLibWrapper())
    {
    }]=])
  _lumbra_juce_replace(fonts [=[for (auto* face : faces)]=] [=[for (auto* face : getFaces())]=])
  _lumbra_juce_replace(fonts [=[
    OwnedArray<KnownTypeface> faces;
]=] [=[
    OwnedArray<KnownTypeface> faces;
    bool defaultFontsScanned = false;

    const OwnedArray<KnownTypeface>& getFaces() const
    {
        if (! defaultFontsScanned)
        {
            auto& self = const_cast<FTTypefaceList&> (*this);
            self.defaultFontsScanned = true;
            self.scanFontPaths (getDefaultFontDirectories());
        }

        return faces;
    }
]=])
  _lumbra_juce_patched_module(juce_graphics unit native/juce_freetype_Fonts.cpp fonts)
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

set(_base_srcs)
set(_base_defs ${LUMBRA_JUCE_DEFINES} ${LUMBRA_JUCE_MAIN_DEFINES})
foreach(m IN LISTS LUMBRA_JUCE_BASE_MODULES)
  if(m STREQUAL "juce_gui_basics")
    lumbra_juce_gui_basics_source(_patched_src)
    list(APPEND _base_srcs ${_patched_src})
  elseif(m STREQUAL "juce_core")
    lumbra_juce_core_source(_patched_src)
    list(APPEND _base_srcs ${_patched_src})
  elseif(m STREQUAL "juce_events")
    lumbra_juce_events_source(_patched_src)
    list(APPEND _base_srcs ${_patched_src})
  elseif(m STREQUAL "juce_graphics")
    lumbra_juce_graphics_source(_patched_src)
    list(APPEND _base_srcs ${_patched_src})
  else()
    list(APPEND _base_srcs ${LUMBRA_JUCE_MODULES}/${m}/${m}.cpp)
  endif()
endforeach()
foreach(m IN LISTS LUMBRA_JUCE_MODULE_LIST)
  list(APPEND _base_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
add_library(lumbra_juce_base OBJECT ${_base_srcs})
target_include_directories(lumbra_juce_base SYSTEM PRIVATE ${LUMBRA_JUCE_MODULES})
target_compile_definitions(lumbra_juce_base PRIVATE ${_base_defs})
target_compile_options(lumbra_juce_base PRIVATE ${LUMBRA_THIRD_PARTY_OPTIONS})
pkg_check_modules(LUMBRA_JUCE_BASE_DEPS REQUIRED IMPORTED_TARGET ${LUMBRA_JUCE_PKG})
target_link_libraries(lumbra_juce_base PRIVATE PkgConfig::LUMBRA_JUCE_BASE_DEPS Threads::Threads)

lumbra_add_juce_library(lumbra_juce MODULES ${LUMBRA_JUCE_MODULE_LIST}
  COMPILE juce_audio_devices juce_audio_processors juce_audio_utils OBJECTS lumbra_juce_base
  DEFINES ${LUMBRA_JUCE_MAIN_DEFINES} PKG ${LUMBRA_JUCE_PKG})
# The only program of ours that opens JACK is "Lumbra Q": its client carries that name.
set_source_files_properties(${LUMBRA_JUCE_MODULES}/juce_audio_devices/juce_audio_devices.cpp
  PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Lumbra Q\"")
