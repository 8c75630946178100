# CPack's package script (the External generator): the packer,
# release/pack.py, makes the zip of the files installed in the staging
# folder, and hands it to CPack, which puts it in the build folder.
set(zip ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
execute_process(COMMAND ${CPACK_ZEL_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pack.py ${zip} ${CPACK_TEMPORARY_DIRECTORY}
                RESULT_VARIABLE failed)
if(NOT failed EQUAL 0)
  message(FATAL_ERROR "the packer could not make ${zip}: ${failed}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip})
