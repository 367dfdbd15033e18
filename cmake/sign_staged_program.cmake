# Run by CPack once the files are staged, before the installer is made: signs the staged program
# (never the build folder's), so that what the installer carries is signed when a certificate is given.
execute_process(
  COMMAND "${CPACK_NORVALIS_SIGN_TOOL}" "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_NAME}.exe" "${CPACK_PACKAGE_NAME}"
  COMMAND_ERROR_IS_FATAL ANY)
