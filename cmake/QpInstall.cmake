# `cmake --install build [--prefix P]`: the program folder under P/lib/quillpack, links to
# the programs in P/bin, the desktop entries, the shared MIME info of our own types and the
# icon. Build the `programs` target first: the program folder is installed as it stands.
install(DIRECTORY ${QP_BIN_DIR}/ DESTINATION lib/quillpack USE_SOURCE_PERMISSIONS
        PATTERN "*.ini" EXCLUDE PATTERN "*.lock" EXCLUDE PATTERN "registry" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/org.quillpack.qparc.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "set(QP_BIN_DIR \"${QP_BIN_DIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/QpInstallDesktop.cmake)
