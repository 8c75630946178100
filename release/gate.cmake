# The release gate, all of its wiring: the tests that hold the DLL and the
# checks to the release's rules, and the package check that CPack runs on
# each zip it makes. What each rule is, and where it is enforced:
# docs/design.md, "What the release gate checks".
#
# release/CMakeLists.txt includes this file, which registers the tests and
# hands CPack the package check; CPack runs the same file after packing
# (CPACK_POST_BUILD_SCRIPTS), with the package in CPACK_PACKAGE_FILES.
# Every check is given the DLL check's policy, ZEL_DLL_POLICY (the top
# CMakeLists.txt): the flavour, the version and the version resource.

if(CPACK_PACKAGE_FILES)
  # Run by CPack: the package check on the zip it has just made (beside its
  # metadata), with the arguments the build gave it. A refusal fails the
  # packing, and leaves no zip of that name in the build folder: CPack
  # would copy the refused one there, over any earlier one.
  list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
  execute_process(COMMAND ${CPACK_ZEL_CHECK} ${CPACK_PACKAGE_FILES} ${CPACK_ZEL_ARGUMENTS} RESULT_VARIABLE failed
                  TIMEOUT 120)
  if(NOT failed EQUAL 0)
    file(REMOVE ${CPACK_PACKAGE_FILES} ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
    message(FATAL_ERROR "the package check exits ${failed}, refusing ${CPACK_PACKAGE_FILES}")
  endif()
  return()
endif()

if(BUILD_TESTING)
  # The DLL check of the built DLL, and each check of the release still
  # refusing each breakage it guards against.
  add_test(NAME library.dll COMMAND ${ZEL_PYTHON} ${PROJECT_SOURCE_DIR}/tests/dll.py $<TARGET_FILE:zelextensions>
    ${ZEL_DLL_POLICY})
  add_test(NAME release.breakages COMMAND ${ZEL_PYTHON} ${PROJECT_SOURCE_DIR}/tests/breakages.py
    --dll $<TARGET_FILE:zelextensions> --readme ${CMAKE_CURRENT_BINARY_DIR}/README.txt
    --license ${PROJECT_SOURCE_DIR}/LICENSE --work ${CMAKE_CURRENT_BINARY_DIR}/breakages ${ZEL_DLL_POLICY})
  # The DLL check as CTest runs it, on a text: status 1 and its refusal,
  # not through the checks' shared handling (tests/CMakeLists.txt).
  add_refusal_test(refusal.dll "[^\n]*LICENSE: not a readable PE file[^\n]*" dll.py ${PROJECT_SOURCE_DIR}/LICENSE
    ${ZEL_DLL_POLICY})
endif()

# The package check, and what it compares the package with: the files this
# build made, the records of its tests (ZEL_RECORDS, tests/CMakeLists.txt),
# the DLL check's policy.
get_property(records GLOBAL PROPERTY ZEL_RECORDS)
set(CPACK_ZEL_CHECK ${ZEL_PYTHON} ${PROJECT_SOURCE_DIR}/tests/package.py)
set(CPACK_ZEL_ARGUMENTS --dll ${PROJECT_BINARY_DIR}/zelextensions.dll --readme ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  --license ${PROJECT_SOURCE_DIR}/LICENSE --records ${records} ${ZEL_DLL_POLICY})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})

if(BUILD_TESTING)
  # This file as CPack runs it, on a text named as a zip (copied there
  # first, since a refused zip is removed): the check's refusal, then the
  # packing failed, with the check's exit status.
  set(refused ${CMAKE_CURRENT_BINARY_DIR}/refused)
  add_test(NAME refusal.package.copy COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${refused}/not_a.zip)
  add_test(NAME refusal.package COMMAND ${CMAKE_COMMAND} "-DCPACK_ZEL_CHECK=${CPACK_ZEL_CHECK}"
    -DCPACK_PACKAGE_FILES=${refused}/not_a.zip "-DCPACK_ZEL_ARGUMENTS=${CPACK_ZEL_ARGUMENTS}"
    -DCPACK_PACKAGE_DIRECTORY=${refused} -DCPACK_PACKAGE_FILE_NAME=not_a -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(refusal.package.copy PROPERTIES FIXTURES_SETUP refused_zip)
  set_tests_properties(refusal.package PROPERTIES FIXTURES_REQUIRED refused_zip PASS_REGULAR_EXPRESSION
    "refused: [^\n]*not_a.zip: [^\n]*\nCMake Error at [^\n]*gate.cmake:[0-9]+ \\(message\\):\n  the package check exits 1, refusing[ \n]+[^\n]*not_a.zip\n")
endif()
