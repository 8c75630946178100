# Every input of each function proven on the DLL that ships, loaded as a
# host loads it beside the bare tools.dll of the prover (host/direct/):
# tests/proofs.py runs the prover's two shares at once and, when both pass,
# records the DLL as a cases test does, for the package check. Included by
# windows.cmake.
if(TARGET prover)
  set(record ${PROJECT_BINARY_DIR}/tested/library.every_input.sha256)
  add_test(NAME library.every_input COMMAND ${ZEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/proofs.py
    --library $<TARGET_FILE:zelextensions> --record ${record} -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:prover>)
  set_tests_properties(library.every_input PROPERTIES LABELS proofs TIMEOUT 3700)
  set_property(GLOBAL APPEND PROPERTY ZEL_RECORDS ${record})
endif()
