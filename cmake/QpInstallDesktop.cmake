# Runs at install time, when the prefix is known: the desktop files name the installed
# programs by absolute path. The registrar writes the archive manager's entry, so the entry
# and the associations it makes list the same MIME types.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folder "${CMAKE_INSTALL_PREFIX}/lib/quillpack")

file(MAKE_DIRECTORY "${root}/bin")
foreach(program qparc qpshell qpsfx qpcloud qpreg)
  if(EXISTS "${root}/lib/quillpack/${program}")
    file(REMOVE "${root}/bin/${program}")
    file(CREATE_LINK "../lib/quillpack/${program}" "${root}/bin/${program}" SYMBOLIC)
    message(STATUS "Installing: ${root}/bin/${program} -> ../lib/quillpack/${program}")
  endif()
endforeach()


file(MAKE_DIRECTORY "${root}/share/applications" "${root}/share/mime/packages")
execute_process(COMMAND "${QP_BIN_DIR}/qpreg" --desktop-entry "${folder}/qparc"
                OUTPUT_FILE "${root}/share/applications/org.quillpack.qparc.desktop" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qpreg could not write the desktop entry (build the `programs` target first)")
endif()
execute_process(COMMAND "${QP_BIN_DIR}/qpreg" --mime-package
                OUTPUT_FILE "${root}/share/mime/packages/org.quillpack.qparc.xml" RESULT_VARIABLE rc)
message(STATUS "Installing: ${root}/share/applications/org.quillpack.qparc.desktop")
message(STATUS "Installing: ${root}/share/mime/packages/org.quillpack.qparc.xml")

execute_process(COMMAND "${QP_BIN_DIR}/qpreg" --exec-argument "${folder}/qpcloud" OUTPUT_VARIABLE cloud)
file(WRITE "${root}/share/applications/org.quillpack.qpcloud.desktop"
"[Desktop Entry]
Type=Application
Name=Quillpack Cloud
GenericName=Cloud Upload
Comment=Manage cloud storage profiles and upload archives
Exec=${cloud}
Icon=org.quillpack.qparc
Terminal=false
Categories=Utility;Archiving;
")
message(STATUS "Installing: ${root}/share/applications/org.quillpack.qpcloud.desktop")

# The caches; a packager's staging folder (DESTDIR) leaves them to the package's scripts.
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(QP_UPDATE_MIME update-mime-database)
  find_program(QP_UPDATE_DESKTOP update-desktop-database)
  if(QP_UPDATE_MIME)
    execute_process(COMMAND "${QP_UPDATE_MIME}" "${root}/share/mime")
  endif()
  if(QP_UPDATE_DESKTOP)
    execute_process(COMMAND "${QP_UPDATE_DESKTOP}" "${root}/share/applications")
  endif()
endif()
