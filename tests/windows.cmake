# The Windows tests (tests/CMakeLists.txt has those of every build, and
# release/gate.cmake the release's checks): the breaches that the stand-in
# must report, libraries whose loaded form it must refuse, and tools.dll
# files that no extension loads against. Every program runs under Wine,
# with its prefix in the build folder, or on Windows itself.

# Every input of each function, on the DLL itself.
include(proofs.cmake)

# The cases check as CTest runs it, exiting 1 on a case whose line is wrong.
file(CONFIGURE OUTPUT wrong_line.txt CONTENT "Nope() | 0 | 1\n")
add_refusal_test(refusal.cases "1 of 1 cases printed something else:\n  case \"Nope\\(\\)\".*" cases.py
  ${CMAKE_CURRENT_BINARY_DIR}/wrong_line.txt --library $<TARGET_FILE:zelextensions>
  -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zelhost>)

if(TARGET breaching)
  # Every breach of the calling convention reported, and survived.
  add_test(NAME zelhost.breaches COMMAND ${ZEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cases.py
    ${CMAKE_CURRENT_SOURCE_DIR}/breaches.txt --tag $<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>,win32,win64> --library $<TARGET_FILE:breaching>
    -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zelhost>)

  # The loader's view, checked before OnInit: a library that swaps two of its
  # import slots when it loads, and the library linked with its sections
  # aligned to 512 bytes, which the loader maps writable and executable
  # throughout.
  add_library(rebinding MODULE rebinding.cpp)
  target_link_libraries(rebinding PRIVATE tools)
  zel_library_code(rebinding)
  zel_warnings(rebinding)
  add_library(unaligned MODULE $<TARGET_OBJECTS:zelextensions_code>)
  zel_dll(unaligned ${PROJECT_BINARY_DIR}/version.rc)
  target_link_options(unaligned PRIVATE -Wl,--section-alignment=0x200,--file-alignment=0x200)
  set_target_properties(rebinding unaligned PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_run_test(zelhost.rebound 2 "" "zelhost: cannot load \"[^\n]*rebinding.dll\": its import slot for tools.dll's \
[A-Za-z]+ holds 0x[0-9a-f]+, not the address 0x[0-9a-f]+ that tools.dll gives for it\n"
    $<TARGET_FILE:zelhost> --library $<TARGET_FILE:rebinding> --list)
  add_run_test(zelhost.unaligned 2 "" "zelhost: cannot load \"[^\n]*unaligned.dll\": its section .text's pages at \
0x[0-9a-f]+ have the protection 0x[0-9a-f]+, not 0x20 as its flags 0x[0-9a-f]+ say\n"
    $<TARGET_FILE:zelhost> --library $<TARGET_FILE:unaligned> --list)
endif()

if(TARGET tools_lacking)
  # The folder of the tools.dll that lacks ZELSetString (host/fixtures.cmake),
  # with zelhost.exe and zelextensions.dll beside it.
  add_custom_target(lacking_programs ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zelhost> $<TARGET_FILE:zelextensions>
      $<TARGET_FILE_DIR:tools_lacking>
    DEPENDS tools_lacking zelhost zelextensions)
  add_run_test(zelhost.lacking 2 ""
    "zelhost: cannot load \"[^\n]*zelextensions.dll\": tools.dll does not export ZELSetString\n"
    $<TARGET_FILE_DIR:tools_lacking>/$<TARGET_FILE_NAME:zelhost> "FormatasTime(1)")
endif()

if(TARGET tools_decorated)
  # The folder of the tools.dll that exports the operations only under their
  # decorated names (host/fixtures.cmake), with the stdcall zelhost.exe and
  # zelextensions.dll beside it: the DLL does not load. Windows refuses it
  # itself; Wine binds the missing imports to stubs, which zelhost's own
  # check of the imports finds.
  set(decorated $<TARGET_FILE_DIR:tools_decorated>)
  add_custom_target(decorated_programs ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zelhost_stdcall> $<TARGET_FILE:zelextensions>
      ${decorated}
    DEPENDS tools_decorated zelhost_stdcall zelextensions)
  set(refusal "The specified procedure could not be found\\.")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(refusal "tools.dll does not export [A-Za-z]+")
  endif()
  add_run_test(zelhost.decorated 2 "" "zelhost: cannot load \"[^\n]*zelextensions.dll\": ${refusal}\n"
    ${decorated}/$<TARGET_FILE_NAME:zelhost_stdcall> "FormatasTime(1)")
endif()

# A file that is no DLL: the message names it, with no insert of Windows'
# left in. The loader's code is the same at 32 bits; 64-bit Wine runs it in
# a second.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  file(CONFIGURE OUTPUT not_a.dll CONTENT "This is no DLL.\n")
  add_run_test(zelhost.not_a_dll 2 "" "zelhost: cannot load \"[^\n]*not_a.dll\": [^%\n]+\n"
    $<TARGET_FILE:zelhost> --library ${CMAKE_CURRENT_BINARY_DIR}/not_a.dll --list)
endif()

# Under Wine, the prefix made first, by wine64, and the session begun that
# the tests share, so that Wine's messages, on making the prefix or from its
# services, reach no test. The presets share one prefix among their builds.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  get_property(tests DIRECTORY PROPERTY TESTS)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine)
  add_test(NAME wine.prefix COMMAND ${CMAKE_COMMAND} -DSERVER=${ZEL_WINESERVER} -DSECONDS=30
    -DBOOT=$<IF:$<BOOL:${ZEL_WINE64_PATH}>,${ZEL_WINE64_PATH},${CMAKE_CROSSCOMPILING_EMULATOR}>
    -DLOG=${CMAKE_CURRENT_BINARY_DIR}/wineboot.log -P ${CMAKE_CURRENT_SOURCE_DIR}/wine-session.cmake)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine.prefix ${tests} PROPERTIES ENVIRONMENT "WINEPREFIX=${ZEL_WINE_PREFIX};WINEDEBUG=-all")
endif()
